// platform/core/PictureScreens.cpp: see PictureScreens.h.
#include "platform/core/PictureScreens.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/core/CodingLimits.h"
#include "platform/core/FileContent.h"
#include "platform/core/ImageSide.h"
#include "platform/core/PictureHead.h"
#include "platform/core/PlainPng.h"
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

// The lengths of the strings a GIF image's LZW codes stand for, fed a byte
// of the code stream at a time: the pixels they make, up to the end code.
// Only each code's length is kept, so the count costs a few operations a
// code whatever the picture's size.
class LzwPixelCount {
public:
    // A code size beyond any 12-bit code's makes no pixel.
    explicit LzwPixelCount(int minimumCodeSize)
        : mClear(minimumCodeSize >= 1 && minimumCodeSize <= 11 ? 1 << minimumCodeSize : 0), mEnded(mClear == 0)
    {
        Restart();
    }

    int64_t Pixels() const { return mPixels; }
    bool Ended() const { return mEnded; }

    void Feed(uint8_t byte)
    {
        mBits |= uint32_t{byte} << mBitCount;
        mBitCount += 8;
        while (!mEnded && mBitCount >= mCodeSize) {
            const int code = static_cast<int>(mBits & ((1u << mCodeSize) - 1));
            mBits >>= mCodeSize;
            mBitCount -= mCodeSize;
            Take(code);
        }
    }

private:
    static constexpr int kTableSize = 4096;

    void Restart()
    {
        mCodeSize = 0;
        while ((1 << mCodeSize) <= mClear)
            ++mCodeSize;
        mNext = mClear + 2;
        mPrevious = -1;
    }

    int LengthOf(int code) const { return code < mClear ? 1 : mLengths[static_cast<std::size_t>(code)]; }

    void Take(int code)
    {
        if (code == mClear) {
            Restart();
            return;
        }
        if (code == mClear + 1) {
            mEnded = true;
            return;
        }
        if (mPrevious < 0) {
            mPixels += 1;
            mPrevious = code;
            return;
        }
        // A code not yet in the table stands for the previous string and
        // its first pixel (decoders take a code beyond that so too).
        const int length = LengthOf(mPrevious) + 1;
        mPixels += code < mNext ? LengthOf(code) : length;
        if (mNext < kTableSize) {
            mLengths[static_cast<std::size_t>(mNext++)] = length;
            if (mNext == 1 << mCodeSize && mCodeSize < 12)
                ++mCodeSize;
        }
        mPrevious = code;
    }

    const int mClear;
    bool mEnded;
    int mCodeSize = 0, mNext = 0, mPrevious = -1;
    uint32_t mBits = 0;
    int mBitCount = 0;
    int64_t mPixels = 0;
    std::vector<int> mLengths = std::vector<int>(kTableSize, 1);
};

// What the first image of a GIF holds: the canvas Qt's GIF decoder would
// allocate, the image's own pixels, the bytes of its data (up to the file's
// end) and the pixels its codes make (counted only as far as its pixels).
struct GifFirstImage {
    DeclaredSize canvas;
    int64_t pixels = 0, dataBytes = 0, codedPixels = 0;
};

// See GifCanvasUnfounded.
bool CanvasUnfounded(const GifFirstImage& image, DeclaredSize declared)
{
    return image.canvas != declared ||
           int64_t{image.canvas.width} * image.canvas.height > image.dataBytes * kMaxGifPixelsPerDataByte;
}

// False when the file has no first image to find.
bool ReadGifFirstImage(const FileContent& file, GifFirstImage* image)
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
            const int left = LoadLittleEndian16(d), top = LoadLittleEndian16(d + 2);
            const int width = LoadLittleEndian16(d + 4), height = LoadLittleEndian16(d + 6);
            image->canvas = {screenWidth > 0 ? screenWidth : left + width,
                             screenHeight > 0 ? screenHeight : top + height};
            image->pixels = int64_t{width} * height;
            LzwPixelCount codes(stream.Get());
            // The codes are run until they have made the image's pixels;
            // the rest of the data is only counted.
            for (int size = stream.Get(); stream && size > 0; size = stream.Get()) {
                int i = 0;
                for (; i < size && !codes.Ended() && codes.Pixels() < image->pixels; ++i) {
                    const int byte = stream.Get();
                    if (byte < 0)
                        break;
                    codes.Feed(static_cast<uint8_t>(byte));
                    ++image->dataBytes;
                }
                image->dataBytes += stream.Skip(size - i);
            }
            image->codedPixels = codes.Pixels();
            return true;
        } else {
            return false;
        }
        if (!stream)
            return false;
    }
}

