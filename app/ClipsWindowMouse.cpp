// app/ClipsWindowMouse.cpp: the clips window's click rules and hover.
#include "app/ClipsWindowMouse.h"

#include "shell/Alerts.h"
#include "shell/InputActions.h"
#include "app/MainWindows.h"
#include "engine/PixelReadout.h"
#include "shell/ShellHooks.h"
#include "engine/ClipsWindow.h"
#include "engine/Selection.h"
#include "platform/core/UserInteraction.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/Modifiers.h"
#include "platform/qt/ShellWindow.h"

namespace {

// A search size of 0 or more counts as held, so a negative size means that mode is off; keys 1 to
// 3 in the keyboard handler set sizes 0 to 2.
bool AnyModeHeld(const AlignmentModes& m)
{
    return m.autoAlignmentSearchSize >= 0 || m.alignByCentroid || m.alignByCrossCorrelation ||
           m.autoRotationalAlignmentSearchSize >= 0;
}

// Its final fallback to rotation is only correct when AnyModeHeld is true, which is the only case
// in which ClipsWindowClickAction calls it. Example: with difference and centroid both held, the
// result is difference.
ClipClick ModeAlignment(const AlignmentModes& m)
{
    if (m.autoAlignmentSearchSize >= 0)
        return ClipClick::alignByDifference;
    if (m.alignByCentroid)
        return ClipClick::alignByCentroid;
    if (m.alignByCrossCorrelation)
        return ClipClick::alignByCrossCorrelation;
    return ClipClick::alignRotationally;
}

// The two excluded results still run while a dialog blocks clip changes: a selection click and a
// no-op never beep.
bool ChangesClips(ClipClick click)
{
    return click != ClipClick::nothing && click != ClipClick::addRemoveSelection;
}

// While clip updates are not permitted, the temporary selection and the readout are left as they
// are.
void LeftImageWindows()
{
    if (!permitClipUpdates())
        return;
    if (gTempSelectionIndex != -1)
        EraseTempSelection();
    UpdatePixelColorWindowFromMouse(); // hides the readout: no image window is under the mouse
}

// Only the frame inspector is gated by permitClipUpdates; hovering the stack, dark or flat window
// always updates the readout.
void HoverImageWindow(ShellWindow* window)
{
    if (window == gFrameInspectorWindow && !permitClipUpdates())
        return;
    UpdatePixelColorWindowFromMouse();
    if (gTempSelectionIndex != -1)
        EraseTempSelection();
}

} // namespace

// Example: Command alone with a mode held fails rules 1 and 2 (the mode, then Command), has no
// Option, Shift or Control, and falls to rule 6, nothing; Command alone with no mode gives
// inclusion; Shift plus Control reaches rule 7 and gives the flat frame.
ClipClick ClipsWindowClickAction(int modifiers, const AlignmentModes& modes)
{
    const bool command = modifiers & kCmdKeyBit;
    const bool shift = modifiers & kShiftKeyBit;
    const bool option = modifiers & kOptionKeyBit;
    const bool control = modifiers & kControlKeyBit;
    const bool plain = !option && !control && !shift;
    const bool mode = AnyModeHeld(modes);
    if (plain && !mode)
        return ClipClick::toggleInclusion;
    if (plain && !command && mode)
        return ModeAlignment(modes);
    if (option && !control && !shift && !command)
        return ClipClick::clearAlignment;
    if (option)
        return ClipClick::nothing;
    if (shift && !control)
        return ClipClick::addRemoveSelection;
    if (!control)
        return ClipClick::nothing;
    return shift ? ClipClick::divideFlatFrame : ClipClick::subtractDarkFrame;
}

void ClipsWindowMouseDown(int modifiers, QPoint press)
{
    if (IsJobRunning())
        return;
    // This test is rule 5's condition, so the press does the selection exactly when the release
    // will decide addRemoveSelection and do nothing more.
    if ((modifiers & kShiftKeyBit) && !(modifiers & (kOptionKeyBit | kControlKeyBit)))
        RunInputAction(GetInputActions().addRemoveSelection, (modifiers & kCmdKeyBit) != 0, press);
}

void ClipsWindowMouseUp(int modifiers)
{
    if (IsJobRunning())
        return;
    // The modes are read at release, so a mode key pressed during the drag still counts.
    const ClipClick click = ClipsWindowClickAction(modifiers, CurrentAlignmentModes());
    if (ChangesClips(click) && clipChangesBlocked()) {
        SysBeep();
        return;
    }
    const bool command = modifiers & kCmdKeyBit;
    const InputActions& a = GetInputActions();
    switch (click) {
    case ClipClick::toggleInclusion:
        RunInputAction(a.toggleInclusion, command);
        break;
    case ClipClick::alignByDifference:
        RunInputAction(a.alignByDifference);
        break;
    case ClipClick::alignByCentroid:
        RunInputAction(a.alignByCentroid);
        break;
    case ClipClick::alignByCrossCorrelation:
        RunInputAction(a.alignByCrossCorrelation);
        break;
    case ClipClick::alignRotationally:
        RunInputAction(a.alignRotationally);
        break;
    case ClipClick::clearAlignment:
        RunInputAction(a.clearAlignment);
        break;
    case ClipClick::subtractDarkFrame:
        RunInputAction(a.subtractDarkFrame, command);
        break;
    case ClipClick::divideFlatFrame:
        RunInputAction(a.divideFlatFrame, command);
        break;
    case ClipClick::addRemoveSelection: // the press did it
    case ClipClick::nothing:
        break;
    }
}

void InstallMainWindowMouse()
{
    Canvas* clips = ContentCanvas(gClipsWindow);
    // ProgramModifiers turns Qt's flags into the program's modifier word, the one
    // ClipsWindowClickAction tests.
    clips->SetPressHandler([](QPoint p, Qt::KeyboardModifiers m) { ClipsWindowMouseDown(ProgramModifiers(m), p); });
    clips->SetReleaseHandler([](QPoint p, Qt::KeyboardModifiers m) {
        // The clip under the release, also when the moves before it are
        // still to come.
        if (!IsJobRunning())
            UpdateSelectedFrameClipFromMouse(p);
        // Called even during a job; ClipsWindowMouseUp makes that check itself.
        ClipsWindowMouseUp(ProgramModifiers(m));
    });
    // Shared by move and enter, so entering and moving take the same gate: no job running and clip
    // updates permitted.
    auto hover = [](QPoint p, Qt::KeyboardModifiers) {
        if (!IsJobRunning() && permitClipUpdates())
            UpdateSelectedFrameClipFromMouse(p);
    };
    clips->SetMoveHandler(hover);
    // A progress window that came up under the pointer took it off the clips
    // (the temporary selection went); when the window goes, the pointer is
    // back over a clip without a move.
    clips->SetEnterHandler(hover);
    clips->SetLeaveHandler([] { LeftImageWindows(); });
    // The four image windows get hover and leave handlers only; a press there does nothing here.
    for (ShellWindow* window : {gFrameInspectorWindow, gFrameStackWindow, gDarkFrameWindow, gFlatFrameWindow}) {
        Canvas* canvas = ContentCanvas(window);
        // The window is captured so that HoverImageWindow can tell the frame inspector from the
        // others.
        canvas->SetMoveHandler([window](QPoint, Qt::KeyboardModifiers) { HoverImageWindow(window); });
        canvas->SetLeaveHandler([] { LeftImageWindows(); });
    }
}
