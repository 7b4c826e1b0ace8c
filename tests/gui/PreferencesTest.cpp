// tests/gui/PreferencesTest.cpp: preference keys, defaults, write-back and the
// stored window positions, on a temporary store with injected screens.
#include "shell/Preferences.h"

#include <filesystem>

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QSettings>

#include <gtest/gtest.h>

#include "shell/ShellSettings.h"
#include "platform/core/UserInteraction.h"
#include "platform/qt/QtUserInteraction.h"
#include "platform/qt/Screens.h"
#include "tests/gui/GuiTestApp.h"
#include "tests/support/ScriptedInteraction.h"

namespace {

// Each test gets its own preference file through mPrefs and a single injected screen. The tests
// then read that file directly, bypassing the store, to see what was really written.
class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The Qt application must exist before screens are injected or any dialog helper runs.
        GuiTestApp();
        // Each pair is a screen's full geometry and then its available area. Here both are the
        // same 1920 × 1080 rectangle, so no area is reserved at the top or left.
        SetScreensForTesting({{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)}});
    }
    // Clearing the injected screens keeps this layout from leaking into later tests.
    void TearDown() override { SetScreensForTesting({}); }

    // What another reader of the file sees (proves the write reached the disk).
    QVariant OnDisk(const char* key) const
    {
        // A separate QSettings reader opens the file by path. A value written only into the
        // store's memory would not show up here.
        QSettings file(QString::fromStdString(mPrefs.Path()), QSettings::IniFormat);
        return file.value(key);
    }
    // The raw line of key in the file, to see whether it was rewritten.
    QString RawLine(const char* key) const
    {
        // Reads the bytes as stored, so a value the store left alone keeps its exact text, such as
        // "0032". A rewrite would show the formatted form instead.
        QFile file(QString::fromStdString(mPrefs.Path()));
        // A missing file gives an empty string, the same result as a missing key.
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        // Only a line that begins with the key followed by "=" matches. So "numThreads" is not
        // matched by a key that merely starts with it. The first matching line wins.
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith(QByteArray(key) + '='))
                return QString::fromUtf8(line);
        return QString();
    }
    // Appends a raw "key=text" line, bypassing QSettings, so the test controls the exact text the
    // store will later find.
    void Store(const char* key, const QString& text)
    {
        QFile file(QString::fromStdString(mPrefs.Path()));
        // On failure the assertion returns from this helper and the line is not written.
        ASSERT_TRUE(file.open(QIODevice::Append));
        // The section header goes in only when the file is empty, so several Store calls share one
        // "[General]" section.
        if (file.size() == 0)
            file.write("[General]\n");
        file.write((QString(key) + "=" + text + "\n").toUtf8());
    }

    // The saves and loads below work on the file at mPrefs.Path(), which the helpers above read.
    TemporaryPreferences mPrefs;
};

} // namespace

TEST_F(PreferencesTest, FreshStoreGivesDefaultsAndWritesThemToDisk)
{
    // Each global is first set away from its default, so the expectations below prove that the
    // load assigned it.
    gMaxClipWidthOrHeight = 0;
    gSyncThreadDisplay = false;
    gNumThreads = 0;
    gMinimalVisualFeedback = true;
    LoadMaxClipWidthOrHeightPreference();
    LoadSyncThreadDisplayPreference();
    LoadNumThreadsPreference();
    LoadMinimalVisualFeedbackPreference();
    EXPECT_EQ(gMaxClipWidthOrHeight, 64);
    EXPECT_TRUE(gSyncThreadDisplay);
    EXPECT_EQ(gNumThreads, 1);
    EXPECT_FALSE(gMinimalVisualFeedback);
    // This preference is returned by its loader instead of being kept in a global.
    EXPECT_EQ(LoadClipsWindowWidthPreference(), 800);

    EXPECT_EQ(OnDisk("maxClipWidthOrHeight").toInt(), 64);
    // Booleans are stored as the words "true" and "false", not as numbers.
    EXPECT_EQ(OnDisk("syncThreadDisplay").toString(), "true");
    EXPECT_EQ(OnDisk("numThreads").toInt(), 1);
    EXPECT_EQ(OnDisk("minimalVisualFeedback").toString(), "false");
    EXPECT_EQ(OnDisk("clipsWindowWidth").toInt(), 800);
}

