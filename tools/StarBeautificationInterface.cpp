// tools/StarBeautificationInterface.cpp: the star dialog's settings, sliders,
// seeding, pipeline and overlay.
#include "tools/StarBeautificationInterface.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <new>

#include <QColor>
#include <QRect>

#include "shell/DialogPointers.h"
#include "shell/MainWindowSet.h"
#include "shell/ThumbnailInterface.h"
#include "engine/SummedStack.h"
#include "platform/core/DrawTarget.h"
#include "platform/core/StandardAlerts.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/CanvasDrawing.h"
#include "platform/qt/CanvasOvals.h"
#include "platform/qt/Controls.h"
#include "platform/qt/Modifiers.h"
#include "tools/StackOverlay.h"

// Settings remembered from one opening of the dialog to the next. A level of -1 means full scale,
// which the constructor computes from the current stack.
int gLastStarSpreadBrightnessThreshold = -1;
int gLastStarMinSurfaceAreaThreshold = 1;
int gLastStarMaxSurfaceAreaThreshold = 256;
int gLastDeringRadius = 15;
int gLastDeringBrightnessThreshold = 0;
int gLastTruncateRadius = 32;
double gLastBlurRadius = 0.1;

namespace {

// Where the dialog's pieces lie (window coordinates, h then v).
constexpr int kSliderLeft = 145;
// Each int slider spans this many pixels, whatever its value range.
constexpr int kSliderLength = 256;
constexpr int kBrightnessTop = 170, kSpreadTop = 190, kMinAreaTop = 210, kMaxAreaTop = 230;
constexpr int kDeringBrightnessTop = 290, kDeringRadiusTop = 310, kTruncateRadiusTop = 370, kBlurTop = 390;
constexpr int kThumbnailLeft = 20, kThumbnailTop = 10, kThumbnailWidth = 160, kThumbnailHeight = 120;

// Full scale of a plane, trunc(255 × N), in the int range.
int FullScale()
{
    // Example: with 4 frames this is trunc(255 × 4) = 1020. A count of zero or less, or NaN, gives
    // 0, and any result at or above INT_MAX is capped at INT_MAX.
    const double full = std::trunc(255.0 * gNumFramesInStack);
    if (!(full > 0.0))
        return 0;
    return full >= double(INT_MAX) ? INT_MAX : static_cast<int>(full);
}

// A remembered level: -1 stands for full scale, which is written back.
int RememberedLevel(int& global)
{
    // The computed level replaces the -1 in the global, so later reads see a number until commit()
    // stores -1 again.
    if (global == -1)
        global = FullScale();
    return global;
}

// A remembered value inside its slider's range: it may come from a stack
// of more frames.
int InRange(int value, int min, int max)
{
    // std::max keeps the upper bound from falling below the lower one, which std::clamp requires.
    // Example: 2040 remembered from an 8-frame stack, now with 4 frames, gives 1020.
    return std::clamp(value, min, std::max(min, max));
}

// Takes the vertical coordinate first and the horizontal one second, the same order it passes to
// MakePoint.
Point At(int v, int h)
{
    return MakePoint(v, h);
}

} // namespace

