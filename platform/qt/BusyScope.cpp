// platform/qt/BusyScope.cpp: the input handler of main-thread work and its pump.
#include "platform/qt/BusyScope.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "platform/qt/InputFilter.h"

namespace {

// Built on first use. A QPointer becomes null when its widget is destroyed, and such entries never
// match a window.
std::vector<QPointer<QWidget>>& AllowedWindows()
{
    static std::vector<QPointer<QWidget>> sAllowed;
    return sAllowed;
}

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    // Close counts as input, so the user cannot close a window while the work runs.
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

// Drops user input to every window but the allowed ones.
bool DropInput(QObject* target, QEvent* event)
{
    if (!IsUserInput(event->type()))
        return false;
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget)
        return event->type() != QEvent::Close; // e.g. shortcuts on actions
    // Compares top-level windows, so every child widget of an allowed window still gets input.
    QWidget* window = widget->window();
    for (const QPointer<QWidget>& allowed : AllowedWindows())
        if (allowed && allowed == window)
            return false;
    if (event->type() == QEvent::Close)
        event->ignore();
    return true;
}

int sDepth = 0;
std::unique_ptr<InputHandler> sHandler;

} // namespace

BusyScope::BusyScope()
{
    // Only the outermost scope installs the handler; nested scopes share it, and it is removed
    // when the last one ends.
    if (sDepth++ == 0)
        sHandler = std::make_unique<InputHandler>(&DropInput);
}

BusyScope::~BusyScope()
{
    if (--sDepth == 0)
        sHandler.reset();
}

void BusyScope::Pump(bool excludeUserInput)
{
    // With excludeUserInput, input events wait in the queue instead of reaching the filter.
    QCoreApplication::processEvents(excludeUserInput ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
}

void BusyScope::AllowInput(QWidget* window)
{
    AllowedWindows().push_back(window);
}

void BusyScope::DisallowInput(QWidget* window)
{
    auto& allowed = AllowedWindows();
    // Removes every entry for window, and with it any entry whose widget has been destroyed.
    allowed.erase(std::remove_if(allowed.begin(), allowed.end(),
                                 [window](const QPointer<QWidget>& w) { return !w || w == window; }),
                  allowed.end());
}
