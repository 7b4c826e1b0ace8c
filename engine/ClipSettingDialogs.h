// engine/ClipSettingDialogs.h: the batch dialogs that set the selected clips'
// normalisation, median filter and debayer settings: their common base, how
// they open, and their keys.
#pragma once

#include <new>

#include "engine/Selection.h"
#include "platform/core/StandardAlerts.h"
#include "shell/DialogInterface.h"
#include "shell/DialogPointers.h"

// Opens dialog class D into its global pointer, as the keys do: nothing when
// one is open already; out of memory: the alert, no dialog, pointer null.
// Main thread only.
template <class D> void OpenClipSettingDialog(D*& pointer)
{
    if (pointer)
        return;
    try {
        pointer = new D();
    } catch (const std::bad_alloc&) {
        pointer = nullptr;
        DoNotEnougMemoryForOperationDialog();
    }
}

// The base of the batch clip dialogs. Modeless; held in *pointer (its
// global, shell/DialogPointers.h) while open; remembers the clip under the
// mouse when it opens; OK remembers the settings its controls show and
// starts job(params, clip) over the selection (or, with none, over that
// clip; the job reports its own refusals); Cancel changes nothing. Derived
// gives
//   ParamsT Params() const;   the settings the controls show
// sets its controls in its constructor (events are ignored until then) and
// calls ClearGlobalPointer in its destructor. Main thread only.
template <class Derived, class ParamsT, Derived** pointer, auto job> class ClipSettingDialog : public DialogInterface {
public:
    void RedrawDialog() override {}

    // Opens the dialog into its global pointer (OpenClipSettingDialog).
    static void Open() { OpenClipSettingDialog(*pointer); }

    // The settings last taken with OK (the params' defaults at first).
    static ParamsT& Remembered()
    {
        static ParamsT sRemembered;
        return sRemembered;
    }
    // Puts the remembered settings back to those of a new program.
    static void ForgetRemembered() { Remembered() = ParamsT{}; }

protected:
    explicit ClipSettingDialog(const char* windowName)
        : DialogInterface(windowName), mTempSelection(gTempSelectionIndex)
    {
        setIgnoreEvents(true);
    }
    // Derived's constructor has set the controls: events are handled from now on.
    void OpeningDone() { setIgnoreEvents(false); }

    void commit() override
    {
        const ParamsT params = static_cast<const Derived*>(this)->Params();
        Remembered() = params;
        (void)job(params, mTempSelection); // reports its own refusals
    }
    // Derived's destructor calls it too, while the object is still whole.
    void ClearGlobalPointer() override
    {
        if (*pointer == static_cast<Derived*>(this))
            *pointer = nullptr;
    }

private:
    const int mTempSelection; // the clip under the mouse when the dialog opened
};

// Points the "B", "b", "M" and "N" keys (shell/InputActions.h) at the debayer
// dialog, UnDebayer, the median-filter and the normalise dialogs. Call once at
// start-up, after InstallInputActions.
void InstallClipSettingDialogs();