// mSpread reads mBrightness and mMaxArea reads mMinArea, so those members must be declared before
// the ones that read them. That order also keeps spread at or below brightness and max area at or
// above min area from the start. A NaN blur radius becomes the slider minimum. Each slider starts
// at the value already clamped into its range.
StarBeautificationInterface::StarBeautificationInterface()
    : SumStackDialogInterface("StarBeautification"),
      mBrightness(InRange(RememberedLevel(gLastStarBrightnessThreshold), 0, FullScale())),
      mSpread(std::min(InRange(RememberedLevel(gLastStarSpreadBrightnessThreshold), 0, FullScale()), mBrightness)),
      mMinArea(InRange(gLastStarMinSurfaceAreaThreshold, kStarMinArea, kStarMaxArea)),
      mMaxArea(std::max(InRange(gLastStarMaxSurfaceAreaThreshold, kStarMinArea, kStarMaxArea), mMinArea)),
      mDeringRadius(InRange(gLastDeringRadius, kDeringMinRadius, kDeringMaxRadius)),
      mDeringThreshold(InRange(gLastDeringBrightnessThreshold, 0, FullScale())),
      mTruncateRadius(InRange(gLastTruncateRadius, kTruncateMinRadius, kTruncateMaxRadius)),
      mBlurRadius(std::isnan(gLastBlurRadius) ? kGaussianBlurSliderScale.minimum
                                              : std::clamp(gLastBlurRadius, kGaussianBlurSliderScale.minimum,
                                                           kGaussianBlurSliderScale.maximum)),
      mBrightnessSlider(At(kBrightnessTop, kSliderLeft), kSliderLength, 0, FullScale(), mBrightness),
      mSpreadSlider(At(kSpreadTop, kSliderLeft), kSliderLength, 0, FullScale(), mSpread),
      mMinAreaSlider(At(kMinAreaTop, kSliderLeft), kSliderLength, kStarMinArea, kStarMaxArea, mMinArea),
      mMaxAreaSlider(At(kMaxAreaTop, kSliderLeft), kSliderLength, kStarMinArea, kStarMaxArea, mMaxArea),
      mDeringBrightnessSlider(At(kDeringBrightnessTop, kSliderLeft), kSliderLength, 0, FullScale(), mDeringThreshold),
      mDeringRadiusSlider(At(kDeringRadiusTop, kSliderLeft), kSliderLength, kDeringMinRadius, kDeringMaxRadius,
                          mDeringRadius),
      mTruncateRadiusSlider(At(kTruncateRadiusTop, kSliderLeft), kSliderLength, kTruncateMinRadius, kTruncateMaxRadius,
                            mTruncateRadius),
      mBlurSlider(At(kBlurTop, kSliderLeft), mBlurRadius)
{
    // Events stay ignored until setup is finished, and are turned back on at the end of the
    // constructor.
    setIgnoreEvents(true);
    // One flag per stack pixel, and every pixel starts as a seed (1). The product is taken in
    // size_t so a large stack cannot overflow int.
    mSeedMap.assign(static_cast<std::size_t>(StackWidth()) * static_cast<std::size_t>(StackHeight()), 1);
    mThumbnail = std::make_unique<ThumbnailInterface>(canvas(), StackWidth(), StackHeight(), kThumbnailLeft,
                                                      kThumbnailTop, kThumbnailWidth, kThumbnailHeight);
    // The thumbnail shows the stack before any star rework.
    mThumbnail->setImage(&unfilteredImage());
    control(kStarShowPixels).SetValue(mShowPixels ? 1 : 0);
    control(kStarShowCircles).SetValue(mShowCircles ? 1 : 0);
    // Stars are found first so that the first dialog draw and the preview both reflect the initial
    // settings.
    FindStars();
    RedrawDialog();
    setIgnoreEvents(false);
}

StarBeautificationInterface::~StarBeautificationInterface() = default;

StarFindParams StarBeautificationInterface::findParams() const
{
    return StarFindParams{mBrightness, mSpread, mMinArea, mMaxArea};
}

StarReworkParams StarBeautificationInterface::reworkParams() const
{
    // Spread is passed to the rework stage as well as to the search.
    return StarReworkParams{mDeringRadius, mDeringThreshold, mTruncateRadius, mBlurRadius, mSpread};
}

template <class Stage> void StarBeautificationInterface::Run(Stage stage)
{
    // When there is no summed stack, or the saved red plane's size differs from Saved().Count(),
    // nothing runs and the preview is not refreshed.
    if (!HaveSummedStack() || savedRed().size() != Saved().Count())
        return; // nothing to work on (the stack cannot go while the dialog is open)
    try {
        stage();
    } catch (const std::bad_alloc&) {
        mStars.clear();
        CopySumPlanes(Saved(), Live());
        DoNotEnougMemoryForOperationDialog();
    }
    ShowLive();
}

void StarBeautificationInterface::FindStars()
{
    Run([this] {
        mStars.clear();
        // The search reads only the saved planes and the seed map. ReworkStars then writes its
        // result into Live, starting from Saved.
        mStars = ::FindStars(Saved(), mSeedMap.data(), findParams());
        ReworkStars(Saved(), Live(), mStars, reworkParams());
    });
}