// BMP in runs (RLE8, or RLE4 of two pixels a byte) from offset: true when
// its codes reach the end-of-bitmap code, or the end of the picture's last
// row, before the file ends.
bool BmpRunsReachTheEnd(const FileContent& file, uint64_t offset, int64_t width, int64_t height, bool fourBits)
{
    ByteCursor stream(file);
    if (static_cast<uint64_t>(stream.Skip(static_cast<int64_t>(offset))) < offset)
        return false;
    int64_t x = 0, y = 0;
    while (y < height && !(y == height - 1 && x >= width)) {
        const int count = stream.Get(), code = stream.Get();
        if (code < 0)
            return false;
        if (count > 0) {
            x += count;
        } else if (code == 0) { // end of row
            x = 0;
            ++y;
        } else if (code == 1) { // end of bitmap
            return true;
        } else if (code == 2) { // a move right and up
            const int right = stream.Get(), up = stream.Get();
            if (up < 0)
                return false;
            x += right;
            y += up;
        } else { // pixels as they are, in whole words
            const int64_t bytes = fourBits ? (code + 1) / 2 : code;
            if (stream.Skip(bytes + (bytes & 1)) < bytes)
                return false;
            x += code;
        }
    }
    return true;
}

// BMP: uncompressed rows (BI_RGB, BI_BITFIELDS) must all be present, and
// rows in runs must reach the end of the picture. A header of 12 bytes is
// OS/2's first, of 16-bit sides (negative for rows top first); any other
// size is read as Windows' 40 bytes and more, as Qt's reader reads it. Qt's
// reader refuses other codings by itself.
bool BmpCutShort(const FileContent& file)
{
    const std::vector<uint8_t> b = file.Read(0, 34);
    const bool core = b.size() >= 18 && LoadLittleEndian32(&b[14]) == 12;
    if (b.size() < (core ? 26u : 34u))
        return true;
    const uint64_t offset = LoadLittleEndian32(&b[10]);
    int64_t width, height;
    uint64_t bits;
    uint32_t compression = 0;
    if (core) {
        width = std::abs(static_cast<int64_t>(static_cast<int16_t>(LoadLittleEndian16(&b[18]))));
        height = std::abs(static_cast<int64_t>(static_cast<int16_t>(LoadLittleEndian16(&b[20]))));
        bits = LoadLittleEndian16(&b[24]);
    } else {
        width = std::abs(static_cast<int64_t>(static_cast<int32_t>(LoadLittleEndian32(&b[18]))));
        height = std::abs(static_cast<int64_t>(static_cast<int32_t>(LoadLittleEndian32(&b[22]))));
        bits = LoadLittleEndian16(&b[28]);
        compression = LoadLittleEndian32(&b[30]);
    }
    if (compression == 1 || compression == 2)
        return !BmpRunsReachTheEnd(file, offset, width, height, compression == 2);
    if (compression != 0 && compression != 3)
        return false;
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    return file.Size() < offset + rowBytes * static_cast<uint64_t>(height);
}

// Targa: an uncompressed colour-mapped, true-colour or grey picture (types
// 1, 2 and 3) must have all its pixels, and one in runs (9, 10 and 11)
// packets for all of them. Readers refuse the other types by themselves.
bool TgaCutShort(const FileContent& file)
{
    const std::vector<uint8_t> b = file.Read(0, 18);
    if (b.size() < 18)
        return true;
    const uint64_t mapBytes = b[1] ? LoadLittleEndian16(&b[5]) * ((b[7] + 7u) / 8u) : 0;
    const uint64_t pixels = uint64_t{LoadLittleEndian16(&b[12])} * LoadLittleEndian16(&b[14]);
    const uint64_t pixelBytes = (b[16] + 7u) / 8u;
    const uint64_t dataAt = 18 + b[0] + mapBytes;
    if (b[2] == 1 || b[2] == 2 || b[2] == 3)
        return file.Size() < dataAt + pixels * pixelBytes;
    if (b[2] != 9 && b[2] != 10 && b[2] != 11)
        return false;
    // A packet's first byte says up to 128 pixels, then one pixel for all
    // of them (a run) or each of them as it is. Walked only as far as the
    // picture's pixels.
    const uint64_t dataBytes = file.Size() > dataAt ? file.Size() - dataAt : 0;
    if (pixels > dataBytes * kMaxTargaRlePixelsPerDataByte)
        return true;
    ByteCursor stream(file);
    if (static_cast<uint64_t>(stream.Skip(static_cast<int64_t>(dataAt))) < dataAt)
        return true;
    for (uint64_t covered = 0; covered < pixels;) {
        const int packet = stream.Get();
        if (packet < 0)
            return true;
        const uint64_t count = (packet & 0x7Fu) + 1;
        const uint64_t bytes = packet & 0x80 ? pixelBytes : count * pixelBytes;
        if (static_cast<uint64_t>(stream.Skip(static_cast<int64_t>(bytes))) < bytes)
            return true;
        covered += count;
    }
    return false;
}

