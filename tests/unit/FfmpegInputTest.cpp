// tests/unit/FfmpegInputTest.cpp: FFmpeg reading a file only through the
// descriptor it was given, and only with the demuxers and decoders of the
// kind of file asked for.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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

#include "platform/core/QuickTimeSamples.h"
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

std::vector<uint8_t> ReadBytesFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes value as 32 bits big-endian `offset` bytes after the first
// occurrence of atom type `type` in bytes.
void PatchAtom(std::vector<uint8_t>& bytes, const std::string& type, std::size_t offset, uint32_t value)
{
    const auto at = std::search(bytes.begin(), bytes.end(), type.begin(), type.end());
    ASSERT_NE(at, bytes.end()) << type;
    const auto to = static_cast<std::size_t>(at - bytes.begin()) + offset;
    for (int i = 0; i < 4; ++i)
        bytes[to + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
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

TEST(FfmpegInput, QuickTimeSampleTablesBeyondTheFileAreDamaged)
{
    ScratchFolder dir;
    std::string log;
    // One frame of 2 x 2 grey bytes: every sample of the video track is 4
    // bytes, and its table says so once for all of them.
    ASSERT_TRUE(
        RunCommand("ffmpeg -v error -y -f lavfi -i color=gray:size=2x2 -frames:v 1 -c:v rawvideo -pix_fmt gray " +
                       Quote(dir / "one.mov"),
                   &log))
        << log;
    std::unique_ptr<FfmpegInput> input;
    ASSERT_EQ(OpenFile(dir / "one.mov", FfmpegContainer::movie, input), MediaStatus::ok);
    std::vector<uint8_t> bytes = ReadBytesFile(dir / "one.mov");
    // The same tables declaring 80 million samples (the demuxer would index
    // them, 1.9 GB, while opening), then as many as the file's bytes hold.
    const auto fileBytes = static_cast<uint32_t>(bytes.size());
    for (uint32_t samples : {80000000u, fileBytes / 4 + 1, fileBytes / 4}) {
        PatchAtom(bytes, "stsz", 12, samples);
        PatchAtom(bytes, "stts", 12, samples);
        PatchAtom(bytes, "stsc", 16, samples);
        WriteBytesFile(dir / "many.mov", bytes);
        input.reset();
        EXPECT_EQ(OpenFile(dir / "many.mov", FfmpegContainer::movie, input),
                  samples <= fileBytes / 4 ? MediaStatus::ok : MediaStatus::damaged)
            << samples;
    }

    // The same frames in movie fragments, one run of samples declaring 80
    // million of its table's default size.
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i color=gray:size=2x2 -frames:v 2 -c:v rawvideo -pix_fmt gray "
                           "-movflags frag_keyframe+empty_moov " +
                               Quote(dir / "fragments.mov"),
                           &log))
        << log;
    ASSERT_EQ(OpenFile(dir / "fragments.mov", FfmpegContainer::movie, input), MediaStatus::ok);
    bytes = ReadBytesFile(dir / "fragments.mov");
    PatchAtom(bytes, "trun", 8, 80000000);
    WriteBytesFile(dir / "fragments.mov", bytes);
    input.reset();
    EXPECT_EQ(OpenFile(dir / "fragments.mov", FfmpegContainer::movie, input), MediaStatus::damaged);

    // A table of each sample's size must itself be in the file, whatever the
    // track. stsz: version and flags, size 0 (each its own), count.
    auto track = [](const char* handler, uint32_t sampleSize, uint32_t samples) {
        std::vector<uint8_t> atoms;
        auto atom = [](const char* type, std::vector<uint8_t> contents) {
            std::vector<uint8_t> out;
            const auto size = static_cast<uint32_t>(contents.size() + 8);
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<uint8_t>(size >> (24 - 8 * i)));
            out.insert(out.end(), type, type + 4);
            out.insert(out.end(), contents.begin(), contents.end());
            return out;
        };
        auto word = [](uint32_t v) {
            return std::vector<uint8_t>{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                        static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        };
        std::vector<uint8_t> hdlr = word(0);
        hdlr.resize(8, 0);
        hdlr.insert(hdlr.end(), handler, handler + 4);
        hdlr.resize(24, 0);
        std::vector<uint8_t> stsz = word(0);
        for (uint32_t v : {sampleSize, samples})
            for (uint8_t b : word(v))
                stsz.push_back(b);
        return atom("trak", atom("mdia", [&] {
                        auto out = atom("hdlr", hdlr);
                        const auto minf = atom("minf", atom("stbl", atom("stsz", stsz)));
                        out.insert(out.end(), minf.begin(), minf.end());
                        return out;
                    }()));
    };
    auto fits = [&](const char* handler, uint32_t sampleSize, uint32_t samples, uint64_t fileBytes) {
        const auto movie = track(handler, sampleSize, samples);
        return MovieSamplesFit(movie.data(), movie.size(), fileBytes);
    };
    EXPECT_TRUE(fits("soun", 0, 1000, 4000));
    EXPECT_FALSE(fits("soun", 0, 1001, 4000));
    EXPECT_TRUE(fits("vide", 0, 1000, 4000));
    EXPECT_FALSE(fits("vide", 0, 1001, 4000));
    EXPECT_TRUE(fits("vide", 8, 500, 4000));
    EXPECT_FALSE(fits("vide", 8, 501, 4000));
    // Sound of one size a sample may count samples finer than bytes.
    EXPECT_TRUE(fits("soun", 1, 80000, 4000));
}
