// files/PictOutput.cpp: saving the stack as a picture file and dumping clips.
#include "files/PictOutput.h"

#include <memory>
#include <new>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

#include "shell/PascalStrings.h"
#include "shell/WorkingDialog.h"
#include "engine/FrameList.h"
#include "engine/SummedStack.h"
#include "files/FITSStack.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/core/PictCodec.h"
#include "platform/core/PictFile.h"
#include "platform/core/StandardAlerts.h"
#include "platform/core/UserInteraction.h"

namespace {

// Longest file name the file systems take, in bytes.
constexpr std::size_t kMaxFileNameBytes = 255;

// One stop alert with the shared save-error title and message; the stack save shows it for a
// failed write, and a dump shows it once whatever the number of clips that failed.
void ShowSaveError()
{
    DoStandardAlertNoCancel(kAlertStop, kSaveErrorTitle, kSaveErrorMessage);
}

// The longest prefix of text of at most limit bytes that ends on a UTF-8
// character boundary.
std::string CutAtCharacter(const std::string& text, std::size_t limit)
{
    // Text that already fits is returned whole, so past this test text[limit] exists and is the
    // first byte that would be cut off.
    if (text.size() <= limit)
        return text;
    // For example, with text "é" (bytes C3 A9) and a limit of 1, text[1] is the continuation byte
    // A9, so end steps back to 0 and the result is empty rather than a lone C3.
    std::size_t end = limit;
    // Continuation bytes are 10xxxxxx: step back to the start of that character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

// Returns true only when the file was written; no stack or a cancelled dialog returns false with
// no alert, and a memory or write failure returns false after its alert.
bool SaveStackAsPict()
{
    if (!gFrameStack)
        return false;
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::kSaveFile;
    request.nameFilters = {"PICT files (*.pict *.pct)", "All files (*)"};
    const std::vector<std::string> chosen = RunFileDialogInLastFolder(request);
    if (chosen.empty())
        return false;
    PictFileStatus status = PictFileStatus::writeFailed;
    try {
        // Only the first chosen path is used, and a file already there is replaced.
        status = WritePictFile(chosen.front(), *gFrameStack, PictWriteMode::replaceExisting);
    } catch (const std::bad_alloc&) {
        // Only the memory alert is shown here; the save-error alert is not added to it.
        DoNotEnougMemoryForOperationDialog();
        return false;
    }
    if (status != PictFileStatus::ok) {
        ShowSaveError();
        return false;
    }
    return true;
}

// Builds "base-N". For example, base "M31/a" and clip 7 give "M31_a-7": a slash or NUL would split
// or end the file name, so each becomes an underscore.
std::string DumpFileName(const std::string& base, int clipNumber)
{
    std::string suffix = std::to_string(clipNumber);
    suffix.insert(suffix.begin(), '-');
    std::string safe = base;
    for (char& c : safe)
        if (c == '/' || c == '\0')
            c = '_';
    // The suffix's length comes off the limit, so the number is never cut: a 300-byte base with
    // clip 12 keeps 252 bytes of base, then "-12".
    return CutAtCharacter(safe, kMaxFileNameBytes - suffix.size()) + suffix;
}

// File numbers are list positions (i + 1), not counts of handled clips, so skipped clips leave
// gaps: with clips 1 and 3 included, the files end in "-1" and "-3". progress gets the number done
// before each clip, 0 first.
DumpOutcome DumpClips(const std::string& folder, const std::string& base, bool allClips,
                      const std::function<void(int handled)>& progress)
{
    DumpOutcome outcome;
    int handled = 0;
    for (std::size_t i = 0; i < gFrames.size(); ++i) {
        Frame& frame = *gFrames[i];
        if (!allClips && !frame.GetSumStackIncluded())
            continue;
        if (progress)
            progress(handled);
        ++handled;
        const std::string path = folder + "/" + DumpFileName(base, static_cast<int>(i) + 1);
        bool ok = false;
        try {
            // The rendered image: a swapped-out clip comes back, a dirty one is rendered.
            FrameLease image = frame.GetModified(true);
            // A null lease counts as a failure, just as a write that does not return ok does.
            ok = image && WritePictFile(path, *image, PictWriteMode::replaceExisting) == PictFileStatus::ok;
        } catch (const std::bad_alloc&) {
            ok = false; // the render's step has shown the out-of-memory alert
        }
        if (ok)
            ++outcome.written;
        else
            ++outcome.failed;
    }
    // written + failed equals the number of clips handled.
    return outcome;
}

void DumpWorkspace(bool allClips, const std::string& base)
{
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::kChooseFolder;
    const std::vector<std::string> chosen = RunFileDialogInLastFolder(request);
    if (chosen.empty())
        return;
    // The same filter as DumpClips, so the bar's total matches the number of steps it is given.
    int count = 0;
    for (const auto& frame : gFrames)
        if (allClips || frame->GetSumStackIncluded())
            ++count;
    // A progress window without Cancel; between clips only non-input events
    // (repaints) are let through.
    std::unique_ptr<WorkingDialog> working;
    // An existing progress window is only stepped; a new one is made, and later deleted, only when
    // none is shown.
    if (!gWorkingDialog) {
        working = std::make_unique<WorkingDialog>(count, false, false);
        gWorkingDialog = working.get();
    }
    const DumpOutcome outcome = DumpClips(chosen.front(), base, allClips, [](int handled) {
        if (gWorkingDialog)
            gWorkingDialog->DrawWorkingDialogProgressBar(handled);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    // The global is cleared before our window is destroyed, and only if it still points at that
    // window, so it never points at a deleted one.
    if (working && gWorkingDialog == working.get())
        gWorkingDialog = nullptr;
    working.reset();
    if (outcome.failed > 0)
        ShowSaveError();
}

// For example, 10 clips of 100000 bytes each at 1000 × 1000 give 10 × 100031 + 1000000 = 2000310
// bytes, shown as "2.0" (millions, one decimal).
std::string DumpEstimateText(int64_t clips, int64_t pictureSize, int width, int height)
{
    const int64_t bytes = clips * (pictureSize + 31) + static_cast<int64_t>(width) * height;
    return FloatToString(static_cast<double>(bytes) / 1000000.0, 1);
}

// Encodes the first clip's original in memory only to measure it. It returns 0 when there are no
// clips, no original, a failed encode or too little memory.
int64_t DumpPictureSize()
{
    if (gFrames.empty())
        return 0;
    FrameLease original = gFrames.front()->GetOriginal();
    if (!original)
        return 0;
    std::vector<uint8_t> picture;
    try {
        if (EncodePict(*original, picture) != PictStatus::ok)
            return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return static_cast<int64_t>(picture.size());
}
