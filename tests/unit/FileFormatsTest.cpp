// tests/unit/FileFormatsTest.cpp: the table of the formats read against the
// desktop entry, the choosers and the README, and a file of every format
// opened under each of its extensions.
#include "platform/core/FileFormats.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "files/FileChoosers.h"
#include "platform/core/PictFile.h"
#include "platform/qt/PictureOrMovie.h"
#include "tests/support/TestImages.h"

namespace {

// Reads the whole file at this path, relative to the source tree. If the file cannot be opened,
// the stream yields nothing and the result is empty, so the later find calls return npos and the
// ASSERT_NE checks stop the test.
std::string SourceFile(const char* path)
{
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/" + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The items of a list each followed by separator ("a;b;").
std::set<std::string> Items(const std::string& list, char separator)
{
    std::set<std::string> items;
    std::istringstream in(list);
    // Empty pieces are dropped, so a trailing separator or a doubled one adds no "" item. The set
    // also drops duplicates and order, so comparisons check membership only; for example,
    // "a;;b;a;" gives {a, b}.
    for (std::string item; std::getline(in, item, separator);)
        if (!item.empty())
            items.insert(item);
    return items;
}

// The patterns of a name filter such as "Pictures (*.png *.tif)".
std::set<std::string> FilterPatterns(const std::string& filter)
{
    // Takes the text between the first '(' and the last ')'. For "Pictures (*.png *.tif)", open is
    // 9 and close is 21, so substr(10, 11) is "*.png *.tif", which splits into two patterns.
    const std::size_t open = filter.find('('), close = filter.rfind(')');
    return Items(filter.substr(open + 1, close - open - 1), ' ');
}

// Pictures are always included and movies only when asked for. Other kinds, such as FITS, never
// add patterns. Each extension becomes a "*.ext" glob to match the choosers' filters.
std::set<std::string> TablePatterns(bool movies)
{
    std::set<std::string> patterns;
    for (const FileFormat& format : FileFormats())
        if (format.kind == FormatKind::picture || (movies && format.kind == FormatKind::movie))
            for (std::string_view extension : ExtensionsOf(format))
                patterns.insert("*." + std::string(extension));
    return patterns;
}

} // namespace

TEST(FileFormats, TheDesktopEntryTheChoosersAndTheReadmeFollowTheTable)
{
    // The desktop entry claims the MIME types of the formats read, and no other.
    std::set<std::string> mimeTypes;
    for (const FileFormat& format : FileFormats()) {
        // A format that is not read must have an empty MIME list, so the desktop entry never
        // claims a type the program cannot open.
        EXPECT_TRUE(format.read || !*format.mimeTypes) << format.name;
        const std::set<std::string> own = Items(format.mimeTypes, ';');
        mimeTypes.insert(own.begin(), own.end());
    }
    const std::string entry = SourceFile("resources/desktop/velmora.desktop");
    // The leading newline makes only a key at the start of a line match. Adding 10, the length of
    // "\nMimeType=", puts from on the first character of the value.
    const std::size_t at = entry.find("\nMimeType=");
    ASSERT_NE(at, std::string::npos);
    const std::size_t from = at + 10;
    // Set equality checks both ways: no MIME type from the table is missing from the entry, and
    // the entry has none beyond the table.
    EXPECT_EQ(Items(entry.substr(from, entry.find('\n', from) - from), ';'), mimeTypes);

    // The choosers' first filter shows every picture (and movie) of the
    // table, each chooser filter one format's or every movie's extensions.
    const std::vector<std::string> open = NameFiltersForTypes(15, kPictureAndMovieTypes);
    EXPECT_EQ(FilterPatterns(open.front()), TablePatterns(true));
    const std::vector<std::string> pictures = NameFiltersForTypes(14, kPictureTypes);
    EXPECT_EQ(FilterPatterns(pictures.front()), TablePatterns(false));
    std::set<std::string> shown;
    // Skips the first filter (the combined one) and the last one ("All files"). The filters in
    // between are pooled.
    for (std::size_t i = 1; i + 1 < open.size(); ++i) {
        const std::set<std::string> patterns = FilterPatterns(open[i]);
        shown.insert(patterns.begin(), patterns.end());
        // A filter named "Movies…" must be exactly the one that holds *.avi, so the movie
        // extensions are grouped there and not under any single picture format.
        EXPECT_EQ(open[i].find("Movies") == 0, patterns.count("*.avi") == 1) << open[i];
    }
    // The pooled individual filters must cover every picture and movie extension of the table and
    // add none.
    EXPECT_EQ(shown, TablePatterns(true));
    EXPECT_EQ(open.back(), "All files (*)");

    // The README's section lists every format with its extensions.
    const std::string readme = SourceFile("README.md");
    const std::size_t start = readme.find("\n## Formats read\n");
    ASSERT_NE(start, std::string::npos);
    // The section runs up to the next "## " heading. Searching from start + 1 skips the section's
    // own heading. With no later heading, find gives npos and the substring runs to the end.
    const std::string section = readme.substr(start, readme.find("\n## ", start + 1) - start);
    for (const FileFormat& format : FileFormats()) {
        EXPECT_NE(section.find(format.name), std::string::npos) << format.name;
        for (std::string_view extension : ExtensionsOf(format))
            EXPECT_NE(section.find("`." + std::string(extension) + "`"), std::string::npos) << extension;
    }
}

TEST(FileFormats, EveryExtensionOpensAFileOfItsFormat)
{
    // A small file of each picture and movie format read, made under the
    // given name. (FITS files are known by their content alone.)
    ScratchFolder dir;
    // Twenty-five distinct 64 × 48 frames, shared by the movie makers and the SER writer.
    std::vector<Rgb8Picture> frames;
    for (int k = 0; k < 25; ++k)
        frames.push_back(Pattern8(64, 48, k));
    std::string log;
    // The "coder:file" form makes ImageMagick write the named format whatever the file's
    // extension, so every extension gets content of the right format. The log gathers command
    // output for the failure message.
    auto magick = [&log](const char* coder) {
        return [coder, &log](const std::filesystem::path& file) {
            return RunCommand(ConvertProgram() + " -size 16x8 gradient: " + coder + ":" + Quote(file), &log);
        };
    };
    // The -f option fixes the container and -c:v the codec, so the file's extension does not
    // decide the format.
    auto ffmpeg = [&frames, &log](const char* options) {
        return [options, &frames, &log](const std::filesystem::path& file) {
            return MakeMovie(file, frames, options, &log);
        };
    };
    const std::map<FormatId, std::function<bool(const std::filesystem::path&)>> makers = {
        {FormatId::pict,
         [](const std::filesystem::path& file) {
             return WritePictFile(file.string(), *MakeImage(16, 8), PictWriteMode::createNew) == PictFileStatus::ok;
         }},
        {FormatId::gif, magick("GIF")},
        {FormatId::png, magick("PNG")},
        {FormatId::tiff, magick("TIFF")},
        {FormatId::psd, magick("PSD")},
        {FormatId::sgi, magick("SGI")},
        {FormatId::bmp, magick("BMP")},
        {FormatId::jpeg, magick("JPEG")},
        {FormatId::targa, magick("TGA")},
        {FormatId::webp, magick("WEBP")},
        {FormatId::macPaint,
         [](const std::filesystem::path& file) {
             // A 512-byte zero header followed by 720 rows. Each row is one PackBits run: the byte
             // 185, read as -71, repeats the next byte 1 − (−71) = 72 times. That gives 72 bytes,
             // or 576 pixels, per row.
             std::vector<uint8_t> bytes(512, 0);
             for (int row = 0; row < 720; ++row)
                 bytes.insert(bytes.end(), {uint8_t{257 - 72}, uint8_t{0x0F}});
             WriteBytesFile(file, bytes);
             return true;
         }},
        {FormatId::quickTime, ffmpeg("-c:v mjpeg -f mov")},
        {FormatId::mpeg4, ffmpeg("-c:v mpeg4 -f mp4")},
        {FormatId::avi, ffmpeg("-c:v ffv1 -pix_fmt bgr0 -f avi")},
        {FormatId::matroska, ffmpeg("-c:v ffv1 -f matroska")},
        {FormatId::webm, ffmpeg("-c:v libvpx -f webm")},
        {FormatId::ser,
         [&frames](const std::filesystem::path& file) {
             WriteSer(file, frames, {}, 8, true);
             return true;
         }},
        {FormatId::mpeg, ffmpeg("-c:v mpeg2video -f mpeg")},
        {FormatId::mpegTs, ffmpeg("-c:v mpeg2video -f mpegts")},
        {FormatId::flv, ffmpeg("-c:v flv -f flv")},
    };
    for (const FileFormat& format : FileFormats()) {
        // Formats that are not read are skipped because they cannot be opened. FITS is skipped
        // because its extension does not decide how it is opened.
        if (!format.read || format.kind == FormatKind::fits)
            continue;
        // Every other format that is read needs a maker. The ASSERT stops the test at the first
        // format that has none.
        ASSERT_EQ(makers.count(format.id), 1u) << "no file made for " << format.name;
        for (std::string_view extension : ExtensionsOf(format)) {
            // Each extension gets its own file in the scratch folder, written by the same maker.
            // The contents match, and only the name differs.
            const auto file = dir / ("f." + std::string(extension));
            SCOPED_TRACE(file.filename().string());
            ASSERT_TRUE(makers.at(format.id)(file)) << log;
            OpenedMedia media;
            ASSERT_EQ(OpenPictureOrMovie(file, &media), MediaStatus::ok);
            EXPECT_EQ(media.kind, format.kind == FormatKind::movie ? MediaKind::movie : MediaKind::picture);
            // Each extension must map back to this format by name. If one extension were listed
            // under two formats, one of them would fail here.
            EXPECT_EQ(FormatOfName(file.filename().string()), format.id);
        }
    }
}
