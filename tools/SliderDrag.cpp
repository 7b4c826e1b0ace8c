// tools/SliderDrag.cpp: following a slider's thumb with the mouse.
#include "tools/SliderDrag.h"

#include "platform/core/DrawTarget.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/MouseTracking.h"
#include "tools/LiveSliderOwner.h"

QPoint TrackSliderDrag(QPoint start, const std::function<void(QPoint position)>& onMove)
{
    // When the current port is not a Canvas, the cast gives null.
    return TrackMouseDrag(dynamic_cast<Canvas*>(GetPort()), start, onMove);
}

bool DragHorizontalThumb(QPoint start, bool horizontalOnly, const std::function<void(int x)>& place,
                         LiveSliderOwner* owner, int index)
{
    QPoint last = start;
    bool moved = false;
    const QPoint release = TrackSliderDrag(start, [&](QPoint p) {
        // With horizontalOnly, vertical motion alone does not count, but it still updates the last
        // position.
        const bool counts = horizontalOnly ? p.x() != last.x() : p != last;
        last = p;
        if (!counts)
            return;
        moved = true;
        place(p.x());
        if (owner)
            owner->ProcessLiveSliderUpdate(index);
    });
    // The release position is applied once more only after a counted move, and the owner is not
    // told about it.
    if (moved)
        place(release.x());
    return moved;
}
