// tests/gui/WorkspaceTest.cpp: whole documents saved to workspace files and
// opened again (every clip setting, mask, dark and flat frames), damaged
// files refused with the open document untouched, failed saves that keep the
// old file, and the Save Workspace, Export Clips and Open Workspace commands.
#include "files/Workspace.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/Alerts.h"
#include "app/Application.h"
#include "app/Commands.h"
#include "shell/DialogPointers.h"
#include "app/MainWindows.h"
#include "app/MenuBar.h"
#include "shell/OperationBoundsRect.h"
#include "shell/PointerInput.h"
#include "shell/ShellHooks.h"
#include "engine/AlignmentThreshold.h"
#include "engine/ClipsWindow.h"
#include "engine/Selection.h"
#include "engine/SummedStack.h"
#include "files/DumpWorkspaceInterface.h"
#include "files/FITSStack.h"
#include "files/PictOutput.h"
#include "files/SaveWorkspaceInterface.h"
#include "imaging/Measurements.h"
#include "platform/core/PictCodec.h"
#include "platform/core/StandardAlerts.h"
#include "platform/qt/Controls.h"
#include "platform/qt/MenuModel.h"
#include "platform/qt/ShellWindow.h"
#include "tests/gui/GuiTestApp.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/unit/EngineFixture.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file into memory as raw bytes; a file that cannot be opened yields an empty
// vector, because the stream has nothing to give.
std::vector<uint8_t> FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates before writing, so the file holds exactly the given bytes. This is how the tests plant
// cut, patched or foreign copies of a saved workspace.
void PutFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Gives a new image of the same size and assigns the source into it. The test keeps it to compare
// against after the document has been replaced or closed.
std::unique_ptr<GWorldWrapper> CopyOf(const GWorldWrapper& image)
{
    auto copy = MakeImage(image.Width(), image.Height());
    *copy = image;
    return copy;
}

// What a clip of the document held before it was saved.
struct SavedClip {
    // The clip's settings at snapshot time, compared field by field after reopening.
    FrameSettings settings;
    // Whether the clip was in the sum stack when saved; a loaded clip must carry the same flag.
    bool included;
    // The unmodified pixels, compared with SamePixels against the reopened clip's original.
    std::unique_ptr<GWorldWrapper> original;
};

class WorkspaceTest : public EngineFixture {
protected:
    // The three threshold globals get the same values TearDown restores. Every test then starts
    // alike, and the 42, 120 and 1 that MakeDocument sets can only come back through a file.
    void SetUp() override
    {
        GuiTestApp();
        EngineFixture::SetUp();
        StartShell({});
        // File() joins names onto this folder. The export test lists it and expects to find only
        // the picture it writes.
        mFolder = ReferenceScratchDir();
        gAlignmentBrightnessThreshold = 0;
        gPreviousHotPixelMaskThreshold = 256;
        gPreviousHotPixelMaskRadius = 0;
    }
    void TearDown() override
    {
        // Runs pending deferred deletions (dialogs closed with End) before the fault injection and
        // the shell are torn down.
        Flush();
        // Turns off the write failure that the failed-save test injects after 60 bytes, so it
        // cannot leak into another test.
        FailWorkspaceWriteAfterBytesForTesting(-1);
        DeleteFrameStack();
        EndShell();
        // Puts back the default hooks, such as the movieDialogOpen hook that the busy test
        // replaces.
        GetShellHooks() = ShellHooks{};
        gAlignmentBrightnessThreshold = 0;
        gPreviousHotPixelMaskThreshold = 256;
        gPreviousHotPixelMaskRadius = 0;
        EngineFixture::TearDown();
    }
    // Sends only the posted DeferredDelete events, so objects queued with deleteLater are really
    // destroyed when the test checks for that.
    static void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // The array parameter admits only a four-character literal plus its terminator. The ASSERT
    // inside this void helper stops only the helper, not the calling test.
    static void Run(const char (&code)[5]) { ASSERT_TRUE(MenuHandler(FourCC(code), 129, 1)); }
    fs::path File(const std::string& name) const { return fs::path(mFolder) / name; }

