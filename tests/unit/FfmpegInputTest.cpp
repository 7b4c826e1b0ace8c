// tests/unit/FfmpegInputTest.cpp: FFmpeg reading a file only through the
// descriptor it was given, and only with the demuxers and decoders of the
// kind of file asked for.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/core/RegularFile.h"
#include "platform/qt/FfmpegInput.h"
#include "tests/unit/MediaFixtures.h"

namespace {

std::vector<Rgb8Picture> Frames(int width, int height, int count)
{
    std::vector<Rgb8Picture> frames;
    for (int k = 0; k < count; ++k)
        frames.push_back(Pattern8(width, height, k));
    return frames;
}

MediaStatus OpenFile(const std::filesystem::path& file, FfmpegContainer kind, std::unique_ptr<FfmpegInput>& input)
{
    const FileDescriptor fd(OpenRegularFileForReading(file.c_str()));
    return FfmpegInput::Open(fd.Get(), file.string(), kind, input);
}

// A FITS primary header of `cards` 80-byte cards, padded to whole blocks.
std::vector<uint8_t> FitsHeader(int cards)
{
    std::string text;
    auto card = [&text](std::string line) {
        line.resize(80, ' ');
        text += line;
    };
    card("SIMPLE  =                    T");
    card("BITPIX  =                    8");
    card("NAXIS   =                    2");
    card("NAXIS1  =                    1");
    card("NAXIS2  =                    1");
    for (int i = 5; i < cards - 1; ++i)
        card("COMMENT " + std::to_string(i));
    card("END");
    text.resize((text.size() + 2879) / 2880 * 2880, ' ');
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.resize(bytes.size() + 2880, 0); // one block of pixels
    return bytes;
}

} // namespace

TEST(FfmpegInput, ReadsTheOpenFileNotItsName)
{
    ScratchFolder dir;
    std::string log;
    ASSERT_TRUE(MakeMovie(dir / "a.mkv", Frames(40, 30, 3), "-c:v ffv1", &log)) << log;
    ASSERT_TRUE(MakeMovie(dir / "b.mkv", Frames(24, 16, 3), "-c:v ffv1", &log)) << log;
    std::unique_ptr<FfmpegInput> input;
    {
        const FileDescriptor fd(OpenRegularFileForReading((dir / "a.mkv").c_str()));
        ASSERT_GE(fd.Get(), 0);
        // Another movie takes the name once the file is open: the open file
        // is read, from its start though the descriptor's offset has moved.
        std::filesystem::rename(dir / "b.mkv", dir / "a.mkv");
        ASSERT_EQ(::lseek(fd.Get(), 100, SEEK_SET), 100);
        ASSERT_EQ(FfmpegInput::Open(fd.Get(), (dir / "a.mkv").string(), FfmpegContainer::movie, input),
                  MediaStatus::ok);
        EXPECT_EQ(::lseek(fd.Get(), 0, SEEK_CUR), 100);
    }
    // The caller's descriptor is closed; the input reads through its own.
    AVFormatContext* format = input->Format();
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    ASSERT_EQ(format->nb_streams, 1u);
    EXPECT_EQ(format->streams[0]->codecpar->width, 40);
    EXPECT_EQ(format->streams[0]->codecpar->height, 30);
    std::unique_ptr<FfmpegInput> fresh;
    ASSERT_EQ(input->Reopen(fresh), MediaStatus::ok);
    ASSERT_GE(avformat_find_stream_info(fresh->Format(), nullptr), 0);
    EXPECT_EQ(fresh->Format()->streams[0]->codecpar->width, 40);
}

TEST(FfmpegInput, EachKindTakesOnlyItsOwnFormats)
{
    ScratchFolder dir;
    std::string log;
    ASSERT_TRUE(MakeMovie(dir / "movie.mov", Frames(16, 8, 3), "-c:v ffv1", &log)) << log;
    ASSERT_TRUE(MakeMovie(dir / "still.png", Frames(16, 8, 1), "-frames:v 1", &log)) << log;
    WriteTga(dir / "still.tga", Pattern8(5, 3, 1), false, true, false);
    // A gzip file, which a music demuxer would otherwise inflate whole, and
    // a FITS file, which FFmpeg also reads.
    WriteBytesFile(dir / "data.bin", SeededBytes(20000, 5));
    ASSERT_TRUE(RunCommand("gzip -k " + Quote(dir / "data.bin"), &log)) << log;
    WriteBytesFile(dir / "header.fits", FitsHeader(40));

    struct Case {
        const char* name;
        FfmpegContainer kind;
        MediaStatus want;
    };
    const FfmpegContainer movie = FfmpegContainer::movie, still = FfmpegContainer::stillImage;
    for (const Case& c :
         {Case{"movie.mov", movie, MediaStatus::ok}, Case{"movie.mov", still, MediaStatus::unreadable},
          Case{"still.png", still, MediaStatus::ok}, Case{"still.png", movie, MediaStatus::unreadable},
          Case{"still.tga", still, MediaStatus::ok}, Case{"still.tga", movie, MediaStatus::unreadable},
          Case{"data.bin.gz", movie, MediaStatus::unreadable}, Case{"data.bin.gz", still, MediaStatus::unreadable},
          Case{"header.fits", movie, MediaStatus::unreadable}, Case{"header.fits", still, MediaStatus::unreadable}}) {
        std::unique_ptr<FfmpegInput> input;
        EXPECT_EQ(OpenFile(dir / c.name, c.kind, input), c.want) << c.name;
        EXPECT_EQ(input != nullptr, c.want == MediaStatus::ok) << c.name;
    }

    // A pipe is no regular file.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::unique_ptr<FfmpegInput> input;
    EXPECT_EQ(FfmpegInput::Open(ends[0], "pipe.mov", movie, input), MediaStatus::cannotOpen);
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(FfmpegInput, DecodersOfOtherKindsDoNotOpen)
{
    ScratchFolder dir;
    std::string log;
    ASSERT_TRUE(MakeMovie(dir / "movie.mov", Frames(16, 8, 3), "-c:v ffv1", &log)) << log;
    std::unique_ptr<FfmpegInput> input;
    ASSERT_EQ(OpenFile(dir / "movie.mov", FfmpegContainer::movie, input), MediaStatus::ok);
    auto opens = [&](AVCodecID id, int64_t maxPixels, int width, int height) {
        const AVCodec* decoder = avcodec_find_decoder(id);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        input->RestrictDecoder(*codec, maxPixels);
        codec->width = width;
        codec->height = height;
        const bool opened = avcodec_open2(codec, decoder, nullptr) == 0;
        avcodec_free_context(&codec);
        return opened;
    };
    EXPECT_TRUE(opens(AV_CODEC_ID_FFV1, 0, 16, 8));
    EXPECT_FALSE(opens(AV_CODEC_ID_FITS, 0, 16, 8));
    EXPECT_FALSE(opens(AV_CODEC_ID_PCX, 0, 16, 8));
    // A size beyond the bound is refused when the decoder opens.
    EXPECT_FALSE(opens(AV_CODEC_ID_FFV1, 100, 16, 8));
    EXPECT_EQ(FfmpegInput::BoundedPixels(0), int64_t{32767} * 32767);
    EXPECT_EQ(FfmpegInput::BoundedPixels(int64_t{1} << 40), int64_t{32767} * 32767);
    EXPECT_EQ(FfmpegInput::BoundedPixels(100), 100);
}
