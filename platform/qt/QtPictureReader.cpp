// platform/qt/QtPictureReader.cpp: see QtPictureReader.h.
#include "platform/qt/QtPictureReader.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QSize>

#include "platform/core/FreeMemory.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/core/ImageSide.h"
#include "platform/core/JpegPicture.h"
#include "platform/core/PictureHead.h"
#include "platform/core/PictureScreens.h"
#include "platform/core/PlainPng.h"
#include "platform/core/Rgb32Pixels.h"
#include "platform/qt/PictureTarget.h"
#include "platform/qt/TiffRouting.h"

namespace {

// Qt refuses larger images than this many megabytes; its default (256) would
// turn away ordinary 16-bit camera frames.
constexpr int kQtAllocationLimitMB = 4096;

bool SidesFit(int width, int height)
{
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide;
}

// Sets the reader up and tells whether Qt recognised the content as one of
// the formats taken from Qt. Others it may claim (its icon and cursor readers
// accept the start of a Targa file, for one) are left to FFmpeg.
bool SetUpReader(QImageReader& reader)
{
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(kQtAllocationLimitMB);
    if (!reader.canRead())
        return false;
    const QByteArray format = reader.format();
    for (const char* taken : {"png", "jpeg", "jpg", "gif", "bmp", "tiff", "tif", "tga", "webp"})
        if (format == taken)
            return true;
    return false;
}

// Formats with more than 8 bits a sample, taken through 16-bit RGBA so that
// round(v / 257) is computed here, not by Qt's own narrowing.
bool IsDeepFormat(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_Grayscale16:
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        return true;
    default:
        return false;
    }
}

// Row y of picture in format: a picture of one row over the row's own
// bytes, converted, so that no converted copy of the whole picture is made.
QImage RowIn(const QImage& picture, int y, QImage::Format format)
{
    QImage row(picture.constScanLine(y), picture.width(), 1, picture.bytesPerLine(), picture.format());
    row.setColorTable(picture.colorTable());
    QImage converted = row.convertToFormat(format);
    if (converted.isNull())
        throw std::bad_alloc();
    return converted;
}

// Writes row y of picture to out (width pixels): alpha 0xFF, red, green,
// blue. Alpha is dropped, colours are taken as stored (never premultiplied).
void CopyRow(const QImage& picture, int y, uint8_t* out)
{
    const int width = picture.width();
    if (IsDeepFormat(picture.format())) {
        const QImage wide = RowIn(picture, y, QImage::Format_RGBA64);
        const QRgba64* s = reinterpret_cast<const QRgba64*>(wide.constScanLine(0));
        for (int x = 0; x < width; ++x, out += 4) {
            out[0] = 0xFF;
            out[1] = static_cast<uint8_t>((s[x].red() + 128u) / 257u);
            out[2] = static_cast<uint8_t>((s[x].green() + 128u) / 257u);
            out[3] = static_cast<uint8_t>((s[x].blue() + 128u) / 257u);
        }
        return;
    }
    if (picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32) {
        Rgb32ToPixels(picture.constScanLine(y), out, width);
        return;
    }
    Rgb32ToPixels(RowIn(picture, y, QImage::Format_ARGB32).constScanLine(0), out, width);
}

// Writes picture into image (same size), row by row.
void CopyQImage(const QImage& picture, GWorldWrapper& image)
{
    for (int y = 0; y < picture.height(); ++y)
        CopyRow(picture, y, image.PixelRow(y));
}

// Draws picture onto the whole of image (another size) by nearest neighbour,
// as GWorldWrapper::CopyBitsFrom does (destination pixel d takes source
// pixel floor(d * srcSize / dstSize) on each axis), one source row at a
// time: no image of the picture's size is made for it.
void StretchQImage(const QImage& picture, GWorldWrapper& image)
{
    const int64_t srcW = picture.width(), srcH = picture.height();
    const int64_t dstW = image.Width(), dstH = image.Height();
    std::vector<int> columns(static_cast<std::size_t>(dstW));
    for (int64_t x = 0; x < dstW; ++x)
        columns[static_cast<std::size_t>(x)] = static_cast<int>(x * srcW / dstW);
    std::vector<uint8_t> row(static_cast<std::size_t>(srcW) * 4);
    int64_t converted = -1;
    for (int64_t y = 0; y < dstH; ++y) {
        const int64_t sy = y * srcH / dstH;
        if (sy != converted) {
            CopyRow(picture, static_cast<int>(sy), row.data());
            converted = sy;
        }
        uint8_t* out = image.PixelRow(static_cast<int>(y));
        for (int64_t x = 0; x < dstW; ++x, out += 4)
            std::memcpy(out, &row[static_cast<std::size_t>(columns[static_cast<std::size_t>(x)]) * 4], 4);
    }
}

