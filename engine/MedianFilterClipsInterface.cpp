// engine/MedianFilterClipsInterface.cpp: the median-filter dialog.
#include "engine/MedianFilterClipsInterface.h"

#include <string>

#include "shell/DialogPointers.h"
#include "shell/EditTextValidation.h"
#include "platform/qt/Controls.h"

MedianFilterClipsInterface::MedianFilterClipsInterface() : ClipSettingDialog("MedianFilterClips")
{
    // The settings last taken with OK; before any OK they are radius 1, absolute, threshold 0.
    const MedianFilterClipsParams& last = Remembered();
    // The threshold field is kept within kMedianThresholdMin .. kMedianThresholdMax while the user
    // types.
    ClampEditTextIntegerWhileTyping(*this, kMedianThresholdText, kMedianThresholdMin, kMedianThresholdMax);
    control(kMedianRadiusMenu).SetValue(last.radius);
    // The method is kept from 0 and the radios count from 1: method 0 (absolute) selects radio 1.
    control(kMedianMethodRadios).SetValue(last.method + 1);
    control(kMedianThresholdText).SetText(std::to_string(last.threshold));
    OpeningDone();
}

MedianFilterClipsInterface::~MedianFilterClipsInterface()
{
    ClearGlobalPointer();
}

MedianFilterClipsParams MedianFilterClipsInterface::Params() const
{
    MedianFilterClipsParams params;
    params.radius = control(kMedianRadiusMenu).Value();
    // The reverse of the constructor's + 1: radio 2 (relative) gives method 1.
    params.method = control(kMedianMethodRadios).Value() - 1;
    params.threshold = getEditableTextInt(kControlSignature, kMedianThresholdText);
    return params;
}

void OpenMedianFilterClipsDialog()
{
    MedianFilterClipsInterface::Open();
}

MedianFilterClipsParams LastMedianFilterClipsSettings()
{
    return MedianFilterClipsInterface::Remembered();
}

void ResetMedianFilterClipsSettingsForTesting()
{
    // After this, the next dialog shows the starting settings again.
    MedianFilterClipsInterface::ForgetRemembered();
}
