// engine/FrequencyBandSortInterface.cpp: the sort-by-spectrum dialog.
#include "engine/FrequencyBandSortInterface.h"

#include <algorithm>
#include <mutex>

#include <QColor>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPalette>
#include <QWidget>

#include "engine/ClipViewWindow.h"
#include "shell/DialogPointers.h"
#include "shell/IntegerTriangleSlider.h"
#include "engine/ClipsWindow.h"
#include "engine/Frame.h"
#include "engine/FrameList.h"
#include "engine/PowerBandScores.h"
#include "engine/ClipSelection.h"
#include "engine/Selection.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/CanvasDrawing.h"
#include "platform/qt/Controls.h"
#include "platform/qt/InputFilter.h"

namespace {

// The sliders' places: the band's low and high bin under the spectrum panel,
// the number of included clips under the score panel.
constexpr Point kLowSliderOrigin = {235, 22};
constexpr Point kHighSliderOrigin = {255, 22};
constexpr Point kCountSliderOrigin = {235, 282};
constexpr int kBinSliderLength = 192;
constexpr int kCountSliderLength = 200;

const QColor kPanelFrame(0xC0, 0xC0, 0xC0);
const QColor kBandColour(0x80, 0xFF, 0xFF);
const QColor kIncludedColour(0x80, 0xFF, 0x80);
const QColor kExcludedColour(0xFF, 0x80, 0x80);
const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);

QRect ToQRect(const Rect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

void Fill(QImage& image, const Rect& r, const QColor& colour)
{
    if (!r.IsEmpty())
        FillCanvasRect(image, ToQRect(r), colour);
}

// The space bar's release, which the dialog's own event routing does not
// carry; auto-repeat releases are not the key coming up.
bool SpaceRelease(SortBySpectrumInterface& dialog, QObject* object, QEvent* event)
{
    if (event->type() != QEvent::KeyRelease)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(object);
    if (key->key() != Qt::Key_Space || key->isAutoRepeat() || !widget || !dialog.window() ||
        widget->window() != dialog.window() || dialog.runningCtorDtor() || dialog.closing())
        return false;
    dialog.SpaceReleased();
    return true;
}

} // namespace

// mBins is clamped to at least 1, so mBins - 1 is a valid high bin and the bin sliders' range
// 0..mBins-1 is never empty, even when zero or negative bins are passed.
SortBySpectrumInterface::SortBySpectrumInterface(int first, int bins)
    : DialogInterface("SortBySpectrum"), mFirst(first), mBins(std::max(bins, 1))
{
    // Events are ignored until the sliders exist and the first scoring is done; the matching call
    // below turns them back on only after the key filter is installed.
    setIgnoreEvents(true);
    (void)mFirst; // kept for the callers; it changes nothing

    // The mean over the clips that have a spectrum; a clip whose measurement
    // failed has none and is never read.
    std::vector<const double*> spectra;
    for (const auto& frame : gFrames)
        spectra.push_back(frame->GetPowerSpectrum());
    mMeanSpectrum = MeanSpectrum(spectra, mBins);
    mLargestMean = LargestMean(mMeanSpectrum);
    // The band starts out covering every bin, from 0 to mBins - 1.
    mLowBin = 0;
    mHighBin = mBins - 1;
    const int clips = FrameCount();
    // All clips start out included; the floor of 1 keeps the count slider's range 1..mIncluded
    // non-empty when there are no clips.
    mIncluded = std::max(clips, 1);

    // Scoring runs before the sliders are built, so this step relies only on the bins and the
    // spectra.
    ScoreAndSortFrames();

    Canvas* surface = canvas();
    mLowSlider = std::make_unique<IntegerTriangleSlider>(surface, kLowSliderOrigin, kBinSliderLength, 0, mBins - 1,
                                                         mLowBin, false, false, false);
    mHighSlider = std::make_unique<IntegerTriangleSlider>(surface, kHighSliderOrigin, kBinSliderLength, 0, mBins - 1,
                                                          mHighBin, false, false, false);
    mCountSlider = std::make_unique<IntegerTriangleSlider>(surface, kCountSliderOrigin, kCountSliderLength, 1,
                                                           mIncluded, mIncluded, true, true, false);

    // Installs the filter for the space bar's release; the destructor resets it first, so the
    // filter cannot call into a dialog that is partly torn down.
    mKeyUp = std::make_unique<InputHandler>(
        [this](QObject* object, QEvent* event) { return SpaceRelease(*this, object, event); });
    // The dialog ends only with OK: its choices are already in the clips.
    control(kDialogCancel).SetShown(false);
    setIgnoreEvents(false);
    RedrawDialog();
}

SortBySpectrumInterface::~SortBySpectrumInterface()
{
    mKeyUp.reset();
    // Cleared only when the global still points at this dialog, so a pointer to another dialog is
    // left alone.
    if (gSortBySpectrumInterface == this)
        gSortBySpectrumInterface = nullptr;
}

