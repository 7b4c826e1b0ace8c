// tests/gui/ClipsWindowTest.cpp: the clips window's layout, hit testing,
// paging marks, hover, Shift-drags, inclusion clicks and what its redraws render;
// the inspector it drives after a drag in the inspector and after the space bar.
#include "engine/ClipsWindow.h"

#include <cmath>
#include <random>

#include <QCursor>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "shell/DialogPointers.h"
#include "engine/ClipViewWindow.h"
#include "app/ClipsWindowMouse.h"
#include "app/HeldKeys.h"
#include "app/MainWindowInput.h"
#include "app/MainWindows.h"
#include "app/MenuBar.h"
#include "shell/PointerInput.h"
#include "shell/MainWindowSet.h"
#include "shell/OperationBoundsRect.h"
#include "shell/ShellHooks.h"
#include "engine/ClipSelection.h"
#include "engine/ClipsWindowLayout.h"
#include "engine/Selection.h"
#include "engine/SummedStack.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/MouseTracking.h"
#include "platform/qt/Screens.h"
#include "platform/qt/ShellWindow.h"
#include "tests/gui/GuiTestApp.h"
#include "tests/gui/MainWindowsTestSupport.h"
#include "tests/support/ScriptedInteraction.h"
#include "tests/unit/EngineFixture.h"

namespace {

// Set at namespace scope so the registration runs during static initialisation, before main starts
// any test.
testing::Environment* const kWindowsTeardown = RegisterWindowsTeardown();

// A document of n clips of w × h with the program's windows up.
class ClipsWindowTest : public EngineFixture {
protected:
    // The order matters: the application comes first, then the engine fixture, then the single
    // 1920×1080 screen, so that the windows made below are placed on that screen.
    void SetUp() override
    {
        GuiTestApp();
        EngineFixture::SetUp();
        SetScreensForTesting({ScreenArea{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)}});
        // The windows are made only by the first test to run. Later tests reuse them, so every
        // global below is reset here to keep each test independent of the one before.
        if (!gClipsWindow) {
            MenuBarInit();
            WindowInit();
        }
        InstallClipsWindow();
        // Fixes the slot's long side at 64, so a 1600×1200 image gets 64×48 slots, as
        // FirstLayoutOfANewWindow checks.
        gMaxClipWidthOrHeight = 64;
        // A 1×1 content with an empty grid matches the input of
        // NewWindowTakesPreferredWidthRoundedUp, so MakeDocument's forced fit lays the window out
        // from nothing.
        gClipsWindow->SetContentSize(1, 1);
        SetCurrentClipsGrid(ClipsGrid{});
        ClearPersistantSelection();
        // -1 means no clip is hovered; the tests below expect it whenever the pointer is off every
        // slot.
        gTempSelectionIndex = -1;
        gLockFrameInspectorWindowToFrameOne = false;
        // The scripted pointer starts at (-10, -10), left of and above all content, so no clip is
        // hovered until a test moves it.
        PointerScript script;
        script.position = QPoint(-10, -10);
        SetPointerScriptForTesting(script);
        // The hook reads mJobRunning on every call, so a test can flip the flag mid-way, as
        // DuringAJobRedrawsRenderNothing does. The lambda captures the fixture, which is why
        // TearDown sets the hook back to nullptr.
        GetShellHooks().jobRunning = [this] { return mJobRunning; };
        ResetClipRenderRequestsForTesting();
    }
    void TearDown() override
    {
        SetPointerScriptForTesting(std::nullopt);
        GetShellHooks().jobRunning = nullptr;
        ClearPersistantSelection();
        gTempSelectionIndex = -1;
        // Dropping the sum stack lets the next test's checks against nullptr start from a known
        // state.
        gRedStack.reset();
        gGreenStack.reset();
        gBlueStack.reset();
        gFrameStack.reset();
        EngineFixture::TearDown();
    }

    // Lays out n clips for an image of w × h. The rectangle's vertical side comes first, as in
    // MakeRect(0, 0, 96, 128) for the 128×96 thumbnail limit.
    void MakeDocument(int n, int w = 64, int h = 48)
    {
        gImageDim = MakeRect(0, 0, h, w);
        gMaxClipDim = MakeRect(0, 0, 96, 128);
        // The layout reads only gImageDim; the clips' own pixels stay small.
        for (int i = 0; i < n; ++i)
            AddClip(std::min(w, 64), std::min(h, 48), 100 + i);
        // Forced, so the fit runs even when the window was laid out by an earlier test.
        FitClipsWindowToNumFrames(true);
    }

