// tests/unit/PictureDecoderTest.cpp: pictures of every format the program
// reads, written with known pixels by Qt, ImageMagick and the program's own
// PICT writer, sized and decoded; damaged files fail cleanly.
#include "platform/qt/PictureDecoder.h"

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <zlib.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "platform/core/FileContent.h"
#include "platform/core/FreeMemory.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/core/MacPaintPicture.h"
#include "platform/core/PictFile.h"
#include "platform/core/PictureHead.h"
#include "platform/core/PlainPng.h"
#include "platform/core/PsdPicture.h"
#include "platform/core/RegularFile.h"
#include "platform/core/ResidentSet.h"
#include "tests/support/ResidentSetSkip.h"
#include "platform/qt/FfmpegStill.h"
#include "platform/qt/PictureTarget.h"
#include "tests/support/PythonReference.h"
#include "tests/support/TestImages.h"

namespace {

// Sizes every format is tried at: single pixels, single rows and columns,
// odd sides and sides that are not a multiple of 4.
const std::vector<std::pair<int, int>> kSizes = {{1, 1}, {1, 9}, {9, 1}, {37, 23}, {64, 3}};

// The test pictures' expected pixels: exact, or within `tolerance` for lossy
// formats. Alpha must always come out 0xFF.
::testing::AssertionResult HasPixels(const GWorldWrapper& image, const Rgb8Picture& want, int tolerance = 0)
{
    if (image.Width() != want.width || image.Height() != want.height)
        return ::testing::AssertionFailure()
               << "size " << image.Width() << "x" << image.Height() << ", want " << want.width << "x" << want.height;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
            const Argb p = GetPixel(image, x, y);
            const int got[3] = {p.r, p.g, p.b};
            for (int c = 0; c < 3; ++c)
                if (std::abs(got[c] - want.At(x, y, c)) > tolerance || p.a != 0xFF)
                    return ::testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") channel " << c << ": got " << got[c] << " alpha "
                           << int(p.a) << ", want " << int(want.At(x, y, c));
        }
    return ::testing::AssertionSuccess();
}

// 16-bit samples v must become round(v / 257).
Rgb8Picture Narrowed(const Rgb16Picture& wide)
{
    Rgb8Picture p{wide.width, wide.height, std::vector<uint8_t>(wide.rgb.size())};
    for (std::size_t i = 0; i < wide.rgb.size(); ++i)
        p.rgb[i] = static_cast<uint8_t>(static_cast<int>(wide.rgb[i] / 257.0 + 0.5));
    return p;
}

QImage ToQImage(const Rgb8Picture& p)
{
    QImage image(p.width, p.height, QImage::Format_RGB32);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            image.setPixel(x, y, qRgb(p.At(x, y, 0), p.At(x, y, 1), p.At(x, y, 2)));
    return image;
}

std::string SizeName(int w, int h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

std::unique_ptr<GWorldWrapper> Decoded(const std::filesystem::path& file, Rect* frame = nullptr)
{
    std::unique_ptr<GWorldWrapper> image;
    const MediaStatus status = DecodePicture(file, &image, frame);
    EXPECT_EQ(status, MediaStatus::ok) << file << ": " << MediaStatusName(status);
    return image;
}

// Probes and decodes file, which holds `want`.
void ExpectReads(const std::filesystem::path& file, const Rgb8Picture& want, int tolerance = 0)
{
    SCOPED_TRACE(file.filename().string());
    Rect probed;
    ASSERT_EQ(ProbePicture(file, &probed), MediaStatus::ok);
    EXPECT_EQ(probed, MakeRect(0, 0, want.height, want.width));
    Rect frame;
    const auto image = Decoded(file, &frame);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(frame, probed);
    EXPECT_TRUE(HasPixels(*image, want, tolerance));
}

// ImageMagick writes `out` from raw pixels; extra options go before the output.
void MagickWrite(const std::filesystem::path& raw, int w, int h, int depth, bool grey, const std::filesystem::path& out,
                 const std::string& options = "", const std::string& prefix = "")
{
    std::string log;
    const std::string command = ConvertProgram() + " -size " + SizeName(w, h) + " -depth " + std::to_string(depth) +
                                " -endian MSB " + (grey ? "gray:" : "rgb:") + Quote(raw).substr(0) + " " + options +
                                " -depth " + std::to_string(depth) + " " + prefix + Quote(out);
    ASSERT_TRUE(RunCommand(command, &log)) << log;
}

// PNG files built here chunk by chunk, so that every row filter, every
// colour type the program's own PNG reader takes and every fault it must
// leave to Qt can be chosen.
void PutBigEndian(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian(out, static_cast<uint32_t>(crc32(0, out.data() + typeAt, static_cast<uInt>(data.size() + 4))));
}

struct PngPicture {
    int width, height, channels;
    std::vector<uint8_t> samples; // rows of width * channels
    std::vector<int> filters;     // one a row
};

int PaethOf(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The zlib data of the picture's rows, each filtered by its own filter type.
std::vector<uint8_t> FilteredData(const PngPicture& png)
{
    const int n = png.width * png.channels, bpp = png.channels;
    std::vector<uint8_t> raw;
    for (int y = 0; y < png.height; ++y) {
        const uint8_t* row = &png.samples[static_cast<std::size_t>(y * n)];
        auto up = [&](int i) { return y > 0 && i >= 0 ? int(row[i - n]) : 0; };
        auto left = [&](int i) { return i >= bpp ? int(row[i - bpp]) : 0; };
        raw.push_back(static_cast<uint8_t>(png.filters[static_cast<std::size_t>(y)]));
        for (int i = 0; i < n; ++i) {
            const int a = left(i), b = up(i), c = i >= bpp ? up(i - bpp) : 0;
            const int predictors[5] = {0, a, b, (a + b) / 2, PaethOf(a, b, c)};
            const int filter = png.filters[static_cast<std::size_t>(y)]; // one PNG does not have: data as stored
            raw.push_back(static_cast<uint8_t>(row[i] - (filter < 5 ? predictors[filter] : 0)));
        }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> data(size);
    EXPECT_EQ(compress2(data.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    data.resize(size);
    return data;
}

// The whole file: the header, the chunks of `before`, the data in IDAT
// chunks of at most chunkBytes, the end.
std::vector<uint8_t> PngFile(const PngPicture& png, const std::vector<uint8_t>& data, std::size_t chunkBytes,
                             const std::vector<std::pair<std::string, std::vector<uint8_t>>>& before = {})
{
    static const uint8_t kColourTypes[5] = {0, 0, 4, 2, 6};
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    PutBigEndian(header, static_cast<uint32_t>(png.width));
    PutBigEndian(header, static_cast<uint32_t>(png.height));
    header.insert(header.end(), {8, kColourTypes[png.channels], 0, 0, 0});
    PutChunk(out, "IHDR", header);
    for (const auto& [type, bytes] : before)
        PutChunk(out, type.c_str(), bytes);
    for (std::size_t at = 0; at < data.size(); at += chunkBytes)
        PutChunk(
            out, "IDAT",
            std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at),
                                 data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + chunkBytes))));
    PutChunk(out, "IEND", {});
    return out;
}

// The picture's samples as the program keeps them: grey to all three colours,
// alpha dropped.
::testing::AssertionResult HasSamples(const GWorldWrapper& image, const PngPicture& png)
{
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x) {
            const uint8_t* s = &png.samples[static_cast<std::size_t>((y * png.width + x) * png.channels)];
            const Argb want = png.channels <= 2 ? Argb{0xFF, s[0], s[0], s[0]} : Argb{0xFF, s[0], s[1], s[2]};
            if (!(GetPixel(image, x, y) == want))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ")";
        }
    return ::testing::AssertionSuccess();
}