TEST_F(PreferencesTest, SavedValuesRoundTrip)
{
    SaveNumThreadsPreference(12);
    SaveSyncThreadDisplayPreference(false);
    SaveMinimalVisualFeedbackPreference(true);
    SaveMaxClipWidthOrHeightPreference(128);
    SaveClipsWindowWidthPreference(1234);
    EXPECT_EQ(OnDisk("numThreads").toInt(), 12);
    // A fresh store object reads them back from the file.
    SetSettingsFileForTesting(mPrefs.Path());
    LoadNumThreadsPreference();
    LoadSyncThreadDisplayPreference();
    LoadMinimalVisualFeedbackPreference();
    LoadMaxClipWidthOrHeightPreference();
    EXPECT_EQ(gNumThreads, 12);
    EXPECT_FALSE(gSyncThreadDisplay);
    EXPECT_TRUE(gMinimalVisualFeedback);
    EXPECT_EQ(gMaxClipWidthOrHeight, 128);
    EXPECT_EQ(LoadClipsWindowWidthPreference(), 1234);
    // A missing key returns the default and stores it. The second call, with default 0, gets the
    // stored -7, so a stored value beats the default and negative numbers survive.
    EXPECT_EQ(LoadIntPreference("negative", -7), -7);
    EXPECT_EQ(LoadIntPreference("negative", 0), -7);
}

TEST_F(PreferencesTest, ClipSizeOutsideTheMenuIsUsedAs64AndLeftStored)
{
    // The raw line is written before the store is pointed at the file, so the store sees it as
    // existing content.
    Store("maxClipWidthOrHeight", "100");
    SetSettingsFileForTesting(mPrefs.Path());
    LoadMaxClipWidthOrHeightPreference();
    EXPECT_EQ(gMaxClipWidthOrHeight, 64);
    // The value 100 is replaced only for this run. Its line in the file is never rewritten.
    EXPECT_EQ(RawLine("maxClipWidthOrHeight"), "maxClipWidthOrHeight=100");
}

TEST_F(PreferencesTest, UnusableValuesAreReplacedUsableTextIsKept)
{
    // Text that cannot be used is replaced in memory and also rewritten in the file. Text that can
    // be read is used and its line is left as written.
    Store("numThreads", "abc");
    Store("maxClipWidthOrHeight", "0032"); // INI text; a rewrite would give "32"
    Store("syncThreadDisplay", "maybe");
    Store("minimalVisualFeedback", "1");
    Store("clipsWindowWidth", "99999999999"); // beyond 32 bits
    SetSettingsFileForTesting(mPrefs.Path());
    LoadNumThreadsPreference();
    LoadMaxClipWidthOrHeightPreference();
    LoadSyncThreadDisplayPreference();
    LoadMinimalVisualFeedbackPreference();
    EXPECT_EQ(gNumThreads, 1);
    EXPECT_EQ(RawLine("numThreads"), "numThreads=1");
    // "0032" is read as 32, and 32 is accepted.
    EXPECT_EQ(gMaxClipWidthOrHeight, 32);
    EXPECT_EQ(RawLine("maxClipWidthOrHeight"), "maxClipWidthOrHeight=0032");
    EXPECT_TRUE(gSyncThreadDisplay);
    EXPECT_EQ(RawLine("syncThreadDisplay"), "syncThreadDisplay=true");
    EXPECT_TRUE(gMinimalVisualFeedback);
    EXPECT_EQ(RawLine("minimalVisualFeedback"), "minimalVisualFeedback=1");
    // A number too large for 32 bits falls back to the default of 800.
    EXPECT_EQ(LoadClipsWindowWidthPreference(), 800);
}

TEST_F(PreferencesTest, MissingPositionsGetTheAreaTopLeftBelowTheTitleBar)
{
    // The available area starts at y 30. A missing position goes to its top left, 22 lower: (0, 30
    // + 22) = (0, 52). That position is also written to the file.
    SetScreensForTesting({{QRect(0, 0, 1920, 1080), QRect(0, 30, 1920, 1050)}});
    EXPECT_EQ(LoadWindowPosPreference(kDarkFrameWindowKey, QSize(320, 240)), QPoint(0, 52));
    EXPECT_EQ(OnDisk("DarkFrameWindowPosX").toInt(), 0);
    EXPECT_EQ(OnDisk("DarkFrameWindowPosY").toInt(), 52);
}

