// tests/unit/MovieSourceTest.cpp: movies written by the ffmpeg program with
// known frames, opened, counted and stepped frame by frame; files that are
// no movies, or damaged ones, fail cleanly.
#include "platform/qt/MovieSource.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "platform/core/GWorldWrapper.h"
#include "tests/support/TestImages.h"

namespace {

// Frame k of a lossless movie: a busy pattern of its own.
std::vector<Rgb8Picture> BusyFrames(int width, int height, int count)
{
    // Each frame gets its own seed, 7k+1, so frames 0, 1 and 2 are drawn from seeds 1, 8 and 15,
    // and no two frames share a seed.
    std::vector<Rgb8Picture> frames;
    for (int k = 0; k < count; ++k)
        frames.push_back(Pattern8(width, height, 7 * k + 1));
    return frames;
}

// Frame k of a lossy movie: smooth ramps, with blue shifted by 9 levels a
// frame (9 and 200 share no factor, so up to 200 frames all differ).
std::vector<Rgb8Picture> SmoothFrames(int width, int height, int count)
{
    std::vector<Rgb8Picture> frames;
    for (int k = 0; k < count; ++k) {
        // Every frame starts from the same ramp picture, so neighbouring frames differ only in
        // their blue bytes.
        Rgb8Picture frame = Smooth8(width, height);
        // Starting at 2 and stepping by 3 visits the blue byte of each packed R, G, B triple. Blue
        // runs from 20 to 219: frame 22 gets 20 + 198 = 218, and frame 23 wraps to 20 + 7 = 27.
        for (std::size_t i = 2; i < frame.rgb.size(); i += 3)
            frame.rgb[i] = static_cast<uint8_t>(20 + (9 * k) % 200);
        frames.push_back(frame);
    }
    return frames;
}

// The largest difference of any channel from the expected frame (alpha must
// be 0xFF everywhere; a wrong alpha counts as 255).
int LargestDifference(const GWorldWrapper& image, const Rgb8Picture& want)
{
    // A size mismatch returns the worst score, 255, so it fails any tolerance a caller passes.
    if (image.Width() != want.width || image.Height() != want.height)
        return 255;
    int largest = 0;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
            const Argb p = GetPixel(image, x, y);
            // The alpha check returns at once, before any colour is compared, so a pixel that is
            // not opaque cannot be hidden by matching colours.
            if (p.a != 0xFF)
                return 255;
            // The running largest is folded together with the red, green and blue differences of
            // this pixel, read as channels 0, 1 and 2 of the expected picture.
            largest = std::max({largest, std::abs(p.r - want.At(x, y, 0)), std::abs(p.g - want.At(x, y, 1)),
                                std::abs(p.b - want.At(x, y, 2))});
        }
    return largest;
}

// Records a failed open as a test failure that names the status, and still returns whatever Open
// left behind. Callers assert the result is non-null before they use it.
std::unique_ptr<MovieSource> Opened(const std::filesystem::path& file)
{
    std::unique_ptr<MovieSource> movie;
    const MediaStatus status = MovieSource::Open(file, movie);
    EXPECT_EQ(status, MediaStatus::ok) << file << ": " << MediaStatusName(status);
    return movie;
}

// Steps through the whole movie: every frame within tolerance of its
// expected frame, in order, then the end, which stays the end.
void ExpectFrames(const std::filesystem::path& file, const std::vector<Rgb8Picture>& frames, int tolerance)
{
    // One test checks many files through this helper, so every failure inside is tagged with the
    // file's name.
    SCOPED_TRACE(file.filename().string());
    const auto movie = Opened(file);
    ASSERT_NE(movie, nullptr);
    const int w = frames.front().width, h = frames.front().height;
    // The box and the frame count must both be known right after opening, before any frame is
    // decoded.
    EXPECT_EQ(movie->MovieBox(), MakeRect(0, 0, h, w));
    EXPECT_EQ(movie->FrameCount(), static_cast<int>(frames.size()));
    auto image = MakeImage(w, h);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        // Before each decode, NextFrame reports the index of the frame that DecodeNextFrame will
        // deliver next, which is k here.
        EXPECT_EQ(movie->NextFrame(), static_cast<int>(k));
        // ASSERT stops this helper at the first failed decode, so the later frames are not
        // compared against a stale image.
        ASSERT_EQ(movie->DecodeNextFrame(*image), MediaStatus::ok) << "frame " << k;
        EXPECT_LE(LargestDifference(*image, frames[k]), tolerance) << "frame " << k;
    }
    // Paints a marker colour so the checks below can show that decoding past the end does not
    // write into the image.
    FillFlat(*image, 1, 2, 3);
    EXPECT_EQ(movie->DecodeNextFrame(*image), MediaStatus::endOfMovie);
    // A second call past the end must report the end again, not an error.
    EXPECT_EQ(movie->DecodeNextFrame(*image), MediaStatus::endOfMovie);
    EXPECT_EQ(GetPixel(*image, 0, 0), (Argb{0xFF, 1, 2, 3})); // untouched at the end
    // Once the movie has ended, NextFrame reports one past the last index, which equals the frame
    // count.
    EXPECT_EQ(movie->NextFrame(), static_cast<int>(frames.size()));
}

// FFV1 in bgr0 is lossless for 8-bit RGB, so movies written with it are compared at tolerance 0.
const char* kFfv1 = "-c:v ffv1 -pix_fmt bgr0";

std::vector<uint8_t> ReadBytesFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file as raw bytes; the two istreambuf_iterators run from the stream's
    // current position to its end.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(MovieSource, LosslessMoviesStepExactly)
{
    ScratchFolder dir;
    struct Case {
        int w, h, frames;
        const char* name;
    };
    // Sizes include 1 x 1, a single column and a single row, and frame counts reach 200, across
    // QuickTime, AVI and Matroska files.
    for (const Case& c : {Case{33, 17, 8, "a.mov"}, Case{31, 19, 200, "b.avi"}, Case{1, 1, 9, "c.avi"},
                          Case{1, 13, 10, "d.mov"}, Case{13, 1, 10, "e.mkv"}, Case{64, 48, 12, "f.mov"}}) {
        const auto frames = BusyFrames(c.w, c.h, c.frames);
        const auto file = dir / c.name;
        std::string log;
        // The log collects the ffmpeg program's output and is printed only when writing the movie
        // fails.
        ASSERT_TRUE(MakeMovie(file, frames, kFfv1, &log)) << log;
        ExpectFrames(file, frames, 0);
    }
}