void StarBeautificationInterface::DeringStars()
{
    // Keeps the current star list and reworks it from Saved, so no new search takes place.
    Run([this] { ReworkStars(Saved(), Live(), mStars, reworkParams()); });
}

void StarBeautificationInterface::TruncateStars()
{
    // Truncation and blur work on Live in place, on top of what is already there, without copying
    // from Saved first.
    Run([this] {
        ::TruncateStars(Live(), mStars, reworkParams());
        ::BlurStars(Live(), mStars, reworkParams());
    });
}

void StarBeautificationInterface::BlurStars()
{
    Run([this] { ::BlurStars(Live(), mStars, reworkParams()); });
}

void StarBeautificationInterface::ShowLive()
{
    // Without preview the stack window is left alone.
    if (!preview())
        return;
    ProjectStackIntoFrameStackGWorld(false);
    DrawFrameStackOverlay();
}

void StarBeautificationInterface::AddAll()
{
    // All pixels become seeds again before the search reruns.
    std::fill(mSeedMap.begin(), mSeedMap.end(), 1);
    FindStars();
}

void StarBeautificationInterface::SubtractAll()
{
    // With every flag at 0 the search gets no seeds at all.
    std::fill(mSeedMap.begin(), mSeedMap.end(), 0);
    FindStars();
}

bool StarBeautificationInterface::DefineSearchBounds(QPoint press, bool exclude)
{
    // Returns false when the press defines no sub-thumbnail region. In that case the seed map is
    // left as it is.
    if (!mThumbnail->DefineSubThumbBounds(press, this))
        return false;
    const Rect r = mThumbnail->subThumbScaledUpBounds();
    const int width = StackWidth(), height = StackHeight();
    const int top = std::max<int>(0, r.top), left = std::max<int>(0, r.left);
    // The region is clipped to the stack, rows top to bottom-1 and columns left to right-1.
    // Example: left -5 and right 40 on a width of 32 gives 0 to 32, so 32 flags per row are set.
    const int bottom = std::min<int>(height, r.bottom), right = std::min<int>(width, r.right);
    if (top < bottom && left < right)
        for (int y = top; y < bottom; ++y)
            std::fill_n(mSeedMap.begin() + static_cast<std::ptrdiff_t>(y) * width + left, right - left,
                        exclude ? 0 : 1);
    return true;
}

LinearSlider& StarBeautificationInterface::Slider(StarSliderId id)
{
    // The const_cast is sound here because this is a non-const member, so the slider really is
    // mutable.
    return const_cast<LinearSlider&>(linearSlider(id));
}

const LinearSlider& StarBeautificationInterface::linearSlider(StarSliderId id) const
{
    switch (id) {
    case kStarSpreadSlider:
        return mSpreadSlider;
    case kStarMinAreaSlider:
        return mMinAreaSlider;
    case kStarMaxAreaSlider:
        return mMaxAreaSlider;
    case kStarDeringBrightnessSlider:
        return mDeringBrightnessSlider;
    case kStarDeringRadiusSlider:
        return mDeringRadiusSlider;
    case kStarTruncateRadiusSlider:
        return mTruncateRadiusSlider;
    // Any id not listed, including the blur and no-slider ids, falls back to the brightness
    // slider. For that reason callers handle the blur slider themselves.
    default:
        return mBrightnessSlider;
    }
}