// The program's own PNG reader on bytes; false when it does not take them.
// *asked tells whether it asked for the image.
bool PlainDecoded(const std::vector<uint8_t>& bytes, GWorldWrapper& image, bool* asked = nullptr)
{
    if (asked)
        *asked = false;
    return DecodePlainPng(bytes.data(), bytes.size(), [&]() -> GWorldWrapper& {
        if (asked)
            *asked = true;
        return image;
    });
}
// A little-endian TIFF of one directory of nine fields of one value (tag,
// type: 3 SHORT or 4 LONG, value) and data after it; the strip offset's
// value (tag 273) is where data begins.
std::vector<uint8_t> OneDirectoryTiff(const uint32_t (&fields)[9][3], const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(9, 2);
    for (const auto& [tag, type, value] : fields) {
        put(tag, 2);
        put(type, 2);
        put(1, 4);
        put(tag == 273 ? 8 + 2 + 9 * 12 + 4 : value, 4);
    }
    put(0, 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A little-endian TIFF of width x height 8-bit samples in one strip whose
// byte count says stripBytes, of which data follows the directory.
std::vector<uint8_t> TiffFile(uint32_t width, uint32_t height, uint32_t samples, uint32_t compression,
                              uint32_t stripBytes, const std::vector<uint8_t>& data)
{
    const uint32_t fields[9][3] = {
        {256, 4, width}, {257, 4, height},  {258, 3, 8},      {259, 3, compression}, {262, 3, samples == 1 ? 1u : 2u},
        {273, 4, 0},     {277, 3, samples}, {278, 4, height}, {279, 4, stripBytes},
    };
    return OneDirectoryTiff(fields, data);
}

// A little-endian TIFF of one grey strip, width x height samples of `bits`
// bits in sample format `format` (1 unsigned, 3 floating point) following
// the directory.
std::vector<uint8_t> GreyTiff(uint32_t width, uint32_t height, uint32_t bits, uint32_t format,
                              const std::vector<uint8_t>& data)
{
    const uint32_t fields[9][3] = {
        {256, 4, width},  {257, 4, height}, {258, 3, bits}, {259, 3, 1},
        {262, 3, 1},      {273, 4, 0},      {277, 3, 1},    {279, 4, static_cast<uint32_t>(data.size())},
        {339, 3, format},
    };
    return OneDirectoryTiff(fields, data);
}

// Bytes of a file, or none.
std::vector<uint8_t> FileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ImageMagick's own decode of file, 8 bits a sample.
Rgb8Picture MagickRead(const std::filesystem::path& file, int width, int height)
{
    const auto raw = file.parent_path() / (file.filename().string() + ".rgb");
    std::string log;
    EXPECT_TRUE(RunCommand(ConvertProgram() + " " + Quote(file) + "[0] -depth 8 rgb:" + Quote(raw), &log)) << log;
    Rgb8Picture picture{width, height, FileBytes(raw)};
    EXPECT_EQ(picture.rgb.size(), std::size_t(width) * height * 3) << file;
    picture.rgb.resize(std::size_t(width) * height * 3);
    return picture;
}

void PutLittleEndian(std::vector<uint8_t>& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A BMP of a header of headerBytes (12, OS/2's first, or 40), a palette of
// `colours` entries (all black) and data as the rows.
std::vector<uint8_t> BmpFile(int headerBytes, int width, int height, int bits, int compression, int colours,
                             const std::vector<uint8_t>& data)
{
    const uint32_t offset = 14 + headerBytes + colours * (headerBytes == 12 ? 3 : 4);
    std::vector<uint8_t> out = {'B', 'M'};
    PutLittleEndian(out, offset + data.size(), 4);
    PutLittleEndian(out, 0, 4);
    PutLittleEndian(out, offset, 4);
    PutLittleEndian(out, headerBytes, 4);
    const int side = headerBytes == 12 ? 2 : 4;
    PutLittleEndian(out, width, side);
    PutLittleEndian(out, height, side);
    PutLittleEndian(out, 1, 2);
    PutLittleEndian(out, bits, 2);
    if (headerBytes >= 40) {
        for (const uint64_t v :
             {uint64_t(compression), uint64_t{0}, uint64_t{2835}, uint64_t{2835}, uint64_t(colours), uint64_t{0}})
            PutLittleEndian(out, v, 4);
    }
    out.resize(offset, 0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A TIFF field: tag, type (1 BYTE, 3 SHORT, 4 LONG, 8 SSHORT, 9 SLONG, 16
// LONG8, 17 SLONG8, ...) and values; kDataAt stands for the data's offset.
struct TiffField {
    uint16_t tag, type;
    std::vector<int64_t> values;
};
constexpr int64_t kDataAt = -0x7FFF;

// A TIFF (classic or big) of one directory of fields, then the values that
// do not fit in their entries, then data.
std::vector<uint8_t> TiffOf(bool big, const std::vector<TiffField>& fields, const std::vector<uint8_t>& data)
{
    auto bytesOf = [](uint16_t type) {
        return type == 1 || type == 6 ? 1 : type == 3 || type == 8 ? 2 : type >= 16 ? 8 : 4;
    };
    const int word = big ? 8 : 4;
    const uint64_t directoryAt = big ? 16 : 8;
    uint64_t apart = directoryAt + (big ? 8 : 2) + fields.size() * (4 + 2 * word) + word;
    uint64_t dataAt = apart;
    for (const TiffField& f : fields)
        if (f.values.size() * bytesOf(f.type) > std::size_t(word))
            dataAt += f.values.size() * bytesOf(f.type);
    std::vector<uint8_t> out = {'I', 'I'}, values;
    if (big) {
        PutLittleEndian(out, 43, 2);
        PutLittleEndian(out, 8, 2);
        PutLittleEndian(out, 0, 2);
    } else {
        PutLittleEndian(out, 42, 2);
    }
    PutLittleEndian(out, directoryAt, word);
    PutLittleEndian(out, fields.size(), big ? 8 : 2);
    for (const TiffField& f : fields) {
        PutLittleEndian(out, f.tag, 2);
        PutLittleEndian(out, f.type, 2);
        PutLittleEndian(out, f.values.size(), word);
        std::vector<uint8_t> stored;
        for (const int64_t v : f.values)
            PutLittleEndian(stored, static_cast<uint64_t>(v == kDataAt ? static_cast<int64_t>(dataAt) : v),
                            bytesOf(f.type));
        if (stored.size() > std::size_t(word)) {
            PutLittleEndian(out, apart + values.size(), word);
            values.insert(values.end(), stored.begin(), stored.end());
        } else {
            stored.resize(std::size_t(word), 0);
            out.insert(out.end(), stored.begin(), stored.end());
        }
    }
    PutLittleEndian(out, 0, word);
    out.insert(out.end(), values.begin(), values.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The first image's LZW data of a GIF: [first sub-block, past the block
// terminator); none when it cannot be found.
std::pair<std::size_t, std::size_t> GifImageData(const std::vector<uint8_t>& gif)
{
    std::size_t at = 13 + ((gif[10] & 0x80) ? 3u << ((gif[10] & 7) + 1) : 0u);
    auto blocks = [&gif](std::size_t i) {
        while (i < gif.size() && gif[i] != 0)
            i += gif[i] + 1u;
        return i + 1;
    };
    while (at < gif.size() && gif[at] == 0x21)
        at = blocks(at + 2);
    if (at + 10 >= gif.size() || gif[at] != 0x2C)
        return {0, 0};
    at += 10 + ((gif[at + 9] & 0x80) ? 3u << ((gif[at + 9] & 7) + 1) : 0u) + 1;
    return {at, blocks(at)};
}
} // namespace

TEST(PictureDecoder, QtWrittenLosslessFormatsAreExact)
{
    ScratchFolder dir;
    for (auto [w, h] : kSizes) {
        const Rgb8Picture colour = Pattern8(w, h, 3);
        const Rgb8Picture grey = Pattern8(w, h, 5, true);
        for (const char* format : {"png", "bmp", "webp"}) {
            const auto file = dir / ("colour-" + SizeName(w, h) + "." + format);
            QImageWriter writer(QString::fromStdString(file.string()), format);
            writer.setQuality(100); // lossless WebP
            ASSERT_TRUE(writer.write(ToQImage(colour))) << writer.errorString().toStdString();
            ExpectReads(file, colour);
        }
        const auto greyFile = dir / ("grey-" + SizeName(w, h) + ".png");
        ASSERT_TRUE(
            ToQImage(grey).convertToFormat(QImage::Format_Grayscale8).save(QString::fromStdString(greyFile.string())));
        ExpectReads(greyFile, grey);
        const auto indexedFile = dir / ("indexed-" + SizeName(w, h) + ".png");
        ASSERT_TRUE(
            ToQImage(grey).convertToFormat(QImage::Format_Indexed8).save(QString::fromStdString(indexedFile.string())));
        ExpectReads(indexedFile, grey);
    }
}

TEST(PictureDecoder, AlphaIsDroppedWithoutCompositing)
{
    ScratchFolder dir;
    const Rgb8Picture colour = Pattern8(17, 9, 1);
    QImage image(17, 9, QImage::Format_ARGB32);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x)
            image.setPixel(x, y, qRgba(colour.At(x, y, 0), colour.At(x, y, 1), colour.At(x, y, 2), (x * 31 + y) % 256));
    const auto file = dir / "alpha.png";
    ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
    ExpectReads(file, colour);

    // 16-bit with alpha: the colour still comes through unchanged.
    const Rgb16Picture wide = Pattern16(13, 5, 2);
    QImage deep(13, 5, QImage::Format_RGBA64);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
            deep.setPixelColor(x, y,
                               QColor::fromRgba64(wide.At(x, y, 0), wide.At(x, y, 1), wide.At(x, y, 2),
                                                  static_cast<uint16_t>(x * 5000)));
    const auto deepFile = dir / "alpha16.png";
    ASSERT_TRUE(deep.save(QString::fromStdString(deepFile.string())));
    ExpectReads(deepFile, Narrowed(wide));
}

TEST(PictureDecoder, TiffUnassociatedAlphaIsDroppedWithoutCompositing)
{
    // ImageMagick marks its alpha unassociated, which libtiff would multiply
    // the colours by: in one plane and in separate planes, the colours come
    // through as stored.
    ScratchFolder dir;
    const Rgb8Picture colour = Pattern8(37, 23, 37);
    const Rgb8Picture alpha = Pattern8(37, 23, 41, true);
    WriteRaw(dir / "colour.raw", colour, false);
    WriteRaw(dir / "alpha.raw", alpha, true);
    for (const std::string interlace : {"none", "plane"}) {
        const auto file = dir / ("alpha-" + interlace + ".tif");
        std::string log;
        ASSERT_TRUE(RunCommand(ConvertProgram() + " -size 37x23 -depth 8 rgb:" + Quote(dir / "colour.raw") +
                                   " \\( -size 37x23 -depth 8 gray:" + Quote(dir / "alpha.raw") +
                                   " \\) -alpha off -compose copy-opacity -composite -interlace " + interlace + " " +
                                   Quote(file),
                               &log))
            << log;
        ExpectReads(file, colour);
    }
}

TEST(PictureDecoder, MagickWrittenEightBitFormatsAreExact)
{
    ScratchFolder dir;
    for (auto [w, h] : kSizes) {
        for (bool grey : {false, true}) {
            const Rgb8Picture picture = Pattern8(w, h, 7, grey);
            const std::string stem = (grey ? "grey-" : "colour-") + SizeName(w, h);
            const auto raw = dir / (stem + ".raw");
            WriteRaw(raw, picture, grey);
            struct Case {
                std::string name, options, prefix;
            };
            std::vector<Case> cases = {{"tiff", "", ""}, {"sgi", "", ""}, {"psd", "", ""}, {"png", "", ""}};
            for (const Case& c : cases) {
                const auto out = dir / (stem + "." + c.name);
                MagickWrite(raw, w, h, 8, grey, out, c.options, c.prefix);
                ExpectReads(out, picture);
            }
            // Targa in both row orders, plain and run-length coded (which Qt
            // does not read: FFmpeg takes it by its name).
            for (bool rle : {false, true})
                for (bool top : {false, true}) {
                    const auto out = dir / (stem + (rle ? "-rle" : "") + (top ? "-top" : "") + ".tga");
                    WriteTga(out, picture, grey, rle, top);
                    ExpectReads(out, picture);
                }
            if (grey) {
                // GIF holds at most 256 colours: the grey pattern fits.
                const auto out = dir / (stem + ".gif");
                std::string log;
                ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f rawvideo -pix_fmt gray -s " + SizeName(w, h) + " -i " +
                                           Quote(raw) + " -frames:v 1 " + Quote(out),
                                       &log))
                    << log;
                ExpectReads(out, picture);
            }
        }
    }
}

TEST(PictureDecoder, SixteenBitSamplesRoundToEightBits)
{
    ScratchFolder dir;
    for (auto [w, h] : kSizes) {
        for (bool grey : {false, true}) {
            const Rgb16Picture picture = Pattern16(w, h, 11, grey);
            const std::string stem = (grey ? "grey16-" : "colour16-") + SizeName(w, h);
            const auto raw = dir / (stem + ".raw");
            WriteRaw(raw, picture, grey);
            for (const std::string name : {"tiff", "sgi", "psd", "png"}) {
                const auto out = dir / (stem + "." + name);
                const std::string prefix = name == "png" ? (grey ? "PNG:" : "PNG48:") : "";
                MagickWrite(raw, w, h, 16, grey, out, "", prefix);
                ExpectReads(out, Narrowed(picture));
            }
        }
    }
}

// The picture FFmpeg's still decoder makes of file, null when it fails.
std::unique_ptr<GWorldWrapper> FfmpegDecoded(const std::filesystem::path& file)
{
    const FileDescriptor fd(OpenRegularFileForReading(file.c_str()));
    const PictureHead head(fd.Get());
    PictureTarget target(nullptr);
    Rect frame;
    std::unique_ptr<GWorldWrapper> image;
    if (DecodeFfmpegStill(head, file, target, &frame) == MediaStatus::ok)
        target.Finish(&image);
    return image;
}

TEST(PictureDecoder, PsdMergedPicturesAreExactStoredOrInPackBits)
{
    // Grey and RGB, 8 and 16 bits a sample, with an alpha channel (dropped
    // without compositing) or without, stored as they are or in PackBits
    // rows (Photoshop's usual save), as ImageMagick writes them. Rows of 300
    // samples take several runs each.
    ScratchFolder dir;
    struct Case {
        int depth;
        bool grey, alpha, packed;
    };
    std::vector<Case> cases;
    for (int depth : {8, 16})
        for (bool grey : {false, true})
            for (bool alpha : {false, true})
                for (bool packed : {false, true})
                    cases.push_back({depth, grey, alpha, packed});
    for (auto [w, h] : {std::pair{64, 48}, std::pair{1, 1}, std::pair{300, 3}})
        for (const Case& c : cases) {
            const std::string stem = SizeName(w, h) + "-" + std::to_string(c.depth) + (c.grey ? "-grey" : "-rgb") +
                                     (c.alpha ? "-alpha" : "") + (c.packed ? "-rle" : "-raw");
            SCOPED_TRACE(stem);
            const auto raw = dir / (stem + ".raw");
            Rgb8Picture want;
            if (c.depth == 8) {
                want = Pattern8(w, h, 5, c.grey);
                WriteRaw(raw, want, c.grey);
            } else {
                const Rgb16Picture wide = Pattern16(w, h, 5, c.grey);
                WriteRaw(raw, wide, c.grey);
                want = Narrowed(wide);
            }
            const auto file = dir / (stem + ".psd");
            const std::string options =
                std::string(c.alpha ? "-alpha set -channel A -evaluate set 40% +channel " : "") +
                (c.packed ? "-compress RLE" : "-compress None");
            MagickWrite(raw, w, h, c.depth, c.grey, file, options);
            ExpectReads(file, want);
            // Stored as they are, the pixels FFmpeg's decoder gives.
            if (!c.packed) {
                const auto ours = Decoded(file);
                const auto ffmpeg = FfmpegDecoded(file);
                ASSERT_NE(ffmpeg, nullptr);
                ASSERT_NE(ours, nullptr);
                EXPECT_TRUE(SamePixels(*ours, *ffmpeg, true));
            }
        }
}

TEST(PictureDecoder, PsdLengthsTheFileCannotHoldAreRefusedBeforeThePictureIsMade)
{
    // A PSD header (8-bit, grey or RGB) with empty sections, then the
    // compression and what follows it.
    auto psd = [](int channels, int width, int height, int layerBytes, int compression,
                  const std::vector<uint8_t>& rest) {
        std::vector<uint8_t> b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(channels)};
        for (int v : {height, width})
            for (int shift : {24, 16, 8, 0})
                b.push_back(static_cast<uint8_t>(v >> shift));
        for (uint8_t v : {0, 8, 0, channels == 1 ? 1 : 3})
            b.push_back(v);
        for (int section : {0, 0, layerBytes})
            for (int shift : {24, 16, 8, 0})
                b.push_back(static_cast<uint8_t>(section >> shift));
        b.push_back(0);
        b.push_back(static_cast<uint8_t>(compression));
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    };
    // A table of rows byte counts.
    auto counts = [](int rows, int count) {
        std::vector<uint8_t> b;
        for (int i = 0; i < rows; ++i) {
            b.push_back(static_cast<uint8_t>(count >> 8));
            b.push_back(static_cast<uint8_t>(count));
        }
        return b;
    };
    std::vector<uint8_t> fewer = counts(2, 469);
    fewer.resize(fewer.size() + 2 * 469, 0xFF);
    std::vector<uint8_t> short2 = counts(2, 470);
    short2.resize(short2.size() + 470, 0x81);
    std::vector<uint8_t> runsShort = counts(1, 470);
    for (int i = 0; i < 235; ++i) // 234 runs of 128 bytes and one of 2: 29954 bytes
        for (uint8_t v : {static_cast<uint8_t>(i < 234 ? 0x81 : 0xFF), uint8_t{7}})
            runsShort.push_back(v);
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        PictureReadStatus want;
    } cases[] = {
        // 1 KB files declaring 30000 × 30000 pixels.
        {"rle 30000 x 30000", psd(3, 30000, 30000, 0, 1, std::vector<uint8_t>(1000, 0x81)), PictureReadStatus::damaged},
        {"raw 30000 x 30000", psd(3, 30000, 30000, 0, 0, std::vector<uint8_t>(1000, 7)), PictureReadStatus::damaged},
        // Every count at least the fewest, but their sum beyond the file.
        {"counts beyond the file", psd(1, 30000, 2, 0, 1, short2), PictureReadStatus::damaged},
        // Counts too few for a row of 30000 bytes, whatever their data.
        {"counts below the fewest", psd(1, 30000, 2, 0, 1, fewer), PictureReadStatus::damaged},
        {"layers beyond the file", psd(1, 4, 4, 100000, 0, std::vector<uint8_t>(16, 7)), PictureReadStatus::damaged},
        {"compression cut off",
         [&psd] {
             std::vector<uint8_t> b = psd(1, 4, 4, 0, 0, {});
             b.pop_back();
             return b;
         }(),
         PictureReadStatus::damaged},
        {"width 40000", psd(1, 40000, 1, 0, 0, std::vector<uint8_t>(40000, 7)), PictureReadStatus::badSize},
        {"zip", psd(1, 4, 4, 0, 2, std::vector<uint8_t>(16, 7)), PictureReadStatus::notTaken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FileContent file(c.file.data(), c.file.size());
        int width = 0, height = 0;
        EXPECT_EQ(ProbePsdPicture(file, &width, &height), c.want);
        bool made = false;
        EXPECT_EQ(DecodePsdPicture(file,
                                   [&made](int, int) -> GWorldWrapper& {
                                       made = true;
                                       throw std::bad_alloc();
                                   }),
                  c.want);
        EXPECT_FALSE(made);
    }
    // Counts that fit, but runs that make a row 46 bytes short: damaged once
    // the row is unpacked.
    const std::vector<uint8_t> bytes = psd(1, 30000, 1, 0, 1, runsShort);
    const FileContent file(bytes.data(), bytes.size());
    int width = 0, height = 0;
    EXPECT_EQ(ProbePsdPicture(file, &width, &height), PictureReadStatus::ok);
    EXPECT_EQ(width, 30000);
    auto image = MakeImage(30000, 1);
    EXPECT_EQ(DecodePsdPicture(file, [&image](int, int) -> GWorldWrapper& { return *image; }),
              PictureReadStatus::damaged);
}

// PackBits as plainly as it can be written: a run for two or more equal
// bytes, else literals up to the next run.
std::vector<uint8_t> PackBitsOf(const uint8_t* data, std::size_t n)
{
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i < n;) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && data[i + run] == data[i])
            ++run;
        if (run >= 2) {
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(data[i]);
            i += run;
            continue;
        }
        std::size_t literal = 1;
        while (i + literal < n && literal < 128 && !(i + literal + 1 < n && data[i + literal + 1] == data[i + literal]))
            ++literal;
        out.push_back(static_cast<uint8_t>(literal - 1));
        out.insert(out.end(), data + i, data + i + literal);
        i += literal;
    }
    return out;
}

TEST(PictureDecoder, MacPaintFilesAreReadByTheirNames)
{
    // 720 rows of 72 bytes: noise, with rows of white and of black whose
    // runs cross from row to row when the picture is packed as one stream.
    constexpr std::size_t kRow = 72, kRows = 720;
    std::vector<uint8_t> bits = SeededBytes(kRow * kRows, 9);
    std::fill(bits.begin(), bits.begin() + 50 * kRow, uint8_t{0});
    std::fill(bits.begin() + 300 * kRow + 5, bits.begin() + 340 * kRow + 9, uint8_t{0xFF});
    Rgb8Picture want{576, 720, std::vector<uint8_t>(576 * 720 * 3)};
    for (std::size_t i = 0; i < 576 * 720; ++i)
        for (int c = 0; c < 3; ++c)
            want.rgb[i * 3 + c] = (bits[i / 8] >> (7 - i % 8)) & 1 ? 0 : 255;

    std::vector<uint8_t> header(512, 0);
    header[3] = 2;
    std::vector<uint8_t> rows = header, stream = header;
    for (std::size_t y = 0; y < kRows; ++y) {
        const std::vector<uint8_t> row = PackBitsOf(bits.data() + y * kRow, kRow);
        rows.insert(rows.end(), row.begin(), row.end());
    }
    const std::vector<uint8_t> whole = PackBitsOf(bits.data(), bits.size());
    stream.insert(stream.end(), whole.begin(), whole.end());
    std::vector<uint8_t> macBinary(128, 0); // name "p", type "PNTG"
    macBinary[1] = 1;
    macBinary[2] = 'p';
    std::copy_n("PNTG", 4, macBinary.begin() + 65);
    macBinary.insert(macBinary.end(), rows.begin(), rows.end());

    ScratchFolder dir;
    WriteBytesFile(dir / "rows.mac", rows);
    WriteBytesFile(dir / "stream.pntg", stream);
    WriteBytesFile(dir / "upper.PNT", rows);
    WriteBytesFile(dir / "binary.mac", macBinary);
    for (const char* name : {"rows.mac", "stream.pntg", "upper.PNT", "binary.mac"})
        ExpectReads(dir / name, want);

    // ImageMagick reads the rows too (it always skips a MacBinary header).
    std::vector<uint8_t> magickFile(128, 0);
    magickFile.insert(magickFile.end(), rows.begin(), rows.end());
    WriteBytesFile(dir / "magick.mac", magickFile);
    std::string log;
    ASSERT_TRUE(RunCommand(
        ConvertProgram() + " MAC:" + Quote(dir / "magick.mac") + " -depth 8 gray:" + Quote(dir / "magick.gray"), &log))
        << log;
    std::ifstream grey(dir / "magick.gray", std::ios::binary);
    const std::vector<uint8_t> magick{std::istreambuf_iterator<char>(grey), std::istreambuf_iterator<char>()};
    ASSERT_EQ(magick.size(), 576u * 720u);
    for (std::size_t i = 0; i < magick.size(); ++i)
        ASSERT_EQ(magick[i], want.rgb[i * 3]) << "pixel " << i;

    // Cut short: damaged. Under another name: not read as MacPaint.
    WriteTruncatedCopy(dir / "rows.mac", dir / "cut.mac", rows.size() * 6 / 10);
    WriteBytesFile(dir / "header.mac", header);
    for (const char* name : {"cut.mac", "header.mac"}) {
        SCOPED_TRACE(name);
        Rect frame;
        EXPECT_EQ(ProbePicture(dir / name, &frame), MediaStatus::damaged);
        std::unique_ptr<GWorldWrapper> decoded;
        EXPECT_EQ(DecodePicture(dir / name, &decoded), MediaStatus::damaged);
        EXPECT_EQ(decoded, nullptr);
    }
    WriteBytesFile(dir / "rows.png", rows);
    WriteBytesFile(dir / "rows", rows);
    for (const char* name : {"rows.png", "rows"}) {
        std::unique_ptr<GWorldWrapper> decoded;
        EXPECT_NE(DecodePicture(dir / name, &decoded), MediaStatus::ok) << name;
    }
}

TEST(PictureDecoder, SixteenBitSeparatePlanesReadAsTheirContiguousTwin)
{
    // Qt fills only the first plane's samples of each row of such a TIFF;
    // decoded twice, both files give the same rounded pixels.
    ScratchFolder dir;
    const Rgb16Picture picture = Pattern16(37, 23, 23);
    const auto raw = dir / "p.raw";
    WriteRaw(raw, picture, false);
    MagickWrite(raw, 37, 23, 16, false, dir / "contiguous.tiff");
    MagickWrite(raw, 37, 23, 16, false, dir / "planes.tiff", "-interlace plane");
    ExpectReads(dir / "contiguous.tiff", Narrowed(picture));
    for (int run = 0; run < 2; ++run)
        ExpectReads(dir / "planes.tiff", Narrowed(picture));
}

TEST(PictureDecoder, TiffSamplesNoDecoderReadsAreRefusedByTheProbeAsByTheDecode)
{
    // Grey samples of 32 bits, floating point or unsigned: Qt's reader
    // refuses them once it reads the pixels, FFmpeg's altogether. Grey half
    // floats: Qt's reader refuses them, FFmpeg's would read 16-bit integers.
    ScratchFolder dir;
    const struct {
        int bits;
        uint32_t format;
    } kinds[] = {{32, 1}, {32, 3}, {16, 3}};
    for (const auto& kind : kinds) {
        const auto file = dir / ("grey" + std::to_string(kind.bits) + "-" + std::to_string(kind.format) + ".tif");
        WriteBytesFile(file, GreyTiff(37, 23, kind.bits, kind.format, SeededBytes(37 * 23 * kind.bits / 8, 3)));
        SCOPED_TRACE(file.filename().string());
        Rect frame;
        EXPECT_EQ(ProbePicture(file, &frame), MediaStatus::unreadable);
        std::unique_ptr<GWorldWrapper> decoded;
        EXPECT_EQ(DecodePicture(file, &decoded), MediaStatus::unreadable);
    }
}

TEST(PictureDecoder, TiledTiffsQtCannotReadAreRefusedNotLeftToFfmpeg)
{
    // FFmpeg gives a black picture for any tiled TIFF. Qt's reader refuses
    // 16-bit tiles of separate planes; libtiff, under it, uncompressed 8-bit
    // RGB tiles of 768 or 256 bytes (16 x 16, contiguous or a plane each);
    // a tile whose data is garbled fails there too.
    ScratchFolder dir;
    const Rgb8Picture picture = Pattern8(37, 23, 29);
    const Rgb16Picture wide = Pattern16(37, 23, 31);
    WriteRaw(dir / "p.raw", picture, false);
    WriteRaw(dir / "wide.raw", wide, false);
    const std::string tiles = "-define tiff:tile-geometry=16x16 ";
    MagickWrite(dir / "p.raw", 37, 23, 8, false, dir / "tiles.tif", tiles);
    MagickWrite(dir / "p.raw", 37, 23, 8, false, dir / "tile-planes.tif", tiles + "-interlace plane");
    MagickWrite(dir / "wide.raw", 37, 23, 16, false, dir / "wide-tile-planes.tif", tiles + "-interlace plane");
    MagickWrite(dir / "p.raw", 37, 23, 8, false, dir / "lzw-tiles.tif", tiles + "-compress lzw");
    for (const char* name : {"tiles.tif", "tile-planes.tif", "wide-tile-planes.tif"}) {
        SCOPED_TRACE(name);
        Rect frame;
        EXPECT_EQ(ProbePicture(dir / name, &frame), MediaStatus::unreadable);
        std::unique_ptr<GWorldWrapper> decoded;
        EXPECT_EQ(DecodePicture(dir / name, &decoded), MediaStatus::unreadable);
    }
    ExpectReads(dir / "lzw-tiles.tif", picture);
    std::ifstream in(dir / "lzw-tiles.tif", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fill(bytes.begin() + 8, bytes.begin() + 208, 0xFF); // the first tile's codes
    WriteBytesFile(dir / "garbled.tif", bytes);
    std::unique_ptr<GWorldWrapper> decoded;
    EXPECT_EQ(DecodePicture(dir / "garbled.tif", &decoded), MediaStatus::damaged);
}

TEST(PictureDecoder, JpegWithinCompressionError)
{
    // Quality 100 on smooth ramps: the encoder's rounding and the decoder's
    // chroma upsampling move a channel by at most a few levels.
    constexpr int kJpegTolerance = 4;
    ScratchFolder dir;
    for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {9, 1}, {1, 9}, {37, 23}, {130, 67}}) {
        const Rgb8Picture smooth = Smooth8(w, h);
        const auto file = dir / ("smooth-" + SizeName(w, h) + ".jpg");
        QImageWriter writer(QString::fromStdString(file.string()), "jpeg");
        writer.setQuality(100);
        ASSERT_TRUE(writer.write(ToQImage(smooth)));
        ExpectReads(file, smooth, kJpegTolerance);
    }
}

