// platform/qt/PictureCodingLimits.h: the coding limits now live in
// platform/core/CodingLimits.h; this name stays until FfmpegVideo.cpp uses it.
#pragma once

#include "platform/core/CodingLimits.h"