TEST(MovieSource, UncompressedCapturesStepExactly)
{
    ScratchFolder dir;
    struct Case {
        const char* options;
        const char* name;
        bool grey;
    };
    // Four uncompressed pixel layouts, including one that is grey only and one that carries alpha,
    // are each tried at three sizes.
    for (const Case& c :
         {Case{"-c:v rawvideo -pix_fmt bgr24", "bgr.avi", false},
          Case{"-c:v rawvideo -pix_fmt rgb24", "rgb.mov", false}, Case{"-c:v rawvideo -pix_fmt gray", "grey.avi", true},
          Case{"-c:v rawvideo -pix_fmt argb", "argb.mov", false}}) {
        for (auto [w, h] : std::vector<std::pair<int, int>>{{37, 21}, {1, 5}, {6, 1}}) {
            std::vector<Rgb8Picture> frames;
            for (int k = 0; k < 9; ++k)
                frames.push_back(Pattern8(w, h, 3 * k, c.grey));
            // The size goes into the file name, so every size and layout gets its own file, for
            // example "37x21bgr.avi".
            const auto file = dir / (std::to_string(w) + "x" + std::to_string(h) + c.name);
            std::string log;
            ASSERT_TRUE(MakeMovie(file, frames, c.options, &log)) << log;
            ExpectFrames(file, frames, 0);
        }
    }
}

TEST(MovieSource, AlphaIsDroppedWithoutCompositing)
{
    ScratchFolder dir;
    std::vector<Rgb8Picture> frames;
    std::vector<uint8_t> rgba;
    // Six 19 x 7 frames are interleaved as R, G, B, A into one raw buffer. The expected frames
    // keep only R, G and B, so any blending with the alpha would show up as a difference.
    for (int k = 0; k < 6; ++k) {
        frames.push_back(Pattern8(19, 7, 11 * k));
        for (std::size_t i = 0; i < frames.back().rgb.size(); i += 3) {
            rgba.insert(rgba.end(), frames.back().rgb.begin() + static_cast<std::ptrdiff_t>(i),
                        frames.back().rgb.begin() + static_cast<std::ptrdiff_t>(i + 3));
            // Alpha varies from pixel to pixel and from frame to frame. Pixel 0 of frame 1 gets (0
            // + 1) % 256 = 1, and pixel 7 of frame 0 gets 259 % 256 = 3.
            rgba.push_back(static_cast<uint8_t>((i / 3 * 37 + static_cast<std::size_t>(k)) % 256));
        }
    }
    // All frames go into one rawvideo input, and the program splits it at 19 x 7 x 4 bytes per
    // frame.
    WriteBytesFile(dir / "frames.rgba", rgba);
    for (const char* codec : {"png", "qtrle"}) {
        const auto file = dir / (std::string(codec) + ".mov");
        std::string log;
        // PNG is asked for rgba and QuickTime RLE for argb, so both codecs store the alpha that
        // must then be dropped.
        ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s 19x7 -framerate 25 -i " +
                                   Quote(dir / "frames.rgba") + " -c:v " + codec + " -pix_fmt " +
                                   (std::string(codec) == "png" ? "rgba" : "argb") + " " + Quote(file),
                               &log))
            << log;
        ExpectFrames(file, frames, 0);
    }
}

TEST(MovieSource, MotionJpegWithinCompressionError)
{
    // 4:2:0 chroma, quantiser 2 and two colour-matrix roundings on smooth
    // ramps move a channel by a few levels; a neighbouring frame differs by 9.
    constexpr int kMotionJpegTolerance = 5;
    ScratchFolder dir;
    struct Case {
        int w, h, frames;
        const char* name;
    };
    // The odd sizes 65 x 47 and 17 x 9 leave partly filled chroma and JPEG blocks at the right and
    // bottom edges.
    for (const Case& c : {Case{65, 47, 25, "a.mov"}, Case{17, 9, 40, "b.avi"}, Case{160, 120, 8, "c.avi"}}) {
        const auto frames = SmoothFrames(c.w, c.h, c.frames);
        const auto file = dir / c.name;
        std::string log;
        // Quantiser 2 keeps the error small. The tolerance of 5 stays below the step of 9 between
        // neighbouring frames, so a frame delivered in the wrong place fails.
        ASSERT_TRUE(MakeMovie(file, frames, "-c:v mjpeg -q:v 2", &log)) << log;
        ExpectFrames(file, frames, kMotionJpegTolerance);
    }
}

TEST(MovieSource, ReorderedFramesCountAndComeInOrder)
{
    // MPEG-4 with B-frames: frames are stored out of order and the decoder
    // holds some back until the end. Quantiser 2 on smooth ramps, with
    // B-frames predicted from already rounded pictures, stays within 8; a
    // neighbouring frame differs by 9.
    constexpr int kMpeg4Tolerance = 8;
    ScratchFolder dir;
    // The same 30 frames are stored in three containers, which keep B-frame timing in different
    // ways.
    for (const char* name : {"b.mov", "b.avi", "b.mp4"}) {
        const auto frames = SmoothFrames(66, 50, 30);
        const auto file = dir / name;
        std::string log;
        // Up to two B-frames sit between reference frames, with a key frame at least every 12
        // frames, so a file holds more than one group of pictures.
        ASSERT_TRUE(MakeMovie(file, frames, "-c:v mpeg4 -bf 2 -g 12 -q:v 2", &log)) << log;
        ExpectFrames(file, frames, kMpeg4Tolerance);
    }
}

