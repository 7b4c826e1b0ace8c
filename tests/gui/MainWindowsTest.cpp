// tests/gui/MainWindowsTest.cpp: start-up, the main windows' close boxes,
// closing the document, the home window, window positions and quit requests.
#include "app/MainWindows.h"

#include <csignal>
#include <set>

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/Commands.h"
#include "shell/DialogPointers.h"
#include "app/MenuBar.h"
#include "app/MenuState.h"
#include "shell/OperationBoundsRect.h"
#include "shell/ShellHooks.h"
#include "shell/ImageDim.h"
#include "platform/qt/Canvas.h"
#include "platform/qt/MenuModel.h"
#include "platform/qt/Screens.h"
#include "platform/qt/ShellWindow.h"
#include "tests/gui/GuiTestApp.h"
#include "tests/gui/MainWindowsTestSupport.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

// A stand-in document: what the hooks report and what closing it must undo.
struct FakeDocument {
    // Toggled by the tests so jobRunning reports a running job; closing windows, quitting and
    // inspector clicks are expected to be refused while it is true.
    bool job = false;
    // Whether each part of the document exists; mask has no hook of its own and is cleared only
    // through releaseCalibration.
    bool clips = false, stack = false, dark = false, flat = false, mask = false;
    // A tempSelection of -1 means no temporary selection. persistent counts persistently selected
    // clips: exactly one also makes the inspector show a clip, and any positive count means a clip
    // is selected.
    int tempSelection = -1, firstClip = 0, persistent = 0;
    // Counts calls to the drawFrameStackWindow hook, so a test can see whether activating the
    // stack window redrew it.
    int stackDraws = 0;
    // Puts every part of the document in place, with values that differ from a fresh FakeDocument
    // so a reset can be told apart from untouched state.
    void Fill()
    {
        clips = stack = dark = flat = mask = true;
        tempSelection = 3;
        firstClip = 8;
        persistent = 2;
    }
};
// Global because the hook lambdas capture nothing and must reach the document through a name.
FakeDocument sDoc;

// Wires the shell's hooks to sDoc, so the shell's queries and clean-up calls read and change the
// fake document instead of real subsystems.
void InstallFakeDocument()
{
    ShellHooks& h = GetShellHooks();
    // Clears every hook first, so no hook left over from earlier code stays active.
    h = ShellHooks{};
    h.jobRunning = [] { return sDoc.job; };
    h.clipsExist = [] { return sDoc.clips; };
    h.stackExists = [] { return sDoc.stack; };
    h.darkFrameExists = [] { return sDoc.dark; };
    h.flatFrameExists = [] { return sDoc.flat; };
    // A clip counts as shown when there is a temporary selection or exactly one persistent one;
    // two persistent clips are selected but not shown.
    h.inspectorShowsClip = [] { return sDoc.tempSelection >= 0 || sDoc.persistent == 1; };
    h.anyClipSelected = [] { return sDoc.tempSelection >= 0 || sDoc.persistent > 0; };
    // Destroying the clips also drops their persistent selection. The temporary selection and
    // first clip are left for resetClipsWindowState.
    h.destroyClips = [] {
        sDoc.clips = false;
        sDoc.persistent = 0;
    };
    h.deleteFrameStack = [] { sDoc.stack = false; };
    h.releaseCalibration = [] { sDoc.dark = sDoc.flat = sDoc.mask = false; };
    h.resetClipsWindowState = [] {
        sDoc.tempSelection = -1;
        sDoc.firstClip = 0;
    };
    h.drawFrameStackWindow = [] { ++sDoc.stackDraws; };
}