    // A document of width × height with every kind of setting: four clips
    // (one excluded, one swapped out), a mask, dark and flat frames, the
    // thresholds, a stack and a bounds rectangle.
    void MakeDocument(int width, int height)
    {
        // MakeRect takes top, left, bottom, right, so a 9 × 7 document gets MakeRect(0, 0, 7, 9),
        // as the round-trip test later expects.
        gImageDim = MakeRect(0, 0, height, width);
        // A thumbnail size unlike any the tests expect, so the damaged-file test can see that a
        // refused open leaves it alone.
        gMaxClipDim = MakeRect(0, 0, 96, 128);
        // Four clips of the document's size; each seed gives its own pixels, so a reordered or
        // mixed-up clip fails the pixel comparison.
        for (uint32_t seed = 1; seed <= 4; ++seed)
            AddClip(width, height, seed);
        Frame& a = *gFrames[0];
        // Alignment is set per channel (1 to 3). ExpectLoaded compares all three entries, so a
        // channel lost or swapped in the file shows up.
        a.SetAlignment(Point{3, -2}, 1);
        a.SetAlignment(Point{-1, 4}, 2);
        a.SetAlignment(Point{0, 1}, 3);
        // A fraction, and below a negative one, so that a round trip through the file must keep
        // the full double and its sign.
        a.SetNormalizationFactor(1.23456);
        a.SetMedianFilter(2, 30);
        a.SetDarkFrameSubtracted(true);
        Frame& b = *gFrames[1];
        // The one excluded clip: Snapshot(false) leaves it out, which is why the included-only
        // test expects three clips.
        b.SetSumStackIncluded(false);
        b.SetFlatFrameDivided(true);
        b.SetNormalizationFactor(-0.5);
        Frame& c = *gFrames[2];
        c.SetDarkFrameSubtracted(true);
        c.SetFlatFrameDivided(true);
        c.SetMedianFilter(3, 255);
        c.SetAlignment(Point{-7, 7}, 2);
        // Dark and flat frames of the document's own size; the cropped test covers frames kept at
        // a larger sensor size.
        gDarkFrame = MakeImage(width, height);
        FillNoise(*gDarkFrame, 77);
        gFlatFrame = MakeImage(width, height);
        FillGradient(*gFlatFrame);
        // The round-trip test recomputes this average from the reopened flat frame and expects the
        // same value.
        gAverageFlatFieldValue = CalculateAverageValue(*gFlatFrame, gImageDim);
        // Three hot pixels: the first, the last, and row 1 column 1 at index width + 1 (10 for a
        // width of 9).
        gHotPixelMask.Reset(width, height);
        gHotPixelMask.pixels[0] = 1;
        gHotPixelMask.pixels[gHotPixelMask.pixels.size() - 1] = 1;
        gHotPixelMask.pixels[width + 1] = 1;
        gAlignmentBrightnessThreshold = 42;
        gPreviousHotPixelMaskThreshold = 120;
        gPreviousHotPixelMaskRadius = 1;
        // Renders every clip with the settings above before the stack is built from them.
        for (auto& frame : gFrames)
            ASSERT_TRUE(frame->UpdateFrame(false));
        // A stack and a bounds rectangle exist, so a successful open is seen to drop both and a
        // refused one to keep both.
        ASSERT_TRUE(CreateInitialStack());
        gOperationBoundsRect = MakeRect(1, 1, 3, 3);
        // The last clip leaves memory for a temporary disk file, so every save must read its
        // pixels back from there. The failed-save test deletes that file.
        ASSERT_EQ(gFrames[3]->TrySendToTempDiskFile(), Frame::SwapOutResult::swapped);
    }
    // With allFrames false it keeps only included clips, in gFrames order. That is the order a
    // save of included clips writes and an open restores.
    std::vector<SavedClip> Snapshot(bool allFrames) const
    {
        std::vector<SavedClip> clips;
        for (const auto& frame : gFrames) {
            if (!allFrames && !frame->GetSumStackIncluded())
                continue;
            clips.push_back(
                SavedClip{frame->GetSettings(), frame->GetSumStackIncluded(), CopyOf(*frame->GetOriginal())});
        }
        return clips;
    }
    // The document holds the first count clips of saved (all by default).
    static void ExpectLoaded(const std::vector<SavedClip>& saved, std::size_t count = SIZE_MAX)
    {
        // The default SIZE_MAX clamps to every saved clip. The truncated-file test passes how many
        // clips arrived before the cut.
        count = std::min(count, saved.size());
        ASSERT_EQ(gFrames.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(testing::Message() << "clip " << i);
            Frame& f = *gFrames[i];
            // Loaded clips are numbered from 0 in file order. After an included-only save,
            // original indices 0, 2 and 3 come back as 0, 1 and 2.
            EXPECT_EQ(f.GetIndex(), static_cast<int>(i));
            EXPECT_TRUE(SamePixels(*f.GetOriginal(), *saved[i].original));
            const FrameSettings s = f.GetSettings();
            const FrameSettings& e = saved[i].settings;
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(s.alignment[c], e.alignment[c]) << c;
            EXPECT_EQ(f.GetSumStackIncluded(), saved[i].included);
            EXPECT_EQ(s.darkFrameSubtracted, e.darkFrameSubtracted);
            EXPECT_EQ(s.flatFrameDivided, e.flatFrameDivided);
            EXPECT_DOUBLE_EQ(s.normalizationFactor, e.normalizationFactor);
            EXPECT_EQ(s.medianFilterRadius, e.medianFilterRadius);
            EXPECT_EQ(s.medianFilterThreshold, e.medianFilterThreshold);
            // What a workspace does not keep comes back as in a new clip.
            EXPECT_EQ(s.rotation, 0);
            EXPECT_FALSE(s.debayerized);
            EXPECT_FALSE(s.interpolateInterlace);
        }
    }
    std::string mFolder;
};

} // namespace

TEST_F(WorkspaceTest, WholeDocumentRoundTripsInBothBlockKinds)
{
    ScriptedInteraction ui;
    PointerScript pointer;
    // A pointer beside the clips window, so opening selects no clip and gTempSelectionIndex stays
    // -1.
    pointer.position = QPoint(-10, -10); // beside the clips window
    SetPointerScriptForTesting(pointer);
    // False writes raw pixel blocks and true writes pictures; each pass builds, saves and reopens
    // a fresh document.
    for (bool pictures : {false, true}) {
        SCOPED_TRACE(pictures ? "pictures" : "raw");
        MakeDocument(9, 7);
        gFrames[0]->SetRotation(250); // not kept by workspaces
        const std::vector<SavedClip> saved = Snapshot(true);
        const std::vector<uint8_t> mask = gHotPixelMask.pixels;
        const std::unique_ptr<GWorldWrapper> dark = CopyOf(*gDarkFrame), flat = CopyOf(*gFlatFrame);
        const fs::path first = File("first.work"), second = File("second.work");
        ASSERT_EQ(SaveWorkspaceTo(first, pictures, true), WorkspaceWriteStatus::ok);

        // The open document is replaced whole by another one first.
        gAlignmentBrightnessThreshold = 3;
        gPreviousHotPixelMaskThreshold = 9;
        ASSERT_TRUE(OpenWorkspaceFrom(first));
        EXPECT_EQ(gImageDim, MakeRect(0, 0, 7, 9));
        ExpectLoaded(saved);
        EXPECT_EQ(gHotPixelMask.width, 9);
        EXPECT_EQ(gHotPixelMask.height, 7);
        EXPECT_EQ(gHotPixelMask.pixels, mask);
        ASSERT_TRUE(gDarkFrame && gFlatFrame);
        EXPECT_TRUE(SamePixels(*gDarkFrame, *dark));
        EXPECT_TRUE(SamePixels(*gFlatFrame, *flat));
        // The average is derived again from the reopened flat frame over the whole 9 × 7 image,
        // and must match the value recomputed here.
        EXPECT_DOUBLE_EQ(gAverageFlatFieldValue, CalculateAverageValue(*flat, MakeRect(0, 0, 7, 9)));
        EXPECT_EQ(gAlignmentBrightnessThreshold, 42);
        EXPECT_EQ(gPreviousHotPixelMaskThreshold, 120);
        EXPECT_EQ(gPreviousHotPixelMaskRadius, 1);
        // The stack and bounds rectangle that MakeDocument made belong to the replaced document
        // and do not survive the open.
        EXPECT_FALSE(HaveSummedStack());
        EXPECT_FALSE(OperationBoundsRectExists());
        EXPECT_EQ(gTempSelectionIndex, -1); // no clip under the pointer
        for (const auto& frame : gFrames)
            EXPECT_FALSE(frame->IsDirty()); // rendered once with the loaded frames
        EXPECT_TRUE(gClipsWindow->isVisible());
        EXPECT_TRUE(gDarkFrameWindow->isVisible());
        EXPECT_TRUE(gFlatFrameWindow->isVisible());
        EXPECT_TRUE(gFrameInspectorWindow->isVisible());

        // Saving the loaded document again writes the very same bytes.
        ASSERT_EQ(SaveWorkspaceTo(second, pictures, true), WorkspaceWriteStatus::ok);
        // Identical bytes show that save, open, save loses and changes nothing, including the clip
        // that was swapped out.
        EXPECT_EQ(FileBytes(first), FileBytes(second));
        // Empties gFrames, so the next pass's MakeDocument starts from no clips.
        CloseMainWindow();
    }
    // ScriptedInteraction records every alert; neither pass may show one.
    EXPECT_EQ(ui.AlertCount(), 0);
    SetPointerScriptForTesting(std::nullopt);
}