TEST(MovieSource, SeeksForwardAndBack)
{
    ScratchFolder dir;
    // Lossless frames let every seek be checked for exact content, not only for its position.
    const auto frames = BusyFrames(21, 11, 20);
    for (const char* name : {"s.avi", "s.mov"}) {
        SCOPED_TRACE(name);
        const auto file = dir / name;
        std::string log;
        ASSERT_TRUE(MakeMovie(file, frames, kFfv1, &log)) << log;
        const auto movie = Opened(file);
        ASSERT_NE(movie, nullptr);
        auto image = MakeImage(21, 11);
        // The targets jump backwards, repeat the same frame, go to the first and the last frame,
        // and then to the middle.
        for (int target : {7, 3, 3, 0, 19, 12}) {
            ASSERT_EQ(movie->SeekToFrame(target), MediaStatus::ok) << target;
            EXPECT_EQ(movie->NextFrame(), target);
            ASSERT_EQ(movie->DecodeNextFrame(*image), MediaStatus::ok);
            EXPECT_EQ(LargestDifference(*image, frames[static_cast<std::size_t>(target)]), 0) << target;
        }
        // Seeking to 20, the frame count, is accepted and leaves nothing to decode. Seeking to 25,
        // beyond that, is refused as the end.
        EXPECT_EQ(movie->SeekToFrame(20), MediaStatus::ok); // just past the last: nothing left to decode
        EXPECT_EQ(movie->DecodeNextFrame(*image), MediaStatus::endOfMovie);
        EXPECT_EQ(movie->SeekToFrame(25), MediaStatus::endOfMovie);
        // A seek after the refused one still works, so a refused seek does not leave the movie
        // unusable.
        ASSERT_EQ(movie->SeekToFrame(1), MediaStatus::ok);
        ASSERT_EQ(movie->DecodeNextFrame(*image), MediaStatus::ok);
        EXPECT_EQ(LargestDifference(*image, frames[1]), 0);
    }
}

TEST(MovieSource, RefusesWhatIsNoMovie)
{
    ScratchFolder dir;
    std::string log;
    // Sound only.
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.3 -c:a pcm_s16le " +
                               Quote(dir / "sound.mov"),
                           &log))
        << log;
    // Single pictures, whatever their names.
    const auto picture = BusyFrames(16, 8, 1);
    // MakeMovie with "-frames:v 1" and a picture extension writes a single image. The copy keeps
    // the PNG bytes under a movie extension.
    ASSERT_TRUE(MakeMovie(dir / "picture.png", picture, "-frames:v 1", &log)) << log;
    std::filesystem::copy_file(dir / "picture.png", dir / "picture.mov");
    ASSERT_TRUE(MakeMovie(dir / "picture.jpg", picture, "-frames:v 1", &log)) << log;
    // Garbage, empty and missing files; the start of a movie without its frames.
    WriteBytesFile(dir / "garbage.mov", SeededBytes(50000, 3));
    WriteBytesFile(dir / "empty.avi", {});
    ASSERT_TRUE(MakeMovie(dir / "whole.avi", BusyFrames(16, 8, 10), kFfv1, &log)) << log;
    // Keeps only the first 200 bytes of a valid AVI. Any status other than ok is accepted for it,
    // but the pointer must stay null.
    WriteTruncatedCopy(dir / "whole.avi", dir / "header.avi", 200);

    struct Case {
        const char* name;
        MediaStatus want;
    };
    // Only a file with sound alone gives noVideo, and only the missing file gives cannotOpen.
    // Every other file that cannot be used gives unreadable.
    for (const Case& c : {Case{"sound.mov", MediaStatus::noVideo}, Case{"picture.png", MediaStatus::unreadable},
                          Case{"picture.mov", MediaStatus::unreadable}, Case{"picture.jpg", MediaStatus::unreadable},
                          Case{"garbage.mov", MediaStatus::unreadable}, Case{"empty.avi", MediaStatus::unreadable},
                          Case{"missing.mov", MediaStatus::cannotOpen}}) {
        std::unique_ptr<MovieSource> movie;
        EXPECT_EQ(MovieSource::Open(dir / c.name, movie), c.want) << c.name;
        // Each refused Open must leave the out pointer empty.
        EXPECT_EQ(movie, nullptr);
    }
    std::unique_ptr<MovieSource> movie;
    EXPECT_NE(MovieSource::Open(dir / "header.avi", movie), MediaStatus::ok);
    EXPECT_EQ(movie, nullptr);
}

TEST(MovieSource, PictureCodecsFrameMustBeFilledByItsFile)
{
    ScratchFolder dir;
    std::string log;
    // A GIF animation of flat frames, as few bytes as its frames can take.
    const std::vector<Rgb8Picture> flat(3, Rgb8Picture{256, 256, std::vector<uint8_t>(256 * 256 * 3, 90)});
    ASSERT_TRUE(MakeMovie(dir / "flat.gif", flat, "", &log)) << log;
    std::unique_ptr<MovieSource> movie;
    EXPECT_EQ(MovieSource::Open(dir / "flat.gif", movie), MediaStatus::ok);
    // 35 bytes: a 2000 x 2000 screen over one pixel of image data, which
    // FFmpeg's decoder would allocate whole from the header.
    WriteBytesFile(dir / "screen.gif",
                   {'G', 'I',  'F', '8', '9', 'a', 0xd0, 0x07, 0xd0, 0x07, 0x80, 0, 0, 0,    0,    0, 255, 255,
                    255, 0x2c, 0,   0,   0,   0,   1,    0,    1,    0,    0,    2, 2, 0x44, 0x01, 0, 0x3b});
    // The pointer is cleared first, so the null check below tests this Open and not the one before
    // it.
    movie.reset();
    // A file whose header promises a picture far larger than its data is refused as damaged, and
    // no movie is handed out.
    EXPECT_EQ(MovieSource::Open(dir / "screen.gif", movie), MediaStatus::damaged);
    EXPECT_EQ(movie, nullptr);
}

TEST(MovieSource, FrameSizeIsPutToTheCallerBeforeAnyFrameDecodes)
{
    ScratchFolder dir;
    std::string log;
    ASSERT_TRUE(MakeMovie(dir / "small.mkv", BusyFrames(40, 30, 2), kFfv1, &log)) << log;
    std::vector<std::pair<int, int>> asked;
    std::unique_ptr<MovieSource> movie;
    EXPECT_EQ(MovieSource::Open(dir / "small.mkv", movie,
                                [&](int width, int height) {
                                    asked.emplace_back(width, height);
                                    // Returning false declines the size, and Open must then give
                                    // up with declined.
                                    return false;
                                }),
              MediaStatus::declined);
    EXPECT_EQ(movie, nullptr);
    // The callback is asked exactly once, with the 40 x 30 frame size.
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{40, 30}}));
}

