// engine/SumStackDialogInterface.cpp: saving, previewing and restoring the stack.
#include "engine/SumStackDialogInterface.h"

#include <algorithm>
#include <cassert>
#include <cstddef>

#include <QApplication>

#include "shell/ShellSettings.h"
#include "engine/SummedStack.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/qt/Controls.h"
#include "platform/qt/Modifiers.h"

namespace {

// The product is taken in std::size_t so that a large width × height cannot overflow int before it
// is used as a count of values.
std::size_t PlaneSize(int width, int height)
{
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Copies the first n values of a live plane; a missing plane leaves saved as it was, which is
// empty for a new dialog, and RestorePlane then has nothing to put back.
void SavePlane(const std::unique_ptr<int32_t[]>& plane, std::vector<int32_t>& saved, std::size_t n)
{
    if (plane)
        saved.assign(plane.get(), plane.get() + n);
}

// Writes every saved value back from the plane's start, so the plane must hold at least
// saved.size() values; finish checks the stack's size before calling this.
void RestorePlane(const std::vector<int32_t>& saved, std::unique_ptr<int32_t[]>& plane)
{
    if (plane && !saved.empty())
        std::copy(saved.begin(), saved.end(), plane.get());
}

// Puts the channel flags back however the constructor leaves.
class ChannelFlagsGuard {
public:
    ChannelFlagsGuard() : mRed(gRedChannelOn), mGreen(gGreenChannelOn), mBlue(gBlueChannelOn) {}
    // Reprojects only when some flag differs from the one captured, and with grow false, so the
    // stack's divisor is left alone.
    ~ChannelFlagsGuard()
    {
        if (!Changed())
            return;
        gRedChannelOn = mRed;
        gGreenChannelOn = mGreen;
        gBlueChannelOn = mBlue;
        ProjectStackIntoFrameStackGWorld(false);
    }
    bool AllOn() const { return mRed && mGreen && mBlue; }
    bool Changed() const { return gRedChannelOn != mRed || gGreenChannelOn != mGreen || gBlueChannelOn != mBlue; }

private:
    bool mRed, mGreen, mBlue;
};

// The one dialog OpenDialog reports; it is set at the end of the constructor and cleared by the
// destructor or finish only if it still points at that dialog.
SumStackDialogInterface* sOpenDialog = nullptr;

} // namespace

SumStackDialogInterface* SumStackDialogInterface::OpenDialog()
{
    return sOpenDialog;
}

SumStackDialogInterface::SumStackDialogInterface(const std::string& windowName) : DialogInterface(windowName)
{
    // Events are ignored until the saved planes, the saved picture and the controls are all set
    // up.
    setIgnoreEvents(true);
    mPreview = true;
    mSavedWidth = StackWidth();
    mSavedHeight = StackHeight();
    // A 32-bit image of the stack's current size; it receives a copy of the display image
    // projected from every channel.
    mUnfilteredImage = std::make_unique<GWorldWrapper>(32, MakeRect(0, 0, mSavedHeight, mSavedWidth), -1);
    const std::size_t n = PlaneSize(mSavedWidth, mSavedHeight);
    SavePlane(gRedStack, mSavedRed, n);
    SavePlane(gGreenStack, mSavedGreen, n);
    SavePlane(gBlueStack, mSavedBlue, n);
    {
        // The saved picture shows every channel even while one is displayed;
        // the guard puts the displayed channel back.
        ChannelFlagsGuard flags;
        if (!flags.AllOn()) {
            gRedChannelOn = gGreenChannelOn = gBlueChannelOn = true;
            ProjectStackIntoFrameStackGWorld(false);
        }
        if (gFrameStack)
            CopyGWorldWrapper(*gFrameStack, *mUnfilteredImage);
    }
    control(kDialogPreview).SetValue(1);
    control(kDialogHistogramScale).SetValue(3);
    sOpenDialog = this;
    setIgnoreEvents(false);
}

SumStackDialogInterface::~SumStackDialogInterface()
{
    if (sOpenDialog == this)
        sOpenDialog = nullptr;
}

int SumStackDialogInterface::HandleEvent(const DialogEvent& event, bool& done)
{
    switch (event.kind) {
    case DialogEvent::keyDown: {
        // Right or Up nudges the slider one way, Left or Down the other, with Shift passed along
        // to nudgeSlider.
        const bool shift = (event.modifiers & kShiftKeyBit) != 0;
        if (event.key == Qt::Key_Right || event.key == Qt::Key_Up) {
            nudgeSlider(true, shift);
            return kEventHandled;
        }
        if (event.key == Qt::Key_Left || event.key == Qt::Key_Down) {
            nudgeSlider(false, shift);
            return kEventHandled;
        }
        return DialogInterface::HandleEvent(event, done);
    }
    case DialogEvent::mouseDown:
        // Any override cursor becomes the arrow before the click is handled.
        if (QApplication::overrideCursor())
            QApplication::changeOverrideCursor(Qt::ArrowCursor);
        processMouse(event.modifiers, canvasPoint(event.where), done);
        // When processMouse sets done, the base handler is skipped.
        if (done)
            return kEventHandled; // the dialog is about to go
        return DialogInterface::HandleEvent(event, done);
    default:
        return DialogInterface::HandleEvent(event, done);
    }
}

bool SumStackDialogInterface::HandleDialogItemHit(int id, bool& done)
{
    if (id == kDialogPreview) {
        TogglePreview();
        return true;
    }
    return DialogInterface::HandleDialogItemHit(id, done);
}

ConstSumPlanes SumStackDialogInterface::Saved() const
{
    // Uses the stack's current size, not the saved one, so it describes the saved vectors only
    // while the stack keeps its size; ShowStack checks the counts first.
    return ConstSumPlanes{mSavedRed.data(), mSavedGreen.data(), mSavedBlue.data(), StackWidth(), StackHeight()};
}

SumPlanes SumStackDialogInterface::Live() const
{
    return StackSumPlanes();
}

void SumStackDialogInterface::ShowStack()
{
    // The stack cannot change size under an open filter dialog; the test
    // keeps a stray call harmless all the same.
    if (!HaveSummedStack() || !gFrameStack || mSavedRed.size() != Saved().Count() ||
        mSavedGreen.size() != Saved().Count() || mSavedBlue.size() != Saved().Count())
        return;
    const Rect whole = MakeRect(-1, -1, -1, -1);
    const std::optional<Rect> area = previewArea();
    const int32_t* saved[3] = {mSavedRed.data(), mSavedGreen.data(), mSavedBlue.data()};
    const int32_t* live[3] = {gRedStack.get(), gGreenStack.get(), gBlueStack.get()};
    // Without preview, the saved planes fill the whole image. With preview and an area, the saved
    // planes fill the whole image first and the live planes then overwrite only the area, so the
    // rest shows the unfiltered stack. With preview and no area, the live planes fill the whole
    // image alone.
    if (!mPreview || area)
        ProjectPlanesIntoFrameStackGWorld(saved, whole);
    if (mPreview)
        ProjectPlanesIntoFrameStackGWorld(live, area ? *area : whole);
    // ProjectPlanesIntoFrameStackGWorld projects without drawing, so the window is drawn once
    // here, after both passes.
    DrawFrameStackWindow();
}

void SumStackDialogInterface::TogglePreview()
{
    mPreview = !mPreview;
    ShowStack();
}

void SumStackDialogInterface::finish()
{
    if (sOpenDialog == this)
        sOpenDialog = nullptr;
    // All channels are shown again; the projection below already shows them,
    // so the window never keeps a single channel under flags that say all.
    gRedChannelOn = gGreenChannelOn = gBlueChannelOn = true;
    // On cancel the saved planes go back and the projection keeps the divisor. On accept, grow
    // lets gNumFramesInStack rise to the largest sum divided by 255 when that is bigger, so
    // filtered sums above the old range are not clipped.
    if (cancelled()) {
        // The stack cannot change size under an open filter dialog (the
        // commands that would are refused), so the saved planes fit.
        assert(StackWidth() == mSavedWidth && StackHeight() == mSavedHeight);
        // This repeats the assert's test, so a build without asserts still skips restoring planes
        // whose size no longer matches.
        if (StackWidth() == mSavedWidth && StackHeight() == mSavedHeight) {
            RestorePlane(mSavedRed, gRedStack);
            RestorePlane(mSavedGreen, gGreenStack);
            RestorePlane(mSavedBlue, gBlueStack);
        }
        ProjectStackIntoFrameStackGWorld(false);
    } else {
        ProjectStackIntoFrameStackGWorld(true);
    }
}