// Runs the event loop for ms milliseconds.
void Spin(int ms)
{
    // Spinning, rather than sleeping, lets timers, posted events and the shell's settle delays
    // fire. Each processEvents call returns after at most 10 ms, so the loop ends close to ms.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class MainWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake document is reset before the hooks go in, so no state carries over from an
        // earlier test.
        GuiTestApp();
        SetScreensForTesting({{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)}});
        sDoc = FakeDocument{};
        InstallFakeDocument();
        // The image size and bounds rectangle are globals, cleared here so each test starts with
        // no image and no rectangle.
        gImageDim = Rect{};
        gOperationBoundsRect = kNoBoundsRect;
    }
    void TearDown() override
    {
        // The scripted interaction is released before the shell ends. The hooks are then cleared
        // so none of them still points at sDoc after the test.
        ui.reset();
        EndShell();
        GetShellHooks() = ShellHooks{};
        SetScreensForTesting({});
    }
    // Every test calls this before touching the windows.
    void Start()
    {
        StartShell({});
        // StartShell replaces the hooks, so the fake ones must be installed again afterwards.
        InstallFakeDocument();                  // start-up installs the real subsystems' hooks
        // The wait lets moves made during start-up settle, so the tests' counts of settings writes
        // and positions are not disturbed by them.
        Spin(ShellWindow::kMoveSettleMs + 100); // the windowing system's placement settles
        // Created after start-up, so beeps counted by the tests come only from the test's own
        // actions.
        ui = std::make_unique<ScriptedInteraction>();
    }
    // Shows all seven closable main windows, skipping the pixel-values window, so the close tests
    // start with each of them visible.
    void ShowAll()
    {
        for (ShellWindow* w : {gClipsWindow, gFrameInspectorWindow, gFrameStackWindow, gDarkFrameWindow,
                               gFlatFrameWindow, gCommandsWindow, gHintsWindow})
            w->show();
    }

    TemporaryPreferences mPrefs;
    std::unique_ptr<ScriptedInteraction> ui;
};

} // namespace

TEST_F(MainWindowsTest, StartShowsOnlyTheCommandsWindow)
{
    Start();
    for (ShellWindow* w : {gClipsWindow, gFrameInspectorWindow, gFrameStackWindow, gDarkFrameWindow, gFlatFrameWindow,
                           gHintsWindow, gPixelValuesWindow})
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_TRUE(gCommandsWindow->isVisible());
    EXPECT_EQ(gClipsWindow->ContentSize(), QSize(1, 1));
    for (ShellWindow* w : {gClipsWindow, gFrameInspectorWindow, gFrameStackWindow, gDarkFrameWindow, gFlatFrameWindow,
                           gCommandsWindow, gHintsWindow})
        EXPECT_NE(w->menuBar(), nullptr);
    // The pixel-values window must not take focus away from the window being worked in.
    EXPECT_TRUE(gPixelValuesWindow->windowFlags() & Qt::WindowDoesNotAcceptFocus);

    // A first run wrote the four settings and the six windows' positions.
    QSettings file(QString::fromStdString(mPrefs.Path()), QSettings::IniFormat);
    for (const char* key : {"maxClipWidthOrHeight", "syncThreadDisplay", "numThreads", "minimalVisualFeedback"})
        EXPECT_TRUE(file.contains(key)) << key;
    for (const char* w : {"FrameInspectorWindow", "FrameStackWindow", "DarkFrameWindow", "FlatFrameWindow",
                          "CommandsWindow", "HintsWindow"}) {
        // With no stored positions, each of these windows is expected at x 0, y 22.
        EXPECT_EQ(file.value(QString(w) + "PosX").toInt(), 0) << w;
        EXPECT_EQ(file.value(QString(w) + "PosY").toInt(), 22) << w;
    }
    // The clips window's position is not saved.
    EXPECT_FALSE(file.contains("ClipsWindowPosX"));
    EXPECT_EQ(gFrameStackWindow->ContentTopLeft(), QPoint(0, 22));
}

TEST_F(MainWindowsTest, StoredPositionsPlaceTheContent)
{
    {
        QSettings file(QString::fromStdString(mPrefs.Path()), QSettings::IniFormat);
        file.setValue("FrameStackWindowPosX", 300);
        file.setValue("FrameStackWindowPosY", 400);
        file.setValue("HintsWindowPosX", 1000);
        file.setValue("HintsWindowPosY", 5);
    }
    // Start-up is pointed at the file written above, so the shell reads these stored values.
    SetSettingsFileForTesting(mPrefs.Path());
    Start();
    EXPECT_EQ(gFrameStackWindow->ContentTopLeft(), QPoint(300, 400));
    // A stored y of 5 is expected to come out at 22, the same top as the defaults, while the
    // stored x of 1000 is kept.
    EXPECT_EQ(gHintsWindow->ContentTopLeft(), QPoint(1000, 22));
}

