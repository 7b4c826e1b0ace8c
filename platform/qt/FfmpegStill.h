// platform/qt/FfmpegStill.h: the still pictures read by FFmpeg's image
// decoders (PSD, SGI, PCX, PICT of other programs, ...), sized and decoded.
#pragma once

#include <filesystem>

#include "platform/core/Geometry.h"
#include "platform/qt/MediaStatus.h"

class PictureTarget;

// unreadable when FFmpeg has no decoder for the file (or cannot open it);
// damaged when one took it but could not finish it.
MediaStatus ProbeFfmpegStill(const std::filesystem::path& file, Rect* frame);
MediaStatus DecodeFfmpegStill(const std::filesystem::path& file, PictureTarget& target, Rect* frame);
