// platform/qt/QtUserInteraction.h: message boxes and the system beep as the
// program's user interaction, and the Qt event queue as its main-thread poster.
#pragma once

// Installs the Qt user interaction, main-thread poster and the file
// dialogs' last-folder preference. Call once, on the main thread, after the
// QApplication exists.
void InstallQtUserInteraction();

// Keeps the file dialogs' last folder in the preferences ("LastFileFolder"),
// so the next run opens its first file dialog there.
void InstallLastFolderSetting();