    // Puts the mouse at the centre of clip's slot.
    void HoverOver(int clip)
    {
        // A left edge of -1 means the clip has no slot on the current page; hovering it would be
        // meaningless.
        const Rect r = FindClipRectFromFrameIndex(clip);
        ASSERT_NE(r.left, -1);
        // Integer halving puts the point inside the slot for any slot at least 1 pixel wide.
        PointerScriptForTesting()->position = QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        UpdateSelectedFrameClipFromMouse(PointerScriptForTesting()->position);
        ASSERT_EQ(gTempSelectionIndex, clip);
    }
    QPoint Centre(int clip)
    {
        const Rect r = FindClipRectFromFrameIndex(clip);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    void MakeStack()
    {
        // Non-null buffers let a test tell whether an inclusion change discarded the stack
        // (gRedStack becomes nullptr) or kept it.
        gRedStack = std::make_unique<int32_t[]>(4);
        gGreenStack = std::make_unique<int32_t[]>(4);
        gBlueStack = std::make_unique<int32_t[]>(4);
        gFrameStack = MakeImage(2, 2);
    }

    bool mJobRunning = false;
};

} // namespace

// ---------------------------------------------------------------- layout

TEST(ClipsLayout, SlotAndThumbnailSizes)
{
    // 1600 is the long side, so it becomes 64 and the other side scales to 1200 × 64 / 1600 = 48.
    const Point slot = ScaledClipSize(1600, 1200, 64);
    EXPECT_EQ(slot.h, 64);
    EXPECT_EQ(slot.v, 48);
    // With side 128, the same ratio gives 1200 × 128 / 1600 = 96.
    const Point thumb = ScaledClipSize(1600, 1200, 128);
    EXPECT_EQ(thumb.h, 128);
    EXPECT_EQ(thumb.v, 96);
    // An extreme aspect: the short side truncates to 0 and is kept at 1.
    const Point thin = ScaledClipSize(1, 300, 64);
    EXPECT_EQ(thin.h, 1);
    EXPECT_EQ(thin.v, 64);
    // 1 × 32 / 300 truncates to 0 and is raised to 1.
    EXPECT_EQ(ScaledClipSize(300, 1, 32).v, 1);
}

TEST(ClipsLayout, NewWindowTakesPreferredWidthRoundedUp)
{
    ClipsLayoutInput in;
    in.imageWidth = 1600;
    in.imageHeight = 1200;
    in.maxClipSide = 64;
    // A 1×1 content with a preferred width makes the layout start from the preferred width, not
    // from the current window.
    in.contentWidth = in.contentHeight = 1;
    in.maxContentHeight = 1000;
    in.preferredWidth = 800;
    // Enough clips to fill every slot, so the page, not the clip count, limits rows and columns.
    in.numClips = 1000;
    const ClipsLayout out = ComputeClipsLayout(in);
    EXPECT_EQ(out.columns, 13); // 800 / 64 = 12.5
    EXPECT_EQ(out.contentWidth, 832);
    // 1000 / 48 = 20.83: 20 rows, and not a 21st, which would pass Hmax.
    EXPECT_EQ(out.rows, 20);
    EXPECT_LE(out.contentHeight, 1000);
}

TEST(ClipsLayout, FewClipsShrinkToOneRowOfThem)
{
    ClipsLayoutInput in;
    in.imageWidth = 64;
    in.imageHeight = 48;
    // The window already holds 13 × 10 slots, but with only 5 clips the layout shrinks to exactly
    // those 5.
    in.contentWidth = 13 * 64;
    in.contentHeight = 10 * 48;
    in.maxContentHeight = 1000;
    in.numClips = 5;
    const ClipsLayout out = ComputeClipsLayout(in);
    EXPECT_EQ(out.columns, 5);
    EXPECT_EQ(out.rows, 1);
    EXPECT_EQ(out.page, 5);
    EXPECT_EQ(out.contentWidth, 5 * 64);
    EXPECT_EQ(out.contentHeight, 48);
}