// JPEG: libjpeg makes up whatever rows the data does not reach (and
// reports success), so a file cut short, or of restart markers only, could
// otherwise become a picture of any size.

// The bytes of entropy-coded data in the scans of a JPEG from `at` (just
// after its first SOS header) to the end of the file, or `enough` of them
// once that many are found: stuffed FF 00 pairs count one byte, restart
// markers none; marker segments between the scans of a progressive file are
// stepped over.
uint64_t JpegScanBytes(const FileContent& file, uint64_t at, uint64_t enough)
{
    uint64_t data = 0;
    constexpr std::size_t kBlock = 64 << 10;
    // Read into, never cleared: only the bytes read are looked at.
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kBlock + 1]);
    while (at < file.Size() && data < enough) {
        const std::size_t size = file.ReadInto(at, buffer.get(), kBlock + 1);
        const uint8_t* block = buffer.get();
        if (size < 2)
            return data + size;
        const std::size_t usable = size - 1; // a marker's second byte may be in the next block
        std::size_t i = 0;
        for (;;) {
            const void* found = std::memchr(block + i, 0xFF, usable - i);
            if (!found) {
                data += usable - i;
                i = usable;
                break;
            }
            const std::size_t ff = static_cast<std::size_t>(static_cast<const uint8_t*>(found) - block);
            data += ff - i;
            const uint8_t marker = block[ff + 1];
            if (marker == 0x00) {
                ++data;
                i = ff + 2;
            } else if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0xFF) {
                i = ff + (marker == 0xFF ? 1 : 2);
            } else if (marker == 0xD9) {
                return data;
            } else {
                // A segment (DHT, DQT, DRI, another SOS...): its length.
                uint8_t length[2];
                if (!file.ReadExactly(at + ff + 2, length, 2))
                    return data;
                at += ff + 2 + LoadBigEndian16(length);
                i = std::string::npos;
                break;
            }
            if (i >= usable)
                break;
        }
        if (i != std::string::npos)
            at += i;
    }
    return data;
}

} // namespace

bool JpegScansCannotFill(const FileContent& file)
{
    uint64_t at = 2;
    int width = 0, height = 0;
    std::vector<std::pair<int, int>> sampling; // horizontal, vertical
    for (;;) {
        uint8_t marker[4];
        if (!file.ReadExactly(at, marker, 4) || marker[0] != 0xFF)
            return false;
        if (marker[1] == 0xFF) {
            ++at;
            continue;
        }
        const uint16_t length = LoadBigEndian16(marker + 2);
        if (length < 2)
            return false;
        const uint8_t type = marker[1];
        if (type >= 0xC0 && type <= 0xCF && type != 0xC4 && type != 0xC8 && type != 0xCC) {
            const std::vector<uint8_t> frame = file.Read(at + 4, length - 2u);
            if (frame.size() < 6)
                return false;
            height = LoadBigEndian16(&frame[1]);
            width = LoadBigEndian16(&frame[3]);
            const std::size_t components = frame[5];
            if (frame.size() < 6 + 3 * components)
                return false;
            sampling.clear();
            for (std::size_t c = 0; c < components; ++c)
                sampling.emplace_back(frame[6 + 3 * c + 1] >> 4, frame[6 + 3 * c + 1] & 15);
        } else if (type == 0xDA) {
            break;
        }
        at += 2 + length;
    }
    if (width < 1 || height < 1 || sampling.empty())
        return false;
    int maxH = 1, maxV = 1;
    for (const auto& [h, v] : sampling) {
        if (h < 1 || v < 1)
            return false;
        maxH = std::max(maxH, h);
        maxV = std::max(maxV, v);
    }
    uint64_t blocks = 0;
    for (const auto& [h, v] : sampling) {
        const uint64_t columns = (static_cast<uint64_t>(width) * h + maxH - 1) / maxH;
        const uint64_t rows = (static_cast<uint64_t>(height) * v + maxV - 1) / maxV;
        blocks += (columns + 7) / 8 * ((rows + 7) / 8);
    }
    uint8_t sosLength[2];
    if (!file.ReadExactly(at + 2, sosLength, 2))
        return true;
    // The scans are read only as far as they hold a bit for every block.
    const uint64_t enough = (blocks + 7) / 8;
    return JpegScanBytes(file, at + 2 + LoadBigEndian16(sosLength), enough) < enough;
}

