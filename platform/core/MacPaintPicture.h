// platform/core/MacPaintPicture.h: MacPaint pictures: 576 x 720 pixels of one
// bit, set bits black.
#pragma once

#include <functional>

#include "platform/core/PictureReadStatus.h"

class FileContent;
class GWorldWrapper;

inline constexpr int kMacPaintWidth = 576;
inline constexpr int kMacPaintHeight = 720;

// A MacPaint file has no signature: it is known by its name (FileFormats.h),
// and then read as one. A MacBinary header naming the type "PNTG" may come
// first. Its own 512-byte header (a version and the painter's
// patterns) is followed by the picture's 720 rows of 72 bytes, the leftmost
// pixel in each byte's top bit, coded in PackBits. The coding is read as one
// stream (some writers let a run cross from one row into the next) up to the
// last row; whatever follows (the rest of a run that goes past it, padding)
// is ignored. damaged when the stream ends before the last row.

// The picture's rows are all there.
PictureReadStatus ProbeMacPaintPicture(const FileContent& file);

// Decodes the picture into the image imageFor gives (of kMacPaintWidth x
// kMacPaintHeight), asked for once every row has been unpacked: set bits
// become black pixels (alpha 0xFF, 0, 0, 0), clear ones white. Throws
// std::bad_alloc when the image cannot be made.
PictureReadStatus DecodeMacPaintPicture(const FileContent& file,
                                        const std::function<GWorldWrapper&(int width, int height)>& imageFor);
