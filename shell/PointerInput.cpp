// shell/PointerInput.cpp: mouse position, covering windows and drags.
#include "shell/PointerInput.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include "platform/qt/MouseTracking.h"

namespace {

// While set, the position, covered and front-window queries and all mouse drags read this script.
std::optional<PointerScript> sScript;

// Each drag consumes the first remaining path: every point becomes the position and is reported. A
// release overrides the final position without a move report and is used only once. With no path
// left, the current position is returned and nothing is reported.
QPoint FollowScript(QPoint, const std::function<void(QPoint)>& onMove)
{
    if (sScript->dragPaths.empty())
        return sScript->position;
    // The path is copied because the erase on the next line destroys the element.
    const std::vector<QPoint> path = sScript->dragPaths.front();
    sScript->dragPaths.erase(sScript->dragPaths.begin());
    for (const QPoint& p : path) {
        sScript->position = p;
        onMove(p);
    }
    if (sScript->release) {
        sScript->position = *sScript->release;
        sScript->release.reset();
    }
    return sScript->position;
}

} // namespace

QPoint MousePositionIn(const QWidget* widget)
{
    if (sScript)
        return sScript->position;
    return widget ? widget->mapFromGlobal(QCursor::pos()) : QPoint();
}

bool MouseCoveredAt(const QWidget* widget)
{
    if (sScript)
        return sScript->covered;
    if (!widget)
        return false;
    // Covered means the top-level window at the cursor is a different, visible window.
    QWidget* top = QApplication::topLevelAt(QCursor::pos());
    return top && top != widget->window() && top->isVisible();
}

QWidget* FrontWindow()
{
    if (sScript)
        return sScript->front;
    return QApplication::activeWindow();
}

void SetPointerScriptForTesting(std::optional<PointerScript> script)
{
    sScript = std::move(script);
    // The scripted drag is installed or removed together with the script, so drags and queries
    // never disagree.
    SetScriptedDragForTesting(sScript ? ScriptedDrag(FollowScript) : nullptr);
}

PointerScript* PointerScriptForTesting()
{
    return sScript ? &*sScript : nullptr;
}
