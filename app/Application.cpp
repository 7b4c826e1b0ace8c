// app/Application.cpp: start-up and the event loop.
#include "app/Application.h"

#include <clocale>

#include <QApplication>
#include <QTimer>

#include "app/Commands.h"
#include "app/DocumentHooks.h"
#include "engine/ClipViewWindow.h"
#include "app/MainWindowInput.h"
#include "app/MainWindows.h"
#include "app/MenuBar.h"
#include "app/MenuState.h"
#include "shell/Preferences.h"
#include "app/Screenshots.h"
#include "shell/QtMainThreadQueue.h"
#include "engine/JobDisplayActions.h"
#include "shell/ShellHooks.h"
#include "engine/StackWindowDisplay.h"
#include "files/CalibrationFrameFiles.h"
#include "files/OpenImagesAndMovies.h"
#include "files/StackFileDialogs.h"
#include "files/WorkspaceCommands.h"
#include "platform/qt/QtUserInteraction.h"
#include "platform/qt/QuitRequests.h"
#include "engine/AlignmentAndSortDialogs.h"
#include "engine/ClipOperationCommands.h"
#include "engine/ClipSettingDialogs.h"
#include "engine/ClipsWindow.h"
#include "resources/MainInterfaceFile.h"
#include "tools/BlurAndSharpenDialogs.h"
#include "tools/WaveletThresholdInterface.h"
#include "tools/HistogramLevelsInterface.h"
#include "tools/LaplacianPyramidInterface.h"
#include "tools/StarAndFourierDialogs.h"

namespace {

// Reads the four start-up preferences first, ahead of every Install call and of MenuBarInit, so
// anything that reads these values later in StartShell finds them already loaded.
void LoadStartPreferences()
{
    LoadMaxClipWidthOrHeightPreference();
    LoadSyncThreadDisplayPreference();
    LoadNumThreadsPreference();
    LoadMinimalVisualFeedbackPreference();
}

// Pops one override cursor if one is set, installs the Qt user interaction, and registers the main
// interface file before WindowInit creates windows.
void ToolBoxInit()
{
    QApplication::restoreOverrideCursor();
    InstallQtUserInteraction();
    RegisterMainInterfaceFile();
}

// Runs last among the installers in StartShell, after the windows exist, and connects quit
// requests, job events and the clip, inspector, document and stack handlers.
void EventHandlersInit(const std::vector<std::string>& documents)
{
    // Menu, logout and signals all take the one quit path.
    InstallQuitRequestHandlers(&RequestQuit);
    InstallQtJobEvents();
    InstallJobDisplayActions();
    InstallClipsWindow();
    InstallFrameInspector();
    InstallDocumentHooks();
    InstallStackWindowDisplay();
    InstallClipOperationCommands();
    InstallClipSettingDialogs();
    // Files named at start arrive once, after the loop runs.
    if (!documents.empty())
        QTimer::singleShot(0, qApp, [documents] {
            // The operation is looked up when the timer fires, not when it is scheduled, so any
            // openDocuments installed before the loop starts is the one used; if it is empty, the
            // files are dropped without an error.
            if (const auto& open = GetCommandOperations().openDocuments)
                open(documents);
        });
}

} // namespace

void StartShell(const std::vector<std::string>& documents)
{
    LoadStartPreferences();
    ToolBoxInit();
    InstallShellCommands();
    InstallPictureAndMovieImport();
    InstallStackFileDialogs();
    InstallBlurAndSharpenDialogs();
    InstallWaveletThresholdDialog();
    InstallHistogramLevelsDialog();
    InstallLaplacianPyramidDialog();
    InstallStarAndFourierDialogs();
    InstallCalibrationFrameFiles();
    InstallWorkspaceCommands();
    InstallAlignmentAndSortDialogs();
    MenuBarInit();
    WindowInit();
    InstallMainWindowInput();
    EventHandlersInit(documents);
    // Runs after every hook and command is installed, so the menus' enabled states are built from
    // the queries that are actually in place.
    UpdateMenuState();
    ShowAndRaise(gCommandsWindow);
}

void EndShell()
{
    // Clips go first, through the shell hook installed by InstallDocumentHooks; session images,
    // windows and the menu bar follow in that order.
    TellShell(GetShellHooks().destroyClips);
    ReleaseSessionImages();
    DestroyMainWindows();
    DestroyMenuBarForTesting();
}

int RunApplication(int argc, char** argv)
{
    // Saved window positions need client placement, which Wayland ignores.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // Must exist before any other Qt call below; it lives until RunApplication returns, so
    // EndShell still runs with Qt alive.
    QApplication application(argc, argv);
    // Qt switches to the user's locale on Unix; number parsing and FITS
    // keywords need the C locale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Velmora");
    QApplication::setOrganizationName("Velmora");
    // Ties the windows to the installed desktop entry (its name and icon).
    QGuiApplication::setDesktopFileName("velmora");
    // Closing the last window does not end exec; the loop ends only when something calls quit or
    // exit, such as the quit path or the screenshot run.
    QApplication::setQuitOnLastWindowClosed(false);

    std::vector<std::string> documents;
    const QStringList arguments = QApplication::arguments();
    // Index 0 is the program itself and is skipped: "velmora a.fits b.fits" gives documents
    // {"a.fits", "b.fits"}.
    for (int i = 1; i < arguments.size(); ++i)
        documents.push_back(arguments[i].toStdString());
    StartShell(documents);
    // Scheduled after StartShell so that the windows it photographs already exist.
    ScheduleScreenshotsIfAsked();
    const int code = QApplication::exec();
    // Runs only after exec has returned.
    EndShell();
    return code;
}
