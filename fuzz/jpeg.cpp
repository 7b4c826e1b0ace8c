// fuzz/jpeg.cpp: the JPEG screen (its end marker and its scan counter,
// platform/core/PictureScreens.h) on any bytes, with no declared size and
// with the seeds' 16 x 12. Reports `cutShort` when either refuses the bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "platform/core/PictureHead.h"
#include "platform/core/PictureScreens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const PictureHead head(data, size);
    // Both run, whatever the first finds.
    const bool undeclared = PictureCutShort(PictureFormat::jpeg, head, DeclaredSize{});
    const bool cutShort = PictureCutShort(PictureFormat::jpeg, head, DeclaredSize{16, 12}) || undeclared;
    ReportResult(cutShort ? "status=cutShort" : "status=ok");
    return 0;
}
