// shell/DialogInterface.cpp: building, routing and ending a dialog.
#include "shell/DialogInterface.h"

#include <algorithm>
#include <cstring>
#include <locale>
#include <new>
#include <sstream>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "shell/ShellHooks.h"
#include "platform/core/StandardAlerts.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/Controls.h"
#include "platform/qt/InputFilter.h"
#include "platform/qt/InterfaceFile.h"
#include "platform/qt/Modifiers.h"

namespace {

// Turns the window's Qt events into the dialog's events. A handler on the
// application's input stack, so that arrow keys reach the dialog before
// focus navigation takes them, whichever control has the focus.
class DialogEventRouter {
public:
    explicit DialogEventRouter(DialogInterface& dialog) : mDialog(dialog) {}

    bool Offer(QObject* object, QEvent* event)
    {
        // Only events for widgets inside this dialog's window are considered; everything else
        // passes on untouched.
        QWidget* window = mDialog.window();
        auto* widget = qobject_cast<QWidget*>(object);
        if (!window || !widget || widget->window() != window)
            return false;
        switch (event->type()) {
        case QEvent::Close:
            if (widget != window)
                return false;
            // The close request is ignored so Qt keeps the window, and the dialog ends through
            // Cancel, which runs its own teardown.
            event->ignore();
            Hit(kDialogCancel);
            return true;
        case QEvent::Show:
            if (widget == window)
                Send(DialogEvent{DialogEvent::drawContent});
            return false;
        case QEvent::WindowActivate:
            if (widget == window)
                Send(DialogEvent{DialogEvent::activated});
            return false;
        case QEvent::KeyPress:
            return Key(static_cast<QKeyEvent*>(event));
        case QEvent::MouseButtonPress:
            Press(widget, static_cast<QMouseEvent*>(event));
            return false;
        default:
            return false;
        }
    }

private:
    int Send(const DialogEvent& event) { return mDialog.Dispatch(event); }
    // Presses on the background (the window or its drawing surface), not on
    // a control.
    void Press(QWidget* widget, const QMouseEvent* mouse)
    {
        QWidget* window = mDialog.window();
        // Mouse presses on controls are left to their own handling; only background presses become
        // mouseDown events.
        if (widget != window && widget != mDialog.canvas())
            return;
        DialogEvent e{DialogEvent::mouseDown};
        // Canvas coordinates are mapped into window coordinates so every mouseDown uses one frame.
        e.where = widget->mapTo(window, mouse->position().toPoint());
        e.modifiers = ProgramModifiers(mouse->modifiers());
        Send(e);
    }
    void Hit(int id)
    {
        DialogEvent e{DialogEvent::controlHit};
        e.controlID = id;
        Send(e);
    }

    // A key the dialog does not take travels on to the parents of its
    // receiver and may come by again; handlers act only on keys they take.
    bool Key(QKeyEvent* key)
    {
        if (key->key() == Qt::Key_Escape) {
            Hit(kDialogCancel);
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Return or Enter ends the dialog as OK only when the OK button is the enabled
            // default; otherwise the key goes to the dialog like any other.
            auto* ok = qobject_cast<QPushButton*>(mDialog.control(kDialogOK).Widget());
            if (ok && ok->isDefault() && ok->isEnabled()) {
                Hit(kDialogOK);
                return true;
            }
        }
        DialogEvent e{DialogEvent::keyDown};
        e.key = key->key();
        e.modifiers = ProgramModifiers(key->modifiers());
        // Claims the key only when the dialog handled it, leaving unhandled keys to Qt's focus
        // navigation and the parent widgets.
        return Send(e) == kEventHandled;
    }

    DialogInterface& mDialog;
};

std::string FirstCharacters(const ControlHandle& control)
{
    auto* edit = qobject_cast<QLineEdit*>(control.Widget());
    const QString text = edit ? edit->text() : QString::fromStdString(control.Text());
    // Caps the text at 255 characters before UTF-8 encoding; a line edit's live text is preferred
    // to the control's stored text.
    return text.left(255).toUtf8().toStdString();
}

} // namespace

int ParseLeadingInt(const std::string& text)
{
    std::istringstream in(text);
    // The classic locale makes the parse ignore the user's locale: "1,5" gives 1 and leading
    // spaces are skipped, so " 42px" gives 42.
    in.imbue(std::locale::classic());
    int value = 0;
    in >> value; // leaves 0 when no number begins the text; saturates on overflow
    return value;
}

double ParseLeadingFloat(const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0.0;
    in >> value;
    return value;
}

void DialogInterface::WindowDeleter::operator()(QWidget* window) const
{
    // A top-level window: no Qt parent owns it; the dialog does.
    delete window;
}

DialogInterface::DialogInterface(const std::string& windowName) : DialogInterface(windowName, true)
{
}

DialogInterface::DialogInterface(const std::string& windowName, bool countsAsOpenDialog)
{
    // Events that arrive while the dialog is being built, including those raised by show() below,
    // are dropped rather than dispatched.
    mIgnoreEvents = true;
    QWidget* window = CreateWindowFromInterface(windowName);
    // No window means no dialog: the constructor throws before anything is registered or
    // connected.
    if (!window)
        throw std::bad_alloc();
    mWindow.reset(window);
    ConnectControlHits(window, [this](int id) {
        DialogEvent e{DialogEvent::controlHit};
        e.controlID = id;
        Dispatch(e);
    });
    // Combo boxes report a hit through activated, so choosing an item, even the current one,
    // reaches the dialog; selectors with a negative ID are skipped.
    for (QComboBox* selector : window->findChildren<QComboBox*>()) {
        const int id = GetControlID(selector);
        if (id >= 0)
            QObject::connect(selector, &QComboBox::activated, window, [this, id] {
                DialogEvent e{DialogEvent::controlHit};
                e.controlID = id;
                Dispatch(e);
            });
    }
    // The router keeps a reference to this dialog, which is why the destructor removes the handler
    // first.
    mInput =
        std::make_unique<InputHandler>([router = DialogEventRouter(*this)](QObject* object, QEvent* event) mutable {
            return router.Offer(object, event);
        });
    // Registered dialogs are counted as open and the menus updated; Unregister undoes this exactly
    // once.
    if (countsAsOpenDialog) {
        NoteDialogOpened();
        mRegistered = true;
        UpdateMenuState();
    }
    window->show();
    mIgnoreEvents = false;
}

