// platform/qt/MouseTracking.cpp: the nested loop of a mouse drag.
#include "platform/qt/MouseTracking.h"

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "platform/qt/InputFilter.h"

namespace {

class Drag {
public:
    Drag(QWidget* widget, QPoint press, const std::function<void(QPoint)>& onMove)
        : last(press), mWidget(widget), mOnMove(onMove)
    {
    }

    // The drag's handler on the input stack: newest, so it sees the input
    // before any dialog's.
    bool Offer(QObject* receiver, QEvent* event)
    {
        switch (event->type()) {
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(event);
            // Taken at the window, so the widget never sees it. The loop goes
            // on delivering what is queued after it is told to end: those
            // moves are not the drag's.
            if (mEnded)
                return true;
            if (!mWidget) {
                End();
                return true;
            }
            last = mWidget->mapFromGlobal(m->globalPosition().toPoint());
            mOnMove(last);
            if (m->buttons() == Qt::NoButton)
                End();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (!mEnded) {
                auto* m = static_cast<QMouseEvent*>(event);
                if (mWidget)
                    last = mWidget->mapFromGlobal(m->globalPosition().toPoint());
                End();
            }
            // The window handles the release, which ends the mouse grab Qt
            // keeps from a press to its release: swallowed there, the grab
            // outlived the drag and every later move, hover included, went
            // to the pressed widget. The widget, to which the window hands
            // the release on, does not see it: a drag is no click.
            return !receiver->isWindowType();
        }
        case QEvent::ApplicationStateChange:
            if (QGuiApplication::applicationState() != Qt::ApplicationActive)
                End();
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::ShortcutOverride:
            return true;
        default:
            return false;
        }
    }

    void Run()
    {
        InputHandler handler([this](QObject* receiver, QEvent* event) { return Offer(receiver, event); });
        mLoop.exec();
    }

    QPoint last;

private:
    void End()
    {
        mEnded = true;
        mLoop.quit();
    }

    bool mEnded = false;
    QPointer<QWidget> mWidget;
    const std::function<void(QPoint)>& mOnMove;
    QEventLoop mLoop;
};

int sTrackingDepth = 0;
std::function<void()> sTrackingEnded;
ScriptedDrag sScriptedDrag;

} // namespace

bool IsTrackingMouse()
{
    return sTrackingDepth > 0;
}

void SetMouseTrackingEndedCallback(std::function<void()> callback)
{
    sTrackingEnded = std::move(callback);
}

void SetScriptedDragForTesting(ScriptedDrag drag)
{
    sScriptedDrag = std::move(drag);
}

QPoint TrackMouseDrag(QWidget* widget, QPoint press, const std::function<void(QPoint position)>& onMove)
{
    if (sScriptedDrag)
        return sScriptedDrag(press, onMove);
    if (!widget)
        return press;
    Drag drag(widget, press, onMove);
    ++sTrackingDepth;
    drag.Run();
    --sTrackingDepth;
    if (sTrackingDepth == 0 && sTrackingEnded)
        sTrackingEnded();
    return drag.last;
}
