// shell/ThumbnailInterface.cpp: thumbnail geometry, the drag and drawing.
#include "shell/ThumbnailInterface.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QRect>

#include "shell/DialogInterface.h"
#include "platform/qt/MouseTracking.h"
#include "platform/core/GWorldWrapper.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/CanvasDrawing.h"

namespace {

// Rounds toward zero, not down: 2.9 gives 2 and -2.9 gives -2, so every conversion below drops the
// fraction and none rounds up.
int Trunc(double v)
{
    return static_cast<int>(std::trunc(v));
}

// Rect keeps four edges while QRect takes an origin and a size, so the size comes from Width() and
// Height() rather than from the right and bottom edges.
QRect ToQRect(const Rect& r)
{
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// The cross cursor for the life of a drag, however it ends.
class CrossCursor {
public:
    // The override is pushed here and popped in the destructor, so every way out of
    // DefineSubThumbBounds restores the cursor; copying is deleted so each push meets exactly one
    // pop.
    CrossCursor() { QApplication::setOverrideCursor(Qt::CrossCursor); }
    ~CrossCursor() { QApplication::restoreOverrideCursor(); }
    CrossCursor(const CrossCursor&) = delete;
    CrossCursor& operator=(const CrossCursor&) = delete;
};

} // namespace

ThumbnailGeometry ComputeThumbnailGeometry(int imageWidth, int imageHeight, int left, int top, int maxWidth,
                                           int maxHeight)
{
    ThumbnailGeometry g;
    int width = imageWidth, height = imageHeight;
    if (!(imageWidth <= maxWidth && imageHeight <= maxHeight) && imageWidth > 0 && imageHeight > 0 && maxWidth > 0 &&
        maxHeight > 0) {
        // Compared in doubles: 340 × 240 in 160 × 120 is limited by its width.
        if (double(imageWidth) / maxWidth > double(imageHeight) / maxHeight)
            g.scale = double(maxWidth) / imageWidth;
        else
            g.scale = double(maxHeight) / imageHeight;
        // Truncation keeps the scaled size from being rounded up past the limit.
        width = Trunc(imageWidth * g.scale);
        height = Trunc(imageHeight * g.scale);
    }
    // MakeRect takes top, left, bottom, right, the order used throughout this file.
    g.thumbBounds = MakeRect(top, left, top + height, left + width);
    return g;
}

// Maps a drag in window coordinates to image pixels: both points are ordered, clamped to the
// thumbnail, offset from its corner and divided by the scale. Example: thumbnail left 10, scale
// 0.5, a drag from x 60 back to x 20 gives x0 20 and x1 60, so left trunc(10 / 0.5) = 20 and width
// trunc(40 / 0.5) = 80, image columns 20 to 100.
Rect ThumbDragToImageRect(QPoint press, QPoint current, Rect thumbBounds, double scale, int imageWidth, int imageHeight)
{
    const auto clipX = [&](int x) { return std::clamp(x, int(thumbBounds.left), int(thumbBounds.right)); };
    const auto clipY = [&](int y) { return std::clamp(y, int(thumbBounds.top), int(thumbBounds.bottom)); };
    const int x0 = clipX(std::min(press.x(), current.x())), x1 = clipX(std::max(press.x(), current.x()));
    const int y0 = clipY(std::min(press.y(), current.y())), y1 = clipY(std::max(press.y(), current.y()));
    // A drag that collapses to a line after clamping, or a scale that is not positive and so would
    // divide by zero or flip the rectangle, yields an empty Rect.
    if (x1 <= x0 || y1 <= y0 || scale <= 0.0)
        return Rect{};
    // The width comes from the span rather than from the difference of two truncated edges, so it
    // loses at most one truncation.
    const int width = Trunc((x1 - x0) / scale), height = Trunc((y1 - y0) / scale);
    const int left = Trunc((x0 - thumbBounds.left) / scale), top = Trunc((y0 - thumbBounds.top) / scale);
    // A guard: the truncations already keep the rectangle inside the image.
    const int l = std::clamp(left, 0, imageWidth), t = std::clamp(top, 0, imageHeight);
    const int r = std::clamp(left + width, 0, imageWidth), b = std::clamp(top + height, 0, imageHeight);
    if (r <= l || b <= t)
        return Rect{};
    return MakeRect(t, l, b, r);
}

// Multiplies where ThumbDragToImageRect divides; both truncate, so a round trip can come back a
// pixel short.
Rect ImageRectToThumbRect(Rect imageRect, Rect thumbBounds, double scale)
{
    const int width = Trunc(imageRect.Width() * scale), height = Trunc(imageRect.Height() * scale);
    const int left = thumbBounds.left + Trunc(imageRect.left * scale);
    const int top = thumbBounds.top + Trunc(imageRect.top * scale);
    return MakeRect(top, left, top + height, left + width);
}

// The sub-rectangle starts as the whole image, so Draw(true) frames the full thumbnail until a
// drag narrows it.
ThumbnailInterface::ThumbnailInterface(Canvas* window, int imageWidth, int imageHeight, int left, int top, int maxWidth,
                                       int maxHeight)
    : mWindow(window), mImageWidth(imageWidth), mImageHeight(imageHeight)
{
    const ThumbnailGeometry g = ComputeThumbnailGeometry(imageWidth, imageHeight, left, top, maxWidth, maxHeight);
    mScale = g.scale;
    mThumbBounds = g.thumbBounds;
    mSubThumbScaledUpBounds = MakeRect(0, 0, imageHeight, imageWidth);
}

// Returns false at once for a press outside the thumbnail, without tracking; otherwise true only
// if some drag step stored a non-empty rectangle. Without mImage the rectangle is still stored and
// the dialog still told, only nothing is drawn.
bool ThumbnailInterface::DefineSubThumbBounds(QPoint press, DialogInterface* dialog)
{
    if (!ToQRect(mThumbBounds).contains(press))
        return false;
    CrossCursor cursor;
    bool changed = false;
    QPoint previous = press;
    TrackMouseDrag(mWindow, press, [&](QPoint current) {
        // Repeated positions are dropped so the redraw and the dialog callback run only on real
        // movement.
        if (current == previous)
            return;
        previous = current;
        const Rect image = ThumbDragToImageRect(press, current, mThumbBounds, mScale, mImageWidth, mImageHeight);
        // Back on the press row or column: nothing to preview, the previous
        // rectangle stays.
        if (image.IsEmpty())
            return;
        mSubThumbScaledUpBounds = image;
        if (mImage) {
            // The thumbnail is redrawn first to wipe the previous frame; the frame then drawn is
            // the clamped drag rectangle itself, not the image rectangle mapped back, so it
            // follows the mouse with no truncation.
            DrawThumbnail();
            const int x0 =
                std::clamp(std::min(press.x(), current.x()), int(mThumbBounds.left), int(mThumbBounds.right));
            const int x1 =
                std::clamp(std::max(press.x(), current.x()), int(mThumbBounds.left), int(mThumbBounds.right));
            const int y0 =
                std::clamp(std::min(press.y(), current.y()), int(mThumbBounds.top), int(mThumbBounds.bottom));
            const int y1 =
                std::clamp(std::max(press.y(), current.y()), int(mThumbBounds.top), int(mThumbBounds.bottom));
            FrameInWindow(MakeRect(y0, x0, y1, x1));
            if (mWindow)
                mWindow->Flush();
        }
        changed = true;
        // The dialog is told only after mSubThumbScaledUpBounds is stored, so it reads the new
        // rectangle.
        if (dialog)
            dialog->ProcessLiveThumbnailRectUpdate();
    });
    return changed;
}

void ThumbnailInterface::DrawThumbnail()
{
    if (mWindow && mImage)
        BlitImageScaled(mWindow->Image(), *mImage, ToQRect(mThumbBounds));
}

void ThumbnailInterface::FrameInWindow(Rect r)
{
    if (mWindow)
        FrameCanvasRectGreyPattern(mWindow->Image(), ToQRect(r));
}

// With showRect the stored image rectangle is mapped back to the thumbnail and framed over the
// fresh blit, and a single Flush shows both.
void ThumbnailInterface::Draw(bool showRect)
{
    if (!mWindow)
        return;
    DrawThumbnail();
    if (showRect)
        FrameInWindow(ImageRectToThumbRect(mSubThumbScaledUpBounds, mThumbBounds, mScale));
    mWindow->Flush();
}