TEST(ClipsLayout, ExtremeAspectNeverDividesByZero)
{
    for (int side : {32, 64, 128}) {
        ClipsLayoutInput in;
        in.imageWidth = 1;
        in.imageHeight = 300;
        in.maxClipSide = side;
        in.contentWidth = in.contentHeight = 1;
        in.maxContentHeight = 900;
        in.numClips = 50;
        const ClipsLayout out = ComputeClipsLayout(in);
        EXPECT_GE(out.clipDim.h, 1);
        EXPECT_GE(out.clipDim.v, 1);
        EXPECT_GE(out.columns, 1);
        EXPECT_GE(out.rows, 1);
        // The page may run past the 50 clips by less than one row, which leaves room for a last
        // row that is only partly filled.
        EXPECT_LE(out.page, 50 + out.columns);
    }
}

TEST(ClipsLayout, HitTestMatchesSlotsOverRandomLayouts)
{
    // A fixed seed makes all 300 random layouts repeat on every run.
    std::mt19937 rng(12345);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int trial = 0; trial < 300; ++trial) {
        const int side = std::vector<int>{32, 64, 128}[pick(0, 2)];
        // Slot sizes come from random image sizes, including extreme aspects where one side is 1.
        gClipDim = ScaledClipSize(pick(1, 4000), pick(1, 3000), side);
        const int n = pick(1, 200);
        const int columns = pick(1, 12), rows = pick(1, 8);
        gNumClipsPerClipWindowPage = columns * rows;
        // The first clip may equal n, a page that starts past the last clip, where every hit must
        // be -1.
        gClipWindowFirstClip = pick(0, n);
        // The window as laid out, or a bit off it (the user resizing).
        const int width = columns * gClipDim.h + pick(-gClipDim.h / 2, gClipDim.h);
        const int height = rows * gClipDim.v + pick(-gClipDim.v / 2, gClipDim.v);
        // q is how many whole columns fit in the width; a partial column beyond them holds no
        // clip.
        const int q = width / gClipDim.h;
        // Two indices on each side of the page check that clips just off the page get no slot.
        for (int i = gClipWindowFirstClip - 2; i < gClipWindowFirstClip + gNumClipsPerClipWindowPage + 2; ++i) {
            const Rect r = ClipRectForIndex(i, width);
            const bool onPage = i >= gClipWindowFirstClip && i < gClipWindowFirstClip + gNumClipsPerClipWindowPage;
            // Off the page, or in a window narrower than one slot, ClipRectForIndex returns
            // kNoClipRect.
            if (!onPage || width < gClipDim.h) {
                EXPECT_EQ(r, kNoClipRect) << "clip " << i;
                continue;
            }
            ASSERT_EQ(r.Width(), gClipDim.h);
            // Five random points inside each slot. Points past the window's real edge are skipped,
            // because the window may be narrower or shorter than the laid-out grid.
            for (int k = 0; k < 5; ++k) {
                const int x = pick(r.left, r.right - 1), y = pick(r.top, r.bottom - 1);
                if (x >= width || y >= height)
                    continue;
                const int hit = ClipIndexAtPoint(MakePoint(y, x), width, height, n);
                // Slots past the last clip are laid out, but hitting one yields -1.
                EXPECT_EQ(hit, i < n ? i : -1) << "clip " << i << " at " << x << "," << y;
            }
        }
        // Past the last whole column, below or right of the content: no clip.
        if (q * gClipDim.h < width) {
            EXPECT_EQ(ClipIndexAtPoint(MakePoint(0, q * gClipDim.h), width, height, n), -1);
        }
        // y equal to height, x equal to width, and y of -1 each lie just outside the content.
        EXPECT_EQ(ClipIndexAtPoint(MakePoint(height, 0), width, height, n), -1);
        EXPECT_EQ(ClipIndexAtPoint(MakePoint(0, width), width, height, n), -1);
        EXPECT_EQ(ClipIndexAtPoint(MakePoint(-1, 0), width, height, n), -1);
    }
}

TEST(ClipsLayout, MoreMarks)
{
    // The page holds clips 10 to 19.
    gClipWindowFirstClip = 10;
    gNumClipsPerClipWindowPage = 10;
    // Clips 0 to 9 lie before the page, so the behind mark shows.
    EXPECT_TRUE(markMoreClipsBehind(10));
    EXPECT_FALSE(markMoreClipsAhead(19, 20)); // the last clip
    EXPECT_TRUE(markMoreClipsAhead(19, 21));
    gClipWindowFirstClip = 0;
    EXPECT_FALSE(markMoreClipsBehind(0));
    // At first clip 0 the page is 0 to 9, and with 20 clips clip 9 has clips after it.
    EXPECT_TRUE(markMoreClipsAhead(9, 20));
}

