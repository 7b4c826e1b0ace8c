// platform/qt/TiffRouting.h: which decoder is to read a TIFF (Qt's reader,
// FFmpeg's or none), and the file as Qt's reader is to see one with alpha.
#pragma once

#include <memory>

#include <QIODevice>

class PictureHead;
class TiffFirstDirectory;

// TIFF samples and planes: Qt's reader reads an RGB picture of 16-bit or
// floating-point samples row by row straight into its picture, and of
// samples stored in separate planes (PlanarConfiguration 2) only the first
// plane's: the rest of every row keeps whatever the allocation held. An RGB
// file of separate planes and more than 8 bits a sample goes to FFmpeg,
// which reads integer planes exactly; its TIFF decoder reads floating-point
// samples as integers or not at all, so no decoder here takes a file of
// floating-point planes. Pictures of one sample, of 8 bits a sample or of
// another photometric interpretation (grey and alpha, for one) Qt reads
// through libtiff's RGBA interface, which reads every plane but no sample of
// more than 16 bits and none of floating point; FFmpeg refuses the first and
// reads the others as integers (grey of 16-bit floating point, for one), so
// no decoder here takes a picture of such samples other than Qt's RGB of 16
// or 32-bit floating point.
//
// TIFF tiles: FFmpeg's TIFF decoder reads the tiles of no file but a DNG and
// hands back a black picture for the rest, so a tiled TIFF is Qt's alone
// (forQtAlone: FFmpeg is not tried when Qt fails on it), and one Qt cannot
// read no decoder here takes.
enum class TiffDecoder { forQt, forQtAlone, forFfmpeg, forNone };

// The decoder for a file Qt's reader took as a TIFF (forQt for any other
// file, and for a TIFF whose first directory cannot be judged).
TiffDecoder TiffDecoderOf(const PictureHead& head);

// TIFF alpha: libtiff's RGBA interface, through which Qt reads every picture
// with alpha but RGB of 16-bit or floating-point samples, multiplies the
// colours by an alpha marked unassociated (ExtraSamples 2), and leaves them
// as stored by one marked unspecified (0). Qt's reader is given such a file
// with the first directory's first extra sample read as unspecified, so that
// the colours come out as stored and the alpha is dropped as every other
// picture's is: a device over `file` that reads so, or null when head is not
// a TIFF whose first directory marks its first extra sample as unassociated.
std::unique_ptr<QIODevice> AlphaAsUnspecified(const PictureHead& head, QIODevice& file);
