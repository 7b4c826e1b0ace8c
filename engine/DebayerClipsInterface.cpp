// engine/DebayerClipsInterface.cpp: the debayer dialog.
#include "engine/DebayerClipsInterface.h"

#include "shell/DialogPointers.h"
#include "engine/Frame.h"
#include "engine/FrameList.h"
#include "platform/qt/Controls.h"

// Shows the settings last taken with OK. Only one of the two pattern menus is shown and enabled:
// the one with the match item when clip 0 exists and is debayered, the plain one otherwise (also
// when there is no clip 0).
DebayerClipsInterface::DebayerClipsInterface() : ClipSettingDialog("DebayerClips")
{
    const DebayerClipsParams& last = Remembered();
    // Matching needs a reference that is itself debayered.
    const Frame* reference = FrameAt(0);
    const bool canMatch = reference && reference->GetDebayerized();
    ControlHandle withMatch = control(kDebayerPatternMenuWithMatch);
    ControlHandle patterns = control(kDebayerPatternMenu);
    withMatch.SetShown(canMatch);
    withMatch.SetEnabled(canMatch);
    patterns.SetShown(!canMatch);
    patterns.SetEnabled(!canMatch);
    // The match menu is set to item 5 when matching was last chosen, otherwise to the pattern's
    // item (pattern 2 → item 3). The plain menu always gets the pattern's item, so whichever menu
    // shows starts from the remembered pattern.
    withMatch.SetValue(last.matchToReference ? kDebayerMatchItem : last.pattern + 1);
    patterns.SetValue(last.pattern + 1);
    control(kDebayerMethodMenu).SetValue(last.method + 1);
    OpeningDone();
}

DebayerClipsInterface::~DebayerClipsInterface()
{
    ClearGlobalPointer();
}

// Reads whichever pattern menu is shown. An item outside 1 .. 4, such as the match item 5, keeps
// the remembered pattern: item 5 gives the last pattern with matchToReference true, and item 3
// gives pattern 2 without matching.
DebayerClipsParams DebayerClipsInterface::Params() const
{
    DebayerClipsParams params;
    params.pattern = Remembered().pattern;
    const ControlHandle withMatch = control(kDebayerPatternMenuWithMatch);
    const int item = withMatch.IsShown() ? withMatch.Value() : control(kDebayerPatternMenu).Value();
    if (item >= 1 && item <= 4)
        params.pattern = item - 1;
    params.matchToReference = item == kDebayerMatchItem;
    // Menu items 1 .. 3 map to methods 0 .. 2.
    params.method = control(kDebayerMethodMenu).Value() - 1;
    return params;
}

void OpenDebayerClipsDialog()
{
    DebayerClipsInterface::Open();
}

DebayerClipsParams LastDebayerClipsSettings()
{
    return DebayerClipsInterface::Remembered();
}

void ResetDebayerClipsSettingsForTesting()
{
    DebayerClipsInterface::ForgetRemembered();
}