// A QImage of Qt's 32-bit RGB format over image's own pixels, for a reader to
// decode into, so the picture is written once and then reordered in place;
// a null QImage when the rows cannot be shared (Qt needs whole words a row).
QImage SharedRows(GWorldWrapper& image)
{
    const std::ptrdiff_t rowBytes = image.GetSrcRowBytes();
    if (!image.GetPixBaseAddr() || rowBytes % 4 != 0 ||
        reinterpret_cast<std::uintptr_t>(image.GetPixBaseAddr()) % 4 != 0)
        return QImage();
    return QImage(image.GetPixBaseAddr(), image.Width(), image.Height(), static_cast<qsizetype>(rowBytes),
                  QImage::Format_RGB32);
}

// The format of Qt's name, as the screens know it.
PictureFormat FormatOf(const QByteArray& format)
{
    if (format == "png")
        return PictureFormat::png;
    if (format == "jpeg" || format == "jpg")
        return PictureFormat::jpeg;
    if (format == "gif")
        return PictureFormat::gif;
    if (format == "bmp")
        return PictureFormat::bmp;
    if (format == "tga")
        return PictureFormat::tga;
    if (format == "tiff" || format == "tif")
        return PictureFormat::tiff;
    if (format == "webp")
        return PictureFormat::webp;
    return PictureFormat::other;
}

// What the probe and the decode find of a file of Qt's format before Qt
// reads it: damaged when it is cut short, unreadable when it is a TIFF Qt is
// not to read (TiffDecoderOf), ok otherwise. *refused as ProbeWithQt says.
MediaStatus ScreenForQt(const QByteArray& qtFormat, const PictureHead& head, QSize declared, bool decoding,
                        bool* refused)
{
    const PictureFormat format = FormatOf(qtFormat);
    // Qt's PNG reader allocates the picture before it inflates any data, and
    // makes up the rows the data does not reach: the data must make the
    // rows PngDataFallsShort names before it does.
    *refused =
        PictureCutShort(format, head,
                        declared.isValid() ? DeclaredSize{declared.width(), declared.height()} : DeclaredSize{}) ||
        (format == PictureFormat::png && PngDataFallsShort(head.Bytes(), decoding));
    if (*refused)
        return MediaStatus::damaged;
    const TiffDecoder decoder = format == PictureFormat::tiff ? TiffDecoderOf(head) : TiffDecoder::forQt;
    *refused = decoder == TiffDecoder::forNone || decoder == TiffDecoder::forQtAlone;
    return decoder == TiffDecoder::forFfmpeg || decoder == TiffDecoder::forNone ? MediaStatus::unreadable
                                                                                : MediaStatus::ok;
}

// JPEG is decoded by libjpeg itself, so that its own state tells whether
// every row came from the data (JpegPicture.h).
MediaStatus DecodeJpegFile(const PictureHead& head, QSize declared, PictureTarget& target, Rect* frame, bool* refused)
{
    int width = 0, height = 0;
    std::unique_ptr<GWorldWrapper> none; // for a size other than the one declared: damaged
    const JpegStatus status = DecodeJpeg(head.Bytes(), [&](int w, int h) -> GWorldWrapper& {
        width = w;
        height = h;
        if (w == declared.width() && h == declared.height())
            return target.ImageFor(w, h);
        none = std::make_unique<GWorldWrapper>(32, Rect{}, -1);
        return *none;
    });
    switch (status) {
    case JpegStatus::ok:
        *frame = MakeRect(0, 0, height, width);
        return MediaStatus::ok;
    case JpegStatus::endedEarly:
        *refused = true; // FFmpeg would make up the same rows
        return MediaStatus::damaged;
    case JpegStatus::damaged:
        return MediaStatus::damaged;
    default:
        return MediaStatus::unreadable;
    }
}

} // namespace

