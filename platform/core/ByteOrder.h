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

// The 16- or 32-bit unsigned value stored at p with its most significant byte
// first (big-endian) or last (little-endian), whatever the host's order; p
// needs no alignment.
inline uint16_t LoadBigEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t LoadBigEndian32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline uint16_t LoadLittleEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t LoadLittleEndian32(const uint8_t* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