TEST(ClipsLayout, ScoreText)
{
    EXPECT_EQ(FormatClipScore(0.0), ".000");
    EXPECT_EQ(FormatClipScore(0.25), ".250");
    EXPECT_EQ(FormatClipScore(0.5), ".500");
    // Three decimals. The leading zero is dropped only below 1.
    EXPECT_EQ(FormatClipScore(1.0), "1.000");
    // 12.3456 gives 12.345, not 12.346, so the digits past the third are cut off.
    EXPECT_EQ(FormatClipScore(12.3456), "12.345");
    // Scores between -1 and 0 keep their sign; a score that is not a number
    // prints as such.
    EXPECT_EQ(FormatClipScore(-0.5), "-.500");
    EXPECT_EQ(FormatClipScore(-2.25), "-2.250");
    EXPECT_EQ(FormatClipScore(std::nan("")), "NaN");
}

// ---------------------------------------------------------------- the window

TEST_F(ClipsWindowTest, FirstLayoutOfANewWindow)
{
    // The same numbers as NewWindowTakesPreferredWidthRoundedUp: 64×48 slots and 13 columns of 64,
    // which make 832.
    MakeDocument(300, 1600, 1200);
    EXPECT_EQ(gClipDim.h, 64);
    EXPECT_EQ(gClipDim.v, 48);
    // The fit leaves the thumbnail limit set by MakeDocument as it was.
    EXPECT_EQ(gMaxClipDim, MakeRect(0, 0, 96, 128));
    EXPECT_EQ(gClipsWindow->ContentSize().width(), 832);
    EXPECT_EQ(CurrentClipsGrid().columns, 13);
    EXPECT_EQ(gClipWindowFirstClip, 0);
    // Laid out already: a second fit without force changes nothing.
    EXPECT_FALSE(FitClipsWindowToNumFrames(false));
}

TEST_F(ClipsWindowTest, EmptyImageSizeGivesOneByOne)
{
    MakeDocument(3);
    // The image size is emptied after a normal layout.
    gImageDim = Rect{};
    EXPECT_FALSE(FitClipsWindowToNumFrames(false));
    EXPECT_EQ(gClipsWindow->ContentSize(), QSize(1, 1));
}

TEST_F(ClipsWindowTest, HoverFollowsTheMouse)
{
    MakeDocument(5);
    HoverOver(2);
    HoverOver(4);
    // Between the clips and the window's edge (outside the content): none.
    PointerScriptForTesting()->position = QPoint(-1, 5);
    UpdateSelectedFrameClipFromMouse(PointerScriptForTesting()->position);
    EXPECT_EQ(gTempSelectionIndex, -1);
    // Under another window: none.
    HoverOver(1);
    // covered simulates another window lying over the pointer.
    PointerScriptForTesting()->covered = true;
    UpdateSelectedFrameClipFromMouse(PointerScriptForTesting()->position);
    EXPECT_EQ(gTempSelectionIndex, -1);
    // Under a filter dialog the selection stays where it was.
    PointerScriptForTesting()->covered = false;
    HoverOver(3);
    // Any non-null value marks the dialog open for the call. It is cleared at once, before the
    // check.
    gUnsharpMaskInterface = reinterpret_cast<UnsharpMaskInterface*>(this);
    PointerScriptForTesting()->position = Centre(0);
    UpdateSelectedFrameClipFromMouse(PointerScriptForTesting()->position);
    gUnsharpMaskInterface = nullptr;
    EXPECT_EQ(gTempSelectionIndex, 3);
}

TEST_F(ClipsWindowTest, CommandDragFromUnselectedOnlyAdds)
{
    MakeDocument(6);
    AddPersistantSelection(2);
    AddPersistantSelection(4);
    // The first argument is true here: the Command drag. Its mode follows whether the pressed clip
    // was selected.
    HoverOver(1); // the press: clip 1, not selected
    PointerScriptForTesting()->dragPaths = {{Centre(2), Centre(3), Centre(4), Centre(5)}};
    AddRemovePersistantSelectionFrame(true, PointerScriptForTesting()->position);
    // Clips 2 and 4 were selected already and keep their places. The press adds 1, and the drag
    // then appends the unselected clips it crosses, 3 and 5.
    EXPECT_EQ(gPersistantSelectionIndices, (std::vector<int>{2, 4, 1, 3, 5}));
}

