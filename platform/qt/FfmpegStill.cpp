// platform/qt/FfmpegStill.cpp: see FfmpegStill.h.
#include "platform/qt/FfmpegStill.h"

#include <memory>

#include "platform/qt/FfmpegVideo.h"
#include "platform/qt/PictureTarget.h"

namespace {

MediaStatus OpenStill(int fd, const std::filesystem::path& name, std::unique_ptr<FfmpegVideo>& video)
{
    const MediaStatus status = FfmpegVideo::Open(fd, name.string(), FfmpegContainer::stillImage, video);
    return status == MediaStatus::noVideo || status == MediaStatus::cannotOpen ? MediaStatus::unreadable : status;
}

} // namespace

MediaStatus ProbeFfmpegStill(int fd, const std::filesystem::path& name, Rect* frame)
{
    std::unique_ptr<FfmpegVideo> video;
    const MediaStatus status = OpenStill(fd, name, video);
    if (status != MediaStatus::ok)
        return status;
    *frame = MakeRect(0, 0, video->Height(), video->Width());
    return MediaStatus::ok;
}

MediaStatus DecodeFfmpegStill(int fd, const std::filesystem::path& name, PictureTarget& target, Rect* frame)
{
    std::unique_ptr<FfmpegVideo> video;
    MediaStatus status = OpenStill(fd, name, video);
    if (status != MediaStatus::ok)
        return status;
    status = video->DecodeNextFrame(&target.ImageFor(video->Width(), video->Height()));
    if (status != MediaStatus::ok)
        return MediaStatus::damaged;
    *frame = MakeRect(0, 0, video->Height(), video->Width());
    return MediaStatus::ok;
}
