// tools/PreviewRectDialog.cpp: the preview rectangle of the stack filter dialogs.
#include "tools/PreviewRectDialog.h"

#include <algorithm>
#include <string>

#include <QLineEdit>

#include "engine/SummedStack.h"
#include "imaging/SumPlaneFilters.h"
#include "platform/core/DrawTarget.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/Controls.h"
#include "shell/HistogramInterface.h"
#include "shell/ThumbnailInterface.h"

PreviewRectDialog::PreviewRectDialog(const char* windowName, ThumbnailPlace thumb, int firstPreviewSide,
                                     std::optional<HistogramsPlace> histograms, int ringingField)
    : SumStackDialogInterface(windowName), mRingingField(ringingField)
{
    setIgnoreEvents(true);
    const int width = StackWidth(), height = StackHeight();
    mThumbnail =
        std::make_unique<ThumbnailInterface>(canvas(), width, height, thumb.left, thumb.top, thumb.width, thumb.height);
    mThumbnail->setImage(&unfilteredImage());
    // With a first side above 0, the preview starts as a square in the top-left corner, cut down
    // to the image. For a 200 × 1000 (height × width) stack and a side of 300, MakeRect(0, 0, 200,
    // 300) is used. Otherwise the whole stack is previewed.
    mThumbnail->setSubThumbBounds(
        firstPreviewSide > 0 ? MakeRect(0, 0, std::min(firstPreviewSide, height), std::min(firstPreviewSide, width))
                             : MakeRect(0, 0, height, width));
    if (histograms) {
        mHistograms = std::make_unique<HistogramInterface>(histograms->left, histograms->top, histograms->spacing);
        (void)mHistograms->GenerateHistograms(unfilteredImage(), previewRect()); // inside the image by construction
    }
    // A negative field index means the dialog has no ringing threshold field. Qt emits textEdited
    // only for user edits, so the SetText calls here and in ValidateEditableText do not trigger
    // validation again.
    if (mRingingField >= 0) {
        ControlHandle field = control(mRingingField);
        field.SetText(std::to_string(mRingingThreshold));
        if (auto* edit = qobject_cast<QLineEdit*>(field.Widget()))
            QObject::connect(edit, &QLineEdit::textEdited, edit, [this] { ValidateEditableText(); });
    }
}

PreviewRectDialog::~PreviewRectDialog() = default;

// Gives the thumbnail's selected area scaled up to stack coordinates. This depends on the
// constructor having created mThumbnail.
Rect PreviewRectDialog::previewRect() const
{
    return mThumbnail->subThumbScaledUpBounds();
}

void PreviewRectDialog::FillHistogramsFromStack()
{
    if (mHistograms && gFrameStack)
        (void)mHistograms->GenerateHistograms(*gFrameStack, previewRect()); // the thumbnail keeps it inside
}

// Copies the saved planes over the live ones inside the old area. While the preview is on, that
// area is also projected into the frame stack's picture again.
void PreviewRectDialog::RestoreRect(Rect old)
{
    if (HavePlanes()) {
        CopySumPlanesRect(Saved(), Live(), old);
        if (preview())
            ProjectStackIntoFrameStackGWorld(false, old);
    }
}

bool PreviewRectDialog::DefinePreviewBounds(QPoint press)
{
    const Rect old = previewRect();
    // The old area is read before the drag so the two can be compared. An unchanged area restores
    // nothing.
    if (!mThumbnail->DefineSubThumbBounds(press, nullptr) || previewRect() == old)
        return false;
    RestoreRect(old);
    return true;
}

void PreviewRectDialog::PreviewWholeStack()
{
    // Only the thumbnail's bounds change here; nothing is restored or redrawn.
    mThumbnail->setSubThumbBounds(MakeRect(0, 0, StackHeight(), StackWidth()));
}

void PreviewRectDialog::TogglePreview()
{
    SumStackDialogInterface::TogglePreview();
    // After the base class toggles the preview, the histograms are rebuilt from the frame stack
    // and the dialog is redrawn.
    FillHistogramsFromStack();
    RedrawDialog();
}

bool PreviewRectDialog::HandleDialogItemHit(int id, bool& done)
{
    // The histogram scale control is handled here only when histograms exist. Every other item,
    // and this one without histograms, goes to the base class.
    if (mHistograms && id == kDialogHistogramScale) {
        mHistograms->HandleDialogItemHit(control(kDialogHistogramScale));
        RedrawDialog();
        return true;
    }
    return SumStackDialogInterface::HandleDialogItemHit(id, done);
}

void PreviewRectDialog::ValidateEditableText()
{
    // Edits arriving while the dialog is being built, torn down or closed are ignored.
    if (mRingingField < 0 || runningCtorDtor() || closing())
        return;
    ControlHandle field = control(mRingingField);
    const int value = std::clamp(getEditableTextInt(field), kRingingThresholdMin, kRingingThresholdMax);
    const std::string text = std::to_string(value);
    // An empty field is left empty, so the user can clear it and type a new number.
    if (!field.Text().empty() && field.Text() != text)
        field.SetText(text); // the field shows 255 after 300 is typed
    // The threshold hook runs only when the clamped value actually differs from the stored one.
    if (value != mRingingThreshold) {
        mRingingThreshold = value;
        RingingThresholdChanged();
    }
}

// Returns null when there is no thumbnail or no canvas to draw on. Otherwise it draws the
// thumbnail and any histograms and hands back the surface for further drawing.
Canvas* PreviewRectDialog::BeginRedraw(PortSaver& port)
{
    if (!mThumbnail)
        return nullptr;
    Canvas* surface = BeginCanvasRedraw(canvas(), port);
    if (!surface)
        return nullptr;
    mThumbnail->Draw(true);
    if (mHistograms)
        mHistograms->Draw(surface);
    return surface;
}