// Whether image holds exactly the pixels Qt's reader gives for file (for a
// JPEG: libjpeg's defaults, no EXIF rotation).
::testing::AssertionResult HasQtReadersPixels(const GWorldWrapper& image, const std::filesystem::path& file)
{
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(false);
    const QImage picture = reader.read().convertToFormat(QImage::Format_RGB32);
    if (picture.isNull())
        return ::testing::AssertionFailure() << "Qt's reader reads nothing";
    if (picture.width() != image.Width() || picture.height() != image.Height())
        return ::testing::AssertionFailure() << "size " << image.Width() << "x" << image.Height();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb q = picture.pixel(x, y);
            const Argb want{0xFF, static_cast<uint8_t>(qRed(q)), static_cast<uint8_t>(qGreen(q)),
                            static_cast<uint8_t>(qBlue(q))};
            if (!(GetPixel(image, x, y) == want))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ")";
        }
    return ::testing::AssertionSuccess();
}

TEST(PictureDecoder, JpegsOfEveryKindGiveQtReadersPixels)
{
    ScratchFolder dir;
    const Rgb8Picture picture = Pattern8(203, 117, 41);
    WriteRaw(dir / "p.raw", picture, false);
    WriteRaw(dir / "grey.raw", Pattern8(203, 117, 43, true), true);
    const std::pair<const char*, std::string> kinds[] = {
        {"420.jpg", "-quality 92 -sampling-factor 2x2"},
        {"444.jpg", "-quality 97 -sampling-factor 1x1"},
        {"422.jpg", "-quality 85 -sampling-factor 2x1"},
        {"progressive.jpg", "-quality 90 -interlace JPEG"},
        {"restarts.jpg", "-quality 90 -define jpeg:restart-interval=1"},
        {"optimized.jpg", "-quality 75 -define jpeg:optimize-coding=true"},
        {"cmyk.jpg", "-quality 90 -colorspace CMYK"},
        {"rotated.jpg", "-quality 90 -orient RightTop"},
    };
    for (const auto& [name, options] : kinds)
        MagickWrite(dir / "p.raw", 203, 117, 8, false, dir / name, options);
    MagickWrite(dir / "grey.raw", 203, 117, 8, true, dir / "grey.jpg", "-quality 90");
    ASSERT_TRUE(ToQImage(picture).save(QString::fromStdString((dir / "qt.jpg").string()), "jpeg", 80));
    for (const char* name : {"420.jpg", "444.jpg", "422.jpg", "progressive.jpg", "restarts.jpg", "optimized.jpg",
                             "cmyk.jpg", "rotated.jpg", "grey.jpg", "qt.jpg"}) {
        SCOPED_TRACE(name);
        const auto image = Decoded(dir / name);
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(HasQtReadersPixels(*image, dir / name));
    }
}

