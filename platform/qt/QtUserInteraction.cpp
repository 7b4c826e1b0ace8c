// platform/qt/QtUserInteraction.cpp: alerts as QMessageBox, the beep as
// QApplication::beep, main-thread tasks as queued calls on the application.
#include "platform/qt/QtUserInteraction.h"

#include <utility>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "platform/core/MainThread.h"
#include "platform/core/UserInteraction.h"
#include "platform/qt/SettingsStore.h"

namespace {

// Maps alert kinds 1, 2 and 3 to the information, warning and critical icons; any other kind, 0 or
// negative included, gets no icon.
QMessageBox::Icon IconForKind(int kind)
{
    switch (kind) {
    case 1:
        return QMessageBox::Information;
    case 2:
        return QMessageBox::Warning;
    case 3:
        return QMessageBox::Critical;
    default:
        return QMessageBox::NoIcon;
    }
}

class QtUserInteraction final : public UserInteraction {
public:
    // Returns true only when the OK-role button was the one clicked, so Cancel, or no click at
    // all, gives false.
    bool RunAlert(const AlertRequest& request) override
    {
        QMessageBox box;
        box.setWindowModality(Qt::ApplicationModal);
        box.setIcon(IconForKind(request.kind));
        // The title serves as both window title and main text, with the message as the smaller
        // informative text below it.
        box.setWindowTitle(QString::fromStdString(request.title));
        box.setText(QString::fromStdString(request.title));
        box.setInformativeText(QString::fromStdString(request.message));
        // An empty default text falls back to "OK", so the box always has an accept button.
        QPushButton* ok = box.addButton(request.defaultText.empty() ? QStringLiteral("OK")
                                                                    : QString::fromStdString(request.defaultText),
                                        QMessageBox::AcceptRole);
        box.setDefaultButton(ok);
        QPushButton* cancel = nullptr;
        if (request.hasCancel) {
            cancel = box.addButton(request.cancelText.empty() ? QStringLiteral("Cancel")
                                                              : QString::fromStdString(request.cancelText),
                                   QMessageBox::RejectRole);
            // Escape and the window's close button act as Cancel when there is one.
            box.setEscapeButton(cancel);
        } else {
            // With no Cancel, Escape clicks OK, so dismissing the box counts as acceptance and
            // returns true.
            box.setEscapeButton(ok);
        }
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            // Sizing first makes rect() the final size, so the centring below is exact; with no
            // primary screen Qt places the box itself.
            box.adjustSize();
            box.move(screen->availableGeometry().center() - box.rect().center());
        }
        box.exec();
        return box.clickedButton() == ok;
    }

    void Beep() override { QApplication::beep(); }

    std::vector<std::string> RunFileDialog(const FileDialogRequest& request) override
    {
        // The active window, which may be null, becomes the parent; the title and starting
        // directory come from the request.
        QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title),
                           QString::fromStdString(request.directory));
        dialog.setWindowModality(Qt::ApplicationModal);
        QStringList filters;
        for (const std::string& f : request.nameFilters)
            filters << QString::fromStdString(f);
        // An empty filter list leaves Qt's default of all files rather than setting no filters.
        if (!filters.isEmpty())
            dialog.setNameFilters(filters);
        switch (request.mode) {
        case FileDialogRequest::Mode::kOpenFiles:
            dialog.setFileMode(QFileDialog::ExistingFiles);
            break;
        case FileDialogRequest::Mode::kOpenFile:
            dialog.setFileMode(QFileDialog::ExistingFile);
            break;
        case FileDialogRequest::Mode::kSaveFile:
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            // Only saving preselects a name; the other modes ignore defaultName.
            dialog.selectFile(QString::fromStdString(request.defaultName));
            break;
        case FileDialogRequest::Mode::kChooseFolder:
            dialog.setFileMode(QFileDialog::Directory);
            // Hides files so only folders can be picked.
            dialog.setOption(QFileDialog::ShowDirsOnly);
            break;
        }
        std::vector<std::string> chosen;
        // Rejecting the dialog yields an empty vector, which callers can read as nothing chosen.
        if (dialog.exec() != QDialog::Accepted)
            return chosen;
        // ExistingFiles mode may give several paths; each is converted from Qt's text to a
        // std::string.
        for (const QString& path : dialog.selectedFiles())
            chosen.push_back(path.toStdString());
        return chosen;
    }
};

} // namespace

void InstallLastFolderSetting()
{
    static const std::string kKey = "LastFileFolder";
    LastFolderStore store;
    // A missing key reads as an empty string, not as a failure.
    store.read = [] { return ReadStringSetting(kKey).value_or(std::string()); };
    // A failed write keeps the folder for this run only.
    store.write = [](const std::string& folder) { (void)WriteStringSetting(kKey, folder); };
    SetLastFolderStore(std::move(store));
}

void InstallQtUserInteraction()
{
    // A function-local static, so the registered pointer stays valid for the rest of the program.
    static QtUserInteraction sInteraction;
    SetUserInteraction(&sInteraction);
    InstallLastFolderSetting();
    // Queued invocation on qApp runs each task later from the event loop of the application's
    // thread, even when posted from that thread itself.
    SetMainThreadPoster(
        [](std::function<void()> task) { QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection); });
}
