// fuzz/screens.cpp: the picture screens (platform/core/PictureScreens.h) on
// any bytes, each format's screen whether or not the bytes are of that
// format, with no declared size and with the seeds' 16 x 12. Reports the
// format the bytes' signature names (Targa when none) and its screen's
// verdict with the size of 16 x 12: `ok` or `cutShort`.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/core/PictureHead.h"
#include "platform/core/PictureScreens.h"

namespace {

const char* const kNames[] = {"png", "jpeg", "gif", "bmp", "tga", "tiff", "webp"};

PictureFormat FormatOf(const uint8_t* data, size_t size)
{
    auto starts = [&](const char* signature, size_t at = 0) {
        const size_t n = std::strlen(signature);
        return size >= at + n && std::memcmp(data + at, signature, n) == 0;
    };
    if (starts("\x89PNG"))
        return PictureFormat::png;
    if (starts("\xFF\xD8"))
        return PictureFormat::jpeg;
    if (starts("GIF8"))
        return PictureFormat::gif;
    if (starts("BM"))
        return PictureFormat::bmp;
    if (starts("II") || starts("MM"))
        return PictureFormat::tiff;
    if (starts("RIFF") && starts("WEBP", 8))
        return PictureFormat::webp;
    return PictureFormat::tga;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const PictureHead head(data, size);
    (void)StillDataCannotFill(head);
    (void)PngDataCannotFill(head.Bytes());
    for (const DeclaredSize declared : {DeclaredSize{}, DeclaredSize{16, 12}}) {
        (void)GifCanvasUnfounded(head.Bytes(), declared);
        for (int format = 0; format < 7; ++format)
            (void)PictureCutShort(static_cast<PictureFormat>(format), head, declared);
    }
    const PictureFormat format = FormatOf(data, size);
    ReportResult(std::string(PictureCutShort(format, head, DeclaredSize{16, 12}) ? "status=cutShort" : "status=ok") +
                 " format=" + kNames[static_cast<int>(format)]);
    return 0;
}
