// tests/unit/FITSFileTest.cpp: FITS planes written and read through CFITSIO,
// checked against astropy and fitsverify.
#include "files/FITSFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FITSReference.h"
#include "files/FITSDescriptorFile.h"
#include "files/FITSPrimary.h"
#include "platform/core/FreeMemory.h"
#include "platform/core/RegularFile.h"
#include "tests/support/PythonReference.h"

namespace fs = std::filesystem;

namespace {

// A plane whose values step through 0..top, so every position is distinct
// and the corners reach both ends.
std::vector<int32_t> Ramp(int width, int height, int32_t top)
{
    // The element count is computed in std::size_t, so the width × height product is not formed in
    // int.
    std::vector<int32_t> plane(static_cast<std::size_t>(width) * height);
    const std::size_t n = plane.size();
    for (std::size_t i = 0; i < n; ++i)
        plane[i] = n == 1 ? top : static_cast<int32_t>(static_cast<int64_t>(top) * i / (n - 1));
    return plane;
}

// Every int32_t converts to double exactly, so comparing these doubles with reference values loses
// nothing.
std::vector<double> AsDoubles(const std::vector<int32_t>& v)
{
    return std::vector<double>(v.begin(), v.end());
}

std::vector<unsigned char> FileBytes(const fs::path& p)
{
    return ReadBytes(p.string());
}

// Counts every entry at the top level of the folder, files and folders alike, so a stray temporary
// file or a folder created by the test both show up in the count.
int FilesIn(const fs::path& dir)
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++n;
    return n;
}

// Checks a written file three ways: fitsverify must report it clean, the header keys reported by
// DescribeFITS must match the expected size, type and channel, and the data must equal the plane.
void ExpectWrittenAsAstropyReads(const fs::path& path, const std::vector<int32_t>& plane, int width, int height,
                                 const std::string& bitpix, const std::string& bzero, const std::string& channel)
{
    std::string report;
    EXPECT_TRUE(FitsverifyClean(path.string(), &report)) << report;
    const FITSDescription d = DescribeFITS(path.string());
    // ASSERT rather than EXPECT, because the key lookups below use at(), which throws when
    // DescribeFITS gave no keys.
    ASSERT_TRUE(d.ok) << d.output;
    EXPECT_EQ(d.keys.at("BITPIX"), bitpix);
    EXPECT_EQ(d.keys.at("BZERO"), bzero);
    EXPECT_EQ(d.keys.at("NAXIS"), "2");
    EXPECT_EQ(d.keys.at("SHAPE"), std::to_string(height) + "x" + std::to_string(width));
    EXPECT_EQ(d.keys.at("HDUS"), "1");
    EXPECT_EQ(d.keys.at("CREATAPP"), "Velmora");
    // The creator and channel cards carry no comment text.
    EXPECT_EQ(d.keys.at("CREATAPP_COMMENT"), "");
    EXPECT_EQ(d.keys.at("CHANNEL"), channel);
    EXPECT_EQ(d.keys.at("CHANNEL_COMMENT"), "");
    // Negative values are stored as their unsigned 32-bit pattern.
    std::vector<double> expected;
    for (int32_t v : plane)
        expected.push_back(v < 0 ? static_cast<double>(v) + 4294967296.0 : v);
    EXPECT_EQ(d.data, expected);
}

} // namespace

