// tests/gui/PlatformQtTest.cpp: the canvas, the mouse-drag loop, the input handlers, the busy pump,
// the shared menus in several menu bars and file dialogs (scripted and real).
#include "platform/qt/Canvas.h"

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/core/GWorldWrapper.h"
#include "platform/core/UserInteraction.h"
#include "platform/qt/BusyScope.h"
#include "platform/qt/InputFilter.h"
#include "platform/qt/MenuModel.h"
#include "platform/qt/MouseTracking.h"
#include "platform/qt/QtUserInteraction.h"
#include "tests/gui/GuiTestApp.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

// Masks off the alpha byte, so comparisons see only the red, green and blue channels; callers mask
// the expected qRgb value the same way, because qRgb sets alpha to 0xFF.
QRgb At(Canvas& c, int x, int y)
{
    return c.Image().pixel(x, y) & 0xFFFFFF;
}

// Writes one pixel as four bytes, alpha then red, green, blue, at byte offset 4 * x of row y, so
// the image must be 32 bits deep. Alpha is always set to 0xFF.
void SetArgb(GWorldWrapper& image, int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    uint8_t* p = image.PixelRow(y) + 4 * x;
    p[0] = 0xFF;
    p[1] = r;
    p[2] = g;
    p[3] = b;
}

// The event carries both the widget-local point and its global position. A move reports no changed
// button, while a press or release reports the left button; `buttons` is the state held down after
// the event. sendEvent delivers it synchronously, before this returns.
void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, modifiers);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(Canvas, CopiesImagesWithTheirColoursAndStretch)
{
    GuiTestApp();
    Canvas canvas;
    canvas.resize(8, 6);
    ASSERT_EQ(canvas.Image().size(), QSize(8, 6));
    // MakeRect takes top, left, bottom, right, so (0, 0, 2, 3) is 3 pixels wide and 2 high.
    GWorldWrapper image(32, MakeRect(0, 0, 2, 3), -1); // 3 x 2
    SetArgb(image, 0, 0, 255, 0, 0);
    SetArgb(image, 1, 0, 0, 255, 0);
    SetArgb(image, 2, 0, 0, 0, 255);
    SetArgb(image, 0, 1, 10, 20, 30);
    SetArgb(image, 1, 1, 40, 50, 60);
    SetArgb(image, 2, 1, 70, 80, 90);
    // Twice the size: every 2 x 2 block shows its source pixel.
    canvas.CopyBitsFrom(image, image.GetDim(), MakeRect(0, 0, 4, 6));
    // For example, canvas pixel (5, 3) maps to source pixel (2, 1), which holds 70, 80, 90.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint8_t* p = image.PixelRow(y / 2) + 4 * (x / 2);
            EXPECT_EQ(At(canvas, x, y), qRgb(p[1], p[2], p[3]) & 0xFFFFFF) << x << "," << y;
        }
    // At its own size, anywhere on the canvas: pixel for pixel, opaque, and
    // nothing drawn around it.
    canvas.FillRect(MakeRect(0, 0, 6, 8), RGBColor{0, 0, 0});
    // The destination spans rows 3 to 4 and columns 4 to 6. Canvas pixel (4, 3) gets the red
    // source pixel (0, 0), and (6, 4) gets source pixel (2, 1).
    canvas.CopyBitsFrom(image, image.GetDim(), MakeRect(3, 4, 5, 7));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 4 && x < 7 && y >= 3 && y < 5;
            const uint8_t* p = inside ? image.PixelRow(y - 3) + 4 * (x - 4) : nullptr;
            // Nothing is masked here, so alpha is compared too, which checks that the copied
            // pixels are opaque.
            EXPECT_EQ(canvas.Image().pixel(x, y), inside ? qRgb(p[1], p[2], p[3]) : qRgb(0, 0, 0)) << x << "," << y;
        }
    // A destination past the canvas is clipped, nothing breaks.
    canvas.CopyBitsFrom(image, image.GetDim(), MakeRect(4, 6, 40, 60));
    EXPECT_EQ(At(canvas, 7, 5), qRgb(255, 0, 0) & 0xFFFFFF);
    // An empty source rectangle draws nothing.
    canvas.FillRect(MakeRect(0, 0, 6, 8), RGBColor{0, 0, 0});
    // The source rectangle has zero height.
    canvas.CopyBitsFrom(image, MakeRect(0, 0, 0, 3), MakeRect(0, 0, 6, 8));
    EXPECT_EQ(At(canvas, 0, 0), 0u);
}