TEST_F(MainWindowsTest, AMoveIsSavedOnceAfterItRests)
{
    Start();
    gDarkFrameWindow->show();
    // Waits out the placement that happens on show, so writesBefore counts only the drag below.
    Spin(ShellWindow::kMoveSettleMs + 100);
    const int writesBefore = SettingsWriteCountForTesting();
    // Moves come 10 ms apart, so each new move restarts the settle delay and no write happens
    // until the drag stops.
    for (int i = 1; i <= 20; ++i) { // a drag of many moves
        gDarkFrameWindow->MoveContentTo(QPoint(100 + 10 * i, 200 + 5 * i));
        Spin(10);
    }
    EXPECT_EQ(SettingsWriteCountForTesting(), writesBefore); // nothing during the drag
    Spin(ShellWindow::kMoveSettleMs + 200);
    // Once the window rests, one write for X and one for Y are expected, and the stored values
    // must match where the window ended up.
    EXPECT_EQ(SettingsWriteCountForTesting(), writesBefore + 2); // X and Y, once
    const QPoint final = gDarkFrameWindow->ContentTopLeft();
    QSettings file(QString::fromStdString(mPrefs.Path()), QSettings::IniFormat);
    EXPECT_EQ(file.value("DarkFrameWindowPosX").toInt(), final.x());
    EXPECT_EQ(file.value("DarkFrameWindowPosY").toInt(), final.y());
}

TEST_F(MainWindowsTest, CloseMainWindowEmptiesTheDocument)
{
    Start();
    // The menus in their start-up state, to be compared after the document is closed.
    const std::vector<std::set<int>> startMenus = MenuSnapshot();
    sDoc.Fill();
    gImageDim = MakeRect(0, 0, 480, 640);
    gOperationBoundsRect = MakeRect(10, 10, 73, 73);
    gClipsWindow->SetContentSize(300, 200);
    ShowAll();
    // With the document filled, the menus must differ from the start, or the later equality check
    // would prove nothing.
    UpdateMenuState();
    EXPECT_NE(MenuSnapshot(), startMenus);

    CloseMainWindow();
    EXPECT_FALSE(sDoc.clips || sDoc.stack || sDoc.dark || sDoc.flat || sDoc.mask);
    EXPECT_EQ(sDoc.persistent, 0);
    EXPECT_EQ(sDoc.tempSelection, -1);
    EXPECT_EQ(sDoc.firstClip, 0);
    // Closing must also clear the image size, remove the bounds rectangle, shrink the clips window
    // back to its 1 by 1 start size and hide all five document windows.
    EXPECT_TRUE(gImageDim.IsEmpty());
    EXPECT_EQ(gImageDim, Rect{});
    EXPECT_FALSE(OperationBoundsRectExists());
    EXPECT_EQ(gClipsWindow->ContentSize(), QSize(1, 1));
    for (ShellWindow* w : {gClipsWindow, gFrameInspectorWindow, gFrameStackWindow, gDarkFrameWindow, gFlatFrameWindow})
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_EQ(MenuSnapshot(), startMenus);
}

TEST_F(MainWindowsTest, CloseBoxMatrix)
{
    Start();
    // kJob makes the fake report a running job. kBlocked sets a non-null normalize-clips pointer,
    // which these cases expect to refuse clip changes.
    enum State { kIdle, kJob, kBlocked };
    // One observation from a close: whether the window got hidden, how many beeps it caused, and
    // whether clips and the stack survived.
    struct Expect {
        bool hidden;
        int beeps;
        bool documentKept;
        bool stackKept;
    };
    auto run = [&](ShellWindow* window, State state) {
        // Each case starts from a fresh, filled document, so a case that destroyed clips or the
        // stack does not affect the next one.
        sDoc = FakeDocument{};
        sDoc.Fill();
        ShowAll();
        sDoc.job = state == kJob;
        // Only the pointer's value is set here, never an object of that type.
        gNormalizeClipsInterface = state == kBlocked ? reinterpret_cast<NormalizeClipsInterface*>(this) : nullptr;
        const int beeps = ui->BeepCount();
        window->close();
        Expect seen{!window->isVisible(), ui->BeepCount() - beeps, sDoc.clips, sDoc.stack};
        gNormalizeClipsInterface = nullptr;
        sDoc.job = false;
        return seen;
    };
    auto check = [](const Expect& seen, const Expect& want, const char* what) {
        EXPECT_EQ(seen.hidden, want.hidden) << what;
        EXPECT_EQ(seen.beeps, want.beeps) << what;
        EXPECT_EQ(seen.documentKept, want.documentKept) << what;
        EXPECT_EQ(seen.stackKept, want.stackKept) << what;
    };
    // Closing the clips window when idle discards the clips and the stack. During a job or a
    // blocking dialog it is refused with one beep and nothing changes.
    check(run(gClipsWindow, kIdle), {true, 0, false, false}, "clips idle");
    check(run(gClipsWindow, kJob), {false, 1, true, true}, "clips job");
    check(run(gClipsWindow, kBlocked), {false, 1, true, true}, "clips blocked");
    // Closing the stack window deletes only the stack, even during a job. Only the normalize-clips
    // pointer makes it refuse.
    check(run(gFrameStackWindow, kIdle), {true, 0, true, false}, "stack idle");
    check(run(gFrameStackWindow, kJob), {true, 0, true, false}, "stack job");
    check(run(gFrameStackWindow, kBlocked), {false, 1, true, true}, "stack blocked");
    // The remaining windows just hide in every state and leave the document as it is.
    for (ShellWindow* w : {gDarkFrameWindow, gFlatFrameWindow, gCommandsWindow, gHintsWindow})
        for (State s : {kIdle, kJob, kBlocked})
            check(run(w, s), {true, 0, true, true}, w->objectName().toStdString().c_str());
    // The sort-by-spectrum dialog blocks clip changes too.
    sDoc.Fill();
    ShowAll();
    // As with kBlocked, a non-null pointer is what stands for the open sort-by-spectrum dialog.
    gSortBySpectrumInterface = reinterpret_cast<SortBySpectrumInterface*>(this);
    gClipsWindow->close();
    EXPECT_TRUE(gClipsWindow->isVisible());
    EXPECT_TRUE(sDoc.clips);
    gSortBySpectrumInterface = nullptr;
}

