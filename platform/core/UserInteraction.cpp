// platform/core/UserInteraction.cpp: the installed interaction and its silent default.
#include "platform/core/UserInteraction.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// Answers every alert as cancel and makes no sound. RunFileDialog keeps the base's empty result,
// which callers read as a cancelled dialog.
class SilentInteraction final : public UserInteraction {
public:
    bool RunAlert(const AlertRequest&) override { return false; }
    void Beep() override {}
};

SilentInteraction sSilent;
// Atomic because Beep may be called from any thread. Null means the silent interaction.
std::atomic<UserInteraction*> sInstalled{nullptr};

} // namespace

UserInteraction& GetUserInteraction()
{
    // Loaded once, so the null test and the returned reference use the same pointer even if
    // another thread installs one in between.
    UserInteraction* installed = sInstalled.load();
    return installed ? *installed : sSilent;
}

void SetUserInteraction(UserInteraction* interaction)
{
    sInstalled = interaction;
}

void SysBeep()
{
    GetUserInteraction().Beep();
}

namespace {

std::string First(const std::vector<std::string>& paths)
{
    return paths.empty() ? std::string() : paths.front();
}

// The folder of the last choice; empty until a choice or the store gives one.
std::string sLastFolder;
// Its functions are empty until SetLastFolderStore is called, so nothing is read or written before
// then.
LastFolderStore sStore;

// Where the next dialog opens: the last folder while it exists, else home.
std::string LastFolder()
{
    // The store is consulted only while no folder is known. After ForgetLastFolderForTesting, it
    // is read again.
    if (sLastFolder.empty() && sStore.read)
        sLastFolder = sStore.read();
    std::error_code error;
    // The error_code overload does not throw; an error makes is_directory false, so an unreadable
    // path falls back to home. When no folder is known, the result is empty and no folder is
    // requested.
    if (sLastFolder.empty() || std::filesystem::is_directory(sLastFolder, error))
        return sLastFolder;
    const char* home = std::getenv("HOME");
    // With HOME unset, the dialog gets no starting folder.
    return home ? home : "";
}

} // namespace

void SetLastFolderStore(LastFolderStore store)
{
    sStore = std::move(store);
}

void ForgetLastFolderForTesting()
{
    sLastFolder.clear();
}

std::vector<std::string> RunFileDialogInLastFolder(FileDialogRequest request)
{
    if (request.directory.empty())
        request.directory = LastFolder();
    std::vector<std::string> chosen = GetUserInteraction().RunFileDialog(request);
    // A cancel, or an empty first path, leaves the remembered folder as it was. With kOpenFiles,
    // only the first chosen path counts.
    if (!chosen.empty() && !chosen.front().empty()) {
        const std::filesystem::path path(chosen.front());
        const bool folder = request.mode == FileDialogRequest::Mode::kChooseFolder;
        // A chosen folder is remembered itself; a file gives its parent, e.g. "/a/b/c.png" gives
        // "/a/b".
        sLastFolder = (folder ? path : path.parent_path()).string();
        if (sStore.write)
            sStore.write(sLastFolder);
    }
    return chosen;
}

std::vector<std::string> ChooseFilesToOpen(const std::string& title, const std::vector<std::string>& nameFilters)
{
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::kOpenFiles;
    request.title = title;
    request.nameFilters = nameFilters;
    return RunFileDialogInLastFolder(request);
}

std::string ChooseFileToOpen(const std::string& title, const std::vector<std::string>& nameFilters)
{
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::kOpenFile;
    request.title = title;
    request.nameFilters = nameFilters;
    // First turns a cancelled dialog into an empty string.
    return First(RunFileDialogInLastFolder(request));
}

std::string ChooseFileToSave(const std::string& title, const std::string& defaultName)
{
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::kSaveFile;
    request.title = title;
    request.defaultName = defaultName;
    return First(RunFileDialogInLastFolder(request));
}

std::string ChooseFolder(const std::string& title)
{
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::kChooseFolder;
    request.title = title;
    return First(RunFileDialogInLastFolder(request));
}
