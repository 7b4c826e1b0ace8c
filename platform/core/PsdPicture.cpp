// platform/core/PsdPicture.cpp: see PsdPicture.h.
#include "platform/core/PsdPicture.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/core/FileContent.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/core/ImageSide.h"
#include "platform/core/PictCodec.h"

namespace {

// Header colour-mode values the decoder accepts; any other mode makes ReadLayout return notTaken
// so that other decoders may try the file.
constexpr unsigned kGreyMode = 1, kRgbMode = 3;
// The most channels a PSD file holds.
constexpr unsigned kMaxChannels = 56;

// Where the merged picture's rows are.
struct PsdLayout {
    int width = 0, height = 0;
    int colours = 0;          // the channels read: 1 (grey) or 3 (red, green, blue)
    int sampleBytes = 0;      // 1 or 2
    std::size_t rowBytes = 0; // a channel's row, unpacked
    bool packed = false;
    uint64_t dataAt = 0;            // the first channel's first row
    std::vector<uint16_t> counts;   // packed: every row's byte count, channel after channel
    std::vector<uint64_t> colourAt; // packed: where each row of the colour channels starts
};

// The fewest bytes PackBits codes `bytes` bytes in: two for each run of 128.
uint64_t FewestPackedBytes(std::size_t bytes)
{
    // Worked example: a 300-byte row gives (300 + 127) / 128 = 3 runs, so 6 bytes at least.
    return (bytes + 127) / 128 * 2;
}

PictureReadStatus ReadLayout(const FileContent& file, PsdLayout* layout)
{
    // The header is 26 bytes: signature at 0, version at 4, channels at 12, height at 14, width at
    // 18, depth at 22 and mode at 24.
    uint8_t h[26];
    if (!file.ReadExactly(0, h, sizeof h) || std::memcmp(h, "8BPS", 4) != 0 || LoadBigEndian16(h + 4) != 1)
        return PictureReadStatus::notTaken;
    const unsigned channels = LoadBigEndian16(h + 12);
    const uint32_t height = LoadBigEndian32(h + 14), width = LoadBigEndian32(h + 18);
    const unsigned depth = LoadBigEndian16(h + 22), mode = LoadBigEndian16(h + 24);
    if ((mode != kGreyMode && mode != kRgbMode) || (depth != 8 && depth != 16))
        return PictureReadStatus::notTaken;
    const unsigned colours = mode == kGreyMode ? 1 : 3;
    // Too few channels cannot hold the colour ones, and the cap bounds the size of the row-count
    // table.
    if (channels < colours || channels > kMaxChannels)
        return PictureReadStatus::damaged;
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        return PictureReadStatus::badSize;

    const uint64_t size = file.Size();
    uint64_t at = sizeof h;
    // Colour mode data, image resources, layers and masks.
    for (int section = 0; section < 3; ++section) {
        uint8_t length[4];
        if (!file.ReadExactly(at, length, sizeof length))
            return PictureReadStatus::damaged;
        at += 4;
        // Comparing with size - at, rather than adding the length to at, keeps the sum from
        // overflowing.
        if (LoadBigEndian32(length) > size - at)
            return PictureReadStatus::damaged;
        at += LoadBigEndian32(length);
    }
    uint8_t compression[2];
    if (!file.ReadExactly(at, compression, sizeof compression))
        return PictureReadStatus::damaged;
    at += 2;
    const unsigned coding = LoadBigEndian16(compression);
    if (coding != 0 && coding != 1)
        return PictureReadStatus::notTaken; // zip, left to other decoders

    layout->width = static_cast<int>(width);
    layout->height = static_cast<int>(height);
    layout->colours = static_cast<int>(colours);
    layout->sampleBytes = static_cast<int>(depth / 8);
    // Worked example: width 1000 at 16 bits gives 2000 bytes a row.
    layout->rowBytes = std::size_t{width} * (depth / 8);
    layout->packed = coding == 1;
    // Every channel is counted, extra ones included, because the stored data and the count table
    // cover them all.
    const uint64_t rows = uint64_t{channels} * height;
    if (!layout->packed) {
        layout->dataAt = at;
        // Worked example: 4 channels of 100 rows of 300 bytes need 120000 bytes after at.
        return rows * layout->rowBytes > size - at ? PictureReadStatus::damaged : PictureReadStatus::ok;
    }

    // PackBits: a byte count for every row of every channel, then the rows.
    if (rows * 2 > size - at)
        return PictureReadStatus::damaged;
    std::vector<uint8_t> table(static_cast<std::size_t>(rows * 2));
    if (!file.ReadExactly(at, table.data(), table.size()))
        return PictureReadStatus::readFailed;
    at += table.size();
    layout->counts.resize(static_cast<std::size_t>(rows));
    layout->colourAt.resize(std::size_t{colours} * height);
    const uint64_t fewest = FewestPackedBytes(layout->rowBytes);
    uint64_t data = 0;
    for (std::size_t row = 0; row < layout->counts.size(); ++row) {
        const uint16_t count = LoadBigEndian16(&table[2 * row]);
        // A count below the fewest bytes that code a whole row cannot unpack to rowBytes, so the
        // file is refused before any image is asked for.
        if (count < fewest)
            return PictureReadStatus::damaged;
        // Channels are stored one after another, so the first colours × height rows are exactly
        // the colour channels' rows; only these get a file offset.
        if (row < layout->colourAt.size())
            layout->colourAt[row] = at + data;
        layout->counts[row] = count;
        // The sum covers the extra channels too, so the final check proves that every row lies
        // inside the file.
        data += count;
    }
    layout->dataAt = at;
    return data > size - at ? PictureReadStatus::damaged : PictureReadStatus::ok;
}

// One row of the colour channels' samples (channel after channel) to alpha
// 0xFF, red, green, blue.
void WriteRow(const PsdLayout& layout, const uint8_t* samples, uint8_t* out)
{
    const uint8_t* channel[3];
    for (int c = 0; c < 3; ++c)
        channel[c] = samples + (layout.colours == 3 ? c : 0) * layout.rowBytes;
    for (int x = 0; x < layout.width; ++x, out += 4) {
        out[0] = 0xFF;
        for (int c = 0; c < 3; ++c) {
            if (layout.sampleBytes == 1) {
                out[1 + c] = channel[c][x];
            } else {
                const unsigned v = LoadBigEndian16(channel[c] + 2 * x);
                // Rounds to the nearest 8-bit value: v = 65535 gives 65663 / 257 = 255, and v =
                // 384 gives 512 / 257 = 1.
                out[1 + c] = static_cast<uint8_t>((v + 128u) / 257u);
            }
        }
    }
}

} // namespace