TEST(PictureDecoder, OwnPictFilesAreExact)
{
    ScratchFolder dir;
    for (auto [w, h] : kSizes) {
        auto image = MakeImage(w, h);
        const Rgb8Picture picture = Pattern8(w, h, 13);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                SetPixel(*image, x, y, Argb{0xFF, picture.At(x, y, 0), picture.At(x, y, 1), picture.At(x, y, 2)});
        const auto file = dir / ("own-" + SizeName(w, h)); // no extension, as the program writes them
        ASSERT_EQ(WritePictFile(file.string(), *image, PictWriteMode::createNew), PictFileStatus::ok);
        ExpectReads(file, picture);
    }
}

TEST(PictureDecoder, ForeignPictFallsToFfmpeg)
{
    // An 8-bit indexed PICT (PackBitsRect with a colour table), as other
    // programs write them: the program's own reader leaves it to FFmpeg.
    // ImageMagick's 16-bit palette entries come back up to one level off.
    constexpr int kPaletteTolerance = 1;
    ScratchFolder dir;
    Rgb8Picture grey = Pattern8(300, 23, 9, true);
    for (auto& v : grey.rgb)
        v = static_cast<uint8_t>(v / 16 * 16); // 16 levels: the colour table holds them all
    WriteRaw(dir / "grey.raw", grey, true);
    const auto file = dir / "indexed.pict";
    MagickWrite(dir / "grey.raw", 300, 23, 8, true, file, "-type Palette", "PICT:");
    ExpectReads(file, grey, kPaletteTolerance);
}