TEST(MovieSource, TruncatedMovieEndsCleanly)
{
    ScratchFolder dir;
    const auto frames = BusyFrames(40, 30, 30);
    std::string log;
    ASSERT_TRUE(MakeMovie(dir / "whole.avi", frames, kFfv1, &log)) << log;
    // AVI and Matroska lay out their indexes differently, so each is cut at three points.
    ASSERT_TRUE(MakeMovie(dir / "whole.mkv", frames, kFfv1, &log)) << log;
    for (const char* name : {"whole.avi", "whole.mkv"}) {
        for (double fraction : {0.3, 0.6, 0.95}) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(fraction));
            const auto whole = dir / name;
            const auto cut = dir / ("cut-" + std::string(name));
            // The cut length is the file size times the fraction, truncated toward zero. A
            // 10001-byte file cut at 0.3 keeps 3000 bytes.
            WriteTruncatedCopy(whole, cut, static_cast<std::uintmax_t>(std::filesystem::file_size(whole) * fraction));
            std::unique_ptr<MovieSource> movie;
            // A cut file may be refused when it is opened; then only the empty pointer is checked
            // and the next cut is tried.
            if (MovieSource::Open(cut, movie) != MediaStatus::ok) {
                EXPECT_EQ(movie, nullptr);
                continue;
            }
            // What is delivered is the movie's start, in order and intact,
            // and stepping ends without error.
            auto image = MakeImage(40, 30);
            int delivered = 0;
            // The loop stops at the first status other than ok. ASSERT_LT keeps the loop inside
            // the 30 expected frames, both as a bound and as an index into frames.
            while (movie->DecodeNextFrame(*image) == MediaStatus::ok) {
                ASSERT_LT(delivered, 30);
                EXPECT_EQ(LargestDifference(*image, frames[static_cast<std::size_t>(delivered)]), 0) << delivered;
                ++delivered;
            }
            // An opened cut file must give at least its first frame.
            EXPECT_GT(delivered, 0);
            // The count reported at open bounds what is delivered, but the two need not be equal.
            EXPECT_LE(delivered, movie->FrameCount());
            // The status that ended the loop must have been the end, not an error, and it must
            // stay the end.
            EXPECT_EQ(movie->DecodeNextFrame(*image), MediaStatus::endOfMovie);
        }
    }
}

TEST(MovieSource, CaptureFilesOfEightAndSixteenBits)
{
    ScratchFolder dir;
    constexpr int kFrames = 12;
    std::vector<Rgb8Picture> busy;
    std::vector<Rgb16Picture> deep;
    for (int k = 0; k < kFrames; ++k) {
        // Eight-bit and sixteen-bit frames use different patterns and seeds, 5k and 3k.
        busy.push_back(Pattern8(37, 21, 5 * k));
        deep.push_back(Pattern16(37, 21, 3 * k));
    }
    // Mono frames come in as grey (red = green = blue).
    std::vector<Rgb8Picture> busyGrey = busy, deepGrey8;
    // Copies red into green and blue, so the expected grey frames are the red samples of the
    // colour frames.
    for (auto& frame : busyGrey)
        for (std::size_t i = 0; i < frame.rgb.size(); i += 3)
            frame.rgb[i + 1] = frame.rgb[i + 2] = frame.rgb[i];
    // 16-bit samples v must come out as round(v / 257).
    std::vector<Rgb8Picture> deepColour8;
    for (const auto& frame : deep) {
        Rgb8Picture narrow{frame.width, frame.height, std::vector<uint8_t>(frame.rgb.size())};
        for (std::size_t i = 0; i < frame.rgb.size(); ++i)
            narrow.rgb[i] = static_cast<uint8_t>(static_cast<int>(frame.rgb[i] / 257.0 + 0.5));
        deepColour8.push_back(narrow);
        // The narrowed colour frame is pushed first. The same buffer is then overwritten to grey
        // from its red channel and pushed again as the grey reference.
        for (std::size_t i = 0; i < narrow.rgb.size(); i += 3)
            narrow.rgb[i + 1] = narrow.rgb[i + 2] = narrow.rgb[i];
        deepGrey8.push_back(narrow);
    }
    // Each SER file is written from the 8-bit or the 16-bit frames with the matching depth, as
    // mono or colour, and must come back exactly.
    WriteSer(dir / "mono8.ser", busy, {}, 8, false);
    ExpectFrames(dir / "mono8.ser", busyGrey, 0);
    WriteSer(dir / "colour8.ser", busy, {}, 8, true);
    ExpectFrames(dir / "colour8.ser", busy, 0);
    WriteSer(dir / "mono16.ser", {}, deep, 16, false);
    ExpectFrames(dir / "mono16.ser", deepGrey8, 0);
    WriteSer(dir / "colour16.ser", {}, deep, 16, true);
    ExpectFrames(dir / "colour16.ser", deepColour8, 0);

    // The same 16-bit data kept losslessly in a movie container.
    std::vector<uint8_t> bytes;
    for (const auto& frame : deep)
        for (std::size_t i = 0; i < frame.rgb.size(); i += 3) {
            bytes.push_back(static_cast<uint8_t>(frame.rgb[i] >> 8));
            bytes.push_back(static_cast<uint8_t>(frame.rgb[i] & 0xFF));
        }
    WriteBytesFile(dir / "grey16.raw", bytes);
    std::string log;
    // The program converts the big-endian input to gray16le and stores it losslessly with FFV1.
    // The expected frames are therefore the same narrowed greys as for mono16.ser.
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f rawvideo -pix_fmt gray16be -s 37x21 -framerate 25 -i " +
                               Quote(dir / "grey16.raw") + " -c:v ffv1 -pix_fmt gray16le " + Quote(dir / "grey16.mkv"),
                           &log))
        << log;
    ExpectFrames(dir / "grey16.mkv", deepGrey8, 0);
}

