// fuzz/calibration.cpp: Open Dark Frame and Open Flat Frame on a file of
// any bytes, for a document of 64 × 48: the probe, the wrong-size question
// (answered OK, so that other sizes are stretched) and the decode. The
// probe's result is reported (the command tells only whether it loaded the
// frame): a frame the probe takes is `ok` when loaded, `notLoaded` when not.
// A libFuzzer input is named .tga, as the picture target says.
#include <cstddef>
#include <cstdint>
#include <string>

#include <QApplication>

#include "engine/CalibrationFrames.h"
#include "shell/ImageDim.h"
#include "files/CalibrationFrameFiles.h"
#include "fuzz/FuzzInput.h"
#include "tests/support/AnswerOK.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/qt/ModalLoop.h"
#include "platform/qt/PictureDecoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartHeadlessQt();
    qApp->installEventFilter(new AnswerOK);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gImageDim = MakeRect(0, 0, 48, 64);
    const bool flat = size > 0 && (data[size - 1] & 1);
    const std::filesystem::path file = WriteInputFile(data, size, "frame.tga");
    // The command's own probe would refuse what this one does.
    Rect frame;
    const MediaStatus probed = ProbePicture(file, &frame);
    if (probed != MediaStatus::ok) {
        ReportResult(std::string("status=") + MediaStatusName(probed));
        return 0;
    }
    const bool loaded = LoadCalibrationFrameFile(flat ? CalibrationFrameKind::flat : CalibrationFrameKind::dark, file);
    ReportResult(std::string(loaded ? "status=ok" : "status=notLoaded") +
                 SizeField(frame.right - frame.left, frame.bottom - frame.top));
    gDarkFrame.reset();
    gFlatFrame.reset();
    return 0;
}
