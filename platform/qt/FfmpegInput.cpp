// platform/qt/FfmpegInput.cpp: an AVIO context reading a descriptor with
// pread, and the lists of demuxers and decoders the program lets FFmpeg use.
#include "platform/qt/FfmpegInput.h"

#include <cerrno>
#include <mutex>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "platform/core/ImageSide.h"
#include "platform/core/QuickTimeSamples.h"

namespace {

// Single pictures: Targa and the other formats without a signature are
// known by their names' extension ("image2"); the rest by their content.
// Qt reads PNG, JPEG, BMP, TIFF and WebP first; FFmpeg takes those it
// leaves, and PSD, SGI and foreign PICT.
constexpr const char* kStillDemuxers =
    "image2,bmp_pipe,jpeg_pipe,png_pipe,psd_pipe,qdraw_pipe,sgi_pipe,tiff_pipe,webp_pipe";
constexpr const char* kStillDecoders = "bmp,mjpeg,png,psd,qdraw,sgi,targa,tiff,webp";

// Video containers, capture files and animations, and raw video streams.
// No sound, text, playlist or still-picture format: those would read a file
// that is no movie whole (a tracker music demuxer inflates any gzip file)
// or take it for a movie.
constexpr const char* kMovieDemuxers = "mov,avi,matroska,ser,gif,apng,mpeg,mpegts,mpegvideo,m4v,h264,hevc,"
                                       "flv,asf,ogg,nut,yuv4mpegpipe,dv";
constexpr const char* kMovieDecoders =
    "rawvideo,ffv1,mjpeg,mjpegb,mpeg4,h264,hevc,libdav1d,av1,vp8,vp9,mpeg1video,mpeg2video,h263,"
    "msmpeg4v1,msmpeg4v2,msmpeg4,wmv1,wmv2,wmv3,vc1,theora,flv,vp6,vp6f,vp6a,dvvideo,prores,dnxhd,"
    "png,apng,gif,qtrle,rpza,smc,cinepak,svq1,svq3,8bps,huffyuv,ffvhuff,utvideo,v210,v410,r210,r10k,"
    "v308,v408,yuv4,ayuv,y41p,zlib,msvideo1,msrle,tiff,jpeg2000,lagarith,magicyuv,jpegls";

constexpr int kReadBufferBytes = 1 << 15;

// The largest image: a frame above it is refused by its decoder before it
// is allocated.
constexpr int64_t kMaxImagePixels = int64_t{kMaxImageSide} * kMaxImageSide;

// Nothing is opened by name: not the file again (a still's reader), not a
// file a container refers to (a QuickTime reference), not a playlist entry.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

void KeepQuiet()
{
    // Failures reach the user through results and the program's alerts, and
    // the program writes nothing to a console. The library's own messages are
    // all silenced: some decoders report routine damage at their highest
    // level (one line per damaged packet, millions for a hostile file). The
    // program has no other FFmpeg user whose messages this hides.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

} // namespace

// The descriptor and the position FFmpeg reads at; pread leaves the
// descriptor's own offset alone, so the caller's copy is never moved.
struct FfmpegInput::Reader {
    int fd = -1;
    int64_t position = 0;
    AVIOContext* io = nullptr;

    ~Reader()
    {
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0)
            ::close(fd);
    }

    static int Read(void* opaque, uint8_t* buffer, int size)
    {
        auto* reader = static_cast<Reader*>(opaque);
        ssize_t got;
        do
            got = ::pread(reader->fd, buffer, static_cast<std::size_t>(size), reader->position);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            return AVERROR(EIO);
        if (got == 0)
            return AVERROR_EOF;
        reader->position += got;
        return static_cast<int>(got);
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* reader = static_cast<Reader*>(opaque);
        struct stat info {};
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE || whence == SEEK_END) {
            if (::fstat(reader->fd, &info) != 0)
                return AVERROR(EIO);
            if (whence == AVSEEK_SIZE)
                return info.st_size;
        }
        int64_t to = 0;
        switch (whence) {
        case SEEK_SET:
            to = offset;
            break;
        case SEEK_CUR:
            to = reader->position + offset;
            break;
        case SEEK_END:
            to = info.st_size + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (to < 0)
            return AVERROR(EINVAL);
        reader->position = to;
        return to;
    }
};

FfmpegInput::FfmpegInput(FfmpegContainer kind, std::string name) : mKind(kind), mName(std::move(name))
{
}

