// platform/core/FileFormats.cpp: see FileFormats.h.
#include "platform/core/FileFormats.h"

#include <cctype>
#include <string>

namespace {

using enum FormatId;
// Short names for the kinds, so that the table's rows stay on one line.
constexpr FormatKind picture = FormatKind::picture, movie = FormatKind::movie;

// Fields in order: id, kind, name, filter, types, extensions, MIME types, read. Row order is
// significant: FormatOfName returns the first row whose extensions match, and the table keeps
// pictures first, then movies, then FITS. Every movie row shares the type "MooV".
constexpr FileFormat kFormats[] = {
    {pict, picture, "PICT", "PICT pictures", {"PICT"}, "pict pct pic", "image/x-pict;", true},
    {gif, picture, "GIF", "GIF pictures", {"GIFf"}, "gif", "image/gif;", true},
    {png, picture, "PNG", "PNG pictures", {"PNGf"}, "png", "image/png;", true},
    {tiff, picture, "TIFF", "TIFF pictures", {"TIFF"}, "tif tiff", "image/tiff;", true},
    {psd, picture, "Photoshop (PSD)", "Photoshop pictures", {"8BPS"}, "psd", "image/vnd.adobe.photoshop;", true},
    {sgi, picture, "SGI", "SGI pictures", {".SGI"}, "sgi rgb bw", "image/x-sgi;", true},
    {bmp, picture, "BMP", "BMP pictures", {"BMPf", "BMP "}, "bmp", "image/bmp;", true},
    {jpeg, picture, "JPEG", "JPEG pictures", {"JPEG"}, "jpg jpeg", "image/jpeg;", true},
    {macPaint, picture, "MacPaint", "MacPaint pictures", {"PNTG"}, "pntg pnt mac", "image/x-macpaint;", true},
    {targa, picture, "Targa", "Targa pictures", {"TPIC"}, "tga", "image/x-tga;", true},
    {webp, picture, "WebP", "WebP pictures", {}, "webp", "image/webp;", true},
    {quickDrawGx, picture, "QuickDraw GX", "QuickDraw GX pictures", {"qdgx"}, "qdgx", "", false},
    {quickTimePicture, picture, "QuickTime picture", "QuickTime pictures", {"qtif"}, "qtif qti", "", false},
    {quickTime, movie, "QuickTime", "Movies", {"MooV"}, "mov qt", "video/quicktime;", true},
    {mpeg4, movie, "MPEG-4", "Movies", {"MooV"}, "mp4 m4v", "video/mp4;", true},
    {avi, movie, "AVI", "Movies", {"MooV"}, "avi", "video/x-msvideo;", true},
    {matroska, movie, "Matroska", "Movies", {"MooV"}, "mkv", "video/x-matroska;", true},
    {webm, movie, "WebM", "Movies", {"MooV"}, "webm", "video/webm;", true},
    {ser, movie, "SER", "Movies", {"MooV"}, "ser", "", true},
    {mpeg, movie, "MPEG", "Movies", {"MooV"}, "mpg mpeg", "video/mpeg;", true},
    {mpegTs, movie, "MPEG transport stream", "Movies", {"MooV"}, "ts", "video/mp2t;", true},
    {flv, movie, "Flash video", "Movies", {"MooV"}, "flv", "video/x-flv;", true},
    {fits, FormatKind::fits, "FITS", "FITS files", {}, "fits fit fts", "image/fits;application/fits;", true},
};

} // namespace

// A span over the static table, valid for the whole run.
std::span<const FileFormat> FileFormats()
{
    return kFormats;
}

// Splits on single spaces: "pict pct pic" gives "pict", "pct" and "pic". The views point into the
// table's string literals, so they stay valid after the vector is gone; an empty list gives no
// entries.
std::vector<std::string_view> ExtensionsOf(const FileFormat& format)
{
    std::vector<std::string_view> extensions;
    const std::string_view list = format.extensions;
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find(' ', at);
        if (end == std::string_view::npos)
            end = list.size();
        extensions.push_back(list.substr(at, end - at));
        // Steps past the space; after the last piece end is the list's size, so at passes it and
        // the loop stops.
        at = end + 1;
    }
    return extensions;
}

// Only the text after the last dot counts: "Frame.TIF" gives "tif" and so tiff, while a name with
// no dot or ending in one matches nothing.
std::optional<FormatId> FormatOfName(std::string_view fileName)
{
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == fileName.size())
        return std::nullopt;
    std::string extension;
    // tolower is given the char as unsigned char, since passing a negative char value to it is
    // undefined.
    for (char c : fileName.substr(dot + 1))
        extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Rows are searched in table order and the first match wins.
    for (const FileFormat& format : kFormats)
        for (std::string_view known : ExtensionsOf(format))
            if (known == extension)
                return format.id;
    return std::nullopt;
}