TEST(MovieSource, EveryFrameFfmpegDecodesBecomesAFrameInOrder)
{
    // Each admitted container with codecs the ffmpeg program writes, at 5 and
    // 80 frames. The reference is ffmpeg's own decode converted by swscale
    // as the program converts: 8-bit frames with the fast bilinear
    // converters to ARGB, deeper ones exactly rounded to 16-bit RGBA and
    // narrowed to round(v / 257).
    ScratchFolder dir;
    struct Case {
        const char* name;
        const char* options;
        int width = 64, height = 48;
        bool deep = false;
        bool sound = false; // written with a sound track too
    };
    // Each case defaults to 64 x 48, 8-bit and no sound. deep marks the formats that are checked
    // against a 16-bit reference.
    const Case cases[] = {
        {"mpeg1.mpg", "-c:v mpeg1video"},
        {"mpeg2.mpg", "-c:v mpeg2video"},
        {"mpeg1.ts", "-c:v mpeg1video"},
        {"mpeg2.ts", "-c:v mpeg2video"},
        {"mpeg2b.mpg", "-c:v mpeg2video -bf 2"},
        {"mpeg2b.ts", "-c:v mpeg2video -bf 2"},
        {"h264.ts", "-c:v libx264 -bf 3"},
        {"h264.m2ts", "-c:v libx264 -bf 3 -mpegts_m2ts_mode 1"},
        {"h264.mp4", "-c:v libx264 -bf 3"},
        {"h264.mov", "-c:v libx264 -bf 3"},
        {"h264.mkv", "-c:v libx264 -bf 3"},
        {"h264.264", "-c:v libx264 -bf 3"},
        {"hevc.mp4", "-c:v libx265 -bf 3 -x265-params log-level=none"},
        {"hevc.hevc", "-c:v libx265 -x265-params log-level=none"},
        {"mpeg2.m2v", "-c:v mpeg2video -bf 2"},
        {"mpeg4.m4v", "-c:v mpeg4 -bf 2"},
        {"mpeg4.avi", "-c:v mpeg4 -bf 2"},
        {"mpeg4.nut", "-c:v mpeg4 -bf 2"},
        {"av1.mkv", "-c:v libaom-av1 -cpu-used 8"},
        {"vp8.webm", "-c:v libvpx"},
        {"vp9.webm", "-c:v libvpx-vp9"},
        {"theora.ogv", "-c:v libtheora"},
        {"flv.flv", "-c:v flv"},
        {"wmv1.asf", "-c:v wmv1"},
        {"wmv2.asf", "-c:v wmv2"},
        {"msmpeg4v2.avi", "-c:v msmpeg4v2"},
        {"msmpeg4.avi", "-c:v msmpeg4"},
        {"h263.mov", "-c:v h263", 128, 96},
        {"mjpeg.avi", "-c:v mjpeg"},
        {"dv.dv", "-c:v dvvideo -pix_fmt yuv411p -r 30000/1001", 720, 480},
        {"dnxhd.mov", "-c:v dnxhd -profile:v dnxhr_lb", 256, 144},
        {"prores.mov", "-c:v prores", 64, 48, true},
        {"yuv.y4m", "-pix_fmt yuv420p"},
        {"raw.avi", "-c:v rawvideo -pix_fmt yuv420p"},
        {"ffv1.mkv", "-c:v ffv1"},
        {"png.mov", "-c:v png"},
        {"apng.apng", "-c:v apng -f apng"},
        {"gif.gif", "-c:v gif"},
        {"qtrle.mov", "-c:v qtrle"},
        {"rpza.mov", "-c:v rpza"},
        {"smc.mov", "-c:v smc"},
        {"cinepak.avi", "-c:v cinepak"},
        {"svq1.mov", "-c:v svq1"},
        {"huffyuv.avi", "-c:v huffyuv"},
        {"ffvhuff.avi", "-c:v ffvhuff"},
        {"utvideo.avi", "-c:v utvideo"},
        {"magicyuv.avi", "-c:v magicyuv"},
        {"v210.mov", "-c:v v210", 64, 48, true},
        {"v410.mov", "-c:v v410", 64, 48, true},
        {"r210.mov", "-c:v r210", 64, 48, true},
        {"r10k.mov", "-c:v r10k", 64, 48, true},
        {"v308.mov", "-c:v v308"},
        {"v408.mov", "-c:v v408"},
        {"yuv4.mov", "-c:v yuv4"},
        {"ayuv.avi", "-c:v ayuv"},
        {"y41p.avi", "-c:v y41p"},
        {"zlib.avi", "-c:v zlib"},
        {"msvideo1.avi", "-c:v msvideo1"},
        {"tiff.mov", "-c:v tiff"},
        {"jpeg2000.mov", "-c:v jpeg2000"},
        {"jpegls.avi", "-c:v jpegls"},
        {"h264-sound.avi", "-c:v libx264 -bf 3 -c:a pcm_s16le", 64, 48, false, true},
        {"mpeg2-sound.avi", "-c:v mpeg2video -bf 2 -c:a mp2", 64, 48, false, true},
        {"mpeg4-sound.avi", "-c:v mpeg4 -bf 2 -c:a libmp3lame", 64, 48, false, true},
        {"mjpeg-sound.avi", "-c:v mjpeg -c:a ac3", 64, 48, false, true},
    };
    // The movies of one size are written by one run of the ffmpeg program,
    // and decoded by one run for each conversion.
    std::map<std::tuple<int, int, bool>, std::string> encodes;
    // Both arrays are indexed by the case's deep flag, 0 or 1, one slot for each conversion run.
    std::string decodeInputs[2], decodeOutputs[2];
    int decodeCount[2] = {0, 0};
    for (const Case& c : cases) {
        // Cases sharing width, height and sound share one encode command. Each case adds its
        // outputs to that command.
        std::string& encode = encodes[{c.width, c.height, c.sound}];
        // The first case with a given key starts the command with its test source, plus a sine
        // input when the case has sound.
        if (encode.empty())
            encode = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + ":rate=25" +
                     (c.sound ? " -f lavfi -i sine=frequency=440:duration=4" : "");
        for (int frames : {5, 80}) {
            const std::string name = std::to_string(frames) + "-" + c.name;
            // Every output appends its frame limit, its options and its file, so a single program
            // run writes all movies of that key.
            encode += " -frames:v " + std::to_string(frames) + " " + c.options + " " + Quote(dir / name);
            decodeInputs[c.deep] += " -i " + Quote(dir / name);
            // -map N:v:0 takes the first video stream of input N. decodeCount counts the inputs
            // already added to that run, so N matches: the first deep case's 5-frame file is input
            // 0 and its 80-frame file is input 1. passthrough writes one raw frame for each
            // decoded frame, without duplicating or dropping any.
            decodeOutputs[c.deep] += " -map " + std::to_string(decodeCount[c.deep]++) +
                                     ":v:0 -fps_mode passthrough -sws_flags " +
                                     (c.deep ? "bilinear+accurate_rnd+full_chroma_int+full_chroma_inp -pix_fmt rgba64le"
                                             : "bilinear -pix_fmt argb") +
                                     " -f rawvideo " + Quote(dir / (name + ".raw"));
        }
    }
    std::string log;
    // All encodes run before either decode run, because the decode runs read the encoded files.
    for (const auto& [size, encode] : encodes)
        ASSERT_TRUE(RunCommand(encode, &log)) << log;
    for (int deep : {0, 1})
        ASSERT_TRUE(RunCommand("ffmpeg -v error -y" + decodeInputs[deep] + decodeOutputs[deep], &log)) << log;

    auto expectEveryFrame = [&](const Case& c, int frames) {
        const std::string name = std::to_string(frames) + "-" + c.name;
        SCOPED_TRACE(name);
        const auto file = dir / name;
        const auto reference = dir / (name + ".raw");
        // argb takes 4 bytes per pixel and rgba64le takes 8. A 64 x 48 8-bit frame is therefore
        // 12288 bytes.
        const std::size_t frameBytes = static_cast<std::size_t>(c.width) * c.height * (c.deep ? 8 : 4);
        const std::vector<uint8_t> decoded = ReadBytesFile(reference);
        ASSERT_EQ(decoded.size() % frameBytes, 0u);
        // The frame count comes from the reference: 80 frames of 12288 bytes make 983040 bytes.
        const int want = static_cast<int>(decoded.size() / frameBytes);

        const auto movie = Opened(file);
        ASSERT_NE(movie, nullptr);
        // The count reported at open must equal the number of frames the program itself decoded.
        EXPECT_EQ(movie->FrameCount(), want);
        auto image = MakeImage(c.width, c.height);
        for (int k = 0; k < want; ++k) {
            ASSERT_EQ(movie->DecodeNextFrame(*image), MediaStatus::ok) << "frame " << k << " of " << want;
            const uint8_t* ref = decoded.data() + frameBytes * static_cast<std::size_t>(k);
            int differing = 0;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x, ref += c.deep ? 8 : 4) {
                    Argb r{};
                    if (c.deep) {
                        auto narrow = [&](int i) {
                            // Each rgba64le sample is little-endian, low byte first. Adding 128
                            // before the integer division rounds to nearest, so 65535 gives 255
                            // and 385 gives 1.
                            return static_cast<uint8_t>((ref[2 * i] + 256u * ref[2 * i + 1] + 128u) / 257u);
                        };
                        r = {0xFF, narrow(0), narrow(1), narrow(2)};
                    } else {
                        // Byte 0 of an argb pixel is alpha and is ignored. The expected pixel is
                        // always opaque, with red, green and blue taken from bytes 1 to 3.
                        r = {0xFF, ref[1], ref[2], ref[3]};
                    }
                    // Counts the pixels that differ in any component; the frame passes only when
                    // none do.
                    differing += GetPixel(*image, x, y) != r;
                }
            EXPECT_EQ(differing, 0) << "frame " << k;
        }
        EXPECT_EQ(movie->DecodeNextFrame(*image), MediaStatus::endOfMovie);
        // Each reference is deleted once it has been compared, so the raw decodes do not all stay
        // on disk at once.
        std::filesystem::remove(reference);
    };
    for (const Case& c : cases)
        for (int frames : {5, 80})
            expectEveryFrame(c, frames);
}