TEST_F(WorkspaceTest, OpeningSelectsTheClipUnderTheStillPointer)
{
    ScriptedInteraction ui;
    PointerScript pointer;
    pointer.position = QPoint(-10, -10);
    SetPointerScriptForTesting(pointer);
    MakeDocument(9, 7);
    const fs::path path = File("pointer.work");
    ASSERT_EQ(SaveWorkspaceTo(path, true, true), WorkspaceWriteStatus::ok);
    ASSERT_TRUE(OpenWorkspaceFrom(path));
    // The assertion treats a left of -1 as clip index 2 having no slot in the clips window.
    const Rect slot = FindClipRectFromFrameIndex(2);
    ASSERT_NE(slot.left, -1);
    // The pointer rests on clip 3 (index 2) while the same document opens again.
    PointerScriptForTesting()->position = QPoint((slot.left + slot.right) / 2, (slot.top + slot.bottom) / 2);
    // Reopening the same file while the pointer stays on that slot must select the clip under it.
    ASSERT_TRUE(OpenWorkspaceFrom(path));
    EXPECT_EQ(gTempSelectionIndex, 2);
    SetPointerScriptForTesting(std::nullopt);
    CloseMainWindow();
}

TEST_F(WorkspaceTest, IncludedClipsOnlyAndNoClipsAtAll)
{
    ScriptedInteraction ui;
    MakeDocument(6, 5);
    // Three of the four clips, since MakeDocument excluded clip 1.
    const std::vector<SavedClip> included = Snapshot(false);
    ASSERT_EQ(included.size(), 3u);
    const fs::path path = File("included.work");
    // The third argument false writes only included clips, so four clips in the document become
    // three in the file.
    ASSERT_EQ(SaveWorkspaceTo(path, true, false), WorkspaceWriteStatus::ok);
    ASSERT_TRUE(OpenWorkspaceFrom(path));
    ExpectLoaded(included);

    // No clip included: the document keeps its size, mask and frames.
    for (auto& frame : gFrames)
        frame->SetSumStackIncluded(false);
    // With every clip excluded, an included-only save writes a file with zero clips.
    ASSERT_EQ(SaveWorkspaceTo(path, false, false), WorkspaceWriteStatus::ok);
    ASSERT_TRUE(OpenWorkspaceFrom(path));
    EXPECT_TRUE(gFrames.empty());
    EXPECT_EQ(gImageDim, MakeRect(0, 0, 5, 6));
    // The mask still has 6 × 5 pixels and some of them hot, so opening a file without clips does
    // not reset it.
    EXPECT_TRUE(gHotPixelMask.Matches(6, 5));
    EXPECT_TRUE(gHotPixelMask.HasAnyHotPixel());
    EXPECT_TRUE(gDarkFrame && gFlatFrame);
    EXPECT_EQ(gTempSelectionIndex, -1);
    // With no clips, the clips window is hidden.
    EXPECT_FALSE(gClipsWindow->isVisible());
    // The menus of a document without clips: the file commands that need
    // clips are off, opening clips is on, and the clip menus are off.
    const MenuModel& menus = GetMenuModel();
    for (int item : {2, 3, 12, 13})
        EXPECT_FALSE(menus.IsItemEnabled(kFileMenu, item)) << item;
    for (int item : {4, 5})
        EXPECT_TRUE(menus.IsItemEnabled(kFileMenu, item)) << item;
    EXPECT_FALSE(menus.IsMenuEnabled(kEditMenu));
    EXPECT_FALSE(menus.IsMenuEnabled(kOperationsMenu));
    EXPECT_EQ(ui.AlertCount(), 0);
}

