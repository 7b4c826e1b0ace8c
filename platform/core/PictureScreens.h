// platform/core/PictureScreens.h: the checks that find a picture file cut
// short, or claiming more pixels than its data could fill, from its bytes
// alone, before a decoder allocates the picture.
#pragma once

#include <cstdint>

class FileContent;
class PictureHead;

// The formats screened here, as Qt's reader names them.
enum class PictureFormat { png, jpeg, gif, bmp, tga, tiff, webp, other };

// A picture's width and height as its reader declared them; none (-1) when
// it declared no size.
struct DeclaredSize {
    int width = -1, height = -1;
    bool Valid() const { return width >= 0 && height >= 0; }
    bool operator==(const DeclaredSize&) const = default;
};

// Qt's BMP, GIF, JPEG and Targa readers hand back a partial picture from a
// file that was cut short (the rest grey or black) and report success, and
// its PNG, GIF, TIFF and WebP readers allocate the whole picture before
// reading any data. A JPEG's scans must hold a bit for each of its blocks
// (JPEG's own restart markers hold none), a still WebP's canvas must be its
// image's size and a lossy image's first partition long enough for its
// macroblocks, a GIF's first image's codes must make all its pixels, and a
// BMP's or Targa's runs must reach the end of the picture. True when file,
// taken by Qt's reader as format with declared size, is such a file, found
// from the sizes its header promises, the codes of its data or the end
// marker every complete file carries. The other formats' readers report a
// file cut short themselves: always false for them.
bool PictureCutShort(PictureFormat format, const PictureHead& file, DeclaredSize declared);

// JPEG: true when the scans of a JPEG (baseline, extended or progressive)
// hold fewer bits than its picture has 8 x 8 blocks: every block of every
// component costs at least one bit of Huffman code. The scans are read only
// until they hold enough. False when the file's frame cannot be found
// (libjpeg then fails on it by itself).
bool JpegScansCannotFill(const FileContent& file);

// GIF: Qt's decoder allocates and clears its whole canvas when it meets the
// first image, before any of that image's data is read. The canvas is the
// logical screen (a side of zero takes the first image's far edge), while
// Qt's size believes a screen side only up to ten times the image's (and 200
// pixels), taking the image's far edge beyond that, so the two may differ.
// True when the canvas Qt's decoder would allocate for file is other than
// declared, or has more than kMaxGifPixelsPerDataByte pixels for each byte
// of its first image's data; false when the file has no first image to find,
// which Qt then fails to read by itself.
bool GifCanvasUnfounded(const FileContent& file, DeclaredSize declared);

// PNG: Qt's reader allocates the whole picture from the header before it
// inflates any of the data. The data (the IDAT chunks, as far as the file
// goes) inflates to at most kMaxDeflatedBytesPerDataByte bytes a byte, and
// the rows need at least width x height x bits a pixel / 8 bytes of it,
// interlaced or not: a header asking for more than that is not there to be
// read. True for such a file; false when the header is not one to judge
// (Qt then fails on it by itself).
bool PngDataCannotFill(const FileContent& file);

// Targa (types 1 to 3 as stored, 9 to 11 in runs), which FFmpeg's decoder
// reads from a file known by its name: true when the file ends before the
// pixels its header declares, the packets of runs walked as far as those
// pixels; false for the other types, which no reader here takes.
bool TargaDataCannotFill(const FileContent& file);

// SGI and PSD, read by FFmpeg's decoders, which allocate the whole frame
// before reading its rows: true when the samples the header declares need
// more bytes than the file's data could hold, stored as they are or in runs
// (kMaxRunLengthBytesPerDataByte); false for any other file.
bool StillDataCannotFill(const PictureHead& head);
