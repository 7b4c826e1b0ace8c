// platform/qt/QtPictureReader.h: pictures read by Qt's image readers (PNG,
// JPEG, GIF, BMP, TIFF, Targa, WebP), each screened before Qt allocates.
#pragma once

#include <QIODevice>

#include "platform/core/Geometry.h"
#include "platform/qt/MediaStatus.h"
#include "platform/qt/PictureDecoder.h"

class PictureHead;
class PictureTarget;

// Both read the picture from device (the file head describes, at its start;
// the reader moves its position) and set *refused when no other decoder is
// to take the file either: cut short (FFmpeg would read the same part of
// it), read by no decoder, or a tiled TIFF, which is Qt's alone. unreadable
// when Qt does not take the file.
MediaStatus ProbeWithQt(const PictureHead& head, QIODevice& device, Rect* frame, bool* refused);
// Throws std::bad_alloc when the picture's working images cannot be made.
MediaStatus DecodeWithQt(const PictureHead& head, QIODevice& device, PictureTarget& target, Rect* frame, bool* refused,
                         WorkingRoom room);
