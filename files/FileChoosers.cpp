// files/FileChoosers.cpp: file types as name filters and the open dialogs.
#include "files/FileChoosers.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "platform/core/FileFormats.h"
#include "platform/core/UserInteraction.h"

namespace {

// Packs the four characters big-endian, the first in the top byte; each goes through unsigned char
// so a character with the high bit set does not sign-extend over the bytes above it.
constexpr uint32_t FourCC(const char (&code)[5])
{
    return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

// Reads exactly the first four characters of code, whether or not a terminator follows, so code
// must point at four readable characters; the copy gives FourCC the five-element array its
// parameter asks for.
uint32_t TypeCode(const char* code)
{
    const char padded[5] = {code[0], code[1], code[2], code[3], 0};
    return FourCC(padded);
}

// True when any non-null entry of format.types packs to type; null entries never match.
bool OfferedUnder(const FileFormat& format, uint32_t type)
{
    return std::any_of(std::begin(format.types), std::end(format.types),
                       [type](const char* code) { return code && TypeCode(code) == type; });
}

} // namespace

// "JPEG" appears twice, but offer skips a format whose id it has already taken, so no patterns are
// added twice.
const uint32_t kPictureAndMovieTypes[15] = {
    FourCC("MooV"), FourCC("PICT"), FourCC("GIFf"), FourCC("PNGf"), FourCC("TIFF"),
    FourCC("8BPS"), FourCC(".SGI"), FourCC("BMPf"), FourCC("BMP "), FourCC("JPEG"),
    FourCC("JPEG"), FourCC("PNTG"), FourCC("TPIC"), FourCC("qdgx"), FourCC("qtif"),
};
const uint32_t kPictureTypes[14] = {
    FourCC("PICT"), FourCC("GIFf"), FourCC("PNGf"), FourCC("TIFF"), FourCC("8BPS"), FourCC(".SGI"), FourCC("BMPf"),
    FourCC("BMP "), FourCC("JPEG"), FourCC("JPEG"), FourCC("PNTG"), FourCC("TPIC"), FourCC("qdgx"), FourCC("qtif"),
};

// With types null or numTypes 0 the first loop does not run, pictures stays false, named stays
// empty and the result is only "All files (*)".
std::vector<std::string> NameFiltersForTypes(int numTypes, const uint32_t* types)
{
    // The formats offered under each type, in the types' order; formats of
    // one filter name (every movie's) share one filter.
    std::vector<std::pair<std::string, std::string>> named; // filter name, patterns
    // Ids already offered, so a format matched by two types, or by the repeated "JPEG", adds its
    // extensions only once.
    std::vector<FormatId> offered;
    auto offer = [&named, &offered](const FileFormat& format) {
        if (std::find(offered.begin(), offered.end(), format.id) != offered.end())
            return;
        offered.push_back(format.id);
        // A filter name seen before gets the new format's patterns appended; a new name is added
        // at the end, so filters keep first-seen order.
        auto filter = std::find_if(named.begin(), named.end(), [&](const auto& f) { return f.first == format.filter; });
        if (filter == named.end())
            filter = named.insert(named.end(), {format.filter, ""});
        // Patterns are space-separated: extensions "jpg" and "jpeg" become "*.jpg *.jpeg".
        for (std::string_view extension : ExtensionsOf(format)) {
            if (!filter->second.empty())
                filter->second += ' ';
            filter->second += "*.";
            filter->second += extension;
        }
    };
    // movies picks the label of the combined filter; pictures decides whether untyped picture
    // formats join.
    bool movies = false, pictures = false;
    for (int i = 0; types && i < numTypes; ++i)
        for (const FileFormat& format : FileFormats())
            if (OfferedUnder(format, types[i])) {
                offer(format);
                movies = movies || format.kind == FormatKind::movie;
                pictures = pictures || format.kind == FormatKind::picture;
            }
    // Pictures read without a type of their own come with the other pictures.
    for (const FileFormat& format : FileFormats())
        if (pictures && format.kind == FormatKind::picture && !format.types[0])
            offer(format);
    std::vector<std::string> filters;
    for (const auto& [name, patterns] : named)
        filters.push_back(name + " (" + patterns + ")");
    // First, and so chosen when the dialog opens: every offered type at once.
    if (filters.size() > 1) {
        std::string patterns;
        for (const std::string& filter : filters) {
            // Takes the text between the first '(' and the final ')': for "JPEG (*.jpg)", open is
            // 5 and size 12, so 5 characters from index 6 give "*.jpg".
            const size_t open = filter.find('(');
            if (!patterns.empty())
                patterns += ' ';
            patterns.append(filter, open + 1, filter.size() - open - 2);
        }
        std::string all = movies ? "Pictures and movies (" : "Pictures (";
        all += patterns;
        all += ')';
        filters.insert(filters.begin(), std::move(all));
    }
    filters.emplace_back("All files (*)");
    return filters;
}

std::vector<std::filesystem::path> ChoosePicturesAndMovies()
{
    std::vector<std::filesystem::path> files;
    // Empty paths from the dialog are dropped.
    for (const std::string& path :
         ChooseFilesToOpen("Open Pictures and Movies", NameFiltersForTypes(15, kPictureAndMovieTypes)))
        if (!path.empty())
            files.emplace_back(path);
    return files;
}

int GetOneFileWithPreview(int numTypes, const uint32_t* types, std::filesystem::path* file)
{
    if (!file)
        return kParamErr;
    // An empty string is taken as a cancel, and *file is left as it was.
    const std::string chosen = ChooseFileToOpen("Open", NameFiltersForTypes(numTypes, types));
    if (chosen.empty())
        return kUserCanceledErr;
    *file = chosen;
    return kNoErr;
}
