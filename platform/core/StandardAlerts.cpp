// platform/core/StandardAlerts.cpp: standard alerts through the user-interaction
// interface.
#include "platform/core/StandardAlerts.h"

#include <atomic>
#include <cassert>

#include "platform/core/MainThread.h"
#include "platform/core/UserInteraction.h"

// Word for word: users and the documentation quote it.
const char* const kOutOfMemoryTitle = "Out of Memory Error";
// Shown by DoNotEnougMemoryForOperationDialog as a stop alert with a single button.
const char* const kOutOfMemoryMessage =
    "There is not enough memory to complete the current operation.  You might consider:\n"
    "  - deleting some clips\n"
    "  - cropping the image dimensions\n"
    "  - quitting and giving the program more memory (OS 9)";

namespace {

// True from the moment an out-of-memory alert is requested until it closes.
std::atomic<bool> sOutOfMemoryPending{false};

// Beeps before the alert opens and returns the installed interaction's answer: true only when the
// default button ended it, so the silent default always gives false. The assert checks the main
// thread only in builds where assert is active.
bool RunAlert(int kind, const std::string& title, const std::string& message, const std::string& defaultText,
              const std::string& cancelText, bool hasCancel)
{
    assert(IsMainThread());
    UserInteraction& ui = GetUserInteraction();
    ui.Beep();
    AlertRequest request;
    request.kind = kind;
    request.title = title;
    request.message = message;
    request.defaultText = defaultText;
    request.cancelText = cancelText;
    request.hasCancel = hasCancel;
    return ui.RunAlert(request);
}

} // namespace

bool DoStandardAlert(int kind, const std::string& title, const std::string& message, const std::string& defaultText,
                     const std::string& cancelText)
{
    return RunAlert(kind, title, message, defaultText, cancelText, true);
}

void DoStandardAlertNoCancel(int kind, const std::string& title, const std::string& message)
{
    // Empty button texts stand for the platform's own "OK", and hasCancel false leaves that as the
    // only button.
    RunAlert(kind, title, message, std::string(), std::string(), false);
}

void DoNotEnougMemoryForOperationDialog()
{
    bool expected = false;
    // Only the caller that turns the flag from false to true goes on. Repeated or concurrent
    // requests return at once, so at most one of these alerts is queued or open at a time.
    if (!sOutOfMemoryPending.compare_exchange_strong(expected, true))
        return; // one is queued or open already
    const bool queued = RunOnMainThread([] {
        DoStandardAlertNoCancel(kAlertStop, kOutOfMemoryTitle, kOutOfMemoryMessage);
        // Cleared only after the alert has closed, so a later shortage can raise it again.
        sOutOfMemoryPending = false;
    });
    // If the request was not queued, the flag is cleared here so that later calls are not turned
    // away.
    if (!queued)
        sOutOfMemoryPending = false;
}