TEST_F(MainWindowsTest, TheCommandsWindowComesBackWhenNothingElseIsShown)
{
    Start();
    gHintsWindow->show();
    gCommandsWindow->close();
    EXPECT_FALSE(gCommandsWindow->isVisible());
    // Closing the last visible window while the commands window is hidden brings the commands
    // window back.
    gHintsWindow->close();
    EXPECT_TRUE(gCommandsWindow->isVisible());

    // Hiding the commands window as the last one is a quit: refused during a job.
    sDoc.job = true;
    gCommandsWindow->close();
    EXPECT_TRUE(gCommandsWindow->isVisible());
    EXPECT_EQ(ui->BeepCount(), 1);
}

TEST_F(MainWindowsTest, CloseCommandActsOnTheFrontWindow)
{
    Start();
    // Shows w, asks for activation, then polls up to 20 times for about 20 ms each until the
    // application reports w active. The result tells whether that worked, and each use asserts it.
    auto front = [](QWidget* w) {
        w->show();
        w->activateWindow();
        for (int i = 0; i < 20 && QApplication::activeWindow() != w; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return QApplication::activeWindow() == w;
    };
    sDoc.Fill();
    ShowAll();
    ASSERT_TRUE(front(gHintsWindow));
    // Sends the File menu's item 15 under the "clos" code, the Close command, which is meant to
    // act on the active window.
    MenuHandler(FourCC("clos"), kFileMenu, 15);
    EXPECT_FALSE(gHintsWindow->isVisible());

    ASSERT_TRUE(front(gFrameStackWindow));
    MenuHandler(FourCC("clos"), kFileMenu, 15);
    EXPECT_FALSE(gFrameStackWindow->isVisible());
    EXPECT_FALSE(sDoc.stack);

    // Close leaves the dark frame window alone.
    ASSERT_TRUE(front(gDarkFrameWindow)); // not a window "Close" acts on
    MenuHandler(FourCC("clos"), kFileMenu, 15);
    EXPECT_TRUE(gDarkFrameWindow->isVisible());

    // A plain dialog in front is not closed by the Close command either.
    QDialog dialog;
    ASSERT_TRUE(front(&dialog));
    MenuHandler(FourCC("clos"), kFileMenu, 15);
    EXPECT_TRUE(dialog.isVisible());
    dialog.hide();

    ASSERT_TRUE(front(gClipsWindow));
    MenuHandler(FourCC("clos"), kFileMenu, 15);
    EXPECT_FALSE(gClipsWindow->isVisible());
    EXPECT_FALSE(sDoc.clips);

    gHintsWindow->show(); // otherwise closing the commands window would be a quit
    ASSERT_TRUE(front(gCommandsWindow));
    MenuHandler(FourCC("clos"), kFileMenu, 15);
    EXPECT_FALSE(gCommandsWindow->isVisible());
}

TEST_F(MainWindowsTest, ImageWindowsRedrawOnActivationOnlyWithTheirImage)
{
    Start();
    gFrameStackWindow->show();
    // With no stack the activation must not draw. Once the stack exists, a single activation gives
    // exactly one draw.
    gFrameStackWindow->onActivated();
    EXPECT_EQ(sDoc.stackDraws, 0);
    sDoc.stack = true;
    gFrameStackWindow->onActivated();
    EXPECT_EQ(sDoc.stackDraws, 1);
}

TEST_F(MainWindowsTest, SignalsAskToQuitRefusedWithABeepDuringAJob)
{
    Start();
    sDoc.job = true;
    bool stillRunning = false;
    // SIGTERM is raised once the loop is running, while the fake job is on, so the quit request
    // should be refused with one beep.
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    // After 300 ms, still inside exec, the test checks the refusal, ends the job and raises
    // SIGINT, which should end exec with code 0.
    QTimer::singleShot(300, [&] {
        stillRunning = true; // the loop went on after the refused request
        EXPECT_EQ(ui->BeepCount(), 1);
        sDoc.job = false;
        std::raise(SIGINT);
    });
    // If no quit comes within 5 seconds, the watchdog exits with code 1, so the exec and timedOut
    // checks fail instead of the test hanging.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(stillRunning);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(ui->BeepCount(), 1);
}

namespace {

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Only a release has no button held. The button that caused the event is the left one for a
    // press or release and none for a move.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, modifiers);
    QApplication::sendEvent(w, &e);
}

// Presses at from, moves through path and releases at the last point.
void Drag(QWidget* w, QPoint from, std::vector<QPoint> path, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The moves and release are queued before the press is sent. The checks right after Drag
    // expect the gesture finished, which holds only if handling the press runs the event loop
    // until the release. An empty path releases at (0, 0).
    QTimer::singleShot(0, [w, path] {
        for (const QPoint& p : path)
            Mouse(w, QEvent::MouseMove, p);
        Mouse(w, QEvent::MouseButtonRelease, path.empty() ? QPoint() : path.back());
    });
    Mouse(w, QEvent::MouseButtonPress, from, modifiers);
}

} // namespace

