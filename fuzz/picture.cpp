// fuzz/picture.cpp: picture import of one file of any bytes into an empty
// document: the probe, the width rule on the size the document would take,
// and the decode onto a clip of that size, made once the picture decoded. A
// file named .tga goes to the Targa decoder chosen by that name; an input of
// libFuzzer, which has no name, is named so (the other formats are known by
// their content).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "shell/Alerts.h"
#include "fuzz/FuzzInput.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/qt/PictureDecoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartHeadlessQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::filesystem::path file = WriteInputFile(data, size, "picture.tga");
    Rect frame;
    const MediaStatus probed = ProbePicture(file, &frame);
    ReportResult(std::string("status=") + MediaStatusName(probed));
    if (probed != MediaStatus::ok)
        return 0;
    const std::string sizeField = SizeField(frame.right - frame.left, frame.bottom - frame.top);
    ReportResult("status=declined" + sizeField);
    // The document takes the frame's size from (0, 0); the width warning is
    // declined (the silent interaction answers Cancel).
    const Rect sized = MakeRect(0, 0, frame.bottom - frame.top, frame.right - frame.left);
    if (!VerifyImageWidth(&sized, true))
        return 0;
    try {
        // As the import does: the clip is made once the decoder has the
        // whole picture.
        std::unique_ptr<GWorldWrapper> clip;
        ReportResult(std::string("status=") + MediaStatusName(DecodePictureOnto(file, sized, &clip)) + sizeField);
    } catch (const std::bad_alloc&) {
        // The import's out-of-memory alert.
        ReportResult("status=outOfMemory" + sizeField);
    }
    return 0;
}