namespace {

// Little-endian bytes and RIFF chunks, for AVI files written byte by byte.
struct RiffBytes {
    // The bytes built so far. Every writer appends to them and returns *this, so calls can be
    // chained.
    std::vector<uint8_t> bytes;
    RiffBytes& U16(uint32_t v) { return Bytes(v, 2); }
    RiffBytes& U32(uint32_t v) { return Bytes(v, 4); }
    RiffBytes& U64(uint64_t v) { return Bytes(v, 8); }
    RiffBytes& Tag(const char* tag)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(tag[i]));
        return *this;
    }
    // Writes the low byte first, so U32(0x12345678) appends 78 56 34 12.
    RiffBytes& Bytes(uint64_t v, int count)
    {
        for (int i = 0; i < count; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    RiffBytes& Chunk(const char* tag, const RiffBytes& body)
    {
        // The size field counts the body only, without the 8-byte header or the pad byte.
        Tag(tag).U32(static_cast<uint32_t>(body.bytes.size()));
        bytes.insert(bytes.end(), body.bytes.begin(), body.bytes.end());
        // An odd body gets one zero pad byte, so the next chunk starts on an even offset.
        if (body.bytes.size() % 2)
            bytes.push_back(0);
        return *this;
    }
    RiffBytes& List(const char* tag, const RiffBytes& body)
    {
        RiffBytes list;
        // A LIST body is the list's own tag followed by its content, so the LIST size includes
        // those 4 tag bytes.
        list.Tag(tag).bytes.insert(list.bytes.end(), body.bytes.begin(), body.bytes.end());
        return Chunk("LIST", list);
    }
};

} // namespace