FfmpegInput::~FfmpegInput()
{
    // The demuxer first: it may still read while it closes. It leaves the
    // caller's AVIO context to the reader.
    if (mFormat)
        avformat_close_input(&mFormat);
}

MediaStatus FfmpegInput::Open(int fd, const std::string& name, FfmpegContainer kind,
                              std::unique_ptr<FfmpegInput>& input)
{
    KeepQuiet();
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return MediaStatus::cannotOpen;
    std::unique_ptr<FfmpegInput> made(new FfmpegInput(kind, name));
    made->mFileBytes = info.st_size;
    made->mReader = std::make_unique<Reader>();
    Reader& reader = *made->mReader;
    reader.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (reader.fd < 0)
        return MediaStatus::cannotOpen;

    auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferBytes));
    if (!buffer)
        throw std::bad_alloc();
    reader.io = avio_alloc_context(buffer, kReadBufferBytes, 0, &reader, Reader::Read, nullptr, Reader::Seek);
    if (!reader.io) {
        av_free(buffer);
        throw std::bad_alloc();
    }

    // FFmpeg's best guess must be a format of this kind; any other format's
    // reader never sees more of the file than the probe's first bytes.
    const AVInputFormat* format = nullptr;
    const int probed = av_probe_input_buffer2(reader.io, &format, name.c_str(), nullptr, 0, 0);
    if (probed == AVERROR(ENOMEM))
        throw std::bad_alloc();
    if (probed < 0 || !format)
        return probed == AVERROR_INVALIDDATA || probed == AVERROR_EOF || !format ? MediaStatus::unreadable
                                                                                 : MediaStatus::cannotOpen;
    if (av_match_list(format->name, Demuxers(kind), ',') <= 0)
        return MediaStatus::unreadable;
    // The QuickTime demuxer indexes every sample its tables declare while it
    // opens the file: tables the file's bytes cannot hold are refused first.
    if (av_match_list(format->name, "mov", ',') > 0 &&
        !MovieFileSamplesFit(reader.fd, static_cast<uint64_t>(info.st_size)))
        return MediaStatus::damaged;

    AVFormatContext* context = avformat_alloc_context();
    if (!context)
        throw std::bad_alloc();
    context->pb = reader.io;
    context->io_open = RefuseOpen;
    context->format_whitelist = av_strdup(Demuxers(kind));
    context->codec_whitelist = av_strdup(Decoders(kind));
    context->protocol_whitelist = av_strdup("");
    if (!context->format_whitelist || !context->codec_whitelist || !context->protocol_whitelist) {
        avformat_free_context(context);
        throw std::bad_alloc();
    }
    // A '%' in a still's name stays literal: one file, never a numbered set.
    AVDictionary* options = nullptr;
    if (av_dict_set(&options, "pattern_type", "none", 0) < 0) {
        avformat_free_context(context);
        throw std::bad_alloc();
    }
    // Frees the context on failure, but not the reader's AVIO context.
    const int opened = avformat_open_input(&context, name.c_str(), format, &options);
    av_dict_free(&options);
    if (opened == AVERROR(ENOMEM))
        throw std::bad_alloc();
    if (opened < 0)
        return opened == AVERROR(EIO) ? MediaStatus::cannotOpen : MediaStatus::unreadable;
    made->mFormat = context;
    input = std::move(made);
    return MediaStatus::ok;
}

MediaStatus FfmpegInput::Reopen(std::unique_ptr<FfmpegInput>& fresh) const
{
    return Open(mReader->fd, mName, mKind, fresh);
}

int64_t FfmpegInput::BoundedPixels(int64_t maxPixels)
{
    return maxPixels >= 1 && maxPixels < kMaxImagePixels ? maxPixels : kMaxImagePixels;
}

void FfmpegInput::RestrictDecoder(AVCodecContext& codec, int64_t maxPixels) const
{
    if (av_opt_set(&codec, "codec_whitelist", Decoders(mKind), 0) < 0)
        throw std::bad_alloc();
    codec.max_pixels = BoundedPixels(maxPixels);
}

const char* FfmpegInput::Demuxers(FfmpegContainer kind)
{
    return kind == FfmpegContainer::stillImage ? kStillDemuxers : kMovieDemuxers;
}

const char* FfmpegInput::Decoders(FfmpegContainer kind)
{
    return kind == FfmpegContainer::stillImage ? kStillDecoders : kMovieDecoders;
}