MediaStatus ProbeWithQt(const PictureHead& head, QIODevice& device, Rect* frame, bool* refused)
{
    QImageReader reader(&device);
    if (!SetUpReader(reader))
        return MediaStatus::unreadable;
    QSize size = reader.size();
    if (const MediaStatus screened = ScreenForQt(reader.format(), head, size, false, refused);
        screened != MediaStatus::ok)
        return screened;
    if (!size.isValid()) {
        // A format that cannot tell its size from the header alone.
        QImage picture;
        if (!reader.read(&picture) || picture.isNull())
            return MediaStatus::damaged;
        size = picture.size();
    }
    if (!SidesFit(size.width(), size.height()))
        return MediaStatus::badSize;
    *frame = MakeRect(0, 0, size.height(), size.width());
    return MediaStatus::ok;
}

MediaStatus DecodeWithQt(const PictureHead& head, QIODevice& device, PictureTarget& target, Rect* frame, bool* refused,
                         WorkingRoom room)
{
    const std::unique_ptr<QIODevice> asStored = AlphaAsUnspecified(head, device);
    QImageReader reader(asStored ? asStored.get() : &device);
    if (!SetUpReader(reader))
        return MediaStatus::unreadable;
    const QSize declared = reader.size();
    if (const MediaStatus screened = ScreenForQt(reader.format(), head, declared, true, refused);
        screened != MediaStatus::ok)
        return screened;
    // The size the probe reports is the size decoded: a format that states
    // it in its header is held to it, and Qt may allocate no more than that
    // size needs (GIF's logical screen, for one, may claim far more).
    if (declared.isValid()) {
        if (!SidesFit(declared.width(), declared.height()))
            return MediaStatus::badSize;
        // Qt's picture, its conversion and the target image.
        const int64_t bytes = int64_t{declared.width()} * declared.height() * 4;
        if (room == WorkingRoom::readFreeMemory && bytes * 3 > FreeMem())
            throw std::bad_alloc();
        // Eight bytes a pixel covers the deepest format Qt reads into.
        reader.setAllocationLimit(static_cast<int>((bytes * 2 >> 20) + 1));
    }
    // A PNG of the declared size is decoded straight into the caller's image
    // of that size when Qt reads it in that format (8-bit RGB without
    // transparency): its PNG reader writes every pixel of a picture it was
    // given in the format and size it decodes, and makes a picture of its own
    // for any other, which is then copied. Other readers may draw onto what
    // they are given. An image of the picture's size is made only once the
    // picture has decoded: until then its data has not shown it is there.
    if (FormatOf(reader.format()) == PictureFormat::jpeg)
        return DecodeJpegFile(head, declared, target, frame, refused);
    const bool sharable = declared.isValid() && reader.format() == "png";
    GWorldWrapper* shared = sharable ? target.DestOf(declared.width(), declared.height()) : nullptr;
    QImage picture = shared ? SharedRows(*shared) : QImage();
    const uchar* const sharedBits = picture.constBits();
    const QByteArray format = reader.format(); // before the read, which may clear it
    const bool read = reader.read(&picture) && !picture.isNull();
    if (!read) {
        // FFmpeg's TIFF decoder makes up the rows of strips whose data
        // fails, where libtiff, under Qt's reader, finds them damaged.
        *refused = *refused || FormatOf(format) == PictureFormat::tiff;
        return MediaStatus::damaged;
    }
    if (declared.isValid() && picture.size() != declared)
        return MediaStatus::damaged;
    if (!SidesFit(picture.width(), picture.height()))
        return MediaStatus::badSize;
    if (sharedBits && picture.constBits() == sharedBits) {
        // Qt writes into a picture it was given only in that picture's format.
        if (picture.format() != QImage::Format_RGB32)
            return MediaStatus::damaged;
        for (int y = 0; y < picture.height(); ++y)
            Rgb32ToPixels(shared->PixelRow(y), shared->PixelRow(y), picture.width());
    } else if (GWorldWrapper* other = shared ? nullptr : target.DestOfOtherSize(picture.width(), picture.height())) {
        StretchQImage(picture, *other);
        target.Drawn();
    } else {
        CopyQImage(picture, shared ? *shared : target.ImageFor(picture.width(), picture.height()));
    }
    *frame = MakeRect(0, 0, picture.height(), picture.width());
    return MediaStatus::ok;
}
