// platform/core/PsdPicture.h: the merged picture of a Photoshop (PSD) file,
// grey or RGB, 8 or 16 bits a sample, stored as it is or in PackBits rows.
#pragma once

#include <functional>

#include "platform/core/PictureReadStatus.h"

class FileContent;
class GWorldWrapper;

// A PSD file is its header (the signature "8BPS", version 1, channels,
// height, width, bits a sample, colour mode), three sections the merged
// picture does not need (colour mode data, image resources, layers and
// masks), each behind its length, and the merged picture: its compression,
// then its channels one after the other, rows top first. Every length is
// checked against the file's size, and for PackBits every row's byte count
// (the table before the rows), before the picture is asked for. Channels past
// the colour ones (alpha, spot colours) are ignored.
//
// notTaken for any other file, and for a PSD of another mode (bitmap,
// indexed, CMYK, ...), depth or compression, which other decoders may read.

// Sizes the picture: on ok *width and *height.
PictureReadStatus ProbePsdPicture(const FileContent& file, int* width, int* height);

// Decodes the picture into the image imageFor gives for its width and height,
// which must be of that size: every pixel as bytes alpha 0xFF, red, green,
// blue (grey gives red = green = blue; 16-bit samples v give round(v / 257)).
// On failure after the image was asked for, it may hold part of the picture.
// Throws std::bad_alloc when the image or a row buffer cannot be made.
PictureReadStatus DecodePsdPicture(const FileContent& file,
                                   const std::function<GWorldWrapper&(int width, int height)>& imageFor);
