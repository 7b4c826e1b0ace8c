// platform/core/FileFormats.h: the one table of the file formats the program
// reads, and of those its choosers offer without reading them. The choosers'
// name filters come from it, the readers find the formats known by name
// alone in it, and a test holds the desktop entry's MIME types and the
// README's list to it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// A row of the table: the pictures, the movies, FITS.
enum class FormatId {
    pict,
    gif,
    png,
    tiff,
    psd,
    sgi,
    bmp,
    jpeg,
    macPaint,
    targa,
    webp,
    quickDrawGx,
    quickTimePicture,
    quickTime,
    mpeg4,
    avi,
    matroska,
    webm,
    ser,
    mpeg,
    mpegTs,
    flv,
    fits,
};

enum class FormatKind { picture, movie, fits };

struct FileFormat {
    FormatId id;
    FormatKind kind;
    const char* name;       // as the README names it
    const char* filter;     // the choosers' name for its files ("PNG pictures", "Movies")
    const char* types[2];   // the four-character file types the choosers offer it under (none: null)
    const char* extensions; // lower case, space separated, the usual one first
    const char* mimeTypes;  // the desktop entry's, each followed by ';'
    bool read;              // false: offered by the choosers, but no reader here
};

// Every row, pictures first, then movies, then FITS.
std::span<const FileFormat> FileFormats();

// The extensions of format, in its order.
std::vector<std::string_view> ExtensionsOf(const FileFormat& format);

// The format whose extensions hold the extension of fileName (after its last
// dot, any case); none when no format's do.
std::optional<FormatId> FormatOfName(std::string_view fileName);
