// platform/qt/Canvas.cpp: the retained canvas and its drawing primitives.
#include "platform/qt/Canvas.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include "platform/core/GWorldWrapper.h"
#include "platform/core/Rgb32Pixels.h"
#include "platform/qt/CanvasDrawing.h"

namespace {

QColor ToQColor(const RGBColor& c)
{
    // Keeps the high byte of each 16-bit channel: 0xFFFF gives 255, and 0x8000 gives 128.
    return QColor(c.red >> 8, c.green >> 8, c.blue >> 8);
}

QRect ToQRect(const Rect& r)
{
    // Rect's right and bottom are exclusive, while a QRect built from corner points includes both.
    // So left 0 and right 10 give a QRect 10 pixels wide.
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

} // namespace

Canvas::Canvas(QWidget* parent) : QWidget(parent), mImage(1, 1, QImage::Format_RGB32)
{
    mImage.fill(Qt::black);
    // Opaque painting is allowed because paintEvent covers every pixel, either with the image or
    // with black.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage& Canvas::Image()
{
    MatchSize();
    return mImage;
}

void Canvas::MatchSize()
{
    // The 1 x 1 floor keeps the image valid while the widget has no area.
    const QSize size(std::max(1, width()), std::max(1, height()));
    if (size == mImage.size())
        return;
    QImage grown(size, QImage::Format_RGB32);
    grown.fill(Qt::black);
    QPainter painter(&grown);
    // Old content stays at the top left: growing adds black, shrinking crops.
    painter.drawImage(0, 0, mImage);
    painter.end();
    mImage = grown;
}

void Canvas::Flush()
{
    // repaint paints at once, unlike update, which only schedules a paint.
    repaint();
}

Rect Canvas::PortBounds() const
{
    return MakeRect(0, 0, std::max(1, height()), std::max(1, width()));
}

void Canvas::CopyBitsFrom(const GWorldWrapper& image, const Rect& src, const Rect& dst)
{
    // Clip the source to the image; the part of dst drawn shrinks in proportion,
    // so the mapping stays that of the unclipped rectangles.
    const int sw = src.Width(), sh = src.Height();
    // An empty source or destination draws nothing.
    if (sw <= 0 || sh <= 0 || dst.IsEmpty())
        return;
    const QRect whole(0, 0, image.Width(), image.Height());
    const QRect srcRect = ToQRect(src).intersected(whole);
    if (srcRect.isEmpty())
        return;
    QImage& canvas = Image();
    // The fast path needs the whole source inside the image, equal sizes and the destination
    // wholly inside the canvas; anything else is scaled through QPainter.
    if (srcRect == ToQRect(src) && dst.Width() == sw && dst.Height() == sh &&
        QRect(0, 0, canvas.width(), canvas.height()).contains(ToQRect(dst))) {
        // Pixel for pixel (a stack or frame shown at its own size): the rows
        // straight into the canvas, which is what drawing them gives.
        for (int y = 0; y < sh; ++y)
            PixelsToRgb32(image.PixelRow(srcRect.top() + y) + 4 * srcRect.left(),
                          canvas.scanLine(dst.top + y) + 4 * dst.left, sw);
        return;
    }
    QImage pixels(srcRect.width(), srcRect.height(), QImage::Format_RGB32);
    for (int y = 0; y < srcRect.height(); ++y) {
        const uint8_t* row = image.PixelRow(srcRect.top() + y) + 4 * srcRect.left();
        auto* out = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < srcRect.width(); ++x, row += 4)
            out[x] = qRgb(row[1], row[2], row[3]);
    }
    const double fx = double(dst.Width()) / sw, fy = double(dst.Height()) / sh;
    // With src left -10, width 100, and an image 50 wide, srcRect keeps x 0 to 49. With dst 200
    // wide, fx is 2, so the target starts 20 pixels into dst and is 100 wide.
    const QRectF target(dst.left + (srcRect.left() - src.left) * fx, dst.top + (srcRect.top() - src.top) * fy,
                        srcRect.width() * fx, srcRect.height() * fy);
    QPainter painter(&canvas);
    // Without smoothing, enlarged pixels keep hard edges.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, pixels);
}

void Canvas::FillRect(const Rect& r, const RGBColor& colour)
{
    if (r.IsEmpty())
        return;
    QPainter painter(&Image());
    painter.fillRect(ToQRect(r), ToQColor(colour));
}

void Canvas::FrameRect(const Rect& r, const RGBColor& colour)
{
    if (r.IsEmpty())
        return;
    QPainter painter(&Image());
    painter.setPen(ToQColor(colour));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen around a QRect of width w covers w + 1 pixels, so subtracting 1 keeps the
    // frame inside r.
    painter.drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
}

void Canvas::DrawLine(Point a, Point b, const RGBColor& colour)
{
    QPainter painter(&Image());
    painter.setPen(ToQColor(colour));
    painter.drawLine(a.h, a.v, b.h, b.v);
}

void Canvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, mImage);
    // Whatever the backing image does not cover (during a resize) stays black.
    if (mImage.width() < width())
        painter.fillRect(mImage.width(), 0, width() - mImage.width(), height(), Qt::black);
    if (mImage.height() < height())
        painter.fillRect(0, mImage.height(), width(), height() - mImage.height(), Qt::black);
}

void Canvas::resizeEvent(QResizeEvent* event)
{
    // Done before the base handler, so the image has its new size before any paint that follows.
    MatchSize();
    QWidget::resizeEvent(event);
}

void Canvas::mousePressEvent(QMouseEvent* event)
{
    if (mOnPress)
        mOnPress(event->position().toPoint(), event->modifiers());
}

void Canvas::mouseMoveEvent(QMouseEvent* event)
{
    if (mOnMove)
        mOnMove(event->position().toPoint(), event->modifiers());
}

void Canvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (mOnRelease)
        mOnRelease(event->position().toPoint(), event->modifiers());
}

void Canvas::leaveEvent(QEvent* event)
{
    if (mOnLeave)
        mOnLeave();
    QWidget::leaveEvent(event);
}

void Canvas::enterEvent(QEnterEvent* event)
{
    if (mOnEnter)
        mOnEnter(event->position().toPoint(), event->modifiers());
    QWidget::enterEvent(event);
}

Canvas* BeginCanvasRedraw(Canvas* surface, PortSaver&)
{
    if (surface) {
        SetPort(surface);
        // Fills the whole backing image, whatever the widget's current visible area.
        FillCanvasRect(surface->Image(), surface->Image().rect(), QColor(Qt::white));
    }
    return surface;
}
