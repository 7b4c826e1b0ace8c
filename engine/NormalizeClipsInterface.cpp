// engine/NormalizeClipsInterface.cpp: the normalise dialog.
#include "engine/NormalizeClipsInterface.h"

#include <string>

#include "shell/DialogPointers.h"
#include "shell/EditTextValidation.h"
#include "platform/qt/Controls.h"

// Unlike the median-filter dialog, nothing is taken from remembered settings: only the goal text
// is set here.
NormalizeClipsInterface::NormalizeClipsInterface() : ClipSettingDialog("NormalizeClips")
{
    // The goal field is kept within kNormalizeGoalMin .. kNormalizeGoalMax while the user types.
    ClampEditTextIntegerWhileTyping(*this, kNormalizeGoalText, kNormalizeGoalMin, kNormalizeGoalMax);
    // The goal always starts at the top of the range; the method keeps the
    // form's choice.
    control(kNormalizeGoalText).SetText(std::to_string(kNormalizeGoalDefault));
    OpeningDone();
}

NormalizeClipsInterface::~NormalizeClipsInterface()
{
    ClearGlobalPointer();
}

int NormalizeClipsInterface::getMethodFromRadioButtons() const
{
    // Radio 1 (peak) gives 0, radio 2 (mean) gives 1, radio 3 (none) gives 2.
    return control(kNormalizeMethodRadios).Value() - 1;
}

NormalizeClipsParams NormalizeClipsInterface::Params() const
{
    NormalizeClipsParams params;
    // The goal is the field's integer as typed.
    params.goalValue = getEditableTextInt(kControlSignature, kNormalizeGoalText);
    params.method = getMethodFromRadioButtons();
    return params;
}

void OpenNormalizeClipsDialog()
{
    // Does nothing when the dialog is open already.
    NormalizeClipsInterface::Open();
}
