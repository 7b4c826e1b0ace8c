// platform/core/ImageSide.h: the largest side, in pixels, of any image the
// program makes or reads.
#pragma once

// Rectangles, workspace and raw file headers and the PICT format keep an
// image's sides in signed 16-bit fields, so no side may exceed 32767: every
// reader refuses a larger one before it allocates anything, and every
// operation that changes a size (resample, binning, crop) stays within it.
inline constexpr int kMaxImageSide = 32767;