TEST(PictureDecoder, OtherSizesAreStretchedByNearestNeighbour)
{
    // A PNG (the program's own reader), and a BMP and a grey TIFF, which
    // Qt's reader decodes and which are stretched from its picture row by row.
    ScratchFolder dir;
    const Rgb8Picture colour = Pattern8(37, 23, 17);
    const Rgb8Picture grey = Pattern8(37, 23, 19, true);
    ASSERT_TRUE(ToQImage(colour).save(QString::fromStdString((dir / "source.png").string())));
    ASSERT_TRUE(ToQImage(colour).save(QString::fromStdString((dir / "source.bmp").string())));
    ASSERT_TRUE(ToQImage(grey)
                    .convertToFormat(QImage::Format_Grayscale8)
                    .save(QString::fromStdString((dir / "grey.tif").string()), "tiff"));
    const std::pair<const char*, const Rgb8Picture&> sources[] = {
        {"source.png", colour}, {"source.bmp", colour}, {"grey.tif", grey}};
    for (const auto& [name, picture] : sources)
        for (auto [dw, dh] :
             std::vector<std::pair<int, int>>{{37, 23}, {100, 50}, {10, 7}, {1, 1}, {37, 61}, {5, 23}}) {
            SCOPED_TRACE(std::string(name) + " " + SizeName(dw, dh));
            auto image = MakeImage(dw, dh);
            Rect frame;
            ASSERT_EQ(DecodePictureInto(dir / name, *image, &frame), MediaStatus::ok);
            EXPECT_EQ(frame, MakeRect(0, 0, 23, 37));
            // Destination pixel d takes source pixel floor(d * srcSize / dstSize).
            Rgb8Picture want{dw, dh, std::vector<uint8_t>(static_cast<std::size_t>(dw) * dh * 3)};
            for (int y = 0; y < dh; ++y)
                for (int x = 0; x < dw; ++x)
                    for (int c = 0; c < 3; ++c)
                        want.rgb[(static_cast<std::size_t>(y) * dw + x) * 3 + c] =
                            picture.At(x * 37 / dw, y * 23 / dh, c);
            EXPECT_TRUE(HasPixels(*image, want));
        }
}

TEST(PictureDecoder, DamagedAndForeignFilesFailCleanly)
{
    ScratchFolder dir;
    // Good files of each decoder's formats, then cut short.
    const Rgb8Picture picture = Pattern8(61, 45, 19);
    const auto raw = dir / "p.raw";
    WriteRaw(raw, picture, false);
    std::vector<std::filesystem::path> good;
    for (const std::string name : {"png", "tiff", "sgi", "psd", "bmp", "gif", "jpg", "webp"}) {
        good.push_back(dir / ("p." + name));
        MagickWrite(raw, 61, 45, 8, false, good.back());
    }
    good.push_back(dir / "p.tga");
    WriteTga(good.back(), picture, false, true, false);
    good.push_back(dir / "plain.tga");
    WriteTga(good.back(), picture, false, false, false);
    good.push_back(dir / "own.pict");
    auto image = MakeImage(61, 45);
    ASSERT_EQ(WritePictFile(good.back().string(), *image, PictWriteMode::createNew), PictFileStatus::ok);

    for (const auto& file : good) {
        for (double fraction : {0.5, 0.9}) {
            const auto size = std::filesystem::file_size(file);
            const auto cut = dir / ("cut-" + std::to_string(int(fraction * 100)) + "-" + file.filename().string());
            WriteTruncatedCopy(file, cut, static_cast<std::uintmax_t>(size * fraction));
            SCOPED_TRACE(cut.filename().string());
            std::unique_ptr<GWorldWrapper> decoded;
            EXPECT_NE(DecodePicture(cut, &decoded), MediaStatus::ok);
            EXPECT_EQ(decoded, nullptr);
        }
    }

    // Garbage, empty, tiny and missing files and folders: no decoder takes them.
    WriteBytesFile(dir / "garbage.png", SeededBytes(4096, 1));
    WriteBytesFile(dir / "garbage", SeededBytes(100000, 2));
    WriteBytesFile(dir / "empty.jpg", {});
    WriteBytesFile(dir / "zeros.pict", std::vector<uint8_t>(600, 0));
    std::vector<uint8_t> header(512, 0); // a PICT header with an absurd frame
    for (uint8_t b : {0x00, 0x20, 0x80, 0x00, 0x80, 0x00, 0x7F, 0xFF, 0x7F, 0xFF, 0x00, 0x11, 0x02, 0xFF, 0x0C, 0x00})
        header.push_back(b);
    WriteBytesFile(dir / "absurd.pict", header);
    std::filesystem::create_directories(dir / "folder.png");
    for (const std::string name :
         {"garbage.png", "garbage", "empty.jpg", "zeros.pict", "absurd.pict", "folder.png", "missing.png"}) {
        SCOPED_TRACE(name);
        Rect frame = MakeRect(1, 2, 3, 4);
        EXPECT_NE(ProbePicture(dir / name, &frame), MediaStatus::ok);
        EXPECT_EQ(frame, MakeRect(1, 2, 3, 4));
        std::unique_ptr<GWorldWrapper> decoded;
        EXPECT_NE(DecodePicture(dir / name, &decoded), MediaStatus::ok);
        EXPECT_EQ(decoded, nullptr);
        auto target = MakeImage(3, 3);
        EXPECT_NE(DecodePictureInto(dir / name, *target), MediaStatus::ok);
        EXPECT_EQ(target->Width(), 3);
    }
    Rect frame;
    EXPECT_EQ(ProbePicture(dir / "missing.png", &frame), MediaStatus::cannotOpen);
    EXPECT_EQ(ProbePicture(dir / "absurd.pict", &frame), MediaStatus::badSize);
}

TEST(PictureDecoder, AStillPictureClaimingMorePixelsThanItsFileHoldsIsRefusedUnallocated)
{
    // An SGI header of 16000 × 16000 RGB pixels over 200 bytes of data, 712
    // bytes: FFmpeg's decoder would take 768 MB for its frame while probing,
    // and the decode as much again with the target image.
    ScratchFolder dir;
    const auto file = dir / "huge.sgi";
    std::vector<uint8_t> bytes = {0x01, 0xDA, 0, 1, 0, 3, 0x3E, 0x80, 0x3E, 0x80, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0xFF};
    bytes.resize(712, 0);
    WriteBytesFile(file, bytes);
    Rect frame = MakeRect(1, 2, 3, 4);
    EXPECT_NE(ProbePicture(file, &frame), MediaStatus::ok);
    EXPECT_EQ(frame, MakeRect(1, 2, 3, 4));
    std::unique_ptr<GWorldWrapper> decoded;
    EXPECT_NE(DecodePicture(file, &decoded), MediaStatus::ok);
    EXPECT_EQ(decoded, nullptr);
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 300 * 1024); // kilobytes
}

TEST(PictureDecoder, AJpegClaimingMorePixelsThanItsFileHoldsIsCutShort)
{
    // An 8 × 8 grey JPEG whose frame header then says 14656 × 12289: libjpeg
    // would make up the missing rows of a 720 MB picture.
    ScratchFolder dir;
    QImage grey(8, 8, QImage::Format_RGB32);
    grey.fill(qRgb(90, 90, 90));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(grey.save(&buffer, "jpg"));
    const qsizetype frameHeader = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(frameHeader, 0);
    for (auto [at, value] : {std::pair{5, 12289}, std::pair{7, 14656}}) {
        jpeg[frameHeader + at] = static_cast<char>(value >> 8);
        jpeg[frameHeader + at + 1] = static_cast<char>(value & 0xFF);
    }
    const auto file = dir / "claims.jpg";
    WriteBytesFile(file, std::vector<uint8_t>(jpeg.begin(), jpeg.end()));
    std::unique_ptr<GWorldWrapper> decoded;
    EXPECT_EQ(DecodePicture(file, &decoded), MediaStatus::damaged);
    EXPECT_EQ(decoded, nullptr);
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 300 * 1024); // kilobytes
}

TEST(PictureDecoder, OwnPngReaderUndoesEveryFilterOfEveryColourTypeAsQtDoes)
{
    // Every filter on every row position (the first row's has no row above),
    // each colour type at an odd width, the data split over many IDAT
    // chunks, ancillary chunks (gamma, text, a transparent colour) skipped.
    // Qt's reader of the same file is the reference beside the stored samples.
    ScratchFolder dir;
    for (int channels = 1; channels <= 4; ++channels)
        for (int first = 0; first < 5; ++first) {
            SCOPED_TRACE("channels " + std::to_string(channels) + ", first filter " + std::to_string(first));
            PngPicture png{7, 6, channels, {}, {}};
            const Rgb8Picture pattern = Pattern8(png.width * channels, png.height, channels * 5 + first);
            for (int y = 0; y < png.height; ++y) {
                png.filters.push_back((first + y) % 5);
                for (int i = 0; i < png.width * channels; ++i)
                    png.samples.push_back(pattern.At(i, y, i % 3) & 0x83); // few values: Paeth's ties
            }
            std::vector<std::pair<std::string, std::vector<uint8_t>>> extra = {{"gAMA", {0, 0, 0x3D, 0x09}},
                                                                               {"tEXt", {'k', 0, 'v'}}};
            if (channels == 3)
                extra.push_back({"tRNS", {0, png.samples[0], 0, png.samples[1], 0, png.samples[2]}});
            const std::vector<uint8_t> bytes = PngFile(png, FilteredData(png), 9, extra);
            auto image = MakeImage(png.width, png.height);
            ASSERT_TRUE(PlainDecoded(bytes, *image));
            EXPECT_TRUE(HasSamples(*image, png));

            const auto file = dir / ("p" + std::to_string(channels) + std::to_string(first) + ".png");
            WriteBytesFile(file, bytes);
            QImage qt(QString::fromStdString(file.string()));
            ASSERT_FALSE(qt.isNull());
            qt = qt.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < png.height; ++y)
                for (int x = 0; x < png.width; ++x) {
                    const QRgb q = qt.pixel(x, y);
                    ASSERT_EQ(GetPixel(*image, x, y),
                              (Argb{0xFF, uint8_t(qRed(q)), uint8_t(qGreen(q)), uint8_t(qBlue(q))}))
                        << x << ", " << y;
                }
        }
}

