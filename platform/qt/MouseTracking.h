// platform/qt/MouseTracking.h: follow the mouse from a press until its release.
#pragma once

#include <functional>
#include <optional>

#include <QPoint>

class QWidget;

// The one drag of the program. Runs a nested event loop from inside widget's
// press handler, the press at press (widget coordinates), and calls
// onMove(position) with every mouse move, in widget coordinates (points
// outside the widget included). Ends on the button's release, on
// deactivation of the application, or when a move reports no button down;
// moves still queued after the end are not followed. The release reaches the
// window, so that Qt ends the press's mouse grab (hover then goes to the
// window under the mouse again), but not the widget: no click follows a
// drag. Other user input is dropped meanwhile. Returns the release position
// (the last move's when the drag ended otherwise, press when there was
// none). Without a widget nothing is followed and press comes back. Main
// thread only.
QPoint TrackMouseDrag(QWidget* widget, QPoint press, const std::function<void(QPoint position)>& onMove);

// True while a drag's loop runs. The main-thread event dispatcher holds the
// workers' events meanwhile (a drag sees no job event), and replays them in
// order from the callback, which runs once each drag has ended.
bool IsTrackingMouse();
void SetMouseTrackingEndedCallback(std::function<void()> callback);

// Tests: drags that follow a script instead of the mouse. While set, every
// drag calls it (with no event loop) and returns its answer.
using ScriptedDrag = std::function<QPoint(QPoint press, const std::function<void(QPoint position)>& onMove)>;
void SetScriptedDragForTesting(ScriptedDrag drag);
