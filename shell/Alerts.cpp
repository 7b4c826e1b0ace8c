// shell/Alerts.cpp: the image-width rule and the display gate.
#include "shell/Alerts.h"

#include "shell/DialogPointers.h"
#include "shell/ImageDim.h"

// Word for word, including the platform name: users and the documentation quote it.
const char* const kImageWidthWarningTitle = "Maximum Image Size Warning";
const char* const kImageWidthErrorTitle = "Maximum Image Size Error";
// Shared by the warning and the error; only the title and the buttons differ.
const char* const kImageWidthMessage =
    "Apple's QuickDraw PixMap structure cannot accommodate images greater than 4091 pixels wide.  Most "
    "operations, including stacking, will not work without cropping or resampling the images to that width "
    "first.  Please see the README and documentation for more information.  Sorry.";

bool DoImageWidthAlert(bool isWarning)
{
    // A warning lets the user choose: true for Continue, false for Cancel.
    if (isWarning)
        return DoStandardAlert(kAlertPlain, kImageWidthWarningTitle, kImageWidthMessage, "Continue", "Cancel");
    // An error offers only acknowledgement and always refuses the operation.
    DoStandardAlertNoCancel(kAlertPlain, kImageWidthErrorTitle, kImageWidthMessage);
    return false;
}

bool VerifyImageWidth(const Rect* rect, bool isWarning)
{
    // A null rect checks the current image's dimensions instead.
    const Rect& r = rect ? *rect : gImageDim;
    // Only the right edge is compared, so the frame is taken to start at the left edge 0; a right
    // edge equal to the limit passes, and one past it raises the alert.
    if (r.right <= kMaxImageWidth)
        return true;
    return DoImageWidthAlert(isWarning);
}

bool VerifyFrameWidth(int width, int height)
{
    // Checked as a warning, so the user may still continue with a frame that is too wide.
    const Rect frame = MakeRect(0, 0, height, width);
    return VerifyImageWidth(&frame, true);
}

bool permitClipUpdates()
{
    // True only when none of the listed dialogs is open.
    return !gOpenFITSToStackInterface && !gSaveFITSInterface && !gOpenRAWInterface && !gSaveRAWInterface &&
           !gSaveWorkspaceInterface && !gDumpWorkspaceInterface && !gCreateHotPixelMaskInterface &&
           !gSetAlignBrightThresholdInterface && !gNormalizeClipsInterface && !gMedianFilterClipsInterface &&
           !gDebayerClipsInterface && !gHistogramLevelsInterface && !gGaussianBlurInterface && !gUnsharpMaskInterface &&
           !gLaplacianPyramidInterface && !gStarBeautificationInterface && !gFTEditorInterface &&
           !gWaveletThresholdInterface;
}
