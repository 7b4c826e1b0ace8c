// fuzz/movie.cpp: Open Movie on a file of any bytes: the open (the width
// rule on the stream's frame size, then the count of the frames and the
// decode of the first), then the frame dialog's Accept All, which decodes
// every frame and makes a clip of each, into a document of no clips. A
// libFuzzer input, which has no name, is named by its last byte after one of
// the raw streams FFmpeg knows by their extension, or none.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include "app/Application.h"
#include "engine/FrameList.h"
#include "files/OpenMovieInterface.h"
#include "fuzz/FuzzInput.h"
#include "platform/core/TempFolder.h"
#include "platform/core/UserInteraction.h"
#include "platform/qt/MovieSource.h"
#include "shell/Alerts.h"
#include "shell/MainWindowSet.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartHeadlessQt();
    SetTempFolderParentForTesting((ScratchFolder() / "cache").string());
    StartShell({});
    // As in fuzz/workspace.cpp: the first window made before the shell's
    // teardown is registered, and the shell's windows gone before Qt's.
    {
        QWindow first;
    }
    std::atexit([] { EndShell(); });
    SetUserInteraction(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kNames[] = {"movie", "movie.h264", "movie.m2v", "movie.dv"};
    const char* name = kNames[size > 0 ? data[size - 1] % std::size(kNames) : 0];
    try {
        std::unique_ptr<MovieSource> movie;
        // The width warning is declined (the silent interaction answers Cancel).
        const MediaStatus status = MovieSource::Open(WriteInputFile(data, size, name), movie, VerifyFrameWidth);
        ReportResult(std::string("status=") + MediaStatusName(status));
        if (status != MediaStatus::ok)
            return 0;
        const std::string sizeField = SizeField(movie->Width(), movie->Height());
        auto* dialog = new OpenMovieInterface(std::move(movie)); // deletes itself when it ends
        const int frames = dialog->FrameCount();
        (void)dialog->acceptAllRemainingFrames();
        ReportResult("status=ok" + sizeField + " frames=" + std::to_string(frames) +
                     " clips=" + std::to_string(FrameCount()));
        dialog->End(false);
    } catch (const std::bad_alloc&) {
        // The movie dialog's out-of-memory alert.
        ReportResult("status=outOfMemory");
    }
    CloseMainWindow();
    // The event loop's turn, as in fuzz/workspace.cpp.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