TEST_F(ClipsWindowTest, CommandDragFromSelectedOnlyRemoves)
{
    MakeDocument(6);
    for (int clip : {1, 2, 4})
        AddPersistantSelection(clip);
    HoverOver(1);
    // Pressing on selected clip 1 removes it and every selected clip crossed, 2 and 4. The
    // unselected 3 and 5 stay out.
    PointerScriptForTesting()->dragPaths = {{Centre(2), Centre(3), Centre(4), Centre(5)}};
    AddRemovePersistantSelectionFrame(true, PointerScriptForTesting()->position);
    EXPECT_TRUE(gPersistantSelectionIndices.empty());
}

TEST_F(ClipsWindowTest, RealShiftPressPicksTheClipUnderThePressNotThePointer)
{
    MakeDocument(6);
    InstallInputActions();
    InstallMainWindowMouse();
    // With no script, the pointer position comes from the real cursor and real events.
    SetPointerScriptForTesting(std::nullopt);
    Canvas* canvas = ContentCanvas(gClipsWindow);
    // The cursor is put on clip 4 while the press is sent at clip 1, so the two disagree.
    QCursor::setPos(canvas->mapToGlobal(Centre(4))); // the pointer is on by the time the press is handled
    QApplication::processEvents();
    QTimer release;
    release.setSingleShot(true);
    QObject::connect(&release, &QTimer::timeout,
                     [&] { QTest::mouseRelease(canvas, Qt::LeftButton, Qt::ShiftModifier, Centre(1)); });
    // Started before the press, so the release is delivered from the event loop while the press is
    // still being handled.
    release.start(0);
    QTest::mousePress(canvas, Qt::LeftButton, Qt::ShiftModifier, Centre(1));
    EXPECT_EQ(gPersistantSelectionIndices, std::vector<int>{1});
    // A plain click's release picks the clip it happened on.
    ClearPersistantSelection();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, Centre(2));
    // The plain click on clip 2 toggled clip 2's inclusion and left clip 4, under the cursor, as
    // it was.
    EXPECT_FALSE(FrameAt(2)->GetSumStackIncluded());
    EXPECT_TRUE(FrameAt(4)->GetSumStackIncluded());
}

TEST_F(ClipsWindowTest, DragCountsTheClipsBetweenTwoMoves)
{
    // The window system merged the moves over clip 2 into the one at clip 3.
    MakeDocument(6);
    HoverOver(1);
    PointerScriptForTesting()->dragPaths = {{Centre(3)}};
    // A single move from clip 1 to clip 3 still passes through clip 2, so clip 2 is filled in.
    AddRemovePersistantSelectionFrame(false, PointerScriptForTesting()->position);
    EXPECT_EQ(gPersistantSelectionIndices, (std::vector<int>{1, 2, 3}));
}

TEST_F(ClipsWindowTest, PlainDragOutAndBackTogglesTwice)
{
    MakeDocument(6);
    HoverOver(1);
    // Each time the drag enters a clip, that clip's membership flips.
    PointerScriptForTesting()->dragPaths = {{Centre(2), Centre(1)}};
    AddRemovePersistantSelectionFrame(false, PointerScriptForTesting()->position);
    // 1 added at the press, 2 added, 1 removed on the way back.
    EXPECT_EQ(gPersistantSelectionIndices, (std::vector<int>{2}));
    EXPECT_FALSE(IsPersistantlySelected(1));
}

TEST_F(ClipsWindowTest, ClickOutsideTheSelectionDoesNothing)
{
    MakeDocument(4);
    MakeStack();
    // The selection is not empty and clip 2 is not in it, so the click on clip 2 is ignored.
    AddPersistantSelection(0);
    HoverOver(2);
    ToggleFrameSumStackInclusion(false);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(FrameAt(i)->GetSumStackIncluded());
    // No inclusion changed, so the sum stack is kept.
    EXPECT_NE(gRedStack, nullptr);
}