// Two orderings are kept: spread never exceeds brightness, and min area never exceeds max area.
// Lowering brightness below spread drags spread down with it. Moving spread or an area bound past
// its partner snaps it back, for example spread 600 with brightness 500 becomes 500. Search
// sliders rerun FindStars. The dering, truncate and blur sliders all rerun DeringStars.
void StarBeautificationInterface::SliderChanged(StarSliderId id)
{
    // A value the rules refuse puts its slider back and redraws it.
    const auto moveBack = [](LinearSlider& slider, int value) {
        slider.SetValue(value);
        slider.DrawSlider();
    };
    switch (id) {
    case kStarBrightnessSlider:
        mBrightness = mBrightnessSlider.GetValue();
        if (mBrightness < mSpread) {
            mSpread = mBrightness;
            moveBack(mSpreadSlider, mSpread);
        }
        FindStars();
        break;
    case kStarSpreadSlider:
        mSpread = mSpreadSlider.GetValue();
        if (mSpread > mBrightness) {
            mSpread = mBrightness;
            moveBack(mSpreadSlider, mSpread);
        }
        FindStars();
        break;
    case kStarMinAreaSlider:
        mMinArea = mMinAreaSlider.GetValue();
        if (mMinArea > mMaxArea) {
            mMinArea = mMaxArea;
            moveBack(mMinAreaSlider, mMinArea);
        }
        FindStars();
        break;
    case kStarMaxAreaSlider:
        mMaxArea = mMaxAreaSlider.GetValue();
        if (mMaxArea < mMinArea) {
            mMaxArea = mMinArea;
            moveBack(mMaxAreaSlider, mMaxArea);
        }
        FindStars();
        break;
    case kStarDeringBrightnessSlider:
        mDeringThreshold = mDeringBrightnessSlider.GetValue();
        DeringStars();
        break;
    case kStarDeringRadiusSlider:
        mDeringRadius = mDeringRadiusSlider.GetValue();
        DeringStars();
        break;
    case kStarTruncateRadiusSlider:
        mTruncateRadius = mTruncateRadiusSlider.GetValue();
        DeringStars();
        break;
    case kStarBlurSlider:
        mBlurRadius = mBlurSlider.GetValue();
        DeringStars();
        break;
    case kStarNoSlider:
        break;
    }
}

void StarBeautificationInterface::processMouse(int modifiers, QPoint where, bool&)
{
    PortSaver port;
    // Slider hit-testing and redrawing should go to the dialog's own canvas.
    SetPort(canvas());
    static constexpr StarSliderId kOrder[] = {
        kStarBrightnessSlider,       kStarSpreadSlider,       kStarMinAreaSlider,       kStarMaxAreaSlider,
        kStarDeringBrightnessSlider, kStarDeringRadiusSlider, kStarTruncateRadiusSlider};
    // The first slider hit wins. It becomes the slider that arrow nudges move, even when its value
    // did not change.
    for (StarSliderId id : kOrder) {
        bool hit = false;
        const bool changed = Slider(id).ProcessMouse(where, hit, nullptr, 0);
        if (!hit)
            continue;
        mActiveSlider = id;
        if (changed)
            SliderChanged(id);
        return;
    }
    bool hit = false;
    // The blur slider is a separate type, with its own ProcessMouse signature.
    const bool changed = mBlurSlider.ProcessMouse(where, hit);
    if (hit) {
        mActiveSlider = kStarBlurSlider;
        if (changed)
            SliderChanged(kStarBlurSlider);
        return;
    }
    // A press off every slider marks a region on the thumbnail. With the option key held the
    // region's pixels stop being seeds; without it they become seeds.
    if (DefineSearchBounds(where, (modifiers & kOptionKeyBit) != 0)) {
        FindStars();
        RedrawDialog();
    }
}

void StarBeautificationInterface::nudgeSlider(bool up, bool shift)
{
    // Nudging does nothing until a slider has been clicked.
    if (mActiveSlider == kStarNoSlider)
        return;
    PortSaver port;
    SetPort(canvas());
    const auto id = static_cast<StarSliderId>(mActiveSlider);
    const bool changed = id == kStarBlurSlider ? mBlurSlider.NudgeSlider(up, shift) : Slider(id).NudgeSlider(up, shift);
    if (changed)
        SliderChanged(id);
}

bool StarBeautificationInterface::HandleDialogItemHit(int id, bool& done)
{
    switch (id) {
    case kStarShowPixels:
    case kStarShowCircles: {
        bool& flag = id == kStarShowPixels ? mShowPixels : mShowCircles;
        // The control's current value becomes the stored flag for whichever checkbox was hit.
        flag = control(id).Value() != 0;
        if (!flag) {
            // Drawing the stack again leaves only the marks still wanted;
            // without preview the window shows no marks at all.
            if (preview())
                ProjectStackIntoFrameStackGWorld(false);
        } else {
            // Turning a mark type on draws over the current window image, with no redraw of the
            // stack.
            DrawFrameStackOverlay();
        }
        return true;
    }
    case kStarAddAll:
        AddAll();
        return true;
    case kStarSubtractAll:
        SubtractAll();
        return true;
    default:
        // Every other item goes to the base dialog, which may set done.
        return SumStackDialogInterface::HandleDialogItemHit(id, done);
    }
}

