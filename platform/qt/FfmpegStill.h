// platform/qt/FfmpegStill.h: the still pictures read by FFmpeg's image
// decoders (PSD, SGI, PCX, PICT of other programs, ...), sized and decoded.
#pragma once

#include <filesystem>

#include "platform/core/Geometry.h"
#include "platform/qt/MediaStatus.h"

class PictureTarget;

// Both read the file fd is open on, through that descriptor only; name
// serves for its extension, which a Targa file is known by. unreadable when
// FFmpeg has no decoder for the file (or cannot read it); damaged when one
// took it but could not finish it.
MediaStatus ProbeFfmpegStill(int fd, const std::filesystem::path& name, Rect* frame);
MediaStatus DecodeFfmpegStill(int fd, const std::filesystem::path& name, PictureTarget& target, Rect* frame);