TEST_F(PreferencesTest, PositionsAreRaisedNeverLowered)
{
    // A saved y of 0 is above the lowest allowed y of 0 + 22, so it is raised to 22 and rewritten.
    // The x of 300 is kept.
    SaveWindowPosPreference(kDarkFrameWindowKey, QPoint(300, 0));
    EXPECT_EQ(LoadWindowPosPreference(kDarkFrameWindowKey, QSize(320, 240)), QPoint(300, 22));
    EXPECT_EQ(OnDisk("DarkFrameWindowPosY").toInt(), 22);
    EXPECT_EQ(OnDisk("DarkFrameWindowPosX").toInt(), 300);

    // A point well inside the area is returned unchanged.
    SaveWindowPosPreference(kHintsWindowKey, QPoint(1500, 900));
    EXPECT_EQ(LoadWindowPosPreference(kHintsWindowKey, QSize(400, 300)), QPoint(1500, 900));

    // The area now starts at x 40. The saved x of 45 is inside it and kept, while the y of 10 is
    // raised to 22.
    SetScreensForTesting({{QRect(0, 0, 1920, 1080), QRect(40, 0, 1880, 1080)}});
    SaveWindowPosPreference(kCommandsWindowKey, QPoint(45, 10));
    EXPECT_EQ(LoadWindowPosPreference(kCommandsWindowKey, QSize(400, 300)), QPoint(45, 22));
}

TEST_F(PreferencesTest, PositionOnAGoneScreenFallsBackToTheDefaults)
{
    // A point on no screen falls back to the default position, and the default is written back to
    // the file.
    SaveWindowPosPreference(kFrameStackWindowKey, QPoint(5000, 5000));
    EXPECT_EQ(LoadWindowPosPreference(kFrameStackWindowKey, QSize(320, 240)), QPoint(0, 22));
    EXPECT_EQ(OnDisk("FrameStackWindowPosX").toInt(), 0);
    EXPECT_EQ(OnDisk("FrameStackWindowPosY").toInt(), 22);

    // Two screens side by side: a point on the second one is kept.
    SetScreensForTesting(
        {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)}, {QRect(1920, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)}});
    // x 2020 lies within the second screen, which spans 1920 to 3840, so the point is kept.
    SaveWindowPosPreference(kFrameStackWindowKey, QPoint(2020, 300));
    EXPECT_EQ(LoadWindowPosPreference(kFrameStackWindowKey, QSize(320, 240)), QPoint(2020, 300));
}

TEST_F(PreferencesTest, FailedWriteIsSilentAndKeepsTheValueForThisRun)
{
    // Written to the real file first, so the end of the test can show that the failed write did
    // not touch it.
    SaveNumThreadsPreference(2);
    // A store whose folder is a plain file cannot be written, even by root.
    SetSettingsFileForTesting(mPrefs.Path() + "/unwritable.ini");
    // The low-level write reports failure by returning false.
    EXPECT_FALSE(WriteIntSetting("numThreads", 16));
    SaveNumThreadsPreference(16); // must neither crash nor alert
    LoadNumThreadsPreference();
    // The value that failed to save is still used for the rest of this run.
    EXPECT_EQ(gNumThreads, 16);
    SetSettingsFileForTesting(mPrefs.Path());
    LoadNumThreadsPreference();
    EXPECT_EQ(gNumThreads, 2); // the real file was left alone
}

// Checks that file choosers open in the last folder chosen, which persists in the preference file,
// and fall back to the home folder when that folder is gone.
TEST_F(PreferencesTest, FileDialogsOpenInTheLastFolderOfTheLastRun)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(mPrefs.Folder().toStdString()) / "pictures";
    fs::create_directories(folder);
    // Connects the choosers to the LastFileFolder key, so they read from and write to the
    // preference file.
    InstallLastFolderSetting();
    ScriptedInteraction user;
    user.AnswerFileDialog({(folder / "m31.fits").string()});
    // The scripted answer stands in for the user's choice. Its folder is then stored under
    // LastFileFolder.
    EXPECT_EQ(ChooseFileToOpen("Open", {}), (folder / "m31.fits").string());
    EXPECT_EQ(OnDisk("LastFileFolder").toString().toStdString(), folder.string());

    // The next run reads the preferences from their file again.
    ForgetLastFolderForTesting();
    SetSettingsFileForTesting(mPrefs.Path());
    // No answer is scripted for this chooser, so it returns an empty string. It is still recorded
    // with the folder it opened in.
    EXPECT_EQ(ChooseFileToSave("Save", "stack.fits"), ""); // cancelled
    // A folder removed since: the home folder.
    fs::remove_all(folder);
    ForgetLastFolderForTesting();
    EXPECT_EQ(ChooseFolder("Folder"), "");
    const std::vector<FileDialogRequest> asked = user.FileDialogs();
    // Exactly one request is recorded for each of the three choosers, in call order.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[1].directory, folder.string());
    EXPECT_EQ(fs::path(asked[2].directory), fs::path(QDir::homePath().toStdString()));
    // Restoring the default store and forgetting the folder keeps the temporary folder out of
    // later tests.
    SetLastFolderStore({});
    ForgetLastFolderForTesting();
}