TEST_F(WorkspaceTest, CroppedClipsUsingCalibrationFramesReopenRenderingTheSame)
{
    ScriptedInteraction ui;
    for (bool pictures : {false, true}) {
        SCOPED_TRACE(pictures ? "pictures" : "raw");
        // 6 × 5 clips cut at (top 2, left 3) out of a 10 × 8 sensor whose dark
        // and flat frames kept its size.
        gImageDim = MakeRect(0, 0, 5, 6);
        for (uint32_t seed = 1; seed <= 3; ++seed)
            AddClip(6, 5, seed);
        gDarkFrame = MakeImage(10, 8);
        FillNoise(*gDarkFrame, 77);
        gFlatFrame = MakeImage(10, 8);
        FillGradient(*gFlatFrame);
        // The average is taken over the whole 10 × 8 flat frame (MakeRect(0, 0, 8, 10)), not over
        // the clip's area.
        gAverageFlatFieldValue = CalculateAverageValue(*gFlatFrame, MakeRect(0, 0, 8, 10));
        gHotPixelMask.Reset(6, 5);
        for (auto& frame : gFrames)
            for (int c = 1; c <= 3; ++c)
                frame->SetSubRect(MakeRect(2, 3, 7, 9), c);
        gFrames[0]->SetDarkFrameSubtracted(true);
        gFrames[0]->SetAlignment(Point{1, -1}, 2);
        gFrames[0]->SetNormalizationFactor(1.5);
        gFrames[1]->SetDarkFrameSubtracted(true);
        gFrames[1]->SetFlatFrameDivided(true);
        // Clip 2 uses neither frame: it is stored as it is.
        std::vector<std::unique_ptr<GWorldWrapper>> renders;
        for (auto& frame : gFrames)
            renders.push_back(CopyOf(*frame->GetModified(true)));
        const std::unique_ptr<GWorldWrapper> plain = CopyOf(*gFrames[2]->GetOriginal());

        const fs::path path = File("cropped.work");
        ASSERT_EQ(SaveWorkspaceTo(path, pictures, true), WorkspaceWriteStatus::ok);
        ASSERT_TRUE(OpenWorkspaceFrom(path));
        ASSERT_EQ(gFrames.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            std::string where;
            // where receives a description of the first mismatch, which is printed with the clip
            // number on failure.
            EXPECT_TRUE(SamePixels(*gFrames[i]->GetModified(true), *renders[i], false, &where)) << i << " " << where;
        }
        // The first two went in calibrated, their flags off; the third as it was.
        for (int i : {0, 1}) {
            EXPECT_FALSE(gFrames[i]->GetDarkFrameSubtracted()) << i;
            EXPECT_FALSE(gFrames[i]->GetFlatFrameDivided()) << i;
        }
        // The clip that used neither frame must keep its original pixels exactly.
        EXPECT_TRUE(SamePixels(*gFrames[2]->GetOriginal(), *plain));
        EXPECT_EQ(gFrames[0]->GetAlignment(2), (Point{1, -1}));
        EXPECT_DOUBLE_EQ(gFrames[0]->GetNormalizationFactor(), 1.5);
        CloseMainWindow();
    }
    EXPECT_EQ(ui.AlertCount(), 0);
}

TEST_F(WorkspaceTest, PictureBlocksTooWideForPicturesAreRefusedBeforeAnything)
{
    ScriptedInteraction ui;
    // A clip 4096 pixels wide and 1 high, a width that picture blocks refuse.
    gImageDim = MakeRect(0, 0, 1, 4096);
    AddClip(4096, 1, 1);
    gHotPixelMask.Reset(4096, 1);
    EXPECT_FALSE(PutWorkingSpaceToFile(true, true));
    // The refusal comes before the file dialog, so nothing is asked of the user.
    EXPECT_TRUE(ui.FileDialogs().empty()); // nothing asked
    ASSERT_EQ(ui.AlertCount(), 1);
    EXPECT_EQ(ui.Alerts()[0].request.title, std::string(kImageWidthErrorTitle));
    EXPECT_EQ(ui.Alerts()[0].request.message, std::string(kImageWidthMessage));
    // Raw blocks have no such limit.
    const fs::path path = File("wide.work");
    // A queued answer for the next file dialog; without one the dialog counts as cancelled.
    ui.AnswerFileDialog({path.string()});
    // The same document saved with raw blocks passes the width check and writes the file.
    EXPECT_TRUE(PutWorkingSpaceToFile(false, true));
    EXPECT_TRUE(fs::exists(path));
    CloseMainWindow();

    // A dark frame kept at a wider sensor's size is refused the same way.
    gImageDim = MakeRect(0, 0, 1, 100);
    AddClip(100, 1, 2);
    gHotPixelMask.Reset(100, 1);
    // The clips are only 100 wide, but the dark frame is 4096 wide and is written as a picture
    // too, so the whole save is refused.
    gDarkFrame = MakeImage(4096, 1);
    EXPECT_FALSE(PutWorkingSpaceToFile(true, true));
    // Still only the one dialog from the raw save: this refusal also comes before any file dialog.
    EXPECT_EQ(ui.FileDialogs().size(), 1u);
    ASSERT_EQ(ui.AlertCount(), 2);
    EXPECT_EQ(ui.Alerts()[1].request.title, std::string(kImageWidthErrorTitle));
}