TEST(PictureDecoder, PngsTheOwnReaderFindsFaultWithAreLeftToQt)
{
    ScratchFolder dir;
    PngPicture png{9, 5, 3, {}, {1, 2, 3, 4, 0}};
    for (int i = 0; i < 9 * 5 * 3; ++i)
        png.samples.push_back(static_cast<uint8_t>(i * 37 + 11));
    const std::vector<uint8_t> data = FilteredData(png);
    const std::vector<uint8_t> good = PngFile(png, data, 16);
    auto image = MakeImage(9, 5);
    ASSERT_TRUE(PlainDecoded(good, *image));

    // A suggested palette (a critical chunk the own reader does not take):
    // Qt reads the file from its start and gives the same pixels.
    const auto palette = dir / "palette.png";
    const std::vector<uint8_t> paletteBytes = PngFile(png, data, 16, {{"PLTE", {1, 2, 3}}});
    WriteBytesFile(palette, paletteBytes);
    bool asked = true;
    EXPECT_FALSE(PlainDecoded(paletteBytes, *image, &asked));
    std::unique_ptr<GWorldWrapper> decoded;
    ASSERT_EQ(DecodePicture(palette, &decoded), MediaStatus::ok);
    EXPECT_TRUE(HasSamples(*decoded, png));

    // Faults: a data byte changed under its CRC, a fifth filter type, data
    // that makes one row too few, no end chunk, and a header claiming
    // 30000 x 30000 pixels over a few bytes of data. None is taken (the
    // other decoders then give their verdict), and the image is asked for
    // only once the data has made the whole picture.
    std::vector<uint8_t> badCrc = good;
    badCrc[good.size() - 12 - 16 - 2] ^= 0x01; // within the last IDAT's data
    PngPicture badFilter = png;
    badFilter.filters[2] = 5;
    PngPicture shortData = png;
    shortData.height = 4;
    PngPicture huge = png;
    huge.samples.resize(9 * 3);
    huge.height = 1;
    std::vector<uint8_t> hugeFile = PngFile(huge, FilteredData(huge), 64);
    hugeFile[16 + 2] = 0x75; // width 30000 (0x7530)
    hugeFile[16 + 3] = 0x30;
    hugeFile[20 + 2] = 0x75;
    hugeFile[20 + 3] = 0x30;
    // The header's CRC made right again, so that only the size is wrong.
    const uint32_t headerCrc = static_cast<uint32_t>(crc32(0, hugeFile.data() + 12, 17));
    for (int i = 0; i < 4; ++i)
        hugeFile[29 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(headerCrc >> (24 - 8 * i));
    std::vector<uint8_t> noEnd = good;
    noEnd.resize(good.size() - 12);
    std::vector<uint8_t> shortFile = PngFile(png, FilteredData(shortData), 16);
    struct Fault {
        const char* name;
        std::vector<uint8_t> bytes;
        bool inflates;
    };
    const Fault faults[] = {{"crc", badCrc, false},
                            {"filter", PngFile(png, FilteredData(badFilter), 16), true},
                            {"short", shortFile, false},
                            {"no-end", noEnd, false},
                            {"huge", hugeFile, false}};
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        PlainPngHeader header;
        ASSERT_TRUE(ReadPlainPngHeader(fault.bytes.data(), fault.bytes.size(), &header));
        EXPECT_FALSE(PlainDecoded(fault.bytes, *image, &asked));
        EXPECT_EQ(asked, fault.inflates);
    }
}

TEST(PictureDecoder, ProbeAndDecodeAgreeOnAGifsSize)
{
    // Logical screens larger than their files' first images can fill: a
    // one-pixel image on 11621 × 14081 (35 bytes); an 11621 × 1000 image at
    // row 28890 with no data on the same screen (26 bytes: Qt's size takes
    // the image's far edge, 29890, for the height, its decoder the screen's
    // 14081); and 2000 × 20000 over a 2000 × 2000 image with no data, whose
    // size Qt's size and decoder agree on. The probe refuses each as the
    // decode does, and the decode refuses each before Qt's decoder makes its
    // screen (with the little free memory said here, a decode that got as far
    // as allocating would fail for memory instead).
    const std::string files[] = {
        std::string("GIF89a\x65\x2d\x01\x37\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                    "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                    35),
        std::string("GIF89a\x65\x2d\x01\x37\x00\x00\x00"
                    "\x2c\x00\x00\xda\x70\x65\x2d\xe8\x03\x00\x02\x00\x3b",
                    26),
        std::string("GIF89a\xd0\x07\x20\x4e\x00\x00\x00"
                    "\x2c\x00\x00\x00\x00\xd0\x07\xd0\x07\x00\x02\x00\x3b",
                    26),
    };
    ScratchFolder dir;
    const auto file = dir / "screen.gif";
    SetFreeMemForTesting([] { return int64_t{64} << 20; });
    for (const std::string& gif : files) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << gif;
        Rect probed;
        std::unique_ptr<GWorldWrapper> image;
        EXPECT_EQ(ProbePicture(file, &probed), MediaStatus::damaged);
        EXPECT_EQ(DecodePicture(file, &image), MediaStatus::damaged);
    }
    SetFreeMemForTesting(nullptr);
}

TEST(PictureDecoder, ProbeRefusesWhatTheDecodeFindsCutShort)
{
    // A PNG of 16000 x 16000 RGBA whose data is 64 zeros deflated (69 bytes),
    // a 4091 x 32767 grey one alike, a 4091 x 32767 BMP of 16 bytes of rows,
    // and TIFFs of 4091 x 32767 grey with 1 KB of its strip as stored and of
    // 16000 x 16000 RGB with the same 64 zeros deflated or in PackBits: their
    // decoders would allocate the whole picture from the header (and the
    // import a clip of the probed size) before finding the data short.
    ScratchFolder dir;
    uLongf size = compressBound(64);
    std::vector<uint8_t> zeros(size), none(64, 0);
    ASSERT_EQ(compress2(zeros.data(), &size, none.data(), 64, 9), Z_OK);
    zeros.resize(size);
    std::vector<uint8_t> bmp = {'B', 'M', 70, 0,    0,    0, 0, 0,    0,    0, 54, 0, 0, 0,  40,
                                0,   0,   0,  0xFB, 0x0F, 0, 0, 0xFF, 0x7F, 0, 0,  1, 0, 24, 0};
    bmp.resize(70, 0);
    const std::pair<const char*, std::vector<uint8_t>> files[] = {
        {"rgba.png", PngFile(PngPicture{16000, 16000, 4, {}, {}}, zeros, 64)},
        {"grey.png", PngFile(PngPicture{4091, 32767, 1, {}, {}}, zeros, 64)},
        {"rows.bmp", bmp},
        {"stored.tif", TiffFile(4091, 32767, 1, 1, 4091 * 32767, std::vector<uint8_t>(1024, 0))},
        {"deflate.tif", TiffFile(16000, 16000, 3, 8, static_cast<uint32_t>(zeros.size()), zeros)},
        {"packbits.tif", TiffFile(16000, 16000, 3, 32773, 64, std::vector<uint8_t>(64, 0x81))},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        WriteBytesFile(dir / name, bytes);
        Rect frame;
        EXPECT_EQ(ProbePicture(dir / name, &frame), MediaStatus::damaged);
        auto target = MakeImage(64, 48);
        EXPECT_EQ(DecodePictureInto(dir / name, *target), MediaStatus::damaged);
    }
}

TEST(PictureDecoder, FilesWhoseCodedDataEndsEarlyAreRefusedByBothRoutes)
{
    // Files whose headers promise large pictures over data that ends early,
    // judged from the coded data: each probes damaged (no clip is made for
    // it) and decodes damaged onto an image of another size, as Open Dark
    // Frame does.
    ScratchFolder dir;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    // BMP: eight runs of 255 pixels and no end-of-bitmap code in RLE8 and in
    // RLE4; 100 bytes of the 3 MB of rows under OS/2's 12-byte header.
    std::vector<uint8_t> runs;
    for (int i = 0; i < 8; ++i)
        runs.insert(runs.end(), {0xFF, 0x80});
    files.emplace_back("rle8.bmp", BmpFile(40, 1000, 1000, 8, 1, 256, runs));
    files.emplace_back("rle4.bmp", BmpFile(40, 1000, 1000, 4, 2, 16, runs));
    files.emplace_back("core.bmp", BmpFile(12, 1000, 1000, 24, 0, 0, SeededBytes(100, 3)));
    EXPECT_EQ(files[0].second.size(), 1094u);
    EXPECT_EQ(files[1].second.size(), 134u);

    // GIF: an 800 x 600 picture whose LZW sub-blocks are cut at a quarter,
    // then the block terminator and the trailer.
    const auto raw = dir / "p.raw";
    WriteRaw(raw, Pattern8(800, 600, 5), false);
    MagickWrite(raw, 800, 600, 8, false, dir / "whole.gif");
    const std::vector<uint8_t> gif = FileBytes(dir / "whole.gif");
    const auto [first, end] = GifImageData(gif);
    ASSERT_GT(end, first + 1000);
    std::size_t cut = first;
    while (cut < first + (end - first) / 4)
        cut += gif[cut] + 1u;
    std::vector<uint8_t> cutGif(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(cut));
    cutGif.insert(cutGif.end(), {0x00, 0x3B});
    files.emplace_back("cut.gif", cutGif);

    // TIFF: one deflate strip of RGB at 4091 x 32767 whose offset and byte
    // count are SLONG (206 bytes); the width SSHORT; a big TIFF whose offset
    // and byte count are SLONG8; 128 strips naming one 4 KB run; a strip of
    // 200 bytes of JPEG; 1000 planes of LZW without byte counts, each taken
    // to run to the end.
    const std::vector<uint8_t> strip = SeededBytes(78, 4);
    auto rgbStrip = [&strip](bool big, uint16_t widthType, uint16_t offsetType) {
        return TiffOf(big,
                      {{256, widthType, {4091}},
                       {257, 4, {32767}},
                       {258, 3, {8, 8, 8}},
                       {259, 3, {8}},
                       {262, 3, {2}},
                       {273, offsetType, {kDataAt}},
                       {277, 3, {3}},
                       {278, 4, {32767}},
                       {279, offsetType, {static_cast<int64_t>(strip.size())}}},
                      strip);
    };
    files.emplace_back("slong.tif", rgbStrip(false, 4, 9));
    EXPECT_EQ(files.back().second.size(), 206u);
    files.emplace_back("sshort.tif", rgbStrip(false, 8, 4));
    files.emplace_back("slong8.tif", rgbStrip(true, 16, 17));
    files.emplace_back("repeated.tif", TiffOf(false,
                                              {{256, 4, {4091}},
                                               {257, 4, {32767}},
                                               {258, 3, {8}},
                                               {259, 3, {8}},
                                               {262, 3, {1}},
                                               {273, 4, std::vector<int64_t>(128, kDataAt)},
                                               {277, 3, {1}},
                                               {278, 4, {256}},
                                               {279, 4, std::vector<int64_t>(128, 4096)}},
                                              SeededBytes(4096, 5)));
    files.emplace_back("jpeg.tif", TiffOf(false,
                                          {{256, 4, {4091}},
                                           {257, 4, {32767}},
                                           {258, 3, {8, 8, 8}},
                                           {259, 3, {7}},
                                           {262, 3, {6}},
                                           {273, 4, {kDataAt}},
                                           {277, 3, {3}},
                                           {278, 4, {32767}},
                                           {279, 4, {200}}},
                                          SeededBytes(200, 7)));
    files.emplace_back("planes.tif", TiffOf(false,
                                            {{256, 4, {4091}},
                                             {257, 4, {32767}},
                                             {258, 3, {8}},
                                             {259, 3, {5}},
                                             {262, 3, {1}},
                                             {273, 4, std::vector<int64_t>(1000, 8)},
                                             {277, 3, {1000}},
                                             {278, 4, {32767}},
                                             {284, 3, {2}}},
                                            SeededBytes(1000, 6)));

    // Targa in runs (read by FFmpeg, known by its name): 4091 x 32767 of
    // 66,000 runs of 128 pixels and then nothing, grey (type 11) and colour
    // (type 10).
    for (const auto& [name, type, depth] :
         {std::tuple{"runs-grey.tga", 11, 8}, std::tuple{"runs-colour.tga", 10, 24}}) {
        std::vector<uint8_t> tga = {0, 0, static_cast<uint8_t>(type), 0, 0, 0, 0, 0, 0, 0, 0, 0};
        PutLittleEndian(tga, 4091, 2);
        PutLittleEndian(tga, 32767, 2);
        tga.insert(tga.end(), {static_cast<uint8_t>(depth), 0x20});
        for (int i = 0; i < 66000; ++i) {
            tga.push_back(0xFF);
            tga.insert(tga.end(), depth / 8, static_cast<uint8_t>(i));
        }
        files.emplace_back(name, tga);
    }

    // WebP: a simple lossy file of 64 x 64 whose frame header then says
    // 4091 x 16383.
    WriteRaw(raw, Smooth8(64, 64), false);
    MagickWrite(raw, 64, 64, 8, false, dir / "small.webp", "-quality 80");
    std::vector<uint8_t> webp = FileBytes(dir / "small.webp");
    ASSERT_GT(webp.size(), 30u);
    ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8 ");
    webp[26] = 4091 & 0xFF;
    webp[27] = 4091 >> 8;
    webp[28] = 0xFF;
    webp[29] = 0x3F;
    files.emplace_back("frame.webp", webp);

    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        WriteBytesFile(dir / name, bytes);
        Rect frame = MakeRect(1, 2, 3, 4);
        EXPECT_EQ(ProbePicture(dir / name, &frame), MediaStatus::damaged);
        EXPECT_EQ(frame, MakeRect(1, 2, 3, 4));
        auto target = MakeImage(64, 48);
        EXPECT_EQ(DecodePictureInto(dir / name, *target), MediaStatus::damaged);
    }
}