PictureReadStatus ProbePsdPicture(const FileContent& file, int* width, int* height)
{
    PsdLayout layout;
    const PictureReadStatus status = ReadLayout(file, &layout);
    // Width and height are written only on ok, so the caller's values are untouched on failure.
    if (status == PictureReadStatus::ok) {
        *width = layout.width;
        *height = layout.height;
    }
    return status;
}

PictureReadStatus DecodePsdPicture(const FileContent& file,
                                   const std::function<GWorldWrapper&(int width, int height)>& imageFor)
{
    PsdLayout layout;
    if (const PictureReadStatus status = ReadLayout(file, &layout); status != PictureReadStatus::ok)
        return status;
    // The image is asked for only after the whole layout has passed its checks.
    GWorldWrapper& image = imageFor(layout.width, layout.height);
    // Holds one row of each colour channel back to back, the layout WriteRow expects.
    std::vector<uint8_t> samples(static_cast<std::size_t>(layout.colours) * layout.rowBytes);
    std::vector<uint8_t> packed;
    for (int y = 0; y < layout.height; ++y) {
        for (int c = 0; c < layout.colours; ++c) {
            uint8_t* row = samples.data() + static_cast<std::size_t>(c) * layout.rowBytes;
            const std::size_t index =
                static_cast<std::size_t>(c) * static_cast<std::size_t>(layout.height) + static_cast<std::size_t>(y);
            if (!layout.packed) {
                // Unpacked rows are all rowBytes long, so the offset is simply index × rowBytes
                // past dataAt.
                if (!file.ReadExactly(layout.dataAt + index * layout.rowBytes, row, layout.rowBytes))
                    return PictureReadStatus::readFailed;
                continue;
            }
            // The buffer is reused for every row and sized to that row's byte count.
            packed.resize(layout.counts[index]);
            if (!file.ReadExactly(layout.colourAt[index], packed.data(), packed.size()))
                return PictureReadStatus::readFailed;
            // A false from UnpackBits ends the decode as damaged, with the earlier rows already in
            // the image.
            if (!UnpackBits(packed.data(), packed.size(), row, layout.rowBytes))
                return PictureReadStatus::damaged;
        }
        // Each pixel row is written only after every colour channel of row y has been read.
        WriteRow(layout, samples.data(), image.PixelRow(y));
    }
    return PictureReadStatus::ok;
}
