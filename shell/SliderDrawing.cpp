// shell/SliderDrawing.cpp: drawing a custom slider into the current port.
#include "shell/SliderDrawing.h"

#include <cmath>

#include <QColor>

#include "platform/core/DrawTarget.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/CanvasDrawing.h"

namespace {

// Channels are 16-bit; the text colour shifts each one right by 8 bits, so 0x8000 becomes 128.
constexpr RGBColor kSliderWhite{0xFFFF, 0xFFFF, 0xFFFF};
constexpr RGBColor kSliderBlack{0, 0, 0};
constexpr RGBColor kSliderGrey{0x8000, 0x8000, 0x8000};

// Null when the current port is not a Canvas, and then no text is written.
Canvas* CurrentCanvas()
{
    return dynamic_cast<Canvas*>(GetPort());
}

} // namespace

Rect SliderThumbRect(Point position, double thumbOffset)
{
    // For position.h 10 and offset 3.7, left is trunc(15.7) = 15 and right is trunc(21.7) = 21,
    // which keeps the thumb 6 pixels wide for any fraction.
    const double left = std::trunc(position.h + 2 + thumbOffset);
    const double right = std::trunc(position.h + 2 + kSliderThumbWidth + thumbOffset);
    return MakeRect(position.v, static_cast<int>(left), position.v + kSliderHeight, static_cast<int>(right));
}

bool PointInSliderRect(QPoint p, const Rect& r)
{
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

void DrawHorizontalSlider(Point position, const SliderLayout& layout, double thumbOffset, const std::string& valueText,
                          bool dimmed)
{
    const RGBColor ink = dimmed ? kSliderGrey : kSliderBlack;
    DrawTarget* port = GetPort();
    if (!port)
        return;
    const int h = position.h, v = position.v;
    // The band is erased before drawing, so a thumb from the previous position disappears.
    port->FillRect(MakeRect(v, h, v + kSliderHeight, h + layout.eraseWidth), kSliderWhite);
    const int trackY = v + kSliderTrackInset, trackX = h + kSliderTrackInset;
    // The track runs along row v + 5 and is trackSpan + 1 pixels long.
    port->DrawLine(MakePoint(trackY, trackX), MakePoint(trackY, trackX + layout.trackSpan), ink);
    port->FillRect(SliderThumbRect(position, thumbOffset), ink);
    if (Canvas* canvas = CurrentCanvas()) {
        DrawCanvasText(canvas->Image(), h + layout.textLeft, v + kSliderTextBaseline, valueText, CanvasFont::plain9,
                       QColor(ink.red >> 8, ink.green >> 8, ink.blue >> 8));
        canvas->Flush();
    }
}