TEST(Canvas, FillFrameAndLine)
{
    GuiTestApp();
    Canvas canvas;
    canvas.resize(10, 10);
    canvas.FillRect(MakeRect(0, 0, 10, 10), RGBColor{0, 0, 0});
    // The frame covers columns 2 to 6 and rows 2 to 5: the right and bottom edges sit one pixel
    // inside the rect's far coordinates.
    canvas.FrameRect(MakeRect(2, 2, 6, 7), RGBColor{0xFFFF, 0, 0}); // 5 wide, 4 high
    const QRgb red = qRgb(255, 0, 0) & 0xFFFFFF;
    EXPECT_EQ(At(canvas, 2, 2), red);
    EXPECT_EQ(At(canvas, 6, 5), red); // inclusive outline inside the rect
    EXPECT_EQ(At(canvas, 7, 5), 0u);
    EXPECT_EQ(At(canvas, 4, 4), 0u); // not filled
    // MakePoint takes the vertical coordinate first, so this line runs along row 9 from column 0
    // to column 9, and both end pixels are drawn.
    canvas.DrawLine(MakePoint(9, 0), MakePoint(9, 9), RGBColor{0, 0xFFFF, 0});
    EXPECT_EQ(At(canvas, 0, 9), qRgb(0, 255, 0) & 0xFFFFFF);
    EXPECT_EQ(At(canvas, 9, 9), qRgb(0, 255, 0) & 0xFFFFFF);
    EXPECT_EQ(canvas.PortBounds(), MakeRect(0, 0, 10, 10));
}

TEST(Canvas, MouseArrivesInCanvasCoordinates)
{
    GuiTestApp();
    Canvas canvas;
    canvas.resize(50, 40);
    QPoint pressed, released;
    Qt::KeyboardModifiers mods;
    // The handlers receive canvas-local points and the modifiers held at the time of the event.
    canvas.SetPressHandler([&](QPoint p, Qt::KeyboardModifiers m) {
        pressed = p;
        mods = m;
    });
    canvas.SetReleaseHandler([&](QPoint p, Qt::KeyboardModifiers) { released = p; });
    SendMouse(&canvas, QEvent::MouseButtonPress, {12, 7}, Qt::LeftButton, Qt::MetaModifier);
    SendMouse(&canvas, QEvent::MouseButtonRelease, {30, 20}, Qt::NoButton);
    EXPECT_EQ(pressed, QPoint(12, 7));
    EXPECT_EQ(mods, Qt::MetaModifier);
    EXPECT_EQ(released, QPoint(30, 20));
}

TEST(TrackMouseDrag, FollowsMovesOutsideTheWidgetAndConsumesTheRelease)
{
    GuiTestApp();
    QWidget window;
    window.resize(100, 100);
    window.show();
    std::vector<QPoint> seen;
    int releasesSeenByWidget = 0;
    // Passes every event on (it returns false) and only counts releases. It is installed just
    // around the final release, to show that the drag loop swallows the release before the window
    // sees it.
    struct ReleaseCounter : QObject {
        int& count;
        explicit ReleaseCounter(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            count += e->type() == QEvent::MouseButtonRelease;
            return false;
        }
    } counter(releasesSeenByWidget);
    // TrackMouseDrag blocks in its own loop, so the events are sent from a zero-delay timer, which
    // fires once that loop is processing events.
    QTimer::singleShot(0, [&] {
        SendMouse(&window, QEvent::MouseMove, {10, 10}, Qt::LeftButton);
        // Points outside the widget, including negative ones, are still reported to the callback.
        SendMouse(&window, QEvent::MouseMove, {150, -20}, Qt::LeftButton); // outside
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        QApplication::sendEvent(&window, &key); // dropped
        window.installEventFilter(&counter);
        SendMouse(&window, QEvent::MouseButtonRelease, {151, -21}, Qt::NoButton);
        window.removeEventFilter(&counter);
    });
    int ended = 0;
    bool trackingDuringMoves = false;
    SetMouseTrackingEndedCallback([&] { ++ended; });
    EXPECT_FALSE(IsTrackingMouse());
    // The callback gets one call per move. The function returns the release point, and the ended
    // callback runs once when tracking stops.
    const QPoint last = TrackMouseDrag(&window, QPoint(), [&](QPoint p) {
        seen.push_back(p);
        trackingDuringMoves = IsTrackingMouse();
    });
    SetMouseTrackingEndedCallback(nullptr);
    EXPECT_TRUE(trackingDuringMoves);
    EXPECT_FALSE(IsTrackingMouse());
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(seen, (std::vector<QPoint>{{10, 10}, {150, -20}}));
    EXPECT_EQ(last, QPoint(151, -21));
    EXPECT_EQ(releasesSeenByWidget, 0);

    // A move with no button down ends the drag too.
    seen.clear();
    // The buttonless move ends the drag, but it is still passed to the callback first.
    QTimer::singleShot(0, [&] { SendMouse(&window, QEvent::MouseMove, {5, 6}, Qt::NoButton); });
    TrackMouseDrag(&window, QPoint(), [&](QPoint p) { seen.push_back(p); });
    EXPECT_EQ(seen, std::vector<QPoint>{QPoint(5, 6)});
}

