// platform/core/MacPaintPicture.cpp: see MacPaintPicture.h.
#include "platform/core/MacPaintPicture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/core/FileContent.h"
#include "platform/core/GWorldWrapper.h"

namespace {

constexpr uint64_t kHeaderBytes = 512;
// A MacBinary header, which keeps a Macintosh file's type with it on other
// systems, comes first when it names a MacPaint file: the type "PNTG" at 65.
constexpr uint64_t kMacBinaryBytes = 128;

bool HasMacBinaryHeader(const FileContent& file)
{
    uint8_t b[kMacBinaryBytes];
    return file.ReadExactly(0, b, sizeof b) && b[0] == 0 && b[1] >= 1 && b[1] <= 63 &&
           std::memcmp(b + 65, "PNTG", 4) == 0;
}
constexpr std::size_t kRowBytes = kMacPaintWidth / 8;
constexpr std::size_t kPictureBytes = kRowBytes * kMacPaintHeight;

// Unpacks the file's PackBits stream into *bits (kPictureBytes), reading a
// block at a time: no more of the file than the picture needs.
PictureReadStatus Unpack(const FileContent& file, std::vector<uint8_t>* bits)
{
    bits->assign(kPictureBytes, 0);
    std::size_t out = 0;
    uint64_t at = (HasMacBinaryHeader(file) ? kMacBinaryBytes : 0) + kHeaderBytes;
    std::vector<uint8_t> block;
    std::size_t in = 0;
    // The next byte of the stream, or -1 at its end.
    auto next = [&]() -> int {
        if (in == block.size()) {
            block = file.Read(at, 16 << 10);
            at += block.size();
            in = 0;
            if (block.empty())
                return -1;
        }
        return block[in++];
    };
    while (out < kPictureBytes) {
        const int header = next();
        if (header < 0)
            return PictureReadStatus::damaged;
        if (header == 0x80)
            continue;
        if (header < 0x80) {
            // Bytes past the last row are read and dropped.
            for (int i = 0; i <= header; ++i) {
                const int b = next();
                if (b < 0)
                    return PictureReadStatus::damaged;
                if (out < kPictureBytes)
                    (*bits)[out++] = static_cast<uint8_t>(b);
            }
        } else {
            const std::size_t length = std::min(257 - static_cast<std::size_t>(header), kPictureBytes - out);
            const int b = next();
            if (b < 0)
                return PictureReadStatus::damaged;
            std::memset(bits->data() + out, b, length);
            out += length;
        }
    }
    return PictureReadStatus::ok;
}

} // namespace

PictureReadStatus ProbeMacPaintPicture(const FileContent& file)
{
    std::vector<uint8_t> bits;
    return Unpack(file, &bits);
}

PictureReadStatus DecodeMacPaintPicture(const FileContent& file,
                                        const std::function<GWorldWrapper&(int width, int height)>& imageFor)
{
    std::vector<uint8_t> bits;
    if (const PictureReadStatus status = Unpack(file, &bits); status != PictureReadStatus::ok)
        return status;
    GWorldWrapper& image = imageFor(kMacPaintWidth, kMacPaintHeight);
    for (int y = 0; y < kMacPaintHeight; ++y) {
        const uint8_t* row = bits.data() + static_cast<std::size_t>(y) * kRowBytes;
        uint8_t* p = image.PixelRow(y);
        for (int x = 0; x < kMacPaintWidth; ++x, p += 4) {
            const uint8_t v = (row[x / 8] >> (7 - x % 8)) & 1 ? 0x00 : 0xFF;
            p[0] = 0xFF;
            p[1] = p[2] = p[3] = v;
        }
    }
    return PictureReadStatus::ok;
}