const IntegerTriangleSlider& SortBySpectrumInterface::Slider(int which) const
{
    // The numbering matches mActiveSlider: 0 is the low bin, 1 the high bin, and any other value
    // the count slider.
    return which == 0 ? *mLowSlider : which == 1 ? *mHighSlider : *mCountSlider;
}

void SortBySpectrumInterface::SortByScore()
{
    // The sort and the renumbering happen together under gFramesMutex, so once the lock is
    // released each frame's index equals its position, with index 0 the highest score.
    std::lock_guard<std::mutex> lock(gFramesMutex);
    std::sort(gFrames.begin(), gFrames.end(), FrameSorterByDecreasingScore());
    for (std::size_t i = 0; i < gFrames.size(); ++i)
        gFrames[i]->SetIndex(static_cast<int>(i));
}

std::vector<double> SortBySpectrumInterface::SortedScores() const
{
    std::vector<double> scores;
    // Scores are read in gFrames order, so they come out in descending order only after
    // SortByScore has run.
    for (const auto& frame : gFrames)
        scores.push_back(frame->GetScore());
    return scores;
}

void SortBySpectrumInterface::ScoreAndSortFrames()
{
    for (const auto& frame : gFrames)
        frame->SetScore(BandScore(frame->GetPowerSpectrum(), mBins, mLowBin, mHighBin));
    SortByScore();
    DrawClipsWindow();
}

void SortBySpectrumInterface::MarkIncludedFrames()
{
    // The first mIncluded clips in the current order are included: with 5 clips and mIncluded 3,
    // positions 0-2 are included and 3-4 are not. The result depends on the order from the last
    // sort.
    int k = 0;
    for (const auto& frame : gFrames)
        frame->SetSumStackIncluded(k++ < mIncluded);
    DrawClipsWindow();
}

void SortBySpectrumInterface::RedrawDialog()
{
    // The whole canvas is cleared to the window colour before the panels are redrawn over it.
    if (Canvas* surface = canvas())
        surface->Image().fill(surface->palette().color(QPalette::Window));
    UpdateSpectrumInterfaceDialog();
}

void SortBySpectrumInterface::UpdateSpectrumInterfaceDialog()
{
    const std::vector<double> scores = SortedScores();
    // The spread text is updated before the canvas check, so it stays current even when there is
    // no canvas to draw on.
    control(kBandSortSpreadText).SetText(ScoreSpreadText(ScoreSpread(scores)));
    Canvas* surface = canvas();
    if (!surface)
        return;
    QImage& image = surface->Image();
    const BandSortPanels p = LayOutBandSortPanels(mMeanSpectrum, mLargestMean, mLowBin, mHighBin, scores, mIncluded);

    Fill(image, p.spectrumPanel, kWhite);
    FrameCanvasRect(image, ToQRect(p.spectrumPanel), 1, kPanelFrame);
    // The band is filled before the bars, so the bars are drawn on top of the band colour.
    Fill(image, p.band, kBandColour);
    for (const Rect& bar : p.bars)
        Fill(image, bar, kBlack);

    Fill(image, p.scorePanel, kWhite);
    FrameCanvasRect(image, ToQRect(p.scorePanel), 1, kPanelFrame);
    Fill(image, p.included, kIncludedColour);
    Fill(image, p.excluded, kExcludedColour);
    for (const Rect& dot : p.dots)
        Fill(image, dot, kBlack);

    mLowSlider->DrawSlider();
    mHighSlider->DrawSlider();
    mCountSlider->DrawSlider();
    surface->Flush();
}

void SortBySpectrumInterface::processMouse(int /*modifiers*/, QPoint where)
{
    // MakePoint takes the vertical coordinate first, hence y before x.
    const Point p = MakePoint(where.y(), where.x());
    bool hit = false;
    // ProcessMouse reports whether the value changed and sets hit. The first slider hit becomes
    // active and the other tests are skipped, so one press moves only one slider.
    if (mLowSlider->ProcessMouse(p, hit)) {
        mLowBin = mLowSlider->GetValue();
        // The low bin cannot pass the high bin: with the high bin at 10, dragging the low slider
        // to 14 gives a low bin of 10, and that value is pushed back to the slider.
        if (mLowBin > mHighBin) {
            mLowBin = mHighBin;
            mLowSlider->SetValue(mHighBin);
        }
        ScoreAndSortFrames();
        // A new band re-sorts the clips, so inclusion is marked again to follow the new order with
        // the same count.
        MarkIncludedFrames();
        UpdateSpectrumInterfaceDialog();
    }
    if (hit) {
        mActiveSlider = 0;
        return;
    }
    if (mHighSlider->ProcessMouse(p, hit)) {
        mHighBin = mHighSlider->GetValue();
        if (mHighBin < mLowBin) {
            mHighBin = mLowBin;
            mHighSlider->SetValue(mLowBin);
        }
        ScoreAndSortFrames();
        MarkIncludedFrames();
        UpdateSpectrumInterfaceDialog();
    }
    if (hit) {
        mActiveSlider = 1;
        return;
    }
    // A count change keeps the current order, so only the inclusion flags are redone and nothing
    // is scored again.
    if (mCountSlider->ProcessMouse(p, hit)) {
        mIncluded = mCountSlider->GetValue();
        MarkIncludedFrames();
        UpdateSpectrumInterfaceDialog();
    }
    // The last slider pressed is remembered so that the arrow keys in NudgeSlider move it.
    if (hit)
        mActiveSlider = 2;
}