TEST_F(ClipsWindowTest, ToggleWithoutSelectionChangesTheClickedClip)
{
    MakeDocument(4);
    MakeStack();
    HoverOver(2);
    // With no selection, the clicked clip alone flips.
    ToggleFrameSumStackInclusion(false);
    EXPECT_FALSE(FrameAt(2)->GetSumStackIncluded());
    for (int i : {0, 1, 3})
        EXPECT_TRUE(FrameAt(i)->GetSumStackIncluded());
    // An inclusion change drops the sum stack.
    EXPECT_EQ(gRedStack, nullptr); // discarded
}

TEST_F(ClipsWindowTest, SetAllAgainstInvertOnAMixedSelection)
{
    MakeDocument(4);
    FrameAt(1)->SetSumStackIncluded(false);
    for (int clip : {0, 1, 2})
        AddPersistantSelection(clip);
    HoverOver(0); // included, so setAll makes every selected clip left out
    // setAll gives every selected clip the opposite of the clicked clip's state; clip 3, not
    // selected, is untouched.
    ToggleFrameSumStackInclusion(true);
    EXPECT_FALSE(FrameAt(0)->GetSumStackIncluded());
    EXPECT_FALSE(FrameAt(1)->GetSumStackIncluded());
    EXPECT_FALSE(FrameAt(2)->GetSumStackIncluded());
    EXPECT_TRUE(FrameAt(3)->GetSumStackIncluded());

    FrameAt(1)->SetSumStackIncluded(true); // now 0 out, 1 in, 2 out
    ToggleFrameSumStackInclusion(false);   // each inverts its own
    EXPECT_TRUE(FrameAt(0)->GetSumStackIncluded());
    EXPECT_FALSE(FrameAt(1)->GetSumStackIncluded());
    EXPECT_TRUE(FrameAt(2)->GetSumStackIncluded());
}

TEST_F(ClipsWindowTest, ToggleRefusedUnderAFilterDialog)
{
    ScriptedInteraction interaction;
    MakeDocument(3);
    MakeStack();
    HoverOver(1);
    // Marks the blur dialog open; the ScriptedInteraction counts the beeps.
    gGaussianBlurInterface = reinterpret_cast<GaussianBlurInterface*>(&interaction); // "open"
    ToggleFrameSumStackInclusion(false);
    gGaussianBlurInterface = nullptr;
    // The inclusion change is refused with one beep, and the stack survives.
    EXPECT_EQ(interaction.BeepCount(), 1);
    EXPECT_TRUE(FrameAt(1)->GetSumStackIncluded());
    EXPECT_NE(gRedStack, nullptr);
    // Selection changes stay allowed.
    gGaussianBlurInterface = reinterpret_cast<GaussianBlurInterface*>(&interaction);
    PersistantSelectAllFrames();
    gGaussianBlurInterface = nullptr;
    EXPECT_EQ(gPersistantSelectionIndices.size(), 3u);
}

TEST_F(ClipsWindowTest, SelectionCommandsRenderOnlyThePage)
{
    MakeDocument(40);
    // A content of 5 × 2 slots makes a page of 10 clips out of 40.
    gClipsWindow->SetContentSize(5 * 64, 2 * 48);
    SetCurrentClipsGrid(ClipsGrid{});
    FitClipsWindowToNumFrames(false);
    ASSERT_EQ(gNumClipsPerClipWindowPage, 10);
    ResetClipRenderRequestsForTesting();
    PersistantSelectAllFrames();
    EXPECT_EQ(gPersistantSelectionIndices.size(), 40u);
    // Only the 10 clips on the page are rendered. The other 30 are marked dirty, to be drawn when
    // they are shown.
    EXPECT_EQ(ClipRenderRequestsForTesting(), 10);
    for (int i = 10; i < 40; ++i)
        EXPECT_TRUE(FrameAt(i)->IsDirty()) << i;

    ResetClipRenderRequestsForTesting();
    InvertPersistantSelectFrames();
    EXPECT_TRUE(gPersistantSelectionIndices.empty());
    EXPECT_EQ(ClipRenderRequestsForTesting(), 10);

    FrameAt(3)->SetSumStackIncluded(false);
    ResetClipRenderRequestsForTesting();
    PersistantSelectSumStackIncludedFrames();
    EXPECT_EQ(gPersistantSelectionIndices.size(), 39u);
    EXPECT_FALSE(IsPersistantlySelected(3));
    // The selection is built in index order, so it starts at 0 and skips the excluded clip 3.
    EXPECT_EQ(gPersistantSelectionIndices.front(), 0);
    EXPECT_EQ(ClipRenderRequestsForTesting(), 10);
}