namespace {

bool JpegCutShort(const FileContent& file, DeclaredSize declared)
{
    const uint64_t size = file.Size();
    if (declared.Valid() &&
        int64_t{declared.width} * declared.height > static_cast<int64_t>(size) * kMaxJpegPixelsPerFileByte)
        return true;
    // The end-of-image marker FF D9 ends every complete file (writers may
    // append a little after it).
    constexpr uint64_t kTail = 65536;
    const uint64_t from = size > kTail ? size - kTail : 0;
    const std::vector<uint8_t> tail = file.Read(from, static_cast<std::size_t>(size - from));
    bool ended = false;
    for (std::size_t i = tail.size(); i >= 2 && !ended; --i)
        ended = tail[i - 2] == 0xFF && tail[i - 1] == 0xD9;
    return !ended || JpegScansCannotFill(file);
}

// WebP: the image chunk at `at` (its 8-byte header and up to 10 bytes of
// its data in chunk, got of them read) cannot fill its picture: its data
// goes past the file's end, its frame header cannot be read, or (lossy) the
// first partition, which holds every macroblock's modes, is too short for
// them (kMaxVp8MacroblocksPerFirstPartitionByte). Lossless data has no such
// bound: a picture of one colour takes a few bytes whatever its size.
bool WebpImageCannotFill(const uint8_t* chunk, std::size_t got, uint64_t at, uint64_t fileSize)
{
    const uint32_t length = LoadLittleEndian32(chunk + 4);
    if (fileSize - at - 8 < length)
        return true;
    if (std::memcmp(chunk, "VP8L", 4) == 0)
        return got < 8 + 5 || chunk[8] != 0x2F;
    if (got < 8 + 10 || length < 10 || chunk[11] != 0x9D || chunk[12] != 0x01 || chunk[13] != 0x2A)
        return true;
    const uint32_t tag = chunk[8] | uint32_t{chunk[9]} << 8 | uint32_t{chunk[10]} << 16;
    const uint32_t firstPartition = tag >> 5;
    if ((tag & 1) != 0 || firstPartition > length - 10)
        return true; // not a key frame, or its first partition beyond the chunk
    const int64_t width = LoadLittleEndian16(chunk + 14) & 0x3FFF, height = LoadLittleEndian16(chunk + 16) & 0x3FFF;
    const int64_t macroblocks = (width + 15) / 16 * ((height + 15) / 16);
    return macroblocks > (firstPartition + kVp8FirstPartitionSlackBytes) * kMaxVp8MacroblocksPerFirstPartitionByte;
}

// WebP: a simple file's one image (VP8 or VP8L) must be able to fill its
// picture. An extended file's still canvas (VP8X) is the size of its one
// image, and Qt's reader allocates the canvas before it decodes the image;
// a canvas of another size, or no image, is damaged. Animations (whose
// frames may be smaller than their canvas) are not judged.
bool WebpCanvasUnfounded(const FileContent& file)
{
    const std::vector<uint8_t> b = file.Read(0, 12 + 8 + 10);
    if (b.size() < 16 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WEBP", 4) != 0)
        return false;
    if (std::memcmp(b.data() + 12, "VP8 ", 4) == 0 || std::memcmp(b.data() + 12, "VP8L", 4) == 0)
        return b.size() < 20 || WebpImageCannotFill(b.data() + 12, b.size() - 12, 12, file.Size());
    if (b.size() < 30 || std::memcmp(b.data() + 12, "VP8X", 4) != 0)
        return false;
    if (b[20] & 0x02) // animation
        return false;
    // The canvas's sides less one, 24 bits each, little-endian; the height's
    // are the header's last three bytes.
    auto side = [&b](std::size_t at) { return (uint32_t{LoadLittleEndian16(&b[at])} | uint32_t{b[at + 2]} << 16) + 1; };
    const uint32_t canvasWidth = side(24);
    const uint32_t canvasHeight = side(27);
    // The chunks after VP8X, up to the image's.
    for (uint64_t at = 12 + 8 + LoadLittleEndian32(&b[16]); at + 8 <= file.Size();) {
        uint8_t chunk[8 + 10];
        const std::vector<uint8_t> got = file.Read(at, sizeof chunk);
        std::copy(got.begin(), got.end(), chunk);
        if (got.size() < 8)
            return true;
        const uint32_t length = LoadLittleEndian32(chunk + 4);
        uint32_t width = 0, height = 0;
        if (std::memcmp(chunk, "VP8L", 4) == 0) {
            if (got.size() < 8 + 5 || chunk[8] != 0x2F)
                return true;
            const uint32_t bits = LoadLittleEndian32(chunk + 9);
            width = (bits & 0x3FFF) + 1;
            height = ((bits >> 14) & 0x3FFF) + 1;
        } else if (std::memcmp(chunk, "VP8 ", 4) == 0) {
            if (got.size() < 8 + 10 || chunk[11] != 0x9D || chunk[12] != 0x01 || chunk[13] != 0x2A)
                return true;
            width = LoadLittleEndian16(chunk + 14) & 0x3FFF;
            height = LoadLittleEndian16(chunk + 16) & 0x3FFF;
        } else {
            at += 8 + uint64_t{length} + (length & 1);
            continue;
        }
        return width != canvasWidth || height != canvasHeight ||
               WebpImageCannotFill(chunk, got.size(), at, file.Size());
    }
    return true;
}

// GIF: the trailer byte 0x3B ends every complete file, and the first
// image's codes make all its pixels (Qt's decoder leaves the rest of a
// picture whose data ends early as it was and reports success).
bool GifCutShort(const FileContent& file, DeclaredSize declared)
{
    const std::vector<uint8_t> last = file.Read(file.Size() > 0 ? file.Size() - 1 : 0, 1);
    if (last.empty() || last[0] != 0x3B)
        return true;
    GifFirstImage image;
    if (!ReadGifFirstImage(file, &image))
        return false;
    return image.codedPixels < image.pixels || CanvasUnfounded(image, declared);
}

} // namespace

bool GifCanvasUnfounded(const FileContent& file, DeclaredSize declared)
{
    GifFirstImage image;
    return ReadGifFirstImage(file, &image) && CanvasUnfounded(image, declared);
}

bool TargaDataCannotFill(const FileContent& file)
{
    return TgaCutShort(file);
}

bool PngDataCannotFill(const FileContent& file)
{
    const std::vector<uint8_t> b = file.Read(0, 8 + 8 + 13);
    if (b.size() < 29 || std::memcmp(b.data() + 12, "IHDR", 4) != 0)
        return false;
    const uint32_t width = LoadBigEndian32(b.data() + 16), height = LoadBigEndian32(b.data() + 20);
    const int depth = b[24];
    const int channels = PngSamplesPerPixel(b[25]);
    if (channels == 0)
        return false;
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
    case PictureFormat::webp:
        return WebpCanvasUnfounded(file);
    default:
        return false;
    }
}

