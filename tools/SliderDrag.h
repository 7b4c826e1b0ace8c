// tools/SliderDrag.h: the mouse drag of a slider's thumb, shared by the
// sliders of the tool dialogs.
#pragma once

#include <functional>

#include <QPoint>

class LiveSliderOwner;

// Follows a drag that began with a press at start in the current port until
// the button is released, calling onMove with every position (port
// coordinates). Returns the release position (start when no canvas is the
// current port). Main thread only.
QPoint TrackSliderDrag(QPoint start, const std::function<void(QPoint position)>& onMove);

// The drag of a thumb along a horizontal track, from the press at start. A
// move counts when the pointer has left the last position (only its
// horizontal part with horizontalOnly); each counted move calls place(x),
// which sets the slider's value for pointer x and redraws it, then tells
// owner (may be null) with index. After a counted move the release calls
// place once more, without telling owner. A click without one leaves the
// value alone: the thumb's pixel maps back to its value only roughly. True
// when a move counted.
bool DragHorizontalThumb(QPoint start, bool horizontalOnly, const std::function<void(int x)>& place,
                         LiveSliderOwner* owner, int index);
