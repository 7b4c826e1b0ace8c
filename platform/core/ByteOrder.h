// platform/core/ByteOrder.h: host byte order, byte swapping of 16- and 32-bit values, and
// loads of values stored in a given order.
#pragma once

#include <bit>
#include <cstdint>

// True when the host stores the most significant byte first. Workspace, raw and
// PICT files are written in host order, so files from the little-endian build
// open here unchanged.
constexpr bool BigEndianSystem()
{
    return std::endian::native == std::endian::big;
}

inline void FlipEndian(uint16_t& value)
{
    value = static_cast<uint16_t>((value >> 8) | (value << 8));
}

inline void FlipEndian(uint32_t& value)
{
    value = ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) | ((value & 0x00FF0000u) >> 8) |
            ((value & 0xFF000000u) >> 24);
}

// Loads of 16-, 32- and 64-bit values stored in a given byte order at p (no
// alignment needed), whatever the host's order.
inline uint16_t LoadBigEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t LoadBigEndian32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline uint64_t LoadBigEndian64(const uint8_t* p)
{
    return (uint64_t{LoadBigEndian32(p)} << 32) | LoadBigEndian32(p + 4);
}

inline uint16_t LoadLittleEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t LoadLittleEndian32(const uint8_t* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline uint64_t LoadLittleEndian64(const uint8_t* p)
{
    return uint64_t{LoadLittleEndian32(p)} | (uint64_t{LoadLittleEndian32(p + 4)} << 32);
}
