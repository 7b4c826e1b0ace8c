// fuzz/pict.cpp: the picture reader on any bytes: as a picture file (what a
// swapped-out clip is read back from, and what the picture decoder tries
// first), and as a bare picture (a workspace's pixel block).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/core/PictCodec.h"
#include "platform/core/PictFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        std::unique_ptr<GWorldWrapper> image;
        Rect frame;
        const PictFileStatus status = ReadPictFile(WriteInputFile(data, size, "clip.pict").string(), &image, &frame);
        static const char* const kNames[] = {"ok", "tooWide", "writeFailed", "readFailed", "damaged", "unsupported"};
        ReportResult(
            std::string("status=") + kNames[static_cast<int>(status)] +
            (status == PictFileStatus::ok ? SizeField(frame.right - frame.left, frame.bottom - frame.top) : ""));
        image.reset();
        (void)DecodePict(data, size, &image, &frame);
    } catch (const std::bad_alloc&) {
        // The callers' out-of-memory alert; nothing else to check here.
        ReportResult("status=outOfMemory");
    }
    return 0;
}