TEST(InputHandler, NewestFirstEachOfferedAnEventOnceAndATakenEventGoesNoFurther)
{
    GuiTestApp();
    QWidget widget;
    std::vector<std::string> seen;
    // Builds a handler that records its name only for key presses on the widget. It returns
    // `take`, and true claims the event.
    auto noting = [&](std::string name, bool take) {
        return [&seen, &widget, name, take](QObject* receiver, QEvent* event) {
            if (receiver != &widget || event->type() != QEvent::KeyPress)
                return false;
            seen.push_back(name);
            return take;
        };
    };
    auto key = [&] {
        QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QApplication::sendEvent(&widget, &a);
    };
    // Taken beforehand, so the final check shows that each handler destroyed here also unregisters
    // itself.
    const int before = InputHandler::CountForTesting();
    std::unique_ptr<InputHandler> pushedMeanwhile;
    bool pushedOnce = false;
    {
        InputHandler oldest(noting("oldest", false));
        // Pushes a handler while the key is offered (as a press that opens a
        // dialog or begins a drag does): the new one waits for the next
        // event, and the older ones are offered this one once.
        InputHandler pusher([&](QObject* receiver, QEvent* event) {
            if (receiver == &widget && event->type() == QEvent::KeyPress) {
                seen.push_back("pusher");
                if (pushedOnce)
                    return false;
                pushedOnce = true;
                pushedMeanwhile = std::make_unique<InputHandler>(noting("pushed", false));
            }
            return false;
        });
        // The newest handler is offered the event first. `pushed` is created during this dispatch,
        // so it is not offered the event.
        key();
        EXPECT_EQ(seen, (std::vector<std::string>{"pusher", "oldest"}));
        seen.clear();
        // `pushedOnce` stops the pusher from creating a second handler, so the chain now has
        // exactly three.
        key();
        EXPECT_EQ(seen, (std::vector<std::string>{"pushed", "pusher", "oldest"}));
        seen.clear();
        {
            // The taker claims the event, so none of the older handlers see it.
            InputHandler taker(noting("taker", true));
            key();
            EXPECT_EQ(seen, std::vector<std::string>{"taker"});
        }
        seen.clear();
        // Destroying a handler takes it out of the chain.
        pushedMeanwhile.reset();
        key();
        EXPECT_EQ(seen, (std::vector<std::string>{"pusher", "oldest"}));
    }
    EXPECT_EQ(InputHandler::CountForTesting(), before);
}