void SortBySpectrumInterface::NudgeSlider(bool up)
{
    switch (mActiveSlider) {
    case 0:
        // When the nudge does not change the value, the method returns at once and nothing is
        // rescored or redrawn.
        if (!mLowSlider->NudgeSlider(up))
            return;
        mLowBin = mLowSlider->GetValue();
        if (mLowBin > mHighBin) {
            mLowBin = mHighBin;
            mLowSlider->SetValue(mHighBin);
        }
        // Unlike a mouse change, this does not mark inclusion again, so the included flags follow
        // the earlier order until the count changes or the dialog finishes.
        ScoreAndSortFrames();
        break;
    case 1:
        if (!mHighSlider->NudgeSlider(up))
            return;
        mHighBin = mHighSlider->GetValue();
        if (mHighBin < mLowBin) {
            mHighBin = mLowBin;
            mHighSlider->SetValue(mLowBin);
        }
        ScoreAndSortFrames();
        break;
    case 2:
        if (!mCountSlider->NudgeSlider(up))
            return;
        mIncluded = mCountSlider->GetValue();
        MarkIncludedFrames();
        break;
    default:
        // Before any slider has been pressed there is nothing to nudge.
        return;
    }
    UpdateSpectrumInterfaceDialog();
}

void SortBySpectrumInterface::SpaceReleased()
{
    // Releasing the space bar unlocks the inspector and moves it to the clip chosen by
    // SpaceReleaseInspectorIndex.
    gLockFrameInspectorWindowToFrameOne = false;
    mLockedInspector = false;
    UpdateFrameInspectorWindow(SpaceReleaseInspectorIndex());
}

int SortBySpectrumInterface::HandleEvent(const DialogEvent& event, bool& done)
{
    switch (event.kind) {
    case DialogEvent::keyDown:
        switch (event.key) {
        case Qt::Key_Left:
        case Qt::Key_Down:
            NudgeSlider(false);
            return kEventHandled;
        case Qt::Key_Right:
        case Qt::Key_Up:
            NudgeSlider(true);
            return kEventHandled;
        case Qt::Key_Space:
            // While the space bar is held, the inspector is locked to clip 0, which after sorting
            // is the highest-scoring clip.
            gLockFrameInspectorWindowToFrameOne = true;
            mLockedInspector = true;
            UpdateFrameInspectorWindow(0);
            return kEventHandled;
        default:
            break;
        }
        break;
    case DialogEvent::mouseDown:
        // Every mouse-down is reported as handled, even one that misses all the sliders, so the
        // base class never receives it.
        processMouse(event.modifiers, event.where);
        return kEventHandled;
    default:
        break;
    }
    // Other keys and other kinds of event fall through to the base dialog.
    return DialogInterface::HandleEvent(event, done);
}

bool SortBySpectrumInterface::HandleDialogItemHit(int id, bool& done)
{
    // The close box and Escape arrive as Cancel; the dialog has only OK.
    if (id == kDialogCancel)
        id = kDialogOK;
    return DialogInterface::HandleDialogItemHit(id, done);
}

void SortBySpectrumInterface::finish()
{
    // The arrow keys leave the inclusion to the next count change; the end
    // settles order and inclusion together.
    SortByScore();
    MarkIncludedFrames();
    if (mLockedInspector) {
        // A space bar still held when the dialog goes would otherwise hold
        // the inspector on clip 0 for good.
        gLockFrameInspectorWindowToFrameOne = false;
        mLockedInspector = false;
    }
    // The spectra are dropped only at the end, because the scores taken from them are already
    // stored in the clips.
    mMeanSpectrum.clear();
    for (const auto& frame : gFrames)
        frame->DestroyPowerSpectrum();
    // Redraws the clips window so that it shows the final order and inclusion.
    DrawClipsWindow();
}

void SortBySpectrumInterface::ClearGlobalPointer()
{
    // This check keeps a pointer to a different dialog from being cleared.
    if (gSortBySpectrumInterface == this)
        gSortBySpectrumInterface = nullptr;
}
