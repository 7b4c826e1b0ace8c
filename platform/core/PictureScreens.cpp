// platform/core/PictureScreens.cpp: see PictureScreens.h.
#include "platform/core/PictureScreens.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/core/CodingLimits.h"
#include "platform/core/FileContent.h"
#include "platform/core/ImageSide.h"
#include "platform/core/PictureHead.h"
#include "platform/core/TiffDirectory.h"

namespace {

// Reads a file from its start on, a block at a time; once it runs past the
// end it stays failed, as a stream does.
class ByteCursor {
public:
    explicit ByteCursor(const FileContent& file) : mFile(file) {}

    explicit operator bool() const { return mGood; }

    // The next byte, or -1 (and failed) at the end.
    int Get()
    {
        if (!Fill())
            return -1;
        return mBlock[mAt++];
    }

    // Skips up to count bytes: the number skipped. Fewer means the end.
    int64_t Skip(int64_t count)
    {
        int64_t skipped = 0;
        while (skipped < count && Fill()) {
            const int64_t step = std::min<int64_t>(count - skipped, static_cast<int64_t>(mBlock.size() - mAt));
            mAt += static_cast<std::size_t>(step);
            skipped += step;
        }
        return skipped;
    }

    bool Read(uint8_t* out, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const int b = Get();
            if (b < 0)
                return false;
            out[i] = static_cast<uint8_t>(b);
        }
        return true;
    }

private:
    bool Fill()
    {
        if (!mGood)
            return false;
        if (mAt < mBlock.size())
            return true;
        mBlockAt += mBlock.size();
        mBlock = mFile.Read(mBlockAt, 64 << 10);
        mAt = 0;
        mGood = !mBlock.empty();
        return mGood;
    }

    const FileContent& mFile;
    std::vector<uint8_t> mBlock;
    std::uint64_t mBlockAt = 0;
    std::size_t mAt = 0;
    bool mGood = true;
};

// The canvas Qt's GIF decoder would allocate for file and the bytes of its
// first image's data (up to the file's end); false when the file has no
// first image to find.
bool ReadGifCanvas(const FileContent& file, DeclaredSize* canvas, int64_t* dataBytes)
{
    ByteCursor stream(file);
    uint8_t b[13];
    if (!stream.Read(b, sizeof b) || (std::memcmp(b, "GIF87a", 6) != 0 && std::memcmp(b, "GIF89a", 6) != 0))
        return false;
    const int screenWidth = LoadLittleEndian16(b + 6), screenHeight = LoadLittleEndian16(b + 8);
    auto skipColours = [&stream](int flags) {
        if (flags & 0x80)
            stream.Skip(3 * (2 << (flags & 7)));
    };
    // Sub-blocks up to the empty one; the bytes they hold.
    auto blocks = [&stream]() {
        int64_t bytes = 0;
        for (int size = stream.Get(); stream && size > 0; size = stream.Get())
            bytes += stream.Skip(size);
        return bytes;
    };
    skipColours(b[10]);
    for (;;) {
        const int introducer = stream.Get();
        if (introducer == 0x21) {
            stream.Get(); // the extension's label
            blocks();
        } else if (introducer == 0x2C) {
            uint8_t d[9];
            if (!stream.Read(d, sizeof d))
                return false;
            skipColours(d[8]);
            stream.Get(); // the LZW code size
            *dataBytes = stream ? blocks() : 0;
            const int left = LoadLittleEndian16(d), top = LoadLittleEndian16(d + 2);
            const int width = LoadLittleEndian16(d + 4), height = LoadLittleEndian16(d + 6);
            *canvas = {screenWidth > 0 ? screenWidth : left + width, screenHeight > 0 ? screenHeight : top + height};
            return true;
        } else {
            return false;
        }
        if (!stream)
            return false;
    }
}

// BMP: uncompressed rows (BI_RGB, BI_BITFIELDS) must all be present.
bool BmpCutShort(const FileContent& file)
{
    const std::vector<uint8_t> b = file.Read(0, 34);
    if (b.size() < 34)
        return true;
    const uint64_t offset = LoadLittleEndian32(&b[10]);
    const int64_t width = static_cast<int32_t>(LoadLittleEndian32(&b[18]));
    const int64_t height = static_cast<int32_t>(LoadLittleEndian32(&b[22]));
    const uint64_t bits = LoadLittleEndian16(&b[28]);
    const uint32_t compression = LoadLittleEndian32(&b[30]);
    if (LoadLittleEndian32(&b[14]) < 40 || (compression != 0 && compression != 3))
        return false;
    const uint64_t rowBytes = (static_cast<uint64_t>(std::abs(width)) * bits + 31) / 32 * 4;
    return file.Size() < offset + rowBytes * static_cast<uint64_t>(std::abs(height));
}

