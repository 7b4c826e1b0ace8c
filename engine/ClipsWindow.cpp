// engine/ClipsWindow.cpp: the clips window's layout, drawing, hover and
// selection commands.
#include "engine/ClipsWindow.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include <QColor>
#include <QImage>

#include "shell/Alerts.h"
#include "shell/CommandOperations.h"
#include "engine/ClipViewWindow.h"
#include "shell/MainWindowSet.h"
#include "shell/Preferences.h"
#include "shell/PointerInput.h"
#include "shell/ShellHooks.h"
#include "shell/ShellSettings.h"
#include "shell/WindowGeometry.h"
#include "engine/ClipSelection.h"
#include "engine/ClipsWindowLayout.h"
#include "engine/Frame.h"
#include "engine/FrameList.h"
#include "shell/ImageDim.h"
#include "engine/Selection.h"
#include "engine/SummedStack.h"
#include "platform/core/UserInteraction.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/CanvasDrawing.h"
#include "platform/qt/MouseTracking.h"
#include "platform/qt/ShellWindow.h"

namespace {

// Counts the main-thread renders DrawFrameClip asks for. Only the testing functions at the end of
// the file read or reset it.
int sRenderRequests = 0;

const QColor kWhite(255, 255, 255);
const QColor kRed(255, 0, 0);
const QColor kYellow(255, 255, 0);
const QColor kCyan(0, 255, 255);
const QColor kPersistantFrame(0xC0, 0xC0, 0); // RGB 0xC000, 0xC000, 0

Canvas* ClipsCanvas()
{
    return ContentCanvas(gClipsWindow);
}

// The content's size: the canvas's own while shown, else the size last asked for.
QSize ContentSize()
{
    // Without a window, the stored grid's content size stands in, so slot lookups still work
    // before the window exists.
    if (!gClipsWindow)
        return QSize(CurrentClipsGrid().contentWidth, CurrentClipsGrid().contentHeight);
    Canvas* canvas = ClipsCanvas();
    if (canvas && gClipsWindow->isVisible())
        return canvas->size();
    // A hidden window's canvas need not match the last size asked of the window, so the window's
    // own content size is used.
    return gClipsWindow->ContentSize();
}

QRect ToQRect(const Rect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

void FlushClips()
{
    if (Canvas* canvas = ClipsCanvas())
        canvas->Flush();
}

// The clip under the mouse at p in the clips window, -1 for none (outside
// the content, between slots past the grid, past the clips, or under another
// window).
int ClipUnderMouse(QPoint p, bool* outside = nullptr)
{
    Canvas* canvas = ClipsCanvas();
    const QSize size = ContentSize();
    const bool out = p.x() < 0 || p.y() < 0 || p.x() >= size.width() || p.y() >= size.height();
    if (outside)
        *outside = out;
    // A point over another window gives -1 with outside still false. The caller then treats it as
    // a gap, not as leaving the window.
    if (out || MouseCoveredAt(canvas))
        return -1;
    // The point is built vertical-first, matching the top-then-left order Rect uses throughout.
    return ClipIndexAtPoint(MakePoint(p.y(), p.x()), size.width(), size.height(), FrameCount());
}

void ShowInInspector(int clip)
{
    UpdateFrameInspectorWindow(clip);
}

// After a selection change: the inspector shows the selection rule's clip.
void ShowSelectionInInspector()
{
    ShowInInspector(SelectionInspectorIndex());
}

// Redraws the clips of the current page; the others draw when paged in.
void RedrawPage()
{
    const int n = FrameCount();
    // With the first clip 20, 20 per page and 30 clips, end is 30, so clips 20 to 29 redraw. A
    // single flush follows.
    const int end = std::min(n, gClipWindowFirstClip + gNumClipsPerClipWindowPage);
    for (int i = std::max(0, gClipWindowFirstClip); i < end; ++i)
        DrawFrameClipAt(i, false);
    FlushClips();
}

} // namespace

// ---------------------------------------------------------------- layout

bool FitClipsWindowToNumFrames(bool force)
{
    const int n = FrameCount();
    if (n == 0)
        return false;
    // An empty image size gives no clip geometry. Unforced calls shrink an existing window to 1×1;
    // forced ones leave it alone.
    if (gImageDim.IsEmpty()) {
        if (!force && gClipsWindow)
            gClipsWindow->SetContentSize(1, 1);
        return false;
    }
    const ClipsGrid old = CurrentClipsGrid();
    const QSize content = gClipsWindow ? gClipsWindow->ContentSize() : QSize(old.contentWidth, old.contentHeight);
    // Unforced calls skip the relayout when the content already matches the stored grid, such as a
    // resize event that changed nothing.
    if (!force && content.width() == old.contentWidth && content.height() == old.contentHeight)
        return false;

    SetMaxClipDim(gImageDim);
    Rect screen;
    getMaxWindowDim(gClipsWindow, screen);

    ClipsLayoutInput in;
    in.imageWidth = gImageDim.Width();
    in.imageHeight = gImageDim.Height();
    in.maxClipSide = gMaxClipWidthOrHeight;
    in.contentWidth = content.width();
    in.contentHeight = content.height();
    // The tallest content allowed is the screen's usable height less the title-bar allowance.
    in.maxContentHeight = screen.Height() - kTitleBarAllowance;
    in.preferredWidth = LoadClipsWindowWidthPreference();
    in.numClips = n;
    const ClipsLayout layout = ComputeClipsLayout(in);

    gClipDim = layout.clipDim;
    // Every relayout returns to the first page, since the page size may have changed.
    gClipWindowFirstClip = 0;
    gNumClipsPerClipWindowPage = layout.page;
    SetCurrentClipsGrid(ClipsGrid{layout.columns, layout.rows, layout.contentWidth, layout.contentHeight});
    // The window is resized only when the computed content differs from its current one.
    if (gClipsWindow && (content.width() != layout.contentWidth || content.height() != layout.contentHeight))
        gClipsWindow->SetContentSize(layout.contentWidth, layout.contentHeight);
    // True only when the column count changed; a change in rows or size alone gives false.
    return layout.columns != old.columns;
}

Rect FindClipRectFromFrameIndex(int clip)
{
    return ClipRectForIndex(clip, ContentSize().width());
}

// ---------------------------------------------------------------- drawing

std::string FormatClipScore(double score)
{
    if (!std::isfinite(score))
        return std::isnan(score) ? "NaN" : (score < 0 ? "-inf" : "inf");
    // Beyond the integer range the digits after the point mean nothing.
    if (std::fabs(score) >= 1e15) {
        char big[32];
        // %.3g in a 32-byte buffer: 2.5e17 prints "2.5e+17".
        std::snprintf(big, sizeof big, "%.3g", score);
        return big;
    }
    std::string text;
    // Between -1 and 0 there is no integer part to carry the sign, so the minus is added by hand
    // when a nonzero thousandth remains. So -0.25 gives "-.250" while -0.0004 gives ".000".
    if (score < 0 && score > -1.0 && std::trunc(score * 1000.0) != 0)
        text = "-";
    // Magnitudes below 1 print no integer part: 0.5 gives ".500". For -3.5 the truncated part "-3"
    // carries the sign.
    if (std::fabs(score) >= 1.0)
        text = std::to_string(static_cast<long long>(std::trunc(score)));
    text += '.';
    for (double scale : {10.0, 100.0, 1000.0}) {
        // Each digit is the last decimal of the truncated scaled score, so digits are truncated,
        // not rounded. For 12.3456 the scaled values are 123, 1234 and 12345, giving "12.345". For
        // -3.5, fabs turns the remainder -5 into 5, giving "-3.500".
        const double digit = std::fabs(std::fmod(std::trunc(score * scale), 10.0));
        text += static_cast<char>('0' + static_cast<int>(digit));
    }
    return text;
}

void DrawFrameClip(Frame& frame, bool flush)
{
    Canvas* canvas = ClipsCanvas();
    const int index = frame.GetIndex();
    // Off-page clips are not rendered here: they render when drawn on their
    // page or when a job or the stack asks for them, with the same result.
    if (index < gClipWindowFirstClip || index >= gClipWindowFirstClip + gNumClipsPerClipWindowPage)
        return;
    const Rect slot = FindClipRectFromFrameIndex(index);
    // A left edge of -1 means the clip has no slot in the current grid.
    if (slot.left == -1 || !canvas)
        return;
    // A worker may be reading or writing this clip during a job: draw the
    // thumbnail as it stands instead of rendering on the main thread.
    if (!IsJobRunning()) {
        ++sRenderRequests;
        try {
            frame.UpdateFrame(false);
        } catch (const std::bad_alloc&) {
            // The render showed its alert; the clip stays dirty and its old
            // thumbnail is drawn.
        }
    }
    // Draws whatever thumbnail the frame holds, whether just rendered or left from before.
    frame.DrawClipImage(slot, canvas);

    QImage& image = canvas->Image();
    const int l = slot.left, t = slot.top, r = slot.right, b = slot.bottom;
    if (!frame.GetSumStackIncluded()) {
        // A red cross marks a clip left out of the summed stack. It is inset 3 pixels at the top
        // left and 4 at the bottom right.
        DrawCanvasLine(image, l + 3, t + 3, r - 4, b - 4, kRed);
        DrawCanvasLine(image, r - 4, t + 3, l + 3, b - 4, kRed);
    }
    // Clip numbers are shown 1-based.
    DrawCanvasText(image, l + 3, t + 11, std::to_string(index + 1), CanvasFont::monaco9, kWhite);
    DrawCanvasText(image, l + 3, b - 3, FormatClipScore(frame.GetScore()), CanvasFont::monaco9, kWhite);
    // Flag letters sit 10 pixels apart along the top right: B, D and F at r-28, r-18 and r-8. The
    // on-disk X goes on the second row under F.
    if (frame.GetDebayerized())
        DrawCanvasText(image, r - 28, t + 11, "B", CanvasFont::monaco9, kWhite);
    if (frame.GetDarkFrameSubtracted())
        DrawCanvasText(image, r - 18, t + 11, "D", CanvasFont::monaco9, kWhite);
    if (frame.GetFlatFrameDivided())
        DrawCanvasText(image, r - 8, t + 11, "F", CanvasFont::monaco9, kWhite);
    if (frame.GetResidency() == Frame::Residency::OnDisk)
        DrawCanvasText(image, r - 8, t + 21, "X", CanvasFont::monaco9, kWhite);
    // The hover frame is 2 pixels wide at the slot's edge. The persistent frame is inset by 3, so
    // both can show on the same clip.
    if (index == gTempSelectionIndex)
        FrameCanvasRect(image, ToQRect(slot), 2, kYellow);
    if (IsPersistantlySelected(index))
        FrameCanvasRect(image, ToQRect(slot).adjusted(3, 3, -3, -3), 1, kPersistantFrame);
    const int middle = (t + b) / 2;
    // The page markers force a flush even when the caller asked for none, so they show at once.
    if (markMoreClipsBehind(index)) {
        DrawCanvasText(image, l + 3, middle, "<- MORE", CanvasFont::monaco9, kCyan);
        flush = true;
    }
    if (markMoreClipsAhead(index, FrameCount())) {
        const std::string more = "MORE ->";
        DrawCanvasText(image, r - 3 - CanvasTextWidth(more, CanvasFont::monaco9), middle, more, CanvasFont::monaco9,
                       kCyan);
        flush = true;
    }
    if (flush)
        canvas->Flush();
}

void DrawFrameClipAt(int clip, bool flush)
{
    if (Frame* frame = FrameAt(clip))
        DrawFrameClip(*frame, flush);
}

void MarkWorkingClip(int clip)
{
    Canvas* canvas = ClipsCanvas();
    const Rect slot = FindClipRectFromFrameIndex(clip);
    if (!canvas || slot.left == -1)
        return;
    // A 4-pixel cyan frame over the slot marks the clip a worker is on. It is flushed immediately
    // because jobs call this per clip.
    FrameCanvasRect(canvas->Image(), ToQRect(slot), 4, kCyan);
    canvas->Flush();
}

void MarkFrameNotInMemory(int clip)
{
    Canvas* canvas = ClipsCanvas();
    const Rect slot = FindClipRectFromFrameIndex(clip);
    if (!canvas || slot.left == -1)
        return;
    // Nothing is flushed here; the X appears with the next flush of the canvas.
    DrawCanvasText(canvas->Image(), slot.right - 8, slot.top + 21, "X", CanvasFont::monaco9, kWhite);
}

void DrawClipsWindow()
{
    Canvas* canvas = ClipsCanvas();
    if (!canvas)
        return;
    // The whole canvas is cleared first, so slots past the last clip keep no old thumbnails.
    canvas->Image().fill(Qt::black);
    const int n = FrameCount();
    for (int i = std::max(0, gClipWindowFirstClip); i < n && i < gClipWindowFirstClip + gNumClipsPerClipWindowPage; ++i)
        DrawFrameClipAt(i, false);
    canvas->Flush();
}

// ---------------------------------------------------------------- hover

void UpdateSelectedFrameClipFromMouse(QPoint at)
{
    const int n = FrameCount();
    // While a tool dialog reads the clips, hovering leaves the selection and
    // the inspector alone.
    if (n == 0 || !permitClipUpdates())
        return;
    bool outside = false;
    const int clip = ClipUnderMouse(at, &outside);
    // Leaving the content drops the hover. EraseTempSelection redraws and points the inspector
    // back at the selection rule's clip.
    if (outside) {
        if (gTempSelectionIndex != -1)
            EraseTempSelection();
        return;
    }
    // Staying on the same clip redraws nothing, so plain mouse motion does not render on every
    // move.
    if (clip == gTempSelectionIndex)
        return;
    const int previous = gTempSelectionIndex;
    // The index is set before the previous clip is redrawn, so that clip is drawn without its
    // yellow frame.
    gTempSelectionIndex = clip;
    if (previous != -1)
        DrawFrameClipAt(previous, false);
    if (clip == -1) {
        // Over a gap, the inspector falls back to a single persistent clip, as
        // SelectionInspectorIndex would, or else to -1.
        if (gPersistantSelectionIndices.size() == 1) {
            const int single = gPersistantSelectionIndices.front();
            DrawFrameClipAt(single, false);
            ShowInInspector(single);
        } else {
            ShowInInspector(-1);
        }
    } else {
        DrawFrameClipAt(clip, false);
        ShowInInspector(clip);
    }
    FlushClips();
}

void TempSelectionFromPointer()
{
    // No move starts this: the clips came or went under a still pointer.
    const bool shown = gClipsWindow && gClipsWindow->isVisible();
    // Only the index is set; nothing is drawn and the inspector is not updated.
    gTempSelectionIndex = shown ? ClipUnderMouse(MousePositionIn(ClipsCanvas())) : -1;
}

void EraseTempSelection()
{
    const int previous = gTempSelectionIndex;
    gTempSelectionIndex = -1;
    // The old index may be past the end when clips were removed since it was set, so it is redrawn
    // only if still valid.
    if (previous >= 0 && previous < FrameCount())
        DrawFrameClipAt(previous, false);
    const int shown = SelectionInspectorIndex();
    if (shown >= 0)
        DrawFrameClipAt(shown, false);
    ShowInInspector(shown);
    FlushClips();
}

// ---------------------------------------------------------------- selection commands

void PersistantSelectNoFrames(bool redraw)
{
    // The copy is taken before clearing, so the formerly selected clips can be redrawn without
    // their frames.
    const std::vector<int> previous = gPersistantSelectionIndices;
    ClearPersistantSelection();
    if (redraw) {
        for (int clip : previous)
            DrawFrameClipAt(clip, false);
        FlushClips();
    }
    ShowSelectionInInspector();
}

void PersistantSelectAllFrames()
{
    ClearPersistantSelection();
    const int n = FrameCount();
    for (int i = 0; i < n; ++i)
        AddPersistantSelection(i);
    RedrawPage();
    ShowSelectionInInspector();
}

void InvertPersistantSelectFrames()
{
    const int n = FrameCount();
    // Membership is gathered into a local table because ClearPersistantSelection empties the
    // vector; entries outside 0 to n-1 are dropped. The new selection is added in index order, so
    // its pick order becomes ascending.
    std::vector<bool> wasSelected(static_cast<std::size_t>(n), false);
    for (int clip : gPersistantSelectionIndices)
        if (clip >= 0 && clip < n)
            wasSelected[static_cast<std::size_t>(clip)] = true;
    ClearPersistantSelection();
    for (int i = 0; i < n; ++i)
        if (!wasSelected[static_cast<std::size_t>(i)])
            AddPersistantSelection(i);
    RedrawPage();
    ShowSelectionInInspector();
}

void PersistantSelectSumStackIncludedFrames()
{
    ClearPersistantSelection();
    const int n = FrameCount();
    for (int i = 0; i < n; ++i)
        if (Frame* frame = FrameAt(i); frame && frame->GetSumStackIncluded())
            AddPersistantSelection(i);
    RedrawPage();
    ShowSelectionInInspector();
}

void AddRemovePersistantSelectionFrame(bool sameAction, QPoint press)
{
    Canvas* canvas = ClipsCanvas();
    if (FrameCount() == 0)
        return;
    // The hover update makes gTempSelectionIndex the clip under the press.
    UpdateSelectedFrameClipFromMouse(press);
    const int pressed = gTempSelectionIndex;
    // In same-action mode, the pressed clip decides the whole drag. Pressing an unselected clip or
    // a gap adds clips along the way; pressing a selected one removes them.
    const bool addAction = pressed < 0 || !IsPersistantlySelected(pressed);
    int last = -1;
    auto handle = [&](QPoint at) {
        UpdateSelectedFrameClipFromMouse(at);
        const int clip = ClipUnderMouse(at);
        // last stops a clip from toggling repeatedly while the pointer stays on it. Returning to
        // it after another clip toggles it again.
        if (clip < 0 || clip == last)
            return;
        bool changed = false;
        if (sameAction) {
            if (addAction)
                changed = AddPersistantSelection(clip);
            else
                changed = RemovePersistantSelection(clip);
        } else {
            changed = IsPersistantlySelected(clip) ? RemovePersistantSelection(clip) : AddPersistantSelection(clip);
        }
        if (changed)
            DrawFrameClipAt(clip, true);
        last = clip;
    };
    // The press itself counts as the first position, so a Shift-click without
    // a move picks the clip.
    handle(press);
    QPoint previous = press;
    TrackMouseDrag(canvas, press, [&](QPoint p) {
        if (p == previous)
            return;
        // The window system merges the moves that pile up while the program
        // is busy: every clip on the way from the last position counts, as
        // if the moves had come one pixel or two apart.
        const QPoint from = previous;
        // A jump from (0,0) to (9,4) gives max(9,4)/2+1 = 5 steps. The pointer is sampled at each
        // fifth of the way, about 2 pixels apart.
        const int steps = std::max(std::abs(p.x() - from.x()), std::abs(p.y() - from.y())) / 2 + 1;
        for (int i = 1; i <= steps; ++i)
            handle(from + (p - from) * i / steps);
        previous = p;
    });
}

void ToggleFrameSumStackInclusion(bool setAll)
{
    // Unlike the silent return during a job, a blocking dialog is signalled with a beep.
    if (clipChangesBlocked()) {
        // A filter or batch dialog works on the stack or the clips.
        SysBeep();
        return;
    }
    if (IsJobRunning())
        return;
    const int n = FrameCount();
    const int clip = gTempSelectionIndex;
    if (clip < 0 || clip >= n)
        return;
    // With a persistent selection, only hovering one of its clips toggles anything; hovering
    // elsewhere does nothing.
    if (!gPersistantSelectionIndices.empty() && !IsPersistantlySelected(clip))
        return;
    if (!gPersistantSelectionIndices.empty()) {
        // With setAll, every selected clip takes the opposite of the hovered clip's state. If the
        // hovered clip is included, all become excluded whatever they were. Otherwise each clip
        // flips its own state.
        const bool target = !FrameAt(clip)->GetSumStackIncluded();
        const std::vector<int> selection = gPersistantSelectionIndices;
        for (int s : selection) {
            Frame* frame = FrameAt(s);
            if (!frame)
                continue;
            frame->SetSumStackIncluded(setAll ? target : !frame->GetSumStackIncluded());
            DrawFrameClipAt(s, false);
            // The inspector ends on the hovered clip, or on the only selected clip.
            if (s == clip || selection.size() == 1)
                ShowInInspector(s);
        }
    } else {
        Frame* frame = FrameAt(clip);
        frame->SetSumStackIncluded(!frame->GetSumStackIncluded());
        DrawFrameClipAt(clip, false);
        ShowInInspector(clip);
    }
    FlushClips();
    // Any change of inclusion leaves the summed stack outdated, so it is deleted.
    DeleteFrameStack();
}

// ---------------------------------------------------------------- installation

void InstallClipsWindow()
{
    ShellHooks& hooks = GetShellHooks();
    hooks.drawClipsWindow = [] { DrawClipsWindow(); };
    // The reset clears hover, page, selection and grid without drawing anything.
    hooks.resetClipsWindowState = [] {
        gTempSelectionIndex = -1;
        gClipWindowFirstClip = 0;
        ClearPersistantSelection();
        SetCurrentClipsGrid(ClipsGrid{});
    };
    // The same rule as SelectionInspectorIndex: a hover, or exactly one persistent clip.
    hooks.inspectorShowsClip = [] { return gTempSelectionIndex != -1 || gPersistantSelectionIndices.size() == 1; };
    hooks.anyClipSelected = [] { return gTempSelectionIndex != -1 || !gPersistantSelectionIndices.empty(); };

    CommandOperations& ops = GetCommandOperations();
    ops.persistantSelectAllFrames = [] { PersistantSelectAllFrames(); };
    ops.persistantSelectNoFrames = [] { PersistantSelectNoFrames(true); };
    ops.invertPersistantSelectFrames = [] { InvertPersistantSelectFrames(); };
    ops.persistantSelectSumStackIncludedFrames = [] { PersistantSelectSumStackIncludedFrames(); };
    ops.relayoutClipsWindow = [] {
        FitClipsWindowToNumFrames(true);
        DrawClipsWindow();
    };
}

int ClipRenderRequestsForTesting()
{
    return sRenderRequests;
}

void ResetClipRenderRequestsForTesting()
{
    sRenderRequests = 0;
}