TEST(PictureDecoder, WholeFilesOfTheCodingsTheScreensWalkAreExact)
{
    // The complete siblings of the files above, as ImageMagick writes them
    // (BMP in RLE8 and under OS/2's header, GIF, lossy WebP, among them a
    // flat one, whose partition holds the least a macroblock can cost), a
    // lossy WebP of ffmpeg's and a TIFF whose fields are of signed types
    // decode to ImageMagick's own pixels, and a TIFF in JPEG to them within
    // a rounding. (Targa in runs: MagickWrittenEightBitFormatsAreExact.)
    ScratchFolder dir;
    const auto raw = dir / "p.raw";
    Rgb8Picture few{97, 61, {}};
    for (int y = 0; y < few.height; ++y)
        for (int x = 0; x < few.width; ++x)
            for (int c = 0; c < 3; ++c)
                few.rgb.push_back(static_cast<uint8_t>(((x / 7 + y / 5 + c) % 6) * 51));
    WriteRaw(raw, few, false);
    MagickWrite(raw, 97, 61, 8, false, dir / "rle8.bmp", "-type Palette -compress RLE", "BMP3:");
    MagickWrite(raw, 97, 61, 8, false, dir / "core.bmp", "", "BMP2:");
    ASSERT_EQ(FileBytes(dir / "rle8.bmp")[30], 1); // RLE8
    ASSERT_EQ(FileBytes(dir / "core.bmp")[14], 12);
    WriteRaw(raw, Pattern8(800, 600, 5), false);
    MagickWrite(raw, 800, 600, 8, false, dir / "whole.gif");
    WriteRaw(raw, Smooth8(64, 64), false);
    MagickWrite(raw, 64, 64, 8, false, dir / "small.webp", "-quality 80");
    std::string log;
    ASSERT_TRUE(
        RunCommand(ConvertProgram() + " -size 1024x1024 xc:'#4080c0' -quality 80 " + Quote(dir / "flat.webp"), &log))
        << log;
    MagickWrite(raw, 64, 64, 8, false, dir / "jpeg.tif", "-compress JPEG");
    ASSERT_TRUE(MakeMovie(dir / "ffmpeg.webp", {Smooth8(320, 240)}, "-c:v libwebp -quality 75", &log)) << log;
    const Rgb8Picture pattern = Pattern8(37, 23, 9);
    WriteBytesFile(dir / "signed.tif", TiffOf(false,
                                              {{256, 8, {37}},
                                               {257, 9, {23}},
                                               {258, 3, {8, 8, 8}},
                                               {259, 3, {1}},
                                               {262, 3, {2}},
                                               {273, 9, {kDataAt}},
                                               {277, 8, {3}},
                                               {278, 9, {23}},
                                               {279, 9, {static_cast<int64_t>(pattern.rgb.size())}}},
                                              pattern.rgb));
    EXPECT_TRUE(HasPixels(*Decoded(dir / "signed.tif"), pattern));
    // libtiff turns JPEG's YCbCr into RGB for Qt itself.
    ExpectReads(dir / "jpeg.tif", MagickRead(dir / "jpeg.tif", 64, 64), 3);
    for (const auto& [name, width, height] :
         {std::tuple{"rle8.bmp", 97, 61}, std::tuple{"core.bmp", 97, 61}, std::tuple{"whole.gif", 800, 600},
          std::tuple{"small.webp", 64, 64}, std::tuple{"flat.webp", 1024, 1024}, std::tuple{"ffmpeg.webp", 320, 240},
          std::tuple{"signed.tif", 37, 23}})
        ExpectReads(dir / name, MagickRead(dir / name, width, height));
}

// The opens of file, by any name or descriptor, while body runs, as the
// kernel reports them; -1 when they cannot be watched.
int OpensOf(const std::filesystem::path& file, const std::function<void()>& body)
{
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, file.c_str(), IN_OPEN) < 0) {
        if (watch >= 0)
            close(watch);
        return -1;
    }
    body();
    int opens = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;)
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            opens += (event->mask & IN_OPEN) != 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    close(watch);
    return opens;
}

TEST(PictureDecoder, AProbeAndADecodeEachOpenThePictureOnce)
{
    // Every check and decoder reads the one descriptor the probe or the
    // decode opened, so the file cannot be swapped for a pipe or another
    // picture between two opens. A TIFF with alpha marked unassociated and a
    // foreign picture (FFmpeg's) go through every screen there is.
    ScratchFolder dir;
    const QImage picture = ToQImage(Pattern8(37, 23, 3));
    const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                          "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                          35);
    std::ofstream(dir / "p.gif", std::ios::binary) << gif;
    for (const char* format : {"tiff", "png", "bmp", "jpeg"})
        ASSERT_TRUE(picture.save(QString::fromStdString((dir / (std::string("p.") + format)).string()), format));
    ASSERT_TRUE(picture.convertToFormat(QImage::Format_ARGB32)
                    .save(QString::fromStdString((dir / "alpha.tiff").string()), "tiff"));
    // An SGI picture of 2 x 2 grey, stored verbatim: magic 474, storage 0,
    // 1 byte a sample, 2 dimensions, sides 2, 2, 1; then 512 - 12 bytes.
    std::vector<uint8_t> foreign = {0x01, 0xDA, 0, 1, 0, 2, 0, 2, 0, 2, 0, 1};
    foreign.resize(512, 0);
    foreign.insert(foreign.end(), {10, 20, 30, 40});
    WriteBytesFile(dir / "foreign.sgi", foreign);
    for (const char* name : {"p.tiff", "p.png", "p.gif", "p.bmp", "p.jpeg", "alpha.tiff", "foreign.sgi"}) {
        SCOPED_TRACE(name);
        Rect frame;
        MediaStatus probed = MediaStatus::unreadable, decoded = MediaStatus::unreadable;
        EXPECT_EQ(OpensOf(dir / name, [&] { probed = ProbePicture(dir / name, &frame); }), 1);
        auto target = MakeImage(frame.Width(), frame.Height());
        EXPECT_EQ(OpensOf(dir / name, [&] { decoded = DecodePictureInto(dir / name, *target); }), 1);
        EXPECT_EQ(probed, MediaStatus::ok);
        EXPECT_EQ(decoded, MediaStatus::ok);
    }
}

namespace {

// A JPEG Qt writes of a test pattern, with where its frame header, its
// scan header and its scan's data begin (0 where absent).
struct QtJpeg {
    std::vector<uint8_t> bytes;
    std::size_t frame = 0, sos = 0, scan = 0;
};

QtJpeg MakeQtJpeg(int width, int height, uint32_t seed)
{
    QByteArray written;
    QBuffer buffer(&written);
    QtJpeg jpeg;
    if (!buffer.open(QIODevice::WriteOnly) || !ToQImage(Pattern8(width, height, seed)).save(&buffer, "jpeg", 90))
        return jpeg;
    jpeg.bytes.assign(written.begin(), written.end());
    const std::vector<uint8_t>& b = jpeg.bytes;
    for (std::size_t i = 2; i + 4 < b.size() && !jpeg.scan; i += 2 + (b[i + 2] << 8 | b[i + 3])) {
        if (b[i + 1] == 0xC0)
            jpeg.frame = i;
        if (b[i + 1] == 0xDA) {
            jpeg.sos = i;
            jpeg.scan = i + 2 + (b[i + 2] << 8 | b[i + 3]);
        }
    }
    return jpeg;
}

// The JPEG cut at num / den of its scan's data, its end marker put back.
std::vector<uint8_t> ScanCutAt(const QtJpeg& jpeg, std::size_t num, std::size_t den)
{
    const std::size_t end = jpeg.scan + (jpeg.bytes.size() - jpeg.scan) * num / den;
    std::vector<uint8_t> cut(jpeg.bytes.begin(), jpeg.bytes.begin() + static_cast<std::ptrdiff_t>(end));
    if (cut.back() == 0xFF)
        cut.pop_back();
    cut.insert(cut.end(), {0xFF, 0xD9});
    return cut;
}

} // namespace