TEST_F(WorkspaceTest, DamagedFilesLeaveTheOpenDocumentAsItWas)
{
    ScriptedInteraction ui;
    MakeDocument(5, 4);
    const fs::path good = File("good.work");
    ASSERT_EQ(SaveWorkspaceTo(good, false, true), WorkspaceWriteStatus::ok);
    // The reference file of a 5 × 4 document, raw blocks, every clip. The cuts and patches below
    // are taken from it.
    const std::vector<uint8_t> bytes = FileBytes(good);

    // A different open document that must survive every refused file.
    CloseMainWindow();
    // A different 8 × 3 document, with a rotation on clip 2, that every refused open must leave as
    // it is.
    MakeDocument(8, 3);
    gFrames[2]->SetRotation(100);
    // The Frame pointers are kept so the check sees the very same objects survive, not just equal
    // copies.
    std::vector<Frame*> clips;
    for (const auto& frame : gFrames)
        clips.push_back(frame.get());
    const GWorldWrapper* dark = gDarkFrame.get();
    const Rect maxClipDim = gMaxClipDim;
    const std::vector<uint8_t> mask = gHotPixelMask.pixels;

    const auto expectUntouched = [&](const char* what) {
        SCOPED_TRACE(what);
        ASSERT_EQ(gFrames.size(), clips.size());
        for (std::size_t i = 0; i < clips.size(); ++i)
            EXPECT_EQ(gFrames[i].get(), clips[i]);
        EXPECT_EQ(gFrames[2]->GetRotation(), 100);
        EXPECT_EQ(gImageDim, MakeRect(0, 0, 3, 8));
        EXPECT_EQ(gMaxClipDim, maxClipDim);
        EXPECT_EQ(gDarkFrame.get(), dark);
        EXPECT_EQ(gHotPixelMask.pixels, mask);
        EXPECT_TRUE(HaveSummedStack());
        EXPECT_TRUE(OperationBoundsRectExists());
        EXPECT_EQ(gAlignmentBrightnessThreshold, 42);
    };
    const auto expectAlert = [&](const char* message) {
        ASSERT_GE(ui.AlertCount(), 1);
        EXPECT_EQ(ui.Alerts().back().request.title, std::string(kWorkspaceErrorTitle));
        EXPECT_EQ(ui.Alerts().back().request.message, std::string(message));
    };

    // Cut before the first record: inside the header, after it, after the
    // mask and after the dark frame.
    const std::size_t maskEnd = 31 + 20, frame = 4 + 20 * 3, record = 27 + 20 * 3;
    const std::size_t recordsAt = maskEnd + 2 * frame;
    ASSERT_EQ(bytes.size(), recordsAt + 4 * record);
    const fs::path cut = File("cut.work");
    int alerts = 0;
    // Every cut ends before the first clip record, so the whole file is refused. The cuts are an
    // empty file, points inside and at the end of the header, after the mask, after the dark
    // frame's sizes, after the dark frame, and one byte short of the flat frame's end.
    for (std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{30}, std::size_t{31},
                               maskEnd, maskEnd + 4, maskEnd + frame, recordsAt - 1}) {
        SCOPED_TRACE(testing::Message() << "cut at " << length);
        PutFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
        EXPECT_FALSE(OpenWorkspaceFrom(cut));
        // Each refused file shows exactly one alert.
        EXPECT_EQ(ui.AlertCount(), ++alerts);
        expectAlert(kWorkspaceDamagedMessage);
        expectUntouched("truncated");
    }
    // Another kind of file, garbage, and a file that is not there.
    std::vector<uint8_t> other = bytes;
    // Only the first byte is changed, and the file is taken for one of another version rather than
    // a damaged one.
    other[0] = 0;
    PutFile(cut, other);
    EXPECT_FALSE(OpenWorkspaceFrom(cut));
    expectAlert(kWorkspaceOlderVersionMessage);
    expectUntouched("marker");
    std::vector<uint8_t> garbage = bytes;
    // Every seventh byte after the 31-byte header is flipped. The header stays as written, so the
    // damage is found in the content.
    for (std::size_t i = 31; i < garbage.size(); i += 7)
        garbage[i] ^= 0xFF;
    garbage[21] = 5; // a flag that is no flag
    PutFile(cut, garbage);
    EXPECT_FALSE(OpenWorkspaceFrom(cut));
    expectAlert(kWorkspaceDamagedMessage);
    expectUntouched("garbage");
    // A path with no file behind it gets the unreadable message rather than the damaged one.
    EXPECT_FALSE(OpenWorkspaceFrom(File("absent.work")));
    expectAlert(kWorkspaceUnreadableMessage);
    expectUntouched("absent");
    // Out of memory while building the new clips: the old document stays.
    FailNextImageAllocationsForTesting(3);
    EXPECT_FALSE(OpenWorkspaceFrom(good));
    FailNextImageAllocationsForTesting(0);
    EXPECT_EQ(ui.Alerts().back().request.title, std::string(kOutOfMemoryTitle));
    expectUntouched("memory");
    // Free memory that cannot hold the new document beside the open one:
    // refused before anything is made. Its mask, two frames, one clip's two
    // images and a block being read take 20 + 5 × 80 bytes.
    const int outOfMemory = ui.AlertCount();
    // 420 bytes are needed, 80 being 5 × 4 pixels at four bytes each. One byte less is refused
    // before anything is allocated.
    SetFreeMemForTesting([] { return int64_t{20 + 5 * 80 - 1}; });
    EXPECT_FALSE(OpenWorkspaceFrom(good));
    ASSERT_EQ(ui.AlertCount(), outOfMemory + 1);
    EXPECT_EQ(ui.Alerts().back().request.title, std::string(kOutOfMemoryTitle));
    expectUntouched("free memory");
    // Exactly the needed amount is accepted, so the check allows equality.
    SetFreeMemForTesting([] { return int64_t{20 + 5 * 80}; });
    EXPECT_TRUE(OpenWorkspaceFrom(good));
    // About 16 GiB, so free memory no longer limits the remaining opens.
    SetFreeMemForTesting([] { return int64_t{1} << 34; });
    // The good file still opens.
    EXPECT_TRUE(OpenWorkspaceFrom(good));
    EXPECT_EQ(gFrames.size(), 4u);
    // A mask radius no mask dialog offers (0 to 3) comes in as the nearest it does.
    std::vector<uint8_t> radius = bytes;
    // Byte 27 is where the test puts the mask radius; 99 lies above the dialog's range and comes
    // in as 3.
    radius[27] = 99;
    PutFile(cut, radius);
    EXPECT_TRUE(OpenWorkspaceFrom(cut));
    EXPECT_EQ(gPreviousHotPixelMaskRadius, 3);
    // Byte 27 still holds 99, so the clamp to 0 comes from the sign alone.
    radius[30] = 0x80; // negative
    PutFile(cut, radius);
    EXPECT_TRUE(OpenWorkspaceFrom(cut));
    EXPECT_EQ(gPreviousHotPixelMaskRadius, 0);
}

