// fuzz/FuzzInput.cpp: the scratch folder and the headless application.
#include "fuzz/FuzzInput.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include <QApplication>
#include <QStandardPaths>

#include "platform/qt/SettingsStore.h"
#include "resources/MainInterfaceFile.h"

namespace {

// Empty until the first ScratchFolder call; once it is set, the folder is neither made again nor
// removed before exit.
std::filesystem::path sScratch;
std::string sInputName;
std::string sResult;

void RemoveScratch()
{
    std::error_code ignored;
    std::filesystem::remove_all(sScratch, ignored);
}

} // namespace

const std::filesystem::path& ScratchFolder()
{
    if (sScratch.empty()) {
        std::error_code error;
        std::filesystem::path parent = std::filesystem::temp_directory_path(error);
        if (error)
            parent = "/tmp";
        std::string pattern = (parent / "velmora-fuzz-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX in place, so pattern then holds the path of the
        // folder it made; without that folder no target can hand over its input, hence the abort.
        if (!mkdtemp(pattern.data())) {
            std::perror("velmora fuzz: scratch folder");
            std::abort();
        }
        sScratch = pattern;
        // Registered only once, because sScratch is no longer empty on later calls.
        std::atexit(&RemoveScratch);
    }
    return sScratch;
}

void SetInputName(const std::string& name)
{
    sInputName = name;
}

std::filesystem::path WriteInputFile(const uint8_t* data, std::size_t size, const char* name)
{
    // A name set by SetInputName wins over the caller's default name.
    const std::filesystem::path path = ScratchFolder() / (sInputName.empty() ? std::string(name) : sInputName);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing before the check makes a failed final flush show up in the stream's state.
    out.close();
    if (!out) {
        std::fprintf(stderr, "velmora fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
    return path;
}

void ReportResult(const std::string& fields)
{
    sResult = fields;
}

const std::string& ReportedResult()
{
    return sResult;
}

std::string SizeField(int width, int height)
{
    return " size=" + std::to_string(width) + "x" + std::to_string(height);
}

void StartHeadlessQt()
{
    // The lambda runs only on the first call; later calls find sApp already made and do nothing.
    static QApplication* sApp = [] {
        // These are static because QApplication keeps references to argc and argv for its whole
        // life.
        static int argc = 1;
        static char name[] = "velmora-fuzz";
        static char* argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt's and the image libraries' complaints about damaged files would
        // drown the fuzzer's own report; fatal messages still end the run.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtFatalMsg)
                std::fprintf(stderr, "%s\n", qPrintable(message));
        });
        // Test mode keeps QStandardPaths lookups out of the user's own folders.
        QStandardPaths::setTestModeEnabled(true);
        auto* app = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        SetSettingsFileForTesting((ScratchFolder() / "prefs.ini").string());
        RegisterMainInterfaceFile();
        return app;
    }();
    (void)sApp;
}
