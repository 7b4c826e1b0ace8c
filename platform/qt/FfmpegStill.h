// platform/qt/FfmpegStill.h: the still pictures read by FFmpeg's image
// decoders (SGI, PICT of other programs, Targa by name, the PSD files the
// program's own reader leaves), sized and decoded.
#pragma once

#include <filesystem>

#include "platform/core/Geometry.h"
#include "platform/qt/MediaStatus.h"

class PictureHead;
class PictureTarget;

// Both read the file head describes, through its descriptor only; name
// serves for its extension, which a Targa file is known by. unreadable when
// FFmpeg has no decoder for the file (or cannot read it); damaged when one
// took it but could not finish it, or before it began when its header
// declares more than its data could fill (StillDataCannotFill, and
// TargaDataCannotFill for a file of a .tga name).
MediaStatus ProbeFfmpegStill(const PictureHead& head, const std::filesystem::path& name, Rect* frame);
MediaStatus DecodeFfmpegStill(const PictureHead& head, const std::filesystem::path& name, PictureTarget& target,
                              Rect* frame);