TEST_F(WorkspaceTest, AFileThatEndsEarlyOpensTheClipsBeforeItsEndAndSaysSo)
{
    ScriptedInteraction ui;
    MakeDocument(5, 4);
    const std::vector<SavedClip> saved = Snapshot(true);
    const fs::path good = File("good.work");
    ASSERT_EQ(SaveWorkspaceTo(good, false, true), WorkspaceWriteStatus::ok);
    const std::vector<uint8_t> bytes = FileBytes(good);
    // The same layout as the damaged-file test: records start at byte 179, each is 87 bytes long,
    // and the file is 527 bytes.
    const std::size_t recordsAt = 31 + 20 + 2 * (4 + 20 * 3), record = 27 + 20 * 3;
    ASSERT_EQ(bytes.size(), recordsAt + 4 * record);
    CloseMainWindow();

    // Cut right before the first record, inside each record's fields and
    // inside each one's pixel block.
    struct Cut {
        std::size_t length;
        int clips;
    };
    // A cut exactly at the first record opens with no clips; a cut one byte short of the end loses
    // only the last clip.
    std::vector<Cut> cuts = {{recordsAt, 0}, {bytes.size() - 1, 3}};
    for (int r = 0; r < 4; ++r) {
        // A cut 10 bytes into record r falls inside its fields, and one 57 bytes in (27 + 30)
        // falls inside its pixels. Either way clips before r survive; for r = 2 the cut is at 179
        // + 174 + 10 = 363.
        cuts.push_back({recordsAt + r * record + 10, r});
        cuts.push_back({recordsAt + r * record + 27 + 30, r});
    }
    const fs::path cut = File("cut.work");
    for (const Cut& c : cuts) {
        SCOPED_TRACE(testing::Message() << "cut at " << c.length);
        // A fresh 8 × 3 document each time, so every partial open has a document to replace.
        MakeDocument(8, 3); // the document the file replaces
        PutFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.length)));
        const int before = ui.AlertCount();
        ASSERT_TRUE(OpenWorkspaceFrom(cut));
        // The file's 5 × 4 size replaces the open 8 × 3 even when no clip survives.
        EXPECT_EQ(gImageDim, MakeRect(0, 0, 4, 5));
        ExpectLoaded(saved, static_cast<std::size_t>(c.clips));
        EXPECT_TRUE(gDarkFrame && gFlatFrame);
        ASSERT_EQ(ui.AlertCount(), before + 1);
        const AlertRequest shown = ui.Alerts().back().request;
        EXPECT_EQ(shown.kind, kAlertPlain);
        EXPECT_EQ(shown.title, std::string(kWorkspaceEndedEarlyTitle));
        // The message comes from WorkspaceEndedEarlyMessage; its wording is fixed by the check
        // after the loop.
        EXPECT_EQ(shown.message, WorkspaceEndedEarlyMessage(c.clips, 4));
        CloseMainWindow();
    }
    EXPECT_EQ(WorkspaceEndedEarlyMessage(4, 5),
              "The workspace file ended early, after 4 of its 5 clips.  The clips before that point have been "
              "opened; the rest are lost.");
    // The whole file: no alert.
    const int before = ui.AlertCount();
    // The uncut file brings back all four clips and shows no alert.
    ASSERT_TRUE(OpenWorkspaceFrom(good));
    ExpectLoaded(saved);
    EXPECT_EQ(ui.AlertCount(), before);
}