TEST(MovieSource, AviIndexRepeatingItsChunksIsNotCounted)
{
    // 38 uncompressed 4 x 4 frames, and an index that names chunks again: an
    // OpenDML super index naming one standard index of the first two chunks
    // 60000 times, or an idx1 index listing every chunk twice. Read in the
    // file's order the frames come once each; read through the index (the
    // header says it must be) the chunks would be played over again, and
    // the file is refused as damaged. An index that names each chunk once,
    // empty ones (dropped frames) too, is read through as well.
    constexpr int kFrames = 38, kSide = 4, kFrameBytes = kSide * kSide * 3;
    // Bits of the main header's flags word: the first says the file has an index, the second that
    // the index must be used.
    constexpr uint32_t kHasIndex = 0x10, kMustUseIndex = 0x20;
    ScratchFolder dir;
    std::vector<Rgb8Picture> pictures;
    std::vector<RiffBytes> chunks;
    for (int k = 0; k < kFrames; ++k) {
        // Rows bottom first, bytes blue, green, red.
        const Rgb8Picture picture = Pattern8(kSide, kSide, 13 * k + 5);
        RiffBytes data;
        // Each 4 x 4 frame becomes a 48-byte chunk, written bottom row first with blue, green and
        // red bytes.
        for (int y = kSide - 1; y >= 0; --y)
            for (int x = 0; x < kSide; ++x)
                data.Bytes(picture.At(x, y, 2), 1).Bytes(picture.At(x, y, 1), 1).Bytes(picture.At(x, y, 0), 1);
        chunks.push_back(data);
        pictures.push_back(picture);
    }
    // Builds the hdrl list. It holds the main header with the given flags, a video stream header
    // and format, and, when superIndexEntries > 0, an indx super index.
    auto headers = [&](uint32_t flags, int superIndexEntries, uint32_t standardIndexAt) {
        RiffBytes avih, strh, strf, indx;
        avih.U32(40000).U32(0).U32(0).U32(flags).U32(kFrames).U32(0).U32(1).U32(0).U32(kSide).U32(kSide);
        avih.U32(0).U32(0).U32(0).U32(0);
        strh.Tag("vids").U32(0).U32(0).U32(0).U32(0).U32(1).U32(25).U32(0).U32(kFrames).U32(0).U32(0xFFFFFFFF);
        strh.U32(0).U16(0).U16(0).U16(kSide).U16(kSide);
        strf.U32(40).U32(kSide).U32(kSide).U16(1).U16(24).U32(0).U32(kFrameBytes).U32(0).U32(0).U32(0).U32(0);
        // The super index header holds 4 longs per entry, subtype 0 and type 0, then the entry
        // count, the chunk id and 3 reserved words.
        indx.U16(4).Bytes(0, 1).Bytes(0, 1).U32(static_cast<uint32_t>(superIndexEntries)).Tag("00db");
        indx.U32(0).U32(0).U32(0);
        for (int i = 0; i < superIndexEntries; ++i)
            indx.U64(standardIndexAt).U32(32).U32(2);
        RiffBytes strl, hdrl;
        strl.Chunk("strh", strh).Chunk("strf", strf);
        if (superIndexEntries > 0)
            strl.Chunk("indx", indx);
        hdrl.Chunk("avih", avih).List("strl", strl);
        return RiffBytes{}.List("hdrl", hdrl);
    };
    // The movie's frames, with an empty chunk before each frame in
    // `dropsBefore`; indexed by an OpenDML super index (whose standard index
    // lists the first `standardEntries` chunks) or by idx1, once or twice.
    struct Avi {
        const char* name;
        uint32_t flags;
        int superIndexEntries, standardEntries;
        bool listedTwice;
        std::vector<int> dropsBefore;
    };
    auto writeAvi = [&](const Avi& a) {
        // Offsets in idx1 count from the "movi" tag, in a standard index
        // from its base to 8 bytes past a chunk's start.
        const auto moviAt = static_cast<uint32_t>(12 + headers(a.flags, a.superIndexEntries, 0).bytes.size() + 8);
        RiffBytes moviBody, idx1, standard;
        moviBody.Tag("movi");
        int standardEntries = 0;
        auto add = [&](const RiffBytes& chunk) {
            // Offsets count from the start of moviBody, which begins with the "movi" tag, matching
            // idx1's rule.
            const auto offset = static_cast<uint32_t>(moviBody.bytes.size());
            const auto size = static_cast<uint32_t>(chunk.bytes.size());
            idx1.Tag("00db").U32(0x10).U32(offset).U32(size);
            // Only the first a.standardEntries chunks enter the standard index. Their offsets
            // point 8 bytes past each chunk's start, at its data.
            if (standardEntries++ < a.standardEntries)
                standard.U32(offset + 8).U32(size);
            moviBody.Chunk("00db", chunk);
        };
        for (int k = 0; k < kFrames; ++k) {
            // An empty chunk is added before frame k when k is listed, standing for a dropped
            // frame. It is indexed like any other chunk.
            if (std::find(a.dropsBefore.begin(), a.dropsBefore.end(), k) != a.dropsBefore.end())
                add(RiffBytes{});
            add(chunks[static_cast<std::size_t>(k)]);
        }
        // The standard index is appended last in the movi list, so its chunk starts at moviAt plus
        // the body written so far.
        const auto standardIndexAt = static_cast<uint32_t>(moviAt + moviBody.bytes.size());
        if (a.superIndexEntries > 0) {
            RiffBytes ix00;
            ix00.U16(2).Bytes(0, 1).Bytes(1, 1).U32(
                static_cast<uint32_t>(std::min(standardEntries, a.standardEntries)));
            ix00.Tag("00db").U64(moviAt).U32(0);
            ix00.bytes.insert(ix00.bytes.end(), standard.bytes.begin(), standard.bytes.end());
            moviBody.Chunk("ix00", ix00);
        }
        // Rebuilt with the real offset. The field is fixed-width, so the headers' length matches
        // the one moviAt was computed from.
        RiffBytes avi = headers(a.flags, a.superIndexEntries, standardIndexAt);
        avi.Chunk("LIST", moviBody);
        // idx1 is written only when there is no super index. With listedTwice, its whole entry
        // list appears twice in a row.
        if (a.superIndexEntries == 0) {
            RiffBytes listed = idx1;
            if (a.listedTwice)
                listed.bytes.insert(listed.bytes.end(), idx1.bytes.begin(), idx1.bytes.end());
            avi.Chunk("idx1", listed);
        }
        RiffBytes file;
        // The RIFF size counts the 4-byte "AVI " form type plus everything after it.
        file.Tag("RIFF").U32(static_cast<uint32_t>(avi.bytes.size() + 4)).Tag("AVI ");
        file.bytes.insert(file.bytes.end(), avi.bytes.begin(), avi.bytes.end());
        WriteBytesFile(dir / a.name, file.bytes);
    };
    // Drops before the first frame, two in a row before frames 5 and 6, and one before the last
    // frame.
    const std::vector<int> drops{0, 5, 6, 37};
    for (const Avi& a :
         {Avi{"repeating.avi", kHasIndex, 60000, 2, false, {}}, Avi{"twice.avi", kHasIndex, 0, 0, true, drops},
          Avi{"must-use-once.avi", kHasIndex | kMustUseIndex, 0, 0, false, drops},
          Avi{"must-use-super-index-once.avi", kHasIndex | kMustUseIndex, 1, 1000, false, drops}}) {
        writeAvi(a);
        ExpectFrames(dir / a.name, pictures, 0);
    }
    // With the must-use flag, an index that repeats chunks cannot be avoided, so these files must
    // be refused as damaged.
    for (const Avi& a : {Avi{"must-use-super-index.avi", kHasIndex | kMustUseIndex, 60000, 2, false, {}},
                         Avi{"must-use-twice.avi", kHasIndex | kMustUseIndex, 0, 0, true, drops}}) {
        SCOPED_TRACE(a.name);
        writeAvi(a);
        std::unique_ptr<MovieSource> movie;
        EXPECT_EQ(MovieSource::Open(dir / a.name, movie), MediaStatus::damaged);
        EXPECT_EQ(movie, nullptr);
    }
}

namespace {

// QuickTime atoms (big-endian sizes), parsed and written back.
struct Atom {
    // The 4-character type, and the body without its 8-byte size and type header.
    std::string type;
    std::vector<uint8_t> body;
};

uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void PutBigEndian32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<uint8_t>(v >> shift));
}