// Targa: uncompressed colour-mapped, true-colour and grey pictures must
// have all their pixels.
bool TgaCutShort(const FileContent& file)
{
    const std::vector<uint8_t> b = file.Read(0, 18);
    if (b.size() < 18)
        return true;
    if (b[2] != 1 && b[2] != 2 && b[2] != 3)
        return false;
    const uint64_t mapBytes = b[1] ? LoadLittleEndian16(&b[5]) * ((b[7] + 7u) / 8u) : 0;
    const uint64_t pixels = uint64_t{LoadLittleEndian16(&b[12])} * LoadLittleEndian16(&b[14]);
    return file.Size() < 18 + b[0] + mapBytes + pixels * ((b[16] + 7u) / 8u);
}

// JPEG: libjpeg makes up whatever rows the data does not reach, so a tiny
// file could otherwise become a picture of any size; and every complete
// file ends with the end-of-image marker FF D9 (writers may append a
// little after it).
bool JpegCutShort(const FileContent& file, DeclaredSize declared)
{
    const uint64_t size = file.Size();
    if (declared.Valid() &&
        int64_t{declared.width} * declared.height > static_cast<int64_t>(size) * kMaxJpegPixelsPerFileByte)
        return true;
    constexpr uint64_t kTail = 65536;
    const uint64_t from = size > kTail ? size - kTail : 0;
    const std::vector<uint8_t> tail = file.Read(from, static_cast<std::size_t>(size - from));
    for (std::size_t i = tail.size(); i >= 2; --i)
        if (tail[i - 2] == 0xFF && tail[i - 1] == 0xD9)
            return false;
    return true;
}

// GIF: the trailer byte 0x3B ends every complete file.
bool GifCutShort(const FileContent& file, DeclaredSize declared)
{
    const std::vector<uint8_t> last = file.Read(file.Size() > 0 ? file.Size() - 1 : 0, 1);
    return last.empty() || last[0] != 0x3B || GifCanvasUnfounded(file, declared);
}

} // namespace

bool GifCanvasUnfounded(const FileContent& file, DeclaredSize declared)
{
    DeclaredSize canvas;
    int64_t dataBytes = 0;
    if (!ReadGifCanvas(file, &canvas, &dataBytes))
        return false;
    return canvas != declared || int64_t{canvas.width} * canvas.height > dataBytes * kMaxGifPixelsPerDataByte;
}

bool PngDataCannotFill(const FileContent& file)
{
    const std::vector<uint8_t> b = file.Read(0, 8 + 8 + 13);
    if (b.size() < 29 || std::memcmp(b.data() + 12, "IHDR", 4) != 0)
        return false;
    const uint32_t width = LoadBigEndian32(b.data() + 16), height = LoadBigEndian32(b.data() + 20);
    const int depth = b[24];
    int channels;
    switch (b[25]) {
    case 0:
    case 3:
        channels = 1;
        break;
    case 4:
        channels = 2;
        break;
    case 2:
        channels = 3;
        break;
    case 6:
        channels = 4;
        break;
    default:
        return false;
    }
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide || depth < 1 || depth > 16)
        return false;
    const int64_t needed = (int64_t{width} * height * depth * channels + 7) / 8;
    const uint64_t size = file.Size();
    int64_t data = 0;
    for (uint64_t at = 8; at + 8 <= size;) {
        uint8_t chunk[8];
        if (!file.ReadExactly(at, chunk, sizeof chunk))
            break;
        const uint32_t length = LoadBigEndian32(chunk);
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0)
            data += static_cast<int64_t>(std::min<uint64_t>(length, size - at - 8));
        else if (std::memcmp(chunk + 4, "IEND", 4) == 0)
            break;
        if (needed <= data * kMaxDeflatedBytesPerDataByte)
            return false;
        at += uint64_t{length} + 12;
    }
    return needed > data * kMaxDeflatedBytesPerDataByte;
}

bool PictureCutShort(PictureFormat format, const PictureHead& head, DeclaredSize declared)
{
    const FileContent& file = head.Bytes();
    switch (format) {
    case PictureFormat::png:
        return PngDataCannotFill(file);
    case PictureFormat::tiff:
        return head.Tiff() && TiffDataCannotFill(*head.Tiff(), file.Size());
    case PictureFormat::bmp:
        return BmpCutShort(file);
    case PictureFormat::tga:
        return TgaCutShort(file);
    case PictureFormat::gif:
        return GifCutShort(file, declared);
    case PictureFormat::jpeg:
        return JpegCutShort(file, declared);
    default:
        return false;
    }
}
