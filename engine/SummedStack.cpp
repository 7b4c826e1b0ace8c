// engine/SummedStack.cpp: the summed stack's state (planes, display image,
// divisor, offsets) and its accessors; binning, quarter turns and mirrors of
// the planes; discarding the stack. Building it is in StackBuild.cpp, its
// projection in StackProjection.cpp.
#include "engine/SummedStack.h"

#include <cstddef>
#include <new>
#include <utility>

#include "engine/StackDisplay.h"
#include "imaging/SumPlaneTransforms.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/core/StandardAlerts.h"
#include "platform/core/UserInteraction.h"

std::unique_ptr<int32_t[]> gRedStack;
std::unique_ptr<int32_t[]> gGreenStack;
std::unique_ptr<int32_t[]> gBlueStack;
std::unique_ptr<GWorldWrapper> gFrameStack;
double gNumFramesInStack = 0.0;
Point gFrameStackOffsetRed;
Point gFrameStackOffsetGreen;
Point gFrameStackOffsetBlue;
int gLastStarBrightnessThreshold = -1;

void ReleaseStackPlanes()
{
    gRedStack.reset();
    gGreenStack.reset();
    gBlueStack.reset();
}

int StackWidth()
{
    return gFrameStack ? gFrameStack->Width() : 0;
}

int StackHeight()
{
    return gFrameStack ? gFrameStack->Height() : 0;
}

bool HaveSummedStack()
{
    return gRedStack && gGreenStack && gBlueStack && gFrameStack;
}

SumPlanes StackSumPlanes()
{
    return SumPlanes{gRedStack.get(), gGreenStack.get(), gBlueStack.get(), StackWidth(), StackHeight()};
}

namespace {

// New planes of width × height for binning and the quarter turns, their
// values unset; false (the alert shown) when memory runs out.
bool NewPlanes(std::unique_ptr<int32_t[]> planes[3], int width, int height)
{
    try {
        for (int c = 0; c < 3; ++c)
            planes[c].reset(new int32_t[static_cast<std::size_t>(width) * static_cast<std::size_t>(height)]);
    } catch (const std::bad_alloc&) {
        DoNotEnougMemoryForOperationDialog();
        return false;
    }
    return true;
}

// Replaces the planes (and, when the size changes, the display image), then
// shows the result; used by binning and the quarter turns.
void AdoptPlanes(std::unique_ptr<int32_t[]> planes[3], int width, int height, bool grow)
{
    if (width != StackWidth() || height != StackHeight()) {
        gFrameStack = std::make_unique<GWorldWrapper>(32, MakeRect(0, 0, height, width), -1);
        GetStackDisplay().ResizeStackWindow(width, height);
    }
    gRedStack = std::move(planes[0]);
    gGreenStack = std::move(planes[1]);
    gBlueStack = std::move(planes[2]);
    ProjectStackIntoFrameStackGWorld(grow);
}

} // namespace

void ResampleStack(int k)
{
    if (!HaveSummedStack())
        return;
    const int W = StackWidth(), H = StackHeight(), b = k + 1;
    if (k < 1 || W < b || H < b) {
        SysBeep();
        return;
    }
    const int newW = W / b, newH = H / b;
    std::unique_ptr<int32_t[]> planes[3];
    if (!NewPlanes(planes, newW, newH))
        return;
    BinSumPlanes(StackSumPlanes(), b, SumPlanes{planes[0].get(), planes[1].get(), planes[2].get(), newW, newH});
    try {
        AdoptPlanes(planes, newW, newH, true);
    } catch (const std::bad_alloc&) {
        DoNotEnougMemoryForOperationDialog();
    }
}

void TransformStack(int k)
{
    if (!HaveSummedStack() || k < 1 || k > 5)
        return;
    const SumPlaneTurn turn = static_cast<SumPlaneTurn>(k);
    const int W = StackWidth(), H = StackHeight();
    const int newW = SwapsSides(turn) ? H : W, newH = SwapsSides(turn) ? W : H;
    std::unique_ptr<int32_t[]> planes[3];
    if (!NewPlanes(planes, newW, newH))
        return;
    TurnSumPlanes(StackSumPlanes(), turn, SumPlanes{planes[0].get(), planes[1].get(), planes[2].get(), newW, newH});
    try {
        AdoptPlanes(planes, newW, newH, false);
    } catch (const std::bad_alloc&) {
        DoNotEnougMemoryForOperationDialog();
    }
}

void DeleteFrameStack()
{
    ReleaseStackPlanes();
    gFrameStack.reset();
    gFrameStackOffsetRed = gFrameStackOffsetGreen = gFrameStackOffsetBlue = Point{};
    gLastStarBrightnessThreshold = -1;
    StackDisplay& display = GetStackDisplay();
    display.HideStackWindows();
    display.StackStateChanged();
}

void DrawFrameStackWindow()
{
    if (gFrameStack)
        GetStackDisplay().DrawStackImage(*gFrameStack);
}