TEST(BusyScope, DropsInputExceptToAllowedWindowsAndPumpsOtherEvents)
{
    GuiTestApp();
    QLineEdit other, allowed;
    other.show();
    allowed.show();
    // The exception is registered on the class, not on a scope, so it outlives the scope below and
    // is removed with DisallowInput at the end.
    BusyScope::AllowInput(&allowed);
    bool posted = false;
    {
        BusyScope busy;
        QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        // Sent while busy, this press never reaches the line edit, whose text stays empty.
        QApplication::sendEvent(&other, &a);
        QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b");
        QApplication::sendEvent(&allowed, &b);
        QTimer::singleShot(0, [&] { posted = true; });
        // Pump processes pending events, so the timer fires inside the scope even though input is
        // blocked.
        BusyScope::Pump();
    }
    EXPECT_TRUE(posted);
    EXPECT_EQ(other.text(), "");
    EXPECT_EQ(allowed.text(), "b");
    BusyScope::DisallowInput(&allowed);
    // Without a scope, input flows again.
    QKeyEvent c(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");
    QApplication::sendEvent(&other, &c);
    EXPECT_EQ(other.text(), "c");
}

TEST(MenuModel, OneSetOfMenusInEveryMenuBar)
{
    GuiTestApp();
    MenuModel model;
    // Items are numbered from 1 within a menu, and separators take a number too: A is 1, the
    // separator is 2 and B is 3.
    model.AddMenu(1, "First", true);
    model.AddItem(1, "A", FourCC("aaaa"));
    model.AddSeparator(1);
    model.AddItem(1, "B", FourCC("bbbb"), {}, true);
    QMainWindow w1, w2;
    model.InstallMenuBar(&w1);
    model.InstallMenuBar(&w2);
    ASSERT_EQ(w1.menuBar()->actions().size(), 1);
    // Both bars hold the same QAction object, so a change made through the model shows in every
    // window at once.
    EXPECT_EQ(w1.menuBar()->actions()[0], w2.menuBar()->actions()[0]);
    model.SetMenuEnabled(1, false);
    EXPECT_FALSE(w2.menuBar()->actions()[0]->isEnabled());
    // Disabling a whole menu leaves each item's own enabled flag untouched.
    EXPECT_TRUE(model.IsItemEnabled(1, 1)); // the items keep their own flags
    EXPECT_EQ(model.ItemCount(1), 3);
    EXPECT_EQ(model.ItemCommand(1, 3), FourCC("bbbb"));
    EXPECT_EQ(FourCCText(FourCC("ViSr")), "ViSr");

    std::vector<std::tuple<uint32_t, int, int>> chosen;
    model.SetHandler([&](uint32_t c, int m, int i) { chosen.emplace_back(c, m, i); });
    // Qt would toggle a checkable action on trigger. Here the mark stays off, because only the
    // command handler decides the mark.
    model.Item(1, 3)->trigger(); // as a click: the command, not Qt, sets the mark
    EXPECT_FALSE(model.IsItemChecked(1, 3));
    model.Trigger(1, 1);
    // An item number past the end returns false and does not call the handler.
    EXPECT_FALSE(model.Trigger(1, 9));
    ASSERT_EQ(chosen.size(), 2u);
    // The handler receives the command code, the menu number and the item number.
    EXPECT_EQ(chosen[0], std::make_tuple(FourCC("bbbb"), 1, 3));
    EXPECT_EQ(chosen[1], std::make_tuple(FourCC("aaaa"), 1, 1));
}

TEST(FileDialogs, ScriptedAnswersAndRecordedRequests)
{
    // While `ui` exists, the free dialog functions get its scripted answers, in order. An empty
    // answer stands for a cancelled dialog.
    ScriptedInteraction ui;
    ui.AnswerFileDialog({"/tmp/a.png", "/tmp/b.png"});
    ui.AnswerFileDialog({});
    ui.AnswerFileDialog({"/tmp/out.fits"});
    EXPECT_EQ(ChooseFilesToOpen("Open", {"Pictures (*.png)"}), (std::vector<std::string>{"/tmp/a.png", "/tmp/b.png"}));
    EXPECT_EQ(ChooseFileToOpen("Dark", {}), ""); // cancelled
    EXPECT_EQ(ChooseFileToSave("Save", "stack.fits"), "/tmp/out.fits");
    EXPECT_EQ(ChooseFolder("Folder"), ""); // script ran out: cancelled
    // Every call is recorded, including the one that had no scripted answer left.
    const std::vector<FileDialogRequest> asked = ui.FileDialogs();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].mode, FileDialogRequest::Mode::kOpenFiles);
    EXPECT_EQ(asked[0].nameFilters, std::vector<std::string>{"Pictures (*.png)"});
    EXPECT_EQ(asked[2].mode, FileDialogRequest::Mode::kSaveFile);
    EXPECT_EQ(asked[2].defaultName, "stack.fits");
    EXPECT_EQ(asked[3].mode, FileDialogRequest::Mode::kChooseFolder);
}

TEST(FileDialogs, QtDialogReturnsTheChosenPathOrNothing)
{
    GuiTestApp();
    TemporaryPreferences prefs; // the chosen folder is remembered there
    // Routes the free dialog functions to real Qt file dialogs.
    InstallQtUserInteraction();
    QTemporaryDir dir;
    const QString target = dir.filePath("stack.fits");
    // The save dialog is modal and blocks the call below, so the timer finds it as the active
    // modal widget and answers it from inside its event loop.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(target);
        // Accepting the dialog makes ChooseFileToSave return the selected path.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(ChooseFileToSave("Save Stack", "stack.fits"), target.toStdString());
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // Rejecting the dialog yields an empty list instead of a path.
        dialog->reject();
    });
    EXPECT_TRUE(ChooseFilesToOpen("Open", {"Pictures (*.png *.jpg)"}).empty());
    // Clears the installed implementation, so later tests do not open real dialogs.
    SetUserInteraction(nullptr);
}