TEST_F(WorkspaceTest, FailedSavesKeepTheOldFileAndSaySo)
{
    ScriptedInteraction ui;
    MakeDocument(6, 4);
    const fs::path path = File("kept.work");
    // Four known bytes that every failed or cancelled save must leave in place.
    PutFile(path, {4, 3, 2, 1});
    // Cancel: nothing written, nothing said.
    EXPECT_FALSE(PutWorkingSpaceToFile(false, true));
    EXPECT_EQ(FileBytes(path), (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(ui.AlertCount(), 0);
    // A full disk part way.
    ui.AnswerFileDialog({path.string()});
    // The write fails after 60 bytes, yet the old contents survive, so the save does not write
    // into the target file directly.
    FailWorkspaceWriteAfterBytesForTesting(60);
    EXPECT_FALSE(PutWorkingSpaceToFile(false, true));
    EXPECT_EQ(FileBytes(path), (std::vector<uint8_t>{4, 3, 2, 1}));
    ASSERT_EQ(ui.AlertCount(), 1);
    EXPECT_EQ(ui.Alerts()[0].request.message, std::string(kSaveErrorMessage));
    // A folder that cannot be written to.
    PutFile(File("plain"), {1});
    // plain is an ordinary file, so a path beneath it can never be created.
    ui.AnswerFileDialog({(File("plain") / "x.work").string()});
    EXPECT_FALSE(PutWorkingSpaceToFile(true, true));
    EXPECT_EQ(ui.AlertCount(), 2);
    // A swapped-out clip that cannot come back (its file is gone).
    ASSERT_EQ(gFrames[3]->TrySendToTempDiskFile(), Frame::SwapOutResult::swapped);
    const std::string lost = gFrames[3]->GetTempFile(0);
    ASSERT_FALSE(lost.empty());
    fs::remove(lost);
    ui.AnswerFileDialog({path.string()});
    EXPECT_FALSE(PutWorkingSpaceToFile(false, true));
    EXPECT_EQ(FileBytes(path), (std::vector<uint8_t>{4, 3, 2, 1}));
    // At least one alert is expected; how many the lost clip raises is not pinned down.
    EXPECT_GE(ui.AlertCount(), 3);
    // Without that clip the save goes through and replaces the old file.
    gFrames[3]->SetSumStackIncluded(false);
    ui.AnswerFileDialog({path.string()});
    const int before = ui.AlertCount();
    // With the clip excluded and only included clips saved, the lost pixels are never read.
    EXPECT_TRUE(PutWorkingSpaceToFile(false, false));
    EXPECT_EQ(ui.AlertCount(), before);
    EXPECT_GT(FileBytes(path).size(), 4u);
    for (const auto& entry : fs::directory_iterator(mFolder))
        EXPECT_EQ(entry.path().filename().string().find(".saving-"), std::string::npos); // no temporary left
}

TEST_F(WorkspaceTest, SaveWorkspaceDialogShowsEstimatesAndSaves)
{
    ScriptedInteraction ui;
    // Without clips the command only beeps.
    Run("FiSW");
    EXPECT_EQ(gSaveWorkspaceInterface, nullptr);
    EXPECT_EQ(ui.BeepCount(), 1);

    gImageDim = MakeRect(0, 0, 300, 400);
    for (uint32_t seed = 1; seed <= 3; ++seed)
        AddClip(400, 300, seed);
    // Clip 1 is excluded, so the all-clips estimates count 3 clips plus the dark frame and the
    // included ones count 2 plus it.
    gFrames[1]->SetSumStackIncluded(false);
    gDarkFrame = MakeImage(400, 300);
    gHotPixelMask.Reset(400, 300);
    Run("FiSW");
    ASSERT_NE(gSaveWorkspaceInterface, nullptr);
    SaveWorkspaceInterface& dialog = *gSaveWorkspaceInterface;
    const auto label = [&](int id) { return GetControlByID(dialog.window(), "Spac", id); };
    for (int id = 1; id <= 12; ++id)
        ASSERT_TRUE(label(id)) << id;
    // Raw: (400·300·3 + 27) × (3 + 1) + 400·300 = 1,560,108 bytes; included:
    // 120,000 + 360,027 × 3 = 1,200,081. One decimal, truncated.
    EXPECT_EQ(label(2).Text(), "1.5");
    EXPECT_EQ(label(5).Text(), "1.2");
    std::vector<uint8_t> picture;
    ASSERT_EQ(EncodePict(*gFrames[0]->GetOriginal(), picture), PictStatus::ok);
    const int64_t s = static_cast<int64_t>(picture.size());
    // Each clip costs its picture size plus 31 bytes (a 27-byte record and a 4-byte count). Four
    // blocks with the dark frame, three without clip 1.
    EXPECT_EQ(label(8).Text(), WorkspaceEstimateText(4, s + 31, 400, 300));
    EXPECT_EQ(label(11).Text(), WorkspaceEstimateText(3, s + 31, 400, 300));
    // In 64 bits: 5000 × 921,627 alone is past 32 bits.
    EXPECT_EQ(WorkspaceEstimateText(5000, 921627, 640, 480), "4608.4");
    // Zero clips still add the 1 × 1 mask's single byte, and 0.000001 truncates to "0.0".
    EXPECT_EQ(WorkspaceEstimateText(0, 27, 1, 1), "0.0");
    // The labels of the chosen group only.
    const auto enabled = [&] {
        std::vector<int> on;
        for (int id = 1; id <= 12; ++id)
            if (label(id).IsEnabled())
                on.push_back(id);
        return on;
    };
    // Labels 1 to 3 are raw with all clips, 4 to 6 raw with included clips, 7 to 9 pictures with
    // all clips and 10 to 12 pictures with included clips. Each change dispatched below enables
    // only the group that matches.
    EXPECT_EQ(enabled(), (std::vector<int>{1, 2, 3})); // raw, all clips
    dialog.control(kSaveWorkspaceAllClipsCheckbox).SetValue(0);
    dialog.Dispatch(DialogEvent(DialogEvent::controlHit, kSaveWorkspaceAllClipsCheckbox));
    EXPECT_EQ(enabled(), (std::vector<int>{4, 5, 6}));
    dialog.control(kSaveWorkspacePicturesCheckbox).SetValue(1);
    dialog.Dispatch(DialogEvent(DialogEvent::controlHit, kSaveWorkspacePicturesCheckbox));
    EXPECT_EQ(enabled(), (std::vector<int>{10, 11, 12}));
    dialog.control(kSaveWorkspaceAllClipsCheckbox).SetValue(1);
    dialog.Dispatch(DialogEvent(DialogEvent::controlHit, kSaveWorkspaceAllClipsCheckbox));
    EXPECT_EQ(enabled(), (std::vector<int>{7, 8, 9}));

    // OK: the file dialog, then pictures of every clip.
    const fs::path path = File("dialog.work");
    ui.AnswerFileDialog({path.string()});
    // End(false) accepts the dialog: the file dialog answer is used and the file is written.
    // End(true) below cancels.
    dialog.End(false);
    EXPECT_EQ(gSaveWorkspaceInterface, nullptr);
    Flush();
    WorkspaceContents contents;
    int clips = 0;
    // Reads the file back, counting each clip through the callback. Three clips were written,
    // since all clips with pictures was the last choice.
    ASSERT_EQ(ReadWorkspaceFile(path, &contents,
                                [&](const WorkspaceClipRecord&, std::unique_ptr<GWorldWrapper>) { ++clips; }),
              WorkspaceReadStatus::ok);
    EXPECT_TRUE(contents.header.asPictures);
    EXPECT_EQ(clips, 3);
    EXPECT_TRUE(contents.dark != nullptr);
    // Header, mask, the dark frame's sizes and picture, then each clip's
    // record, count and picture.
    const auto pictureBytes = [](const GWorldWrapper& image) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(EncodePict(image, bytes), PictStatus::ok);
        return static_cast<uint64_t>(bytes.size());
    };
    // 120000 is the 400 × 300 mask at one byte per pixel; the two 4s are the dark frame's sizes.
    uint64_t expected = 31 + 120000 + 4 + 4 + pictureBytes(*gDarkFrame);
    for (const auto& frame : gFrames)
        expected += 27 + 4 + pictureBytes(*frame->GetOriginal());
    EXPECT_EQ(fs::file_size(path), expected);
    EXPECT_EQ(ui.AlertCount(), 0);

    // Cancel writes nothing.
    Run("FiSW");
    ASSERT_NE(gSaveWorkspaceInterface, nullptr);
    gSaveWorkspaceInterface->End(true);
    Flush();
    // Still only the dialog answered above: a cancel asks for no file.
    EXPECT_EQ(ui.FileDialogs().size(), 1u);
}

TEST_F(WorkspaceTest, ExportClipsDialogWritesNumberedPictures)
{
    ScriptedInteraction ui;
    Run("FiDW");
    EXPECT_EQ(gDumpWorkspaceInterface, nullptr);
    EXPECT_EQ(ui.BeepCount(), 1);

    gImageDim = MakeRect(0, 0, 4, 6);
    for (uint32_t seed = 1; seed <= 3; ++seed)
        AddClip(6, 4, seed);
    // Only clip index 1 stays included.
    gFrames[0]->SetSumStackIncluded(false);
    gFrames[2]->SetSumStackIncluded(false);
    Run("FiDW");
    ASSERT_NE(gDumpWorkspaceInterface, nullptr);
    DumpWorkspaceInterface& dialog = *gDumpWorkspaceInterface;
    const auto label = [&](int id) { return GetControlByID(dialog.window(), "Spac", id); };
    const int64_t s = DumpPictureSize();
    // Three clips in the all-clips group, one in the included group.
    EXPECT_EQ(label(8).Text(), DumpEstimateText(3, s, 6, 4));
    EXPECT_EQ(label(11).Text(), DumpEstimateText(1, s, 6, 4));
    // Labels 7 to 9 belong to all clips and 10 to 12 to included clips; unchecking the box swaps
    // which are enabled.
    for (int id = 7; id <= 12; ++id)
        EXPECT_EQ(label(id).IsEnabled(), id <= 9) << id;
    dialog.control(kDumpWorkspaceAllClipsCheckbox).SetValue(0);
    dialog.Dispatch(DialogEvent(DialogEvent::controlHit, kDumpWorkspaceAllClipsCheckbox));
    for (int id = 7; id <= 12; ++id)
        EXPECT_EQ(label(id).IsEnabled(), id >= 10) << id;
    dialog.control(kDumpWorkspaceBaseNameText).SetText("Jupiter");
    // The answer is a folder: the pictures go into it under the base name.
    ui.AnswerFileDialog({mFolder});
    dialog.End(false);
    Flush();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(mFolder))
        names.push_back(entry.path().filename().string());
    // Index 1 is written as clip 2, and it is the only file, since only one clip is included.
    EXPECT_EQ(names, std::vector<std::string>{"Jupiter-2"}); // the clip's number, not a count
    EXPECT_EQ(ui.AlertCount(), 0);
}

