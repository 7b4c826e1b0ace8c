// app/WindowResizing.cpp: aspect-kept resizing and zooming.
#include "app/WindowResizing.h"

#include <cstdint>
#include <map>

#include <QSize>

#include "app/MainWindows.h"
#include "shell/Preferences.h"
#include "shell/MainWindowSet.h"
#include "shell/PointerInput.h"
#include "shell/ShellHooks.h"
#include "shell/WindowGeometry.h"
#include "engine/CalibrationFrames.h"
#include "engine/ClipsWindow.h"
#include "shell/ImageDim.h"
#include "engine/SummedStack.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/ShellWindow.h"

namespace {

// Our own SetContentSize calls come back as resizes: they are not the user's.
bool sCorrecting = false;

// Per window, the user's size that its last correction replaced; forgotten
// once the window manager has put it back, or the next user size differs.
std::map<const ShellWindow*, QSize> sCorrectedFrom;

// Picks the shell's draw hook by comparing the pointer with the four image-window globals; any
// other window, the clips window included, gets no redraw here.
void RedrawImageWindow(const ShellWindow* window)
{
    ShellHooks& hooks = GetShellHooks();
    if (window == gFrameInspectorWindow)
        TellShell(hooks.drawFrameInspectorWindow);
    else if (window == gFrameStackWindow)
        TellShell(hooks.drawFrameStackWindow);
    else if (window == gDarkFrameWindow)
        TellShell(hooks.drawDarkFrameWindow);
    else if (window == gFlatFrameWindow)
        TellShell(hooks.drawFlatFieldWindow);
}

} // namespace

// Gives the content height that keeps the image's aspect at the given width, or -1 when either
// image side is not positive. The product is formed in 64 bits so large widths cannot overflow
// int, and the division truncates: a 640 x 480 image at width 800 gives 480 * 800 / 640 = 600, and
// at width 801 gives 384480 / 640 = 600.75, so 600.
int AspectKeptHeight(int imageWidth, int imageHeight, int width)
{
    if (imageWidth <= 0 || imageHeight <= 0)
        return -1;
    return static_cast<int>(int64_t(imageHeight) * width / imageWidth);
}

// Both outputs are zeroed first, so a window that is not one of the four image windows, or one
// whose image is not loaded, reports 0 x 0. AspectKeptHeight then returns -1 and the callers do
// nothing.
void WindowImageSize(const ShellWindow* window, int& width, int& height)
{
    width = height = 0;
    const GWorldWrapper* image = nullptr;
    if (window == gFrameInspectorWindow) {
        width = gImageDim.Width();
        height = gImageDim.Height();
        return;
    }
    if (window == gFrameStackWindow)
        image = gFrameStack.get();
    else if (window == gDarkFrameWindow)
        image = gDarkFrame.get();
    else if (window == gFlatFrameWindow)
        image = gFlatFrame.get();
    if (image) {
        width = image->Width();
        height = image->Height();
    }
}

// Ignored while sCorrecting is set, so the resize that our own SetContentSize produces is not
// handled again. The clips window is refitted to its frames, and its width is saved only when the
// fit reports true. An image window keeps the user's width and has its height forced to the
// image's aspect.
void HandleUserResize(ShellWindow* window)
{
    if (sCorrecting || !window)
        return;
    if (window == gClipsWindow) {
        if (FitClipsWindowToNumFrames(false))
            SaveClipsWindowWidthPreference(window->ContentSize().width());
        // No event: the pointer's position now.
        UpdateSelectedFrameClipFromMouse(MousePositionIn(ContentCanvas(gClipsWindow)));
        DrawClipsWindow();
        return;
    }
    int imageWidth = 0, imageHeight = 0;
    WindowImageSize(window, imageWidth, imageHeight);
    const int width = window->ContentSize().width();
    // With a 640 x 480 image, a user size of 1000 x 700 gives height 750, so the window is set to
    // 1000 x 750.
    const int height = AspectKeptHeight(imageWidth, imageHeight, width);
    if (height < 0)
        return;
    if (height != window->ContentSize().height()) {
        // The flag is raised only around the call, so any resize notification that arrives during
        // it returns at once from all three handlers.
        sCorrecting = true;
        window->SetContentSize(width, height);
        sCorrecting = false;
    }
    // The pixel readout and the redraw run even when no correction was needed.
    TellShell(GetShellHooks().updatePixelReadout);
    RedrawImageWindow(window);
}

// Runs while the size is still changing: it only redraws, and the aspect correction waits for
// HandleResizeSettled.
void HandleLiveResize(ShellWindow* window)
{
    if (sCorrecting || !window)
        return;
    if (window == gClipsWindow) {
        DrawClipsWindow();
        return;
    }
    TellShell(GetShellHooks().updatePixelReadout);
    RedrawImageWindow(window);
}

// Breaks the loop in which a window manager restores the user's size after a correction. If the
// settled size equals the size the last correction replaced, that entry is forgotten and the
// window is only redrawn. Otherwise the size is corrected. For example, the user settles at 1000 x
// 700, the window becomes 1000 x 750 and 1000 x 700 is recorded; if the manager puts back 1000 x
// 700, that size is accepted once.
void HandleResizeSettled(ShellWindow* window)
{
    if (sCorrecting || !window)
        return;
    const QSize user = window->ContentSize();
    const auto previous = sCorrectedFrom.find(window);
    if (previous != sCorrectedFrom.end() && previous->second == user) {
        sCorrectedFrom.erase(previous);
        HandleLiveResize(window);
        return;
    }
    HandleUserResize(window);
    // A size is recorded only when the correction actually changed it; a size that needed no
    // change clears any stale entry.
    if (window->ContentSize() != user)
        sCorrectedFrom[window] = user;
    else
        sCorrectedFrom.erase(window);
}

// Starts from a rectangle of the image's own pixel size. Only when the content already has exactly
// that size is the rectangle passed to SetMaxImageRectBounds before it is applied. From any other
// size, a zoom sets the window back to the image's native size.
void DoWindowZoom(ShellWindow* window)
{
    int imageWidth = 0, imageHeight = 0;
    WindowImageSize(window, imageWidth, imageHeight);
    if (imageWidth <= 0 || imageHeight <= 0)
        return;
    window->raise();
    window->activateWindow();
    Rect rect = MakeRect(0, 0, static_cast<int16_t>(imageHeight), static_cast<int16_t>(imageWidth));
    const QSize content = window->ContentSize();
    if (content.width() == imageWidth && content.height() == imageHeight)
        SetMaxImageRectBounds(window, rect);
    // The flag keeps this resize from being handled as the user's, and sCorrectedFrom is left
    // untouched.
    sCorrecting = true;
    window->SetContentSize(rect.Width(), rect.Height());
    sCorrecting = false;
    RedrawImageWindow(window);
}

// Forgets every recorded correction and wires the callbacks, each lambda capturing its own window
// pointer. All five windows get the live and settled handlers, but only the four image windows
// respond to zoom. The window globals must already exist, because each one is dereferenced here.
void InstallWindowResizing()
{
    sCorrectedFrom.clear();
    for (ShellWindow* window :
         {gClipsWindow, gFrameInspectorWindow, gFrameStackWindow, gDarkFrameWindow, gFlatFrameWindow}) {
        window->onResized = [window] { HandleLiveResize(window); };
        window->onResizeSettled = [window] { HandleResizeSettled(window); };
    }
    for (ShellWindow* window : {gFrameInspectorWindow, gFrameStackWindow, gDarkFrameWindow, gFlatFrameWindow})
        window->onZoomRequest = [window] { DoWindowZoom(window); };
}
