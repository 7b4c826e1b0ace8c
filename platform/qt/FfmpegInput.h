// platform/qt/FfmpegInput.h: FFmpeg's demuxer reading a file through a
// descriptor already open on it, limited to the formats movies and stills need.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/qt/MediaStatus.h"

struct AVCodecContext;
struct AVFormatContext;

// Which containers a file may turn out to be.
enum class FfmpegContainer {
    stillImage, // single-picture formats only (PSD, SGI, foreign PICT, Targa by name, ...)
    movie,      // real video containers only; a single picture is refused as unreadable
};

// One demuxer over one file. The file is read only through its descriptor:
// nothing is opened by name, neither the file again nor any file or protocol
// a container refers to. Only the demuxers of its kind read the file, only
// the decoders of its kind open on it (RestrictDecoder), and none makes a
// frame of more pixels than the largest image. Belongs to one thread at a
// time; destroying it closes the demuxer and its copy of the descriptor.
class FfmpegInput {
public:
    ~FfmpegInput();
    FfmpegInput(const FfmpegInput&) = delete;
    FfmpegInput& operator=(const FfmpegInput&) = delete;

    // Opens the demuxer over fd, a regular file open for reading
    // (OpenRegularFileForReading), from its first byte whatever its offset.
    // The descriptor is duplicated: the caller keeps and closes its own.
    // name serves only for its extension, which some formats without a
    // signature are known by (Targa). On ok *input is the new object;
    // otherwise it is left as it was and the result says why: cannotOpen
    // (not a regular file, or reading failed), unreadable (the file is of no
    // format of this kind: FFmpeg's best guess for it must be one of them)
    // or damaged (a QuickTime file whose sample tables declare more
    // samples than its bytes can hold: MovieFileSamplesFit). The streams'
    // information is not read yet.
    [[nodiscard]] static MediaStatus Open(int fd, const std::string& name, FfmpegContainer kind,
                                          std::unique_ptr<FfmpegInput>& input);

    // The same file opened afresh over the same descriptor, for streams that
    // cannot seek back.
    [[nodiscard]] MediaStatus Reopen(std::unique_ptr<FfmpegInput>& fresh) const;

    AVFormatContext* Format() const { return mFormat; }
    FfmpegContainer Kind() const { return mKind; }
    // The file's length when it was opened.
    int64_t FileBytes() const { return mFileBytes; }

    // Limits a decoder context made for one of this input's streams, before
    // it is opened: only the decoders of this kind open, and no frame has
    // more than maxPixels pixels (0 or more than the largest image: the
    // largest image's). The streams' information is found under the same
    // limits (the format's own list, and StreamMaxPixels for each stream).
    void RestrictDecoder(AVCodecContext& codec, int64_t maxPixels) const;

    // The most pixels a frame may have: maxPixels when it is 1 or more and
    // below the largest image's, else the largest image's.
    static int64_t BoundedPixels(int64_t maxPixels);

    // The demuxers (as FFmpeg names them) and decoders of each kind, comma
    // separated.
    static const char* Demuxers(FfmpegContainer kind);
    static const char* Decoders(FfmpegContainer kind);

private:
    struct Reader;
    FfmpegInput(FfmpegContainer kind, std::string name);

    FfmpegContainer mKind;
    std::string mName;
    int64_t mFileBytes = 0;
    std::unique_ptr<Reader> mReader;
    AVFormatContext* mFormat = nullptr;
};