bool StillDataCannotFill(const PictureHead& head)
{
    const std::vector<uint8_t>& b = head.First();
    const uint64_t size = head.Size();
    if (b.size() >= 12 && LoadBigEndian16(&b[0]) == 474) {
        // SGI: a 512-byte header, then the rows stored as they are
        // (storage 0) or in runs.
        const unsigned dimension = LoadBigEndian16(&b[4]);
        const uint64_t samples = uint64_t{LoadBigEndian16(&b[6])} * (dimension >= 2 ? LoadBigEndian16(&b[8]) : 1) *
                                 (dimension >= 3 ? LoadBigEndian16(&b[10]) : 1);
        const uint64_t needed = samples * (b[3] == 2 ? 2 : 1);
        const uint64_t data = size > 512 ? size - 512 : 0;
        return needed > data * static_cast<uint64_t>(b[2] == 0 ? 1 : kMaxRunLengthBytesPerDataByte);
    }
    if (b.size() >= 26 && std::memcmp(b.data(), "8BPS", 4) == 0) {
        // PSD: channels, height, width and bits a sample; the picture's
        // planes come last, stored as they are or in PackBits.
        const uint64_t samples = uint64_t{LoadBigEndian16(&b[12])} * LoadBigEndian32(&b[14]) * LoadBigEndian32(&b[18]);
        const uint64_t needed = (samples * LoadBigEndian16(&b[22]) + 7) / 8;
        return needed > size * static_cast<uint64_t>(kMaxRunLengthBytesPerDataByte);
    }
    return false;
}