TEST_F(MainWindowsTest, BoundsRectangleDrawnInTheFrameInspector)
{
    Start();
    sDoc.clips = true;
    gImageDim = MakeRect(0, 0, 480, 640);
    gFrameInspectorWindow->SetContentSize(320, 240);
    gFrameInspectorWindow->show();
    // The inspector's canvas must be 320 by 240, matching the content size set above, for the drag
    // coordinates below to mean what the expected rectangles assume.
    Canvas* inspector = ContentCanvas(gFrameInspectorWindow);
    ASSERT_EQ(inspector->size(), QSize(320, 240));
    MenuModel& m = GetMenuModel();

    // Nothing shown in the inspector: no rectangle.
    Drag(inspector, {10, 20}, {{60, 70}});
    EXPECT_FALSE(OperationBoundsRectExists());

    sDoc.tempSelection = 0;
    Drag(inspector, {10, 20}, {{30, 40}, {60, 70}});
    EXPECT_EQ(gOperationBoundsRect, MakeRect(40, 20, 140, 120));
    // A rectangle enables items 6 and 9 of the Operations menu. Removing it disables them again,
    // as checked below.
    EXPECT_TRUE(m.IsItemEnabled(kOperationsMenu, 6));
    EXPECT_TRUE(m.IsItemEnabled(kOperationsMenu, 9));

    // A click without movement keeps the rectangle.
    Drag(inspector, {100, 100}, {});
    EXPECT_EQ(gOperationBoundsRect, MakeRect(40, 20, 140, 120));

    // Ctrl-click places the square.
    gPow2BoundsDim = 64;
    // With Ctrl held, a click places a square sized by gPow2BoundsDim. Near the corner the square
    // would not fit, and the rectangle is removed instead.
    Drag(inspector, {50, 50}, {{50, 50}}, Qt::ControlModifier);
    EXPECT_EQ(gOperationBoundsRect, MakeRect(68, 68, 131, 131));
    Drag(inspector, {5, 5}, {{6, 6}}, Qt::ControlModifier); // too near the edge
    EXPECT_FALSE(OperationBoundsRectExists());
    EXPECT_FALSE(m.IsItemEnabled(kOperationsMenu, 6));
    EXPECT_FALSE(m.IsItemEnabled(kOperationsMenu, 9));

    // A purely vertical drag leaves no rectangle.
    Drag(inspector, {10, 20}, {{10, 90}});
    EXPECT_FALSE(OperationBoundsRectExists());

    // During a job the inspector takes no clicks.
    sDoc.job = true;
    Drag(inspector, {10, 20}, {{60, 70}});
    EXPECT_FALSE(OperationBoundsRectExists());
    // gPow2BoundsDim is set to 128 at the end, so later tests see that value and not the 64 used
    // here.
    gPow2BoundsDim = 128;
}