TEST_F(ClipsWindowTest, DuringAJobRedrawsRenderNothing)
{
    MakeDocument(6);
    HoverOver(2);
    for (int i = 0; i < 6; ++i)
        FrameAt(i)->SetNormalizationFactor(1.0); // dirty again
    mJobRunning = true;
    ResetClipRenderRequestsForTesting();
    PointerScriptForTesting()->position = QPoint(-5, -5);
    // Each of these calls would otherwise render something: leaving the window, redrawing on
    // activation, selecting all and updating the inspector.
    UpdateSelectedFrameClipFromMouse(PointerScriptForTesting()->position); // leaving the window
    DrawClipsWindow();                                                     // activation
    PersistantSelectAllFrames();
    UpdateFrameInspectorWindow(3);
    EXPECT_EQ(ClipRenderRequestsForTesting(), 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(FrameAt(i)->IsDirty()) << i;
    mJobRunning = false;
    DrawClipsWindow();
    // Once the job ends, one redraw renders all 6 clips, which fit on the page.
    EXPECT_EQ(ClipRenderRequestsForTesting(), 6);
    EXPECT_FALSE(FrameAt(0)->IsDirty());
}

TEST_F(ClipsWindowTest, OffPageClipsHaveNoSlot)
{
    MakeDocument(20);
    gClipWindowFirstClip = 10;
    // The page holds clips 10 to 14.
    gNumClipsPerClipWindowPage = 5;
    EXPECT_EQ(FindClipRectFromFrameIndex(9), kNoClipRect);
    EXPECT_EQ(FindClipRectFromFrameIndex(15), kNoClipRect);
    EXPECT_EQ(FindClipRectFromFrameIndex(10).left, 0);
    EXPECT_EQ(FindClipRectFromFrameIndex(10).top, 0);
    ResetClipRenderRequestsForTesting();
    // Clip 3 is off the page, so drawing it renders nothing.
    DrawFrameClipAt(3, true);
    EXPECT_EQ(ClipRenderRequestsForTesting(), 0);
}

TEST_F(ClipsWindowTest, MembershipStaysInStepWithTheVector)
{
    EXPECT_TRUE(AddPersistantSelection(5));
    // Adding a clip that is already present returns false and leaves the vector as it was.
    EXPECT_FALSE(AddPersistantSelection(5));
    EXPECT_TRUE(AddPersistantSelection(2));
    EXPECT_EQ(gPersistantSelectionIndices, (std::vector<int>{5, 2}));
    EXPECT_TRUE(RemovePersistantSelection(5));
    EXPECT_FALSE(IsPersistantlySelected(5));
    // Rewritten behind its back (a renumbering): noticed by the length.
    gPersistantSelectionIndices = {7, 8};
    EXPECT_TRUE(IsPersistantlySelected(8));
    EXPECT_FALSE(IsPersistantlySelected(2));
    // The same length as {7, 8}, so the change goes unnoticed until RebuildSelectionMembership
    // runs.
    gPersistantSelectionIndices = {1, 3};
    RebuildSelectionMembership();
    EXPECT_TRUE(IsPersistantlySelected(3));
    EXPECT_FALSE(IsPersistantlySelected(8));
}

// ---------------------------------------------------------------- the inspector after a drag and after Space

// Mouse and key events as the window system delivers them: to the window,
// which hands them to the widget under the mouse or holding the mouse grab.
class RealInputTest : public ClipsWindowTest {
protected:
    void SetUp() override
    {
        ClipsWindowTest::SetUp();
        InstallInputActions();
        InstallMainWindowMouse();
        // Tracks held keys, which the Space tests rely on.
        InstallHeldKeyTracker();
        // Side by side, so neither covers the other.
        gClipsWindow->move(0, 0);
        gFrameInspectorWindow->move(1000, 0);
        for (ShellWindow* window : {gClipsWindow, gFrameInspectorWindow})
            window->show();
        // Lets both windows be shown and placed before any event is sent to them.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // A drag in the inspector leaves a bounds rectangle; removing it keeps it out of the next
        // test.
        DestroyOperationBoundsRect();
        ClipsWindowTest::TearDown();
    }

    // Sending to the top-level QWindow routes each event as the window system would, to the widget
    // under the point or to the one holding the grab.
    static QWindow* Handle(QWidget* canvas) { return canvas->window()->windowHandle(); }
    // Converts canvas coordinates to those of the canvas's top-level window, which QWindow events
    // use.
    static QPoint InWindow(QWidget* canvas, QPoint p) { return canvas->mapTo(canvas->window(), p); }
    // copy() gives the snapshot pixels of its own, so later redraws of the canvas leave it
    // unchanged.
    static QImage Inspector() { return ContentCanvas(gFrameInspectorWindow)->Image().copy(); }
    // What the inspector shows for index, drawn on its own.
    static QImage InspectorFor(int index)
    {
        // This redraws the inspector itself, so it also changes what Inspector() returns next.
        UpdateFrameInspectorWindow(index);
        return Inspector();
    }
    void HoverReally(int clip)
    {
        Canvas* clips = ContentCanvas(gClipsWindow);
        QTest::mouseMove(Handle(clips), InWindow(clips, Centre(clip)));
    }
};

TEST_F(RealInputTest, HoverAfterADragInTheInspectorShowsTheClipUnderTheMouse)
{
    MakeDocument(6);
    SetPointerScriptForTesting(std::nullopt);
    AddPersistantSelection(1); // the inspector shows clip 1
    Canvas* inspector = ContentCanvas(gFrameInspectorWindow);
    // The inspector must be big enough to hold the points (5, 5) and (30, 30).
    ASSERT_GT(inspector->width(), 40);
    ASSERT_GT(inspector->height(), 40);
    // Drag a bounds rectangle: the move and the release arrive while the
    // press is handled.
    QTimer::singleShot(0, [&] {
        QTest::mouseMove(Handle(inspector), InWindow(inspector, QPoint(30, 30)));
        QTest::mouseRelease(Handle(inspector), Qt::LeftButton, {}, InWindow(inspector, QPoint(30, 30)));
    });
    QTest::mousePress(Handle(inspector), Qt::LeftButton, {}, InWindow(inspector, QPoint(5, 5)));
    ASSERT_TRUE(OperationBoundsRectExists());
    // After the drag the mouse is no longer being tracked, so hovering the clips works again.
    EXPECT_FALSE(IsTrackingMouse());
    // Back over the clips, each clip under the mouse is the one shown.
    HoverReally(4);
    EXPECT_EQ(gTempSelectionIndex, 4);
    HoverReally(5);
    EXPECT_EQ(gTempSelectionIndex, 5);
    // Compared with the inspector drawn directly for clip 5.
    EXPECT_EQ(Inspector(), InspectorFor(5));
}

TEST_F(RealInputTest, ReleasingSpaceShowsTheHoveredClipElseTheFirstSelected)
{
    MakeDocument(6);
    // Makes the clips window frontmost, so key events go to the main windows.
    PointerScriptForTesting()->front = gClipsWindow; // the keys go to the main windows
    // Reference images; index -1 draws the inspector with no clip, that is, the instruction.
    const QImage clip3 = InspectorFor(3), clip4 = InspectorFor(4), nothing = InspectorFor(-1);
    ASSERT_NE(clip4, nothing);
    ASSERT_NE(clip3, nothing);
    QWindow* window = Handle(ContentCanvas(gClipsWindow));
    AddPersistantSelection(3);
    AddPersistantSelection(1);
    HoverReally(4);
    ASSERT_EQ(Inspector(), clip4);
    QTest::keyPress(window, Qt::Key_Space);
    // While Space is held, the inspector shows what it draws for index 0.
    EXPECT_EQ(Inspector(), InspectorFor(0));
    QTest::keyRelease(window, Qt::Key_Space);
    // Releasing Space shows the hovered clip 4 again.
    EXPECT_EQ(Inspector(), clip4);
    // No clip under the mouse: the first clip of the selection.
    EraseTempSelection();
    QTest::keyPress(window, Qt::Key_Space);
    QTest::keyRelease(window, Qt::Key_Space);
    // Clip 3 was added to the selection before clip 1, so it is the first selected.
    EXPECT_EQ(Inspector(), clip3);
    // No selection either: the instruction.
    ClearPersistantSelection();
    QTest::keyPress(window, Qt::Key_Space);
    QTest::keyRelease(window, Qt::Key_Space);
    EXPECT_EQ(Inspector(), nothing);
}