TEST(FITSFileWrite, SixteenBitFilesPassFitsverifyAndReadBackInAstropy)
{
    // The file count at the end assumes this folder holds only what this test writes.
    const fs::path dir = ReferenceScratchDir();
    struct Size {
        int w, h;
    };
    // The sizes include one pixel, a single column and a single row, so Ramp's one-element case
    // and axes of length 1 are both written.
    for (const Size s : {Size{1, 1}, Size{5, 3}, Size{1, 7}, Size{9, 1}, Size{13, 11}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const std::vector<int32_t> plane = Ramp(s.w, s.h, kFITSMax16BitValue);
        // Every size is written to the same name, so each write after the first replaces the
        // previous file.
        const fs::path path = dir / "M42-G.fit";
        ASSERT_TRUE(WriteFITSPlane(path, plane.data(), s.w, s.h, kFITSBits16, "green"));
        // A BZERO of 32768 is the FITS offset that lets 16-bit signed storage hold the 0..65535
        // range.
        ExpectWrittenAsAstropyReads(path, plane, s.w, s.h, "16", "32768", "green");
    }
    EXPECT_EQ(FilesIn(dir), 1); // no temporary file left beside it
}

TEST(FITSFileWrite, ThirtyTwoBitFilesHoldFullRangeAndNegativesAsUnsigned)
{
    const fs::path dir = ReferenceScratchDir();
    // 35 values running from 0 up to INT32_MAX, so both ends of the signed range appear.
    std::vector<int32_t> plane = Ramp(7, 5, INT32_MAX);
    // 65536 is just past the 16-bit range and must survive in a 32-bit file.
    plane[3] = 65536;
    plane[4] = -1;        // stored as 2^32 - 1
    plane[5] = INT32_MIN; // stored as 2^31
    const fs::path path = dir / "M42-R.fit";
    const std::vector<int32_t> before = plane;
    // The plane is passed through a non-const pointer, which is why a copy is kept to compare
    // against afterwards.
    ASSERT_TRUE(WriteFITSPlane(path, plane.data(), 7, 5, kFITSBits32, "red"));
    EXPECT_EQ(plane, before); // the library only reads the plane
    ExpectWrittenAsAstropyReads(path, plane, 7, 5, "32", "2147483648", "red");
}

TEST(FITSFileWrite, NegativeValueInSixteenBitFileFailsAndKeepsOldFile)
{
    const fs::path dir = ReferenceScratchDir();
    const fs::path path = dir / "M42-B.fit";
    // A first, valid write gives a known file whose bytes the failed write must leave alone.
    const std::vector<int32_t> old = Ramp(4, 4, 1000);
    ASSERT_TRUE(WriteFITSPlane(path, old.data(), 4, 4, kFITSBits16, "blue"));
    const std::vector<unsigned char> oldBytes = FileBytes(path);

    std::vector<int32_t> plane = Ramp(4, 4, 500);
    plane[6] = -5;
    // A 16-bit file offset by 32768 has no room for -5, so the write is refused; the file must
    // then keep its old bytes and no partial file may remain beside it.
    EXPECT_FALSE(WriteFITSPlane(path, plane.data(), 4, 4, kFITSBits16, "blue"));
    EXPECT_EQ(FileBytes(path), oldBytes);
    EXPECT_EQ(FilesIn(dir), 1);
}

TEST(FITSFileWrite, ReplacesOlderFileAndKeepsItWhenWriteFails)
{
    const fs::path dir = ReferenceScratchDir();
    const fs::path path = dir / "M42-G.fit";
    {
        // The stream is a temporary, so the file is closed again before WriteFITSPlane replaces
        // it; its content is not FITS at all.
        std::ofstream(path) << "an older file of that name";
    }
    const std::vector<int32_t> plane = Ramp(6, 4, 3000);
    ASSERT_TRUE(WriteFITSPlane(path, plane.data(), 6, 4, kFITSBits16, "green"));
    ExpectWrittenAsAstropyReads(path, plane, 6, 4, "16", "32768", "green");
    const std::vector<unsigned char> goodBytes = FileBytes(path);

    // Arms a single failure for the next write, counted from 1, so the failure path runs even
    // though the data itself is valid.
    FailFITSWriteForTesting(1);
    const std::vector<int32_t> other = Ramp(6, 4, 9);
    EXPECT_FALSE(WriteFITSPlane(path, other.data(), 6, 4, kFITSBits16, "green"));
    EXPECT_EQ(FileBytes(path), goodBytes);
    EXPECT_EQ(FilesIn(dir), 1);
    // The hook is used up: the next write succeeds.
    EXPECT_TRUE(WriteFITSPlane(path, other.data(), 6, 4, kFITSBits16, "green"));
}

TEST(FITSFileWrite, UnwritableTargetsFail)
{
    const fs::path dir = ReferenceScratchDir();
    const std::vector<int32_t> plane = Ramp(3, 3, 10);
    // The parent folder does not exist, so there is nowhere to create the file.
    EXPECT_FALSE(WriteFITSPlane(dir / "missing-folder" / "x.fit", plane.data(), 3, 3, kFITSBits16, "red"));
    // A folder where the file should go cannot be replaced by a file.
    fs::create_directory(dir / "M42-R.fit");
    // A file inside makes the folder non-empty, so the check that follows shows the folder and its
    // content are still there after the refused write.
    fs::create_directory(dir / "M42-R.fit" / "inside");
    EXPECT_FALSE(WriteFITSPlane(dir / "M42-R.fit", plane.data(), 3, 3, kFITSBits16, "red"));
    EXPECT_TRUE(fs::is_directory(dir / "M42-R.fit" / "inside"));
    // The one entry is the folder named M42-R.fit; any leftover temporary file would raise the
    // count.
    EXPECT_EQ(FilesIn(dir), 1);
    // Names with FITS file-name syntax are taken literally.
    EXPECT_TRUE(WriteFITSPlane(dir / "odd[1].fit", plane.data(), 3, 3, kFITSBits16, "red"));
    EXPECT_TRUE(fs::exists(dir / "odd[1].fit"));
    // A bit depth other than the two constants is refused.
    EXPECT_FALSE(WriteFITSPlane(dir / "bad.fit", plane.data(), 3, 3, 8, "red"));
}

TEST(FITSFileRead, ReadsAstropyIntegerAndFloatImages)
{
    const fs::path dir = ReferenceScratchDir();
    struct Case {
        const char* dtype;
        std::vector<double> values;
    };
    // Astropy shapes are rows × columns, so "3x4" is read back as 4 wide and 3 high; each type
    // includes its extreme values.
    const std::vector<Case> cases = {
        {"int16", {-200, -1, 0, 1, 32767, -32768, 7, 8, 9, 10, 11, 12}},
        {"uint16", {0, 1, 65535, 32768, 32767, 2, 3, 4, 5, 6, 7, 8}},
        {"int32", {INT32_MIN, INT32_MAX, -1, 0, 65536, 70000, 1, 2, 3, 4, 5, 6}},
        {"float32", {-3, 0, 1, 2, 1000, 65535, 100000, 4, 5, 6, 7, 8}},
        {"uint8", {0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dtype);
        const std::string path = (dir / (std::string(c.dtype) + ".fits")).string();
        ASSERT_TRUE(WriteFITSWithAstropy(c.dtype, "3x4", c.values, path));
        FITSImage image;
        ASSERT_EQ(ReadFITSImage(path, image), FITSReadResult::ok);
        EXPECT_EQ(image.width, 4);
        EXPECT_EQ(image.height, 3);
        // Reading into int32 must keep int16 negatives, uint16 values up to 65535 and whole
        // float32 values exactly.
        EXPECT_EQ(AsDoubles(image.pixels), c.values);
    }
}

TEST(FITSFileRead, UndefinedPixelsReadAsZero)
{
    const fs::path dir = ReferenceScratchDir();
    const std::string nan = (dir / "nan.fits").string();
    // The NaN in the second position is an undefined pixel and must come back as 0.
    ASSERT_TRUE(WriteFITSWithAstropy("float32", "2x2", {1, std::nan(""), -3, 4}, nan));
    FITSImage image;
    ASSERT_EQ(ReadFITSImage(nan, image), FITSReadResult::ok);
    EXPECT_EQ(image.pixels, (std::vector<int32_t>{1, 0, -3, 4}));

    const std::string blank = (dir / "blank.fits").string();
    // The last argument names -32768 as the undefined value, so those two pixels read as 0 while
    // -2 keeps its value.
    ASSERT_TRUE(WriteFITSWithAstropy("int16", "1x4", {-32768, 7, -32768, -2}, blank, "-32768"));
    ASSERT_EQ(ReadFITSImage(blank, image), FITSReadResult::ok);
    EXPECT_EQ(image.pixels, (std::vector<int32_t>{0, 7, 0, -2}));
}

TEST(FITSFileRead, CubesGiveTheirFirstImageAndTinyImagesRead)
{
    const fs::path dir = ReferenceScratchDir();
    std::vector<double> cube;
    // 30 values for a 2 × 3 × 5 cube; in row-major order the first 3 × 5 image is the first 15
    // values.
    for (int i = 0; i < 2 * 3 * 5; ++i)
        cube.push_back(i * 3);
    const std::string path = (dir / "cube.fits").string();
    ASSERT_TRUE(WriteFITSWithAstropy("int16", "2x3x5", cube, path));
    FITSImage image;
    ASSERT_EQ(ReadFITSImage(path, image), FITSReadResult::ok);
    EXPECT_EQ(image.width, 5);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(AsDoubles(image.pixels), std::vector<double>(cube.begin(), cube.begin() + 15));

    const std::string tiny = (dir / "tiny.fits").string();
    ASSERT_TRUE(WriteFITSWithAstropy("int32", "1x1", {123456}, tiny));
    ASSERT_EQ(ReadFITSImage(tiny, image), FITSReadResult::ok);
    EXPECT_EQ(image.width, 1);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(image.pixels, std::vector<int32_t>{123456});
}

TEST(FITSFileRead, RefusesWhatIsNotATwoAxisImage)
{
    const fs::path dir = ReferenceScratchDir();
    FITSImage image;
    // A sentinel width, so each refusal below can show the image was left untouched.
    image.width = 77;
    const auto refused = [&](const std::string& path) {
        const FITSReadResult r = ReadFITSImage(path, image);
        EXPECT_EQ(image.width, 77) << path; // untouched on failure
        return r == FITSReadResult::failed;
    };
    EXPECT_TRUE(refused((dir / "missing.fits").string()));

    const std::string empty = (dir / "empty.fits").string();
    // The shape "none" gives a header with no image in it.
    ASSERT_TRUE(WriteFITSWithAstropy("int16", "none", {}, empty));
    EXPECT_TRUE(refused(empty));

    const std::string line = (dir / "line.fits").string();
    // A one-axis file of six values is not an image.
    ASSERT_TRUE(WriteFITSWithAstropy("int16", "6", {1, 2, 3, 4, 5, 6}, line));
    EXPECT_TRUE(refused(line));

    // Wider than the program's rectangles hold.
    const std::string wide = (dir / "wide.fits").string();
    // 32768 columns, one past the largest int16 value.
    ASSERT_TRUE(WriteFITSWithAstropy("uint8", "1x32768", std::vector<double>(32768, 1.0), wide));
    EXPECT_TRUE(refused(wide));

    const std::string garbage = (dir / "garbage.fits").string();
    // Two 2880-byte blocks filled from a fixed formula, so the content is the same on every run;
    // the first byte is 0, not the 'S' a FITS header must start with.
    std::vector<unsigned char> junk(5760);
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<unsigned char>(i * 7919 >> 3);
    WriteBytes(garbage, junk);
    EXPECT_TRUE(refused(garbage));

    // A float the 32-bit integers cannot hold is a conversion error.
    const std::string huge = (dir / "huge.fits").string();
    // 1e12 is far beyond INT32_MAX, while 1 converts without trouble.
    ASSERT_TRUE(WriteFITSWithAstropy("float32", "1x2", {1, 1e12}, huge));
    EXPECT_TRUE(refused(huge));
}

TEST(FITSFileRead, HeadersOfUpTo99AxesReadAndMoreAreRefused)
{
    // 64 × 48 16-bit values with every further axis 1 long, written by hand:
    // numpy holds no array of so many axes.
    const fs::path dir = ReferenceScratchDir();
    // A second NAXIS card, when repeated is not 0, comes before END.
    const auto make = [&](int naxis, int repeated = 0) {
        // Builds a FITS file by hand as 80-character cards, padded to 2880-byte blocks.
        std::string header;
        // Each card pads the key to 8 characters, then writes "= " and the value right-justified
        // in 20 columns, the fixed form for integer values.
        const auto card = [&](const std::string& key, long long value) {
            std::string c = key;
            c.resize(8, ' ');
            const std::string v = std::to_string(value);
            c += "= " + std::string(20 - v.size(), ' ') + v;
            c.resize(80, ' ');
            header += c;
        };
        // "SIMPLE  =" plus 20 spaces puts the T in column 30, where the fixed format expects it.
        header += "SIMPLE  =                    T";
        header.resize(80, ' ');
        card("BITPIX", 16);
        card("NAXIS", naxis);
        card("NAXIS1", 64);
        card("NAXIS2", 48);
        // Axes 3 onward all have length 1, so the data stays 64 × 48 values however many axes are
        // declared.
        for (int n = 3; n <= naxis; ++n)
            card("NAXIS" + std::to_string(n), 1);
        // The extra NAXIS card comes after all the axis lengths, as the existing note describes.
        if (repeated != 0)
            card("NAXIS", repeated);
        header += "END";
        // Pads the header to whole blocks: 99 axes give 102 cards plus END, 8163 bytes, padded to
        // 8640.
        header.resize((header.size() + 2879) / 2880 * 2880, ' ');
        std::vector<unsigned char> bytes(header.begin(), header.end());
        // Each value is written big-endian, high byte first, and is truncated to 16 bits.
        for (int i = 0; i < 64 * 48; ++i) {
            bytes.push_back(static_cast<unsigned char>((i * 13) >> 8));
            bytes.push_back(static_cast<unsigned char>(i * 13));
        }
        // The data unit is zero-padded to a whole block as well.
        bytes.resize((bytes.size() + 2879) / 2880 * 2880, 0);
        const std::string path =
            (dir / ("axes" + std::to_string(naxis) + "-" + std::to_string(repeated) + ".fits")).string();
        WriteBytes(path, bytes);
        return path;
    };
    FITSImage image;
    ASSERT_EQ(ReadFITSImage(make(99), image), FITSReadResult::ok);
    // 64 × 48 = 3072 pixels, the product of the two real axes.
    ASSERT_EQ(image.pixels.size(), std::size_t{64 * 48});
    for (int i = 0; i < 64 * 48; ++i)
        ASSERT_EQ(image.pixels[i], static_cast<int16_t>(i * 13)) << i;
    // 100 is one past the 99 axes that are accepted.
    for (int naxis : {100, 104, 999}) {
        // Reset first, so the empty-pixels check cannot pass on data left over from the 99-axis
        // read.
        image = FITSImage{};
        EXPECT_EQ(ReadFITSImage(make(naxis), image), FITSReadResult::failed) << naxis;
        EXPECT_TRUE(image.pixels.empty());
    }
    // CFITSIO takes the axes from the cards after BITPIX, whatever follows.
    EXPECT_EQ(ReadFITSImage(make(104, 2), image), FITSReadResult::failed);
}

TEST(FITSFileRead, NamesOfStandardInputAreFilesInTheCurrentFolder)
{
    // The previous folder is saved so the process can return to it at the end.
    const fs::path previous = fs::current_path();
    const fs::path dir = ReferenceScratchDir();
    fs::current_path(dir);
    // Each name is written as a real file first, so a successful read shows the file was opened
    // instead of standard input.
    for (const char* name : {"-", "stdin", "STDIN.fits"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(WriteFITSWithAstropy("int16", "1x2", {4, 5}, (dir / name).string()));
        FITSImage image;
        ASSERT_EQ(ReadFITSImage(name, image), FITSReadResult::ok);
        EXPECT_EQ(image.pixels, (std::vector<int32_t>{4, 5}));
    }
    fs::current_path(previous);
}

TEST(FITSFileRead, TruncatedDataUnitIsRefusedBeforeAllocating)
{
    const fs::path dir = ReferenceScratchDir();
    const std::string path = (dir / "truncated.fits").string();
    // A header claiming 32767 × 32767 32-bit values (4 GiB) followed by one block.
    ASSERT_TRUE(WriteFITSWithAstropy("int32", "2x3", {1, 2, 3, 4, 5, 6}, path));
    // The astropy file is read back so its header can be patched; two axes fit in the first
    // 2880-byte block.
    std::vector<unsigned char> bytes = ReadBytes(path);
    std::string header(bytes.begin(), bytes.begin() + 2880);
    const auto patch = [&](const std::string& key, const std::string& value) {
        // find locates the first occurrence of the key, which is taken as the card's start; the
        // whole 80-character card is replaced.
        const std::size_t at = header.find(key);
        ASSERT_NE(at, std::string::npos);
        std::string card = key;
        card.resize(8, ' ');
        card += "= ";
        std::string v = value;
        // The value is right-justified in 20 columns, as in a fixed-format card.
        v.insert(0, 20 - v.size(), ' ');
        card += v;
        card.resize(80, ' ');
        header.replace(at, 80, card);
    };
    // The data unit stays a single block whatever the patched axes now declare.
    patch("NAXIS1", "32767");
    patch("NAXIS2", "32767");
    std::copy(header.begin(), header.end(), bytes.begin());
    WriteBytes(path, bytes);
    FITSImage image;
    EXPECT_EQ(ReadFITSImage(path, image), FITSReadResult::failed);
    // Empty pixels show the failure came before the pixel buffer was filled.
    EXPECT_TRUE(image.pixels.empty());

    // An ordinary file cut short in its data unit.
    const std::string cut = (dir / "cut.fits").string();
    // 40 × 100 int16 values take 8000 bytes of data.
    ASSERT_TRUE(WriteFITSWithAstropy("int16", "40x100", std::vector<double>(4000, 5.0), cut));
    std::vector<unsigned char> cutBytes = ReadBytes(cut);
    // Keeps the one-block header and only 4000 of the 8000 data bytes.
    cutBytes.resize(2880 + 4000);
    WriteBytes(cut, cutBytes);
    EXPECT_EQ(ReadFITSImage(cut, image), FITSReadResult::failed);
}

TEST(FITSFileRead, PlainFilesNeedMemoryForTheirPixelsOnly)
{
    // 2000 × 1000 float64 values (16 MB of data): their int32 values and
    // undefined flags take 10 MB, and the file is read where it lies.
    const fs::path dir = ReferenceScratchDir();
    // 2,000,000 values.
    std::vector<double> values(2000 * 1000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>((i * 7919) % 60001) - 30000;
    const std::string path = (dir / "float64.fits").string();
    ASSERT_TRUE(WriteFITSWithAstropy("float64", "1000x2000", values, path));
    FITSImage image;
    // 12 MiB (12582912 bytes) is above the 10,000,000 bytes needed: 2,000,000 int32 values at 4
    // bytes plus 2,000,000 one-byte flags.
    SetFreeMemForTesting([] { return int64_t{12} << 20; });
    const FITSReadResult read = ReadFITSImage(path, image);
    // 9 MiB (9437184 bytes) is below the 10,000,000 bytes needed, so the same file must now be
    // refused as out of memory.
    SetFreeMemForTesting([] { return int64_t{9} << 20; });
    FITSImage tooBig;
    EXPECT_EQ(ReadFITSImage(path, tooBig), FITSReadResult::outOfMemory);
    // The hook is cleared before the ASSERT below, which could return early and leave it set for
    // later tests.
    SetFreeMemForTesting(nullptr);
    ASSERT_EQ(read, FITSReadResult::ok);
    EXPECT_EQ(image.width, 2000);
    EXPECT_EQ(image.height, 1000);
    EXPECT_EQ(AsDoubles(image.pixels), values);
}

TEST(FITSFileRead, CFITSIOReadsTheHeaderAsCheckedAndAFileCutShortMeanwhileFails)
{
    const fs::path dir = ReferenceScratchDir();
    const std::string path = (dir / "changing.fits").string();
    ASSERT_TRUE(WriteFITSWithAstropy("int16", "100x100", std::vector<double>(10000, 3.0), path));
    // The descriptor stays open across the rewrite below, so it keeps referring to the same file.
    const FileDescriptor fd(OpenRegularFileForReading(path.c_str()));
    ASSERT_GE(fd.Get(), 0);
    FITSPrimary primary;
    // primary.bytes keeps the header as it was read at this point; that copy is what CFITSIO is
    // given below.
    ASSERT_EQ(ReadFITSPrimary(fd.Get(), kMaxImageSide, 5, INT64_MAX, primary), FITSPrimaryResult::ok);
    const FITSPrimaryHeader& header = primary.header;

    // Rewritten after the check: a header of 104 axes, more than CFITSIO takes.
    std::string rewritten;
    const auto card = [&](std::string key, const std::string& value) {
        key.resize(8, ' ');
        key += "= " + std::string(20 - value.size(), ' ') + value;
        key.resize(80, ' ');
        rewritten += key;
    };
    card("SIMPLE", "T");
    card("BITPIX", "16");
    card("NAXIS", "104");
    for (int n = 1; n <= 104; ++n)
        card("NAXIS" + std::to_string(n), "1");
    rewritten += "END";
    // 107 cards plus END make 8563 bytes, which three 2880-byte blocks hold.
    rewritten.resize(3 * 2880, ' ');
    std::vector<unsigned char> bytes = ReadBytes(path);
    // Only the start of the file is overwritten; the file keeps its original length.
    std::copy(rewritten.begin(), rewritten.end(), bytes.begin());
    WriteBytes(path, bytes);

    // The source takes the header from the bytes read before the rewrite and the rest through the
    // descriptor, so CFITSIO is handed the header that was checked, not the one now on disk.
    FITSDescriptorFile source(primary.bytes.data(), header.headerBytes, fd.Get(), header.headerBytes + header.dataBytes,
                              header.PaddedBytes());
    int status = 0;
    fitsfile* file = source.Open(&status);
    ASSERT_EQ(status, 0);
    int naxis = 0;
    // ffgidm reports the number of axes from the header CFITSIO was handed: 2, not the 104 now in
    // the file.
    ffgidm(file, &naxis, &status);
    EXPECT_EQ(naxis, 2);

    // Cutting the file to one block while it is open leaves no data for the read below, which must
    // then report READ_ERROR.
    fs::resize_file(path, 2880);
    std::vector<int> pixels(10000);
    int anyNull = 0;
    ffgpv(file, TINT, 1, 10000, nullptr, pixels.data(), &anyNull, &status);
    EXPECT_EQ(status, READ_ERROR);
    int closed = 0;
    // A separate status variable keeps the close's own result apart from the READ_ERROR already
    // held in status.
    ffclos(file, &closed);
    // ffcmsg clears CFITSIO's error message stack, so the read error's messages stay out of later
    // tests.
    ffcmsg();
}

TEST(FITSFileRead, NamesAreTakenLiterally)
{
    // Parentheses would name an output copy and brackets an extension or a
    // filter; here they are part of the file's name.
    const fs::path dir = ReferenceScratchDir();
    // Each name is written and read back; the check after the loop shows no copy named by the
    // parentheses was made.
    for (const char* name : {"b16.fit(copy_made.fit)", "x[1].fit", "y.fit[#row>1]"}) {
        SCOPED_TRACE(name);
        const fs::path path = dir / name;
        const std::vector<int32_t> plane = {4, 5, 6};
        ASSERT_TRUE(WriteFITSPlane(path, plane.data(), 3, 1, kFITSBits16, "Red"));
        FITSImage image;
        ASSERT_EQ(ReadFITSImage(path.string(), image), FITSReadResult::ok);
        EXPECT_EQ(image.pixels, plane);
    }
    EXPECT_FALSE(fs::exists(dir / "copy_made.fit"));
}

TEST(FITSFileRead, GzipFilesReadAndTheirDeclaredSizeIsCheckedFirst)
{
    const fs::path dir = ReferenceScratchDir();
    const fs::path plain = dir / "small.fits";
    const std::vector<int32_t> plane = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(WriteFITSPlane(plain, plane.data(), 3, 2, kFITSBits16, "Red"));
    // Compresses through the shell; the single quotes keep the brackets and parentheses in the
    // scratch paths from being read by the shell.
    const auto gzip = [&](const fs::path& from) {
        const fs::path to = from.string() + ".gz";
        EXPECT_EQ(std::system(("gzip -c '" + from.string() + "' > '" + to.string() + "'").c_str()), 0);
        return to;
    };
    FITSImage image;
    ASSERT_EQ(ReadFITSImage(gzip(plain).string(), image), FITSReadResult::ok);
    EXPECT_EQ(image.pixels, plane);

    // 2000 × 2000 16-bit values (8 MB) in a file of a few kilobytes: beyond
    // the 4 MB memory left, refused before anything of that size is inflated.
    const fs::path big = dir / "big.fits";
    // A plane of zeros compresses to a few kilobytes while declaring 8,000,000 bytes of data.
    std::vector<int32_t> zeros(2000 * 2000, 0);
    ASSERT_TRUE(WriteFITSPlane(big, zeros.data(), 2000, 2000, kFITSBits16, "Red"));
    const fs::path bigGz = gzip(big);
    // 4 MiB (4194304 bytes) of free memory, less than the 8,000,000 bytes the header declares.
    SetFreeMemForTesting([] { return int64_t{4} << 20; });
    image = FITSImage{};
    EXPECT_EQ(ReadFITSImage(bigGz.string(), image), FITSReadResult::outOfMemory);
    SetFreeMemForTesting(nullptr);
    // No pixels show the refusal came before any pixel was read.
    EXPECT_TRUE(image.pixels.empty());

    // A header declaring 32767 × 32767 values that the stream cannot hold.
    std::vector<unsigned char> bytes = ReadBytes(plain.string());
    std::string header(bytes.begin(), bytes.begin() + 2880);
    for (const char* key : {"NAXIS1  =", "NAXIS2  ="}) {
        const std::size_t at = header.find(key);
        ASSERT_NE(at, std::string::npos);
        // The value field starts 10 characters into the card, after "NAXIS1  = ", and is 20
        // characters wide, so the patch keeps the card's layout.
        header.replace(at + 10, 20, "               32767");
    }
    std::copy(header.begin(), header.end(), bytes.begin());
    const fs::path claim = dir / "claim.fits";
    WriteBytes(claim.string(), bytes);
    // The free-memory hook has been cleared, so this refusal follows from the stream holding far
    // less data than the header declares.
    EXPECT_EQ(ReadFITSImage(gzip(claim).string(), image), FITSReadResult::failed);
}

TEST(FITSFileRead, GzipFilesGiveTheUncompressedFilesPixels)
{
    // An ordinary 512 × 512 16-bit picture and a small float one, made by
    // astropy, read the same compressed as uncompressed: the inflated bytes
    // stay with CFITSIO for as long as the file is open.
    const fs::path dir = ReferenceScratchDir();
    struct Sample {
        const char* dtype;
        int width, height;
    };
    for (const Sample s : {Sample{"int16", 512, 512}, Sample{"float32", 64, 48}}) {
        SCOPED_TRACE(s.dtype);
        std::vector<double> values(static_cast<std::size_t>(s.width) * s.height);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<double>((i * 7919) % 60001) - 30000;
        const fs::path plain = dir / (std::string(s.dtype) + ".fits");
        // The shape is height × width, matching the width and height checked below.
        ASSERT_TRUE(WriteFITSWithAstropy(s.dtype, std::to_string(s.height) + "x" + std::to_string(s.width), values,
                                         plain.string()));
        const fs::path packed = plain.string() + ".gz";
        ASSERT_EQ(std::system(("gzip -c '" + plain.string() + "' > '" + packed.string() + "'").c_str()), 0);
        FITSImage expected;
        // The uncompressed file's pixels are the reference each compressed read is compared
        // against.
        ASSERT_EQ(ReadFITSImage(plain.string(), expected), FITSReadResult::ok);
        ASSERT_EQ(expected.pixels.size(), values.size());
        // The values are whole numbers within 16 bits: the file holds them exactly.
        EXPECT_EQ(std::vector<double>(expected.pixels.begin(), expected.pixels.end()), values);
        // Three reads in a row must each give the same pixels, so each open of the compressed file
        // delivers the same data.
        for (int run = 0; run < 3; ++run) {
            FITSImage image;
            ASSERT_EQ(ReadFITSImage(packed.string(), image), FITSReadResult::ok);
            EXPECT_EQ(image.width, s.width);
            EXPECT_EQ(image.height, s.height);
            EXPECT_EQ(image.pixels, expected.pixels);
        }
    }
}

TEST(FITSFileRoundTrip, WrittenPlanesReadBackIdentical)
{
    const fs::path dir = ReferenceScratchDir();
    // 65535 is the top of the 16-bit range with its 32768 offset, and INT32_MAX is the top of the
    // 32-bit range.
    for (int bits : {kFITSBits16, kFITSBits32}) {
        SCOPED_TRACE(bits);
        std::vector<int32_t> plane = Ramp(17, 9, bits == kFITSBits16 ? 65535 : INT32_MAX);
        const fs::path path = dir / "round.fit";
        ASSERT_TRUE(WriteFITSPlane(path, plane.data(), 17, 9, bits, "red"));
        FITSImage image;
        ASSERT_EQ(ReadFITSImage(path.string(), image), FITSReadResult::ok);
        EXPECT_EQ(image.width, 17);
        EXPECT_EQ(image.height, 9);
        EXPECT_EQ(image.pixels, plane);
    }
}
