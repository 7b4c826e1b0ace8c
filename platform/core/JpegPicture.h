// platform/core/JpegPicture.h: JPEG pictures decoded by libjpeg, whose own
// state tells whether every row came from the file's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class FileContent;
class GWorldWrapper;

enum class JpegStatus {
    ok,
    damaged,    // libjpeg failed (corrupt data, or a kind of JPEG it does not read)
    endedEarly, // the data ended before the picture did: libjpeg made up the rest
    unreadable  // not a JPEG
};

// Decodes the JPEG file holds (read a block at a time, up to its end marker)
// into the image imageFor(width, height) gives,
// asked for once libjpeg has read the header and started the decode (a
// progressive picture's scans all read by then). Pixels as Qt's reader gives
// them with libjpeg's defaults (its accurate integer transform, smooth
// chroma upsampling): bytes alpha 0xFF, red, green, blue; grey gives red =
// green = blue; CMYK (and YCCK) c, m, y, k give k * c / 255, k * m / 255,
// k * y / 255. No colour management, no EXIF rotation. endedEarly when
// libjpeg says the data ended before the picture did (the end of the file or
// a marker in the middle of a scan): the rows it then makes up are no
// picture. Other warnings (stray bytes between segments, a corrupt code)
// leave the picture as libjpeg makes it. The image, when asked for, may then
// hold part of the picture. Throws std::bad_alloc when imageFor does.
// Reentrant.
JpegStatus DecodeJpeg(const FileContent& file, const std::function<GWorldWrapper&(int width, int height)>& imageFor);