TEST_F(WorkspaceTest, OpenWorkspaceCommandReplacesTheDocument)
{
    ScriptedInteraction ui;
    MakeDocument(4, 4);
    const fs::path path = File("open.work");
    ASSERT_EQ(SaveWorkspaceTo(path, false, true), WorkspaceWriteStatus::ok);
    CloseMainWindow();
    // No answer is queued, so the dialog is cancelled and the closed document stays empty.
    Run("FiOW"); // cancelled: nothing
    EXPECT_TRUE(gFrames.empty());
    // Set to 1 × 1 so the check below shows it is recomputed from the opened document.
    gMaxClipDim = MakeRect(0, 0, 1, 1);
    ui.AnswerFileDialog({path.string()});
    Run("FiOW");
    EXPECT_EQ(gFrames.size(), 4u);
    // Thumbnails of a 4 × 4 document, also when none was open.
    EXPECT_EQ(gMaxClipDim, MakeRect(0, 0, 128, 128));
    for (const auto& frame : gFrames) {
        GWorldWrapper thumbnail(32, MakeRect(0, 0, 128, 128), -1);
        frame->DrawClipImage(MakeRect(0, 0, 128, 128), &thumbnail); // a same-size copy draws every pixel
        auto expected = MakeImage(128, 128);
        // The expected thumbnail scales the 4 × 4 render up to 128 × 128, each source pixel
        // becoming a 32 × 32 block.
        expected->CopyBitsFrom(*frame->GetModified(true), MakeRect(0, 0, 4, 4), MakeRect(0, 0, 128, 128));
        EXPECT_TRUE(SamePixels(thumbnail, *expected));
    }
    ASSERT_FALSE(ui.FileDialogs().empty());
    // The open dialog offers workspace files through the filter's first entry.
    EXPECT_EQ(ui.FileDialogs().back().nameFilters.front(), std::string(kWorkspaceNameFilter));
    EXPECT_EQ(ui.AlertCount(), 0);
}

TEST_F(WorkspaceTest, OpeningIsRefusedWhileClipsAreInUse)
{
    ScriptedInteraction ui;
    MakeDocument(4, 3);
    const fs::path path = File("busy.work");
    ASSERT_EQ(SaveWorkspaceTo(path, false, true), WorkspaceWriteStatus::ok);
    // Rotation is not kept by workspaces, so 321 here and 0 after the final open tell the two
    // documents apart.
    gFrames[0]->SetRotation(321); // tells this document from the file's
    // A movie dialog would go on adding clips of this document's size.
    const auto movieHook = GetShellHooks().movieDialogOpen;
    // The hook reports an open movie dialog, and the open is refused with a beep. The saved hook
    // is put back right after.
    GetShellHooks().movieDialogOpen = [] { return true; };
    EXPECT_FALSE(OpenWorkspaceFrom(path));
    GetShellHooks().movieDialogOpen = movieHook;
    EXPECT_EQ(ui.BeepCount(), 1);
    // An open dialog that reads the clips when it ends.
    Run("FiSW");
    ASSERT_NE(gSaveWorkspaceInterface, nullptr);
    // The open Save Workspace dialog reads the clips when it ends, so an open is refused with a
    // second beep.
    EXPECT_FALSE(OpenWorkspaceFrom(path));
    EXPECT_EQ(ui.BeepCount(), 2);
    gSaveWorkspaceInterface->End(true);
    Flush();
    EXPECT_EQ(gFrames[0]->GetRotation(), 321);
    EXPECT_EQ(ui.AlertCount(), 0);
    // No refusal got as far as a file dialog, and none showed an alert.
    EXPECT_TRUE(ui.FileDialogs().empty());
    // With nothing using the clips, the same file opens and replaces the document.
    EXPECT_TRUE(OpenWorkspaceFrom(path));
    EXPECT_EQ(gFrames[0]->GetRotation(), 0);
}
