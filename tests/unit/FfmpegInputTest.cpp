// tests/unit/FfmpegInputTest.cpp: FFmpeg reading a file only through the
// descriptor it was given, and only with the demuxers and decoders of the
// kind of file asked for.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libdeflate.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/core/QuickTimeSamples.h"
#include "platform/core/RegularFile.h"
#include "platform/qt/FfmpegInput.h"
#include "platform/qt/FfmpegVideo.h"
#include "platform/qt/MovieSource.h"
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

// QuickTime atoms written byte by byte: big-endian words, and an atom of
// the given type around its parts.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t v : words)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
    return out;
}

std::vector<uint8_t> Atom(const char* type, std::initializer_list<std::vector<uint8_t>> parts)
{
    std::size_t size = 8;
    for (const auto& part : parts)
        size += part.size();
    std::vector<uint8_t> out = Words({static_cast<uint32_t>(size)});
    out.insert(out.end(), type, type + 4);
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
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
    // A picture known by its name's extension is decoded only by a still's
    // decoder: a PCX file is not, though FFmpeg reads PCX.
    ASSERT_TRUE(
        RunCommand("ffmpeg -v error -y -f lavfi -i color=red:size=8x8 -frames:v 1 " + Quote(dir / "red.pcx"), &log))
        << log;
    WriteTga(dir / "still.tga", Pattern8(5, 3, 1), false, true, false);
    std::unique_ptr<FfmpegVideo> video;
    EXPECT_EQ(FfmpegVideo::Open(dir / "red.pcx", FfmpegContainer::stillImage, video), MediaStatus::unreadable);
    ASSERT_EQ(FfmpegVideo::Open(dir / "still.tga", FfmpegContainer::stillImage, video), MediaStatus::ok);
    EXPECT_EQ(video->Width(), 5);

    // A movie container's stream of a codec no movie needs.
    ASSERT_TRUE(RunCommand(
        "ffmpeg -v error -y -f lavfi -i color=red:size=16x16 -frames:v 2 -c:v asv1 " + Quote(dir / "asv1.avi"), &log))
        << log;
    EXPECT_EQ(FfmpegVideo::Open(dir / "asv1.avi", FfmpegContainer::movie, video), MediaStatus::unreadable);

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
        auto atom = [](const char* type, const std::vector<uint8_t>& contents) { return Atom(type, {contents}); };
        auto word = [](uint32_t v) { return Words({v}); };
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

TEST(FfmpegInput, QuickTimeSamplesAreCountedOverTheWholeFile)
{
    using Bytes = std::vector<uint8_t>;
    ScratchFolder dir;
    std::string log;
    // Whether the check passes a file, read through a descriptor; the same
    // bytes in memory must give the same answer.
    auto passes = [&](const Bytes& file) {
        WriteBytesFile(dir / "made.mov", file);
        const FileDescriptor fd(OpenRegularFileForReading((dir / "made.mov").c_str()));
        const bool fits = MovieFileSamplesFit(fd.Get(), file.size());
        EXPECT_EQ(MovieBytesSamplesFit(file.data(), file.size()), fits);
        return fits;
    };
    // A track's tables: samples of one size (0: a table of each, zeros)
    // lasting `unit` each, `perChunk` samples in each of `chunks` chunks,
    // and `edits` edits showing them all.
    auto track = [](const char* handler, uint32_t sampleSize, uint32_t samples, uint32_t unit, uint32_t perChunk,
                    uint32_t chunks, uint32_t edits = 0) {
        Bytes hdlr = Words({0, 0});
        hdlr.insert(hdlr.end(), handler, handler + 4);
        hdlr.resize(24, 0);
        Bytes stsz = Words({0, sampleSize, samples});
        if (sampleSize == 0)
            stsz.resize(stsz.size() + 4 * std::size_t{samples}, 0);
        Bytes stco = Words({0, chunks});
        for (uint32_t i = 0; i < chunks; ++i)
            stco.insert(stco.end(), {0, 0, 0, 8});
        Bytes elst = Words({0, edits});
        for (uint32_t i = 0; i < edits; ++i)
            for (uint8_t b : Words({samples * unit, 0, 0x10000}))
                elst.push_back(b);
        return Atom("trak",
                    {Atom("edts", {Atom("elst", {elst})}),
                     Atom("mdia", {Atom("hdlr", {hdlr}),
                                   Atom("minf", {Atom("stbl", {Atom("stts", {Words({0, 1, samples, unit})}),
                                                               Atom("stsc", {Words({0, 1, 1, perChunk, 1})}),
                                                               Atom("stsz", {stsz}), Atom("stco", {stco})})})})});
    };
    // A file of the atoms and `bytes` in all, the rest media data.
    auto file = [](const std::vector<Bytes>& atoms, std::size_t bytes) {
        Bytes out = Atom("ftyp", {Bytes{'q', 't', ' ', ' '}, Words({0})});
        for (const Bytes& atom : atoms)
            out.insert(out.end(), atom.begin(), atom.end());
        const std::size_t data = std::max<std::size_t>(bytes - std::min(bytes, out.size()), 8);
        out.resize(out.size() + data, 0);
        std::copy_n(Words({static_cast<uint32_t>(data)}).begin(), 4, out.end() - static_cast<long>(data));
        std::copy_n("mdat", 4, out.end() - static_cast<long>(data) + 4);
        return out;
    };
    // A movie atom compressed with zlib.
    auto compressed = [](const Bytes& movie) {
        Bytes deflated(movie.size() + 1024);
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(9);
        deflated.resize(
            libdeflate_zlib_compress(compressor, movie.data(), movie.size(), deflated.data(), deflated.size()));
        libdeflate_free_compressor(compressor);
        const Bytes dcom = Atom("dcom", {Bytes{'z', 'l', 'i', 'b'}});
        return Atom("moov",
                    {Atom("cmov", {dcom, Atom("cmvd", {Words({static_cast<uint32_t>(movie.size())}), deflated})})});
    };

    // Two frames of video and a sound track of 80 million samples, in 1,280
    // bytes; the same with 2 samples of sound.
    const Bytes video = track("vide", 4, 2, 1, 2, 1);
    const Bytes manySounds = Atom("moov", {video, track("soun", 1, 80000000, 1024, 80000000, 1)});
    const Bytes twoSounds = Atom("moov", {video, track("soun", 1, 2, 1024, 2, 1)});
    EXPECT_FALSE(passes(file({manySounds}, 1280)));
    EXPECT_TRUE(passes(file({twoSounds}, 1280)));
    // The same headers compressed; a header that would inflate to more than
    // the bound.
    EXPECT_FALSE(passes(file({compressed(manySounds)}, 1280)));
    EXPECT_TRUE(passes(file({compressed(twoSounds)}, 1280)));
    Bytes huge = compressed(twoSounds);
    PatchAtom(huge, "cmvd", 4, static_cast<uint32_t>(kMostInflatedMovieBytes + 1));
    EXPECT_FALSE(passes(file({huge}, 1280)));

    // Sound whose every sample lasts a unit is indexed in pieces of each
    // chunk, however many samples a byte holds; but not 2^32 samples a chunk.
    EXPECT_TRUE(passes(file({Atom("moov", {video, track("soun", 1, 80000, 1, 20000, 4)})}, 4000)));
    EXPECT_FALSE(passes(file({Atom("moov", {video, track("soun", 2, 1000, 1, 0xFFFFFFFF, 4)})}, 4000)));

    // 40 video tracks of a million one-byte samples in 1 MB, which holds one.
    const Bytes oneTrack = track("vide", 1, 1000000, 1, 1000000, 1);
    Bytes tracks;
    for (int i = 0; i < 40; ++i)
        tracks.insert(tracks.end(), oneTrack.begin(), oneTrack.end());
    EXPECT_FALSE(passes(file({Atom("moov", {tracks})}, 1 << 20)));
    EXPECT_TRUE(passes(file({Atom("moov", {oneTrack})}, 1 << 20)));

    // 40 movie fragments, each a run of a million samples of the default
    // size of one byte, in 1 MB; one such fragment.
    const Bytes trex = Atom("trex", {Words({0, 1, 1, 0, 1, 0})});
    const Bytes fragment =
        Atom("moof", {Atom("traf", {Atom("tfhd", {Words({0x10, 1, 1})}), Atom("trun", {Words({0, 1000000})})})});
    std::vector<Bytes> atoms{Atom("moov", {Atom("mvex", {trex})})};
    atoms.resize(41, fragment);
    EXPECT_FALSE(passes(file(atoms, 1 << 20)));
    atoms.resize(2);
    EXPECT_TRUE(passes(file(atoms, 1 << 20)));

    // Each edit is indexed from the samples it shows.
    EXPECT_TRUE(passes(file({Atom("moov", {track("vide", 4, 4000, 1, 4000, 1, 1)})}, 1 << 16)));
    EXPECT_FALSE(passes(file({Atom("moov", {track("vide", 4, 4000, 1, 4000, 1, 20)})}, 1 << 16)));

    // However large the file, the samples indexed are bounded.
    const Bytes most = track("vide", 1, static_cast<uint32_t>(kMostMovieSamples), 1, 1, 1);
    const Bytes more = track("vide", 1, static_cast<uint32_t>(kMostMovieSamples + 1), 1, 1, 1);
    EXPECT_TRUE(MovieSamplesFit(most.data(), most.size(), uint64_t{1} << 40));
    EXPECT_FALSE(MovieSamplesFit(more.data(), more.size(), uint64_t{1} << 40));

    // Movies of the ffmpeg program, with sound, whole and in fragments.
    const std::string lavfi = "ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=25:duration=2 -f lavfi -i "
                              "sine=frequency=440:duration=2 ";
    struct Made {
        const char* name;
        const char* options;
    };
    for (const Made& made : {Made{"whole.mp4", "-c:v mpeg4 -c:a aac"}, Made{"whole.mov", "-c:v ffv1 -c:a pcm_s16le"},
                             Made{"fragments.mp4", "-c:v mpeg4 -c:a aac -movflags frag_keyframe+empty_moov"}})
        ASSERT_TRUE(RunCommand(lavfi + made.options + " " + Quote(dir / made.name), &log)) << log;
    for (const char* name : {"whole.mp4", "whole.mov", "fragments.mp4"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(passes(ReadBytesFile(dir / name)));
        std::unique_ptr<FfmpegInput> input;
        EXPECT_EQ(OpenFile(dir / name, FfmpegContainer::movie, input), MediaStatus::ok);
    }

    // Through the program's movie reader.
    for (const Bytes& movie : {manySounds, compressed(manySounds)}) {
        WriteBytesFile(dir / "hostile.mov", file({movie}, 1280));
        std::unique_ptr<MovieSource> source;
        EXPECT_EQ(MovieSource::Open(dir / "hostile.mov", source), MediaStatus::damaged);
    }
}