void StarBeautificationInterface::RedrawDialog()
{
    PortSaver port;
    Canvas* surface = BeginCanvasRedraw(canvas(), port);
    // When no canvas is available for redrawing, nothing is drawn.
    if (!surface)
        return;
    mThumbnail->Draw(false);
    for (const LinearSlider* slider : {&mBrightnessSlider, &mSpreadSlider, &mMinAreaSlider, &mMaxAreaSlider,
                                       &mDeringBrightnessSlider, &mDeringRadiusSlider, &mTruncateRadiusSlider})
        slider->DrawSlider();
    mBlurSlider.DrawGaussianBlurSlider();
    surface->Flush();
}

void StarBeautificationInterface::DrawFrameStackOverlay()
{
    if (!preview())
        return;
    if (Canvas* stack = ContentCanvas(gFrameStackWindow)) {
        DrawFrameStackOverlay(*stack);
        stack->Flush();
    }
}

void StarBeautificationInterface::DrawFrameStackOverlay(Canvas& stackCanvas) const
{
    const int width = StackWidth();
    if (width <= 0 || !preview())
        return;
    // Window pixels per stack pixel. Example: an 800-wide window on a 1600-wide stack gives 0.5. A
    // 3200-wide window gives 2, so each star pixel is drawn as a 2×2 dot.
    const double scale = static_cast<double>(stackCanvas.PortBounds().Width()) / width;
    // A dot is at least one pixel, so the marks stay visible in a window
    // smaller than the stack.
    const int dot = std::max(1, static_cast<int>(std::trunc(scale)));
    const auto scaled = [scale](int v) { return static_cast<int>(std::trunc(v * scale)); };
    QImage& image = stackCanvas.Image();
    for (const Star& star : mStars) {
        // A star's bounds include both edges, so each loop runs up to and including right and
        // bottom.
        if (mShowPixels)
            for (int y = star.bounds.top; y <= star.bounds.bottom; ++y)
                for (int x = star.bounds.left; x <= star.bounds.right; ++x)
                    if (star.IsStarPixel(x, y))
                        FillCanvasRect(image, QRect(scaled(x), scaled(y), dot, dot), QColor(Qt::blue));
        if (mShowCircles) {
            // Each circle has the dering radius and is centred on the star. Example: centre h 100,
            // r 15 and scale 0.5 give left trunc(42.5) = 42 and right trunc(57.5) = 57, a width of
            // 15.
            const int r = mDeringRadius;
            const int left = scaled(star.centre.h - r), top = scaled(star.centre.v - r);
            const int right = scaled(star.centre.h + r), bottom = scaled(star.centre.v + r);
            FrameCanvasOval(image, QRect(left, top, right - left, bottom - top), QColor(Qt::red));
        }
    }
}

void StarBeautificationInterface::commit()
{
    // Brightness and spread are saved as -1 rather than as values. The next opening therefore
    // starts at the full scale of whatever stack is then loaded.
    gLastStarBrightnessThreshold = -1;
    gLastStarSpreadBrightnessThreshold = -1;
    gLastStarMinSurfaceAreaThreshold = mMinArea;
    gLastStarMaxSurfaceAreaThreshold = mMaxArea;
    gLastDeringRadius = mDeringRadius;
    gLastDeringBrightnessThreshold = mDeringThreshold;
    gLastTruncateRadius = mTruncateRadius;
    gLastBlurRadius = mBlurRadius;
}

void StarBeautificationInterface::ClearGlobalPointer()
{
    gStarBeautificationInterface = nullptr;
}

void DrawToolOverlayOnStack(Canvas& stackCanvas)
{
    // The overlay is skipped when no star dialog exists or when it is closing.
    if (gStarBeautificationInterface && !gStarBeautificationInterface->closing())
        gStarBeautificationInterface->DrawFrameStackOverlay(stackCanvas);
}