DialogInterface::~DialogInterface()
{
    // Any event raised during teardown is ignored.
    mIgnoreEvents = true;
    mInput.reset(); // stops the routing before the window goes
    // Covers a dialog destroyed without going through Close; after Close this is a no-op.
    Unregister();
}

void DialogInterface::Unregister()
{
    if (!mRegistered)
        return;
    mRegistered = false;
    NoteDialogClosed();
    UpdateMenuState();
}

int DialogInterface::Dispatch(const DialogEvent& event)
{
    // After closing starts, or while events are ignored, every event is claimed as handled so
    // nothing reaches a half-ended dialog.
    if (mIgnoreEvents || mClosing)
        return kEventHandled;
    bool done = false;
    int result = kEventHandled;
    try {
        result = HandleEvent(event, done);
    } catch (const std::bad_alloc&) {
        // Nothing may cross the event loop: the dialog says so and ends as
        // Cancel, which puts back what it changed.
        DoNotEnougMemoryForOperationDialog();
        mCancelled = true;
        done = true;
    }
    if (done)
        Close();
    // The handler's result goes back to the router, which decides whether Qt may still process the
    // event.
    return result;
}

int DialogInterface::HandleEvent(const DialogEvent& event, bool& done)
{
    switch (event.kind) {
    case DialogEvent::drawContent:
    case DialogEvent::activated:
        RedrawDialog();
        return kEventHandled;
    case DialogEvent::controlHit:
        // Unclaimed hits report not handled, so the caller can tell them apart.
        return HandleDialogItemHit(event.controlID, done) ? kEventHandled : kEventNotHandledErr;
    default:
        return kEventNotHandledErr;
    }
}

bool DialogInterface::HandleDialogItemHit(int id, bool& done)
{
    // OK and Cancel end the dialog, and Cancel marks it cancelled; any other ID is left unhandled.
    if (id == kDialogOK || id == kDialogCancel) {
        mCancelled = id == kDialogCancel;
        done = true;
        return true;
    }
    return false;
}

void DialogInterface::End(bool cancel)
{
    // Ignored once closing has begun or while the dialog is being built or destroyed, so the
    // dialog ends only once.
    if (mClosing || mIgnoreEvents)
        return;
    mCancelled = cancel;
    Close();
}

void DialogInterface::Close()
{
    // From here every event is ignored, also those pumped while commit runs.
    mClosing = true;
    // Commit runs only for an accepted dialog; if it runs out of memory, the dialog turns into a
    // cancelled one before finish runs.
    if (!mCancelled) {
        try {
            commit();
        } catch (const std::bad_alloc&) {
            DoNotEnougMemoryForOperationDialog();
            mCancelled = true;
        }
    }
    try {
        // Finish always runs, and mCancelled tells it whether commit happened.
        finish();
    } catch (const std::bad_alloc&) {
        DoNotEnougMemoryForOperationDialog();
    }
    // The global pointer is cleared and the open count dropped before the deferred delete, so
    // nothing reaches the dialog in between.
    ClearGlobalPointer();
    Unregister();
    if (mWindow)
        mWindow->hide();
    // Deleted from the event loop: the caller may be this object's own
    // handler, still on the stack.
    QTimer::singleShot(0, qApp, [this] { delete this; });
}

Canvas* DialogInterface::canvas() const
{
    // The first Canvas child of the window, or null when there is no window or no canvas.
    return mWindow ? mWindow->findChild<Canvas*>() : nullptr;
}

QPoint DialogInterface::canvasPoint(QPoint windowPoint) const
{
    Canvas* surface = canvas();
    // Without a canvas, the window point is returned unchanged.
    return surface ? surface->mapFrom(mWindow.get(), windowPoint) : windowPoint;
}

ControlHandle DialogInterface::control(int id) const
{
    // Looks up controls by ID under the dialog's own signature.
    return GetControlByID(mWindow.get(), kControlSignature, id);
}

void DialogInterface::getEditableTextCStr(const ControlHandle& control, char* buffer, int size) const
{
    // A null buffer or a size of 0 or less leaves the buffer untouched.
    if (!buffer || size <= 0)
        return;
    const std::string text = FirstCharacters(control);
    // Keeps room for the terminator: with size 4 and text "12345", three bytes are copied, giving
    // "123".
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

int DialogInterface::getEditableTextInt(const ControlHandle& control) const
{
    return ParseLeadingInt(FirstCharacters(control));
}

double DialogInterface::getEditableTextFloat(const ControlHandle& control) const
{
    return ParseLeadingFloat(FirstCharacters(control));
}

void DialogInterface::getEditableTextCStr(const std::string& signature, int id, char* buffer, int size) const
{
    getEditableTextCStr(GetControlByID(mWindow.get(), signature, id), buffer, size);
}

int DialogInterface::getEditableTextInt(const std::string& signature, int id) const
{
    return getEditableTextInt(GetControlByID(mWindow.get(), signature, id));
}

double DialogInterface::getEditableTextFloat(const std::string& signature, int id) const
{
    return getEditableTextFloat(GetControlByID(mWindow.get(), signature, id));
}