TEST(PictureDecoder, PicturesWhoseDataEndsEarlyAreDamaged)
{
    // A JPEG (512 x 512, written by Qt) cut at 60% of its scan with its end
    // marker put back; its header over a 4091 x 4096 frame whose scan holds
    // 8000 restart markers and no data; and a 46-byte WebP whose canvas says
    // 4091 x 32767 over an image of 1 x 1. libjpeg makes up the rows its
    // data does not reach, and Qt's WebP reader makes the canvas: none may
    // come back ok, and the probe refuses the two whose header shows it.
    ScratchFolder dir;
    const QtJpeg jpeg = MakeQtJpeg(512, 512, 7);
    ASSERT_GT(jpeg.scan, 0u);
    ASSERT_GT(jpeg.frame, 0u);
    const std::vector<uint8_t>& whole = jpeg.bytes;
    const std::size_t scan = jpeg.scan, frame = jpeg.frame;
    const std::vector<uint8_t> cut = ScanCutAt(jpeg, 6, 10);
    std::vector<uint8_t> markers(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(scan));
    markers[frame + 5] = 0x10; // height 4096
    markers[frame + 6] = 0x00;
    markers[frame + 7] = 0x0F; // width 4091
    markers[frame + 8] = 0xFB;
    for (int i = 0; i < 8000; ++i)
        markers.insert(markers.end(), {0xFF, static_cast<uint8_t>(0xD0 + i % 8)});
    markers.insert(markers.end(), {0xFF, 0xD9});
    const std::vector<uint8_t> webp = {'R', 'I', 'F', 'F', 38, 0, 0,    0, 'W',  'E',  'B', 'P',  'V',  'P', '8', 'X',
                                       10,  0,   0,   0,   0,  0, 0,    0, 0xFA, 0x0F, 0,   0xFE, 0x7F, 0,   'V', 'P',
                                       '8', 'L', 8,   0,   0,  0, 0x2F, 0, 0,    0,    0,   0x88, 0x88, 0x08};
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        MediaStatus probed;
    } files[] = {
        {"whole.jpg", whole, MediaStatus::ok},
        {"cut.jpg", cut, MediaStatus::ok},
        {"markers.jpg", markers, MediaStatus::damaged},
        {"canvas.webp", webp, MediaStatus::damaged},
    };
    for (const auto& [name, bytes, probed] : files) {
        SCOPED_TRACE(name);
        WriteBytesFile(dir / name, bytes);
        Rect found;
        EXPECT_EQ(ProbePicture(dir / name, &found), probed);
        auto target = MakeImage(64, 48);
        EXPECT_EQ(DecodePictureInto(dir / name, *target),
                  name == std::string("whole.jpg") ? MediaStatus::ok : MediaStatus::damaged);
    }
}

TEST(PictureDecoder, HeadersTheirDataCannotFillAreRefusedUnallocated)
{
    // A TIFF of 4091 x 32767 grey as stored without strip byte counts (122
    // bytes), which libtiff makes up, and an SGI of the same size in runs
    // over 130 KB of data, within 1024 pixels a byte of its file, though
    // SGI's runs stand for at most 127 samples for two bytes. The probe and
    // the decode refuse each from the header, before a decoder allocates
    // 536 MB of picture.
    ScratchFolder dir;
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 8, 0};
    const uint32_t fields[8][3] = {{256, 4, 4091}, {257, 4, 32767}, {258, 3, 8}, {259, 3, 1},
                                   {262, 3, 1},    {273, 4, 110},   {277, 3, 1}, {278, 4, 32767}};
    for (const auto& [tag, type, value] : fields) {
        const uint8_t entry[12] = {static_cast<uint8_t>(tag),
                                   static_cast<uint8_t>(tag >> 8),
                                   static_cast<uint8_t>(type),
                                   0,
                                   1,
                                   0,
                                   0,
                                   0,
                                   static_cast<uint8_t>(value),
                                   static_cast<uint8_t>(value >> 8),
                                   static_cast<uint8_t>(value >> 16),
                                   0};
        tiff.insert(tiff.end(), entry, entry + 12);
    }
    tiff.resize(122, 0);
    std::vector<uint8_t> sgi = {0x01, 0xDA, 1, 1, 0, 2, 0x0F, 0xFB, 0x7F, 0xFF, 0, 1};
    sgi.resize(512, 0);
    for (int i = 0; i < 65400; ++i)
        sgi.insert(sgi.end(), {0x7F, 0});
    // And a GIF whose screen and image are 4091 x 32767 over 33.4 KB of LZW
    // data: 4096 pixels a byte would be enough, but a code that stands for
    // 4096 is 12 bits wide.
    std::string gif("GIF89a\xfb\x0f\xff\x7f\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                    "\x2c\x00\x00\x00\x00\xfb\x0f\xff\x7f\x00\x02",
                    30);
    for (int i = 0; i < 131; ++i)
        gif += '\xff' + std::string(255, '\x5a');
    gif += std::string("\x00\x3b", 2);
    WriteBytesFile(dir / "uncounted.tif", tiff);
    WriteBytesFile(dir / "runs.sgi", sgi);
    std::ofstream(dir / "screen.gif", std::ios::binary) << gif;
    SetFreeMemForTesting([] { return int64_t{64} << 20; });
    for (const char* name : {"uncounted.tif", "runs.sgi", "screen.gif"}) {
        SCOPED_TRACE(name);
        Rect frame;
        EXPECT_EQ(ProbePicture(dir / name, &frame), MediaStatus::damaged);
        std::unique_ptr<GWorldWrapper> image;
        EXPECT_EQ(DecodePicture(dir / name, &image), MediaStatus::damaged);
    }
    SetFreeMemForTesting(nullptr);
}

TEST(PictureDecoder, APictureOfAnotherSizeIsMadeOnlyOnceItHasDecoded)
{
    SKIP_UNLESS_PEAK_RESIDENT_SET_MEASURES();
    // A 16000 x 16000 grey PNG with as much data as its rows need at
    // deflate's best ratio (248 KB), which does not inflate: decoded onto an
    // image of another size, its 1 GB picture must not be made first.
    ScratchFolder dir;
    std::vector<uint8_t> data = {0x78, 0x01, 0x07}; // a final block of a type deflate does not have
    data.resize(16000 * 16001 / 1032 + 4, 0x5A);
    WriteBytesFile(dir / "undecodable.png", PngFile(PngPicture{16000, 16000, 1, {}, {}}, data, data.size()));
    const int64_t before = ProcessStatusBytes("VmRSS");
    auto target = MakeImage(64, 48);
    EXPECT_EQ(DecodePictureInto(dir / "undecodable.png", *target, nullptr, WorkingRoom::setAside),
              MediaStatus::damaged);
    EXPECT_LT(ProcessStatusBytes("VmHWM") - before, int64_t{300} << 20);
}

TEST(PictureDecoder, PngDataThatDoesNotMakeItsRowsIsRefusedBeforeThePictureIsMade)
{
    SKIP_UNLESS_PEAK_RESIDENT_SET_MEASURES();
    // Two 16-bit RGBA PNGs of 4091 x 32767 with as much data as their rows
    // need at deflate's best ratio (about 1 MB): random bytes after a zlib
    // header, and data that makes the first 3% of the rows and stops. Qt's
    // reader would allocate the 1 GB picture and make up its rows.
    ScratchFolder dir;
    std::string log;
    ASSERT_TRUE(RunPythonScript("damaged_pictures.py", {dir.Path().string()}, &log)) << log;
    for (const char* name : {"png-random-data.png", "png-rows-stop.png"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ResetPeakResidentSet());
        const int64_t before = ProcessStatusBytes("VmRSS");
        Rect frame;
        EXPECT_EQ(ProbePicture(dir / name, &frame), MediaStatus::damaged);
        std::unique_ptr<GWorldWrapper> image;
        EXPECT_EQ(DecodePicture(dir / name, &image), MediaStatus::damaged);
        EXPECT_EQ(image, nullptr);
        EXPECT_LT(ProcessStatusBytes("VmHWM") - before, int64_t{300} << 20);
    }
    // A whole PNG as large (16-bit RGB, interlaced, 4100 x 4100), whose every
    // row the check inflates, opens as Qt's reader reads it.
    ASSERT_TRUE(RunCommand(ConvertProgram() +
                               " -size 4100x4100 gradient: -depth 16 -interlace PNG PNG48:" + Quote(dir / "large.png"),
                           &log))
        << log;
    const auto image = Decoded(dir / "large.png");
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(HasQtReadersPixels(*image, dir / "large.png"));
}

TEST(PictureDecoder, WorkersDecodeAtOnce)
{
    ScratchFolder dir;
    const Rgb8Picture picture = Pattern8(45, 31, 23);
    const auto raw = dir / "p.raw";
    WriteRaw(raw, picture, false);
    std::vector<std::filesystem::path> files;
    for (const std::string name : {"png", "tiff", "sgi", "psd", "bmp"}) {
        files.push_back(dir / ("p." + name));
        MagickWrite(raw, 45, 31, 8, false, files.back());
    }
    files.push_back(dir / "p.tga");
    WriteTga(files.back(), picture, false, true, true);
    constexpr int kThreads = 8;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (const auto& file : files) {
                    auto image = MakeImage(45, 31);
                    if (DecodePictureInto(file, *image) != MediaStatus::ok || !HasPixels(*image, picture))
                        ++failures[t];
                }
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// Last: its 1600 x 1200 pictures would raise the peak the tests above measure
// from the process's start.
TEST(PictureDecoder, AJpegWhoseScanIsCutIsDamagedWhateverTheLogSays)
{
    // A 1600 x 1200 JPEG cut at a quarter of its scan with its end marker
    // put back, alone and with a stray byte before its scan; libjpeg makes up
    // the rows and says so. The whole file with the stray byte is a picture.
    ScratchFolder dir;
    const QtJpeg jpeg = MakeQtJpeg(1600, 1200, 13);
    ASSERT_GT(jpeg.scan, 0u);
    const std::vector<uint8_t>& whole = jpeg.bytes;
    const std::size_t sos = jpeg.sos;
    const std::vector<uint8_t> cut = ScanCutAt(jpeg, 1, 4);
    auto stray = [sos](std::vector<uint8_t> bytes) {
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(sos), 0x00);
        return bytes;
    };
    WriteBytesFile(dir / "whole.jpg", whole);
    WriteBytesFile(dir / "cut.jpg", cut);
    WriteBytesFile(dir / "cut-stray.jpg", stray(cut));
    WriteBytesFile(dir / "whole-stray.jpg", stray(whole));
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "warnings off" : "warnings on");
        QLoggingCategory::setFilterRules(quiet ? "*.warning=false" : "");
        for (const char* name : {"cut.jpg", "cut-stray.jpg"}) {
            SCOPED_TRACE(name);
            std::unique_ptr<GWorldWrapper> decoded;
            EXPECT_EQ(DecodePicture(dir / name, &decoded), MediaStatus::damaged);
            EXPECT_EQ(decoded, nullptr);
            EXPECT_EQ(DecodePictureOnto(dir / name, MakeRect(0, 0, 48, 64), &decoded), MediaStatus::damaged);
            EXPECT_EQ(decoded, nullptr);
        }
        const auto image = Decoded(dir / "whole-stray.jpg");
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(HasQtReadersPixels(*image, dir / "whole.jpg"));
    }
    QLoggingCategory::setFilterRules("");
}
