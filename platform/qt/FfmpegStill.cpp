// platform/qt/FfmpegStill.cpp: see FfmpegStill.h.
#include "platform/qt/FfmpegStill.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "platform/core/PictureHead.h"
#include "platform/core/PictureScreens.h"
#include "platform/qt/FfmpegVideo.h"
#include "platform/qt/PictureTarget.h"

namespace {

// FFmpeg knows a Targa file by its name's extension alone.
bool IsTargaName(const std::filesystem::path& name)
{
    std::string extension = name.extension().string();
    // Lowercased byte by byte, so "photo.TGA" matches as well as "photo.tga"; a name without an
    // extension gives an empty string and is never taken for Targa.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".tga";
}

MediaStatus OpenStill(const PictureHead& head, const std::filesystem::path& name, std::unique_ptr<FfmpegVideo>& video)
{
    // Headers that declare more than their data could fill are refused as damaged before FFmpeg
    // opens anything; the Targa check runs only for a .tga name, since that name is how the
    // demuxer knows it.
    if (StillDataCannotFill(head) || (IsTargaName(name) && TargaDataCannotFill(head.Bytes())))
        return MediaStatus::damaged;
    const MediaStatus status = FfmpegVideo::Open(head.Descriptor(), name.string(), FfmpegContainer::stillImage, video);
    // For a still, no video stream or a failed open means FFmpeg had no decoder for the file, so
    // both read as unreadable; every other result passes through unchanged.
    return status == MediaStatus::noVideo || status == MediaStatus::cannotOpen ? MediaStatus::unreadable : status;
}

} // namespace

MediaStatus ProbeFfmpegStill(const PictureHead& head, const std::filesystem::path& name, Rect* frame)
{
    std::unique_ptr<FfmpegVideo> video;
    // This opens the file and finds its stream information, but decodes no frame, so the size is
    // what opening found.
    const MediaStatus status = OpenStill(head, name, video);
    if (status != MediaStatus::ok)
        return status;
    *frame = MakeRect(0, 0, video->Height(), video->Width());
    return MediaStatus::ok;
}

MediaStatus DecodeFfmpegStill(const PictureHead& head, const std::filesystem::path& name, PictureTarget& target,
                              Rect* frame)
{
    std::unique_ptr<FfmpegVideo> video;
    MediaStatus status = OpenStill(head, name, video);
    if (status != MediaStatus::ok)
        return status;
    // The image is asked for once the frame has decoded.
    status =
        video->DecodeNextFrame([&]() -> GWorldWrapper& { return target.ImageFor(video->Width(), video->Height()); });
    // Any result but ok means a decoder took the file but could not finish it, including
    // endOfMovie when no frame came out at all.
    if (status != MediaStatus::ok)
        return MediaStatus::damaged;
    *frame = MakeRect(0, 0, video->Height(), video->Width());
    return MediaStatus::ok;
}