std::vector<Atom> ParseAtoms(const std::vector<uint8_t>& bytes)
{
    std::vector<Atom> atoms;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        const uint32_t size = BigEndian32(&bytes[at]);
        // Parsing stops at a size below 8, which includes 0 and 1, or at one that runs past the
        // end. Comparing against the remaining length avoids computing at + size.
        if (size < 8 || size > bytes.size() - at)
            break;
        atoms.push_back({std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                         std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                              bytes.begin() + static_cast<std::ptrdiff_t>(at + size))});
        at += size;
    }
    return atoms;
}

std::vector<uint8_t> WriteAtoms(const std::vector<Atom>& atoms)
{
    std::vector<uint8_t> out;
    for (const Atom& atom : atoms) {
        // The size is always written as a 32-bit body length plus 8.
        PutBigEndian32(out, static_cast<uint32_t>(atom.body.size() + 8));
        out.insert(out.end(), atom.type.begin(), atom.type.end());
        out.insert(out.end(), atom.body.begin(), atom.body.end());
    }
    return out;
}

// A one-frame QuickTime movie made over again: `garbage` samples of
// garbageBytes bytes each, all at the start of a block of seeded bytes
// after the movie data, then its one real frame.
std::vector<uint8_t> MovieAfterGarbageSamples(const std::vector<uint8_t>& movie, uint32_t garbage,
                                              uint32_t garbageBytes)
{
    // Top-level atoms other than moov are kept in order. The rebuilt file is those atoms, then a
    // free atom holding the garbage block, then the rewritten moov last.
    std::vector<Atom> top = ParseAtoms(movie);
    const std::vector<uint8_t> block = SeededBytes(garbageBytes, 11);
    std::vector<Atom> kept;
    std::vector<uint8_t> moov;
    for (const Atom& atom : top) {
        if (atom.type == "moov")
            moov = atom.body;
        else
            kept.push_back(atom);
    }
    // The free atom's body starts after all kept atoms and its own 8-byte header, and every
    // garbage sample points there.
    const auto blockAt = static_cast<uint32_t>(WriteAtoms(kept).size() + 8);
    kept.push_back({"free", block});

    // The sample tables are rewritten on the way down.
    uint32_t frameAt = 0, frameBytes = 0;
    // Recurses through the containers. Each level is first scanned for the real frame's offset and
    // size, then rebuilt with sample tables of garbage + 1 entries.
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> rewrite = [&](const std::vector<uint8_t>& body) {
        std::vector<Atom> atoms = ParseAtoms(body);
        for (const Atom& atom : atoms) {
            if (atom.type == "stco")
                frameAt = BigEndian32(&atom.body[8]);
            if (atom.type == "stsz")
                frameBytes = BigEndian32(&atom.body[4]) ? BigEndian32(&atom.body[4]) : BigEndian32(&atom.body[12]);
        }
        std::vector<Atom> out;
        for (Atom& atom : atoms) {
            if (atom.type == "trak" || atom.type == "mdia" || atom.type == "minf" || atom.type == "stbl") {
                atom.body = rewrite(atom.body);
            } else if (atom.type == "stsz" || atom.type == "stco") {
                const bool sizes = atom.type == "stsz";
                // stsz keeps its 4 bytes of version and flags plus a zero uniform size, and stco
                // keeps its 4 bytes of version and flags. Both then get a count of garbage + 1,
                // the garbage entries, and the real frame last.
                atom.body.assign(sizes ? 8 : 4, 0);
                PutBigEndian32(atom.body, garbage + 1);
                for (uint32_t i = 0; i < garbage; ++i)
                    PutBigEndian32(atom.body, sizes ? garbageBytes : blockAt);
                PutBigEndian32(atom.body, sizes ? frameBytes : frameAt);
            } else if (atom.type == "stsc") {
                // One stsc entry, first chunk 1 with 1 sample per chunk and description 1, puts
                // each sample in a chunk of its own.
                atom.body.assign(4, 0);
                for (uint32_t v : {1u, 1u, 1u, 1u})
                    PutBigEndian32(atom.body, v);
            } else if (atom.type == "stts") {
                atom.body.assign(4, 0);
                // One stts entry gives all garbage + 1 samples the same duration of 512.
                for (uint32_t v : {1u, garbage + 1, 512u})
                    PutBigEndian32(atom.body, v);
            } else if (atom.type == "stss" || atom.type == "edts") {
                continue; // every sample a key frame, no edit list
            }
            out.push_back(std::move(atom));
        }
        return WriteAtoms(out);
    };
    // moov is written last, after the free block, so the offsets of the atoms before it stay where
    // its tables point.
    kept.push_back({"moov", rewrite(moov)});
    return WriteAtoms(kept);
}

} // namespace

TEST(MovieSource, FirstFrameIsSoughtWithinBoundedPackets)
{
    // A QuickTime frame after thousands of packets that make no picture, or
    // after packets repeating the same bytes to far more than the file
    // holds: the movie is given up on rather than read for a frame.
    ScratchFolder dir;
    std::string log;
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 1 -c:v mjpeg " +
                               Quote(dir / "one.mov"),
                           &log))
        << log;
    const std::vector<uint8_t> one = ReadBytesFile(dir / "one.mov");
    struct Case {
        const char* name;
        uint32_t garbage, garbageBytes;
    };
    // many.mov has 5000 tiny samples. repeated.mov names 1200 x 60000 = 72,000,000 bytes, all read
    // from the same 60000-byte block.
    for (const Case& c : {Case{"many.mov", 5000, 16}, Case{"repeated.mov", 1200, 60000}}) {
        SCOPED_TRACE(c.name);
        WriteBytesFile(dir / c.name, MovieAfterGarbageSamples(one, c.garbage, c.garbageBytes));
        std::unique_ptr<MovieSource> movie;
        // Both files are refused with noFrames before a movie is handed out.
        EXPECT_EQ(MovieSource::Open(dir / c.name, movie), MediaStatus::noFrames);
        EXPECT_EQ(movie, nullptr);
    }
    // The same movie with a few such packets first still opens.
    WriteBytesFile(dir / "few.mov", MovieAfterGarbageSamples(one, 20, 16));
    std::unique_ptr<MovieSource> movie;
    // With only 20 garbage samples the real frame is still reached, and the movie opens.
    EXPECT_EQ(MovieSource::Open(dir / "few.mov", movie), MediaStatus::ok);
}
