// shell/IntegerTriangleSlider.cpp: the integer slider with a triangular thumb.
#include "shell/IntegerTriangleSlider.h"

#include <algorithm>
#include <string>

#include <QPalette>

#include "platform/qt/MouseTracking.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/CanvasDrawing.h"
#include "platform/qt/MaskedPicture.h"
#include "resources/PictureResources.h"

namespace {

constexpr int kThumbWidth = 11, kThumbHeight = 6;
constexpr int kThumbHalf = 5;  // the thumb's point lies this far right of its left edge
constexpr int kTextBelow = 10; // baseline of the value below the thumb

int Trunc(double v)
{
    return static_cast<int>(v);
}

} // namespace

// Length is raised to at least 1 and maximum to at least minimum, so the steps below never divide
// by zero or a negative span, and the starting value is clamped before SetRectFromValue reads it.
IntegerTriangleSlider::IntegerTriangleSlider(Canvas* window, Point origin, int length, int minimum, int maximum,
                                             int value, bool line, bool ticks, bool reversed)
    : mWindow(window), mOrigin(origin), mLength(std::max(length, 1)), mMinimum(minimum),
      mMaximum(std::max(maximum, minimum)), mValue(0), mLine(line), mTicks(ticks), mReversed(reversed)
{
    const int span = mMaximum - mMinimum;
    // The mouse mapping spreads the span over length - 1 pixels so the track's last pixel reads as
    // maximum, while drawing spreads it over the full length. For length 101 with 0..10, the drag
    // step is 10 and the draw step 10.1. A zero span uses the length for both.
    mDragStep = span > 0 ? (mLength - 1.0) / span : mLength;
    mDrawStep = span > 0 ? static_cast<double>(mLength) / span : mLength;
    mValue = std::clamp(value, mMinimum, mMaximum);
    SetRectFromValue();
}

void IntegerTriangleSlider::SetRectFromValue()
{
    // The thumb sits below the line and the ticks, 2 pixels for each one shown.
    const int top = mOrigin.v + (mLine ? 2 : 0) + (mTicks ? 2 : 0);
    const double offset = (mValue - mMinimum) * mDrawStep;
    // The thumb's point (left + 5) lands at offset pixels from the start of the track, counted
    // from the right end when reversed. For origin.h 20, length 100, range 0..10 and value 2, left
    // is 20 - 5 + 20 = 35, or 20 + 100 - 5 - 20 = 95 when reversed.
    int left = mReversed ? Trunc(mOrigin.h + mLength - kThumbHalf - offset) : Trunc(mOrigin.h - kThumbHalf + offset);
    // The clamp keeps the point between the track's two ends.
    left = std::clamp(left, mOrigin.h - kThumbHalf, mOrigin.h + mLength - kThumbHalf);
    mThumb = MakeRect(top, left, top + kThumbHeight, left + kThumbWidth);
}

void IntegerTriangleSlider::SetValue(int value)
{
    mValue = std::clamp(value, mMinimum, mMaximum);
    SetRectFromValue();
}

// The position is clamped to the track's pixels. Adding half a step rounds to the nearest value:
// for length 101, range 0..10 and origin 0, h 14 gives (14 + 5) / 10 = 1.9 and reads as 1, while h
// 15 reads as 2.
int IntegerTriangleSlider::ValueAtH(int h) const
{
    const int x = std::clamp(h, static_cast<int>(mOrigin.h), mOrigin.h + mLength - 1);
    int value = Trunc((x - mOrigin.h + mDragStep / 2) / mDragStep + mMinimum);
    // Mirrors the value within the range for a reversed slider, so h 15 then reads as 8.
    if (mReversed)
        value = mMaximum + mMinimum - value;
    // A single-value slider would otherwise step past its end from the
    // track's second half.
    return std::clamp(value, mMinimum, mMaximum);
}

// Covers the line, the ticks, the thumb and the value text, plus 8 pixels on each side of the
// track.
Rect IntegerTriangleSlider::EraseRect() const
{
    const int height = 16 + (mLine ? 2 : 0) + (mTicks ? 2 : 0);
    return MakeRect(mOrigin.v, mOrigin.h - 8, mOrigin.v + height, mOrigin.h + mLength + 8);
}

// The same offset as the thumb without the half-width, so tick k lies right under the thumb's
// point at value k.
int IntegerTriangleSlider::TickH(int k) const
{
    const double offset = (k - mMinimum) * mDrawStep;
    return mReversed ? Trunc(mOrigin.h + mLength - offset) : Trunc(mOrigin.h + offset);
}

bool IntegerTriangleSlider::Contains(Point where) const
{
    return where.h >= mThumb.left && where.h < mThumb.right && where.v >= mThumb.top && where.v < mThumb.bottom;
}

void IntegerTriangleSlider::DrawSlider() const
{
    if (!mWindow)
        return;
    QImage& image = mWindow->Image();
    const Rect e = EraseRect();
    FillCanvasRect(image, QRect(e.left, e.top, e.Width(), e.Height()), mWindow->palette().color(QPalette::Window));
    const QColor black(0, 0, 0);
    if (mLine)
        DrawCanvasLine(image, mOrigin.h, mOrigin.v, mOrigin.h + mLength - 1, mOrigin.v, black);
    // One tick for each integer value from minimum to maximum, both ends included.
    if (mTicks)
        for (int k = mMinimum; k <= mMaximum; ++k) {
            const int h = TickH(k);
            DrawCanvasLine(image, h, mOrigin.v + 1, h, mOrigin.v + 2, black);
        }
    const std::string text = std::to_string(mValue);
    // Centres the value's text on the thumb's point.
    const int textLeft = mThumb.left + kThumbHalf - CanvasTextWidth(text, CanvasFont::plain9) / 2;
    DrawCanvasText(image, textLeft, mThumb.bottom + kTextBelow, text, CanvasFont::plain9, black);
    DrawPictureThroughMask(image, mThumb.left, mThumb.top, GetPictureResource(kSliderThumbPicture));
    mWindow->Flush();
}

// Only horizontal movement counts. The slider is redrawn only when the value changes, and the
// result tells whether the value at release differs from the value at the start. Without a window,
// only the start point is followed.
bool IntegerTriangleSlider::DragSliderThumb(Point start, int& value)
{
    const int startValue = mValue;
    auto follow = [this](int h) {
        const int v = ValueAtH(h);
        if (v != mValue) {
            SetValue(v);
            DrawSlider();
        }
    };
    int lastH = start.h;
    if (mWindow) {
        const QPoint end = TrackMouseDrag(mWindow, QPoint(start.h, start.v), [&](QPoint position) {
            if (position.x() != lastH) {
                lastH = position.x();
                follow(lastH);
            }
        });
        lastH = end.x();
    }
    // The release position may never have been reported as a move, so it is applied here.
    follow(lastH); // the release point once more
    value = mValue;
    return mValue != startValue;
}

// A press on the track outside the thumb sets hit false and changes nothing.
bool IntegerTriangleSlider::ProcessMouse(Point where, bool& hit)
{
    hit = Contains(where);
    if (!hit)
        return false;
    int value = mValue;
    return DragSliderThumb(where, value);
}

bool IntegerTriangleSlider::NudgeSlider(bool up)
{
    // Up raises the value unless the slider is reversed. At the limit it returns false and does
    // not redraw.
    const bool increase = up != mReversed;
    if (increase ? mValue >= mMaximum : mValue <= mMinimum)
        return false;
    SetValue(mValue + (increase ? 1 : -1));
    DrawSlider();
    return true;
}
