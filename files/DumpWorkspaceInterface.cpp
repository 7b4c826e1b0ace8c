// files/DumpWorkspaceInterface.cpp: the clip export dialog.
#include "files/DumpWorkspaceInterface.h"

#include "shell/DialogPointers.h"
#include "engine/FrameList.h"
#include "shell/ImageDim.h"
#include "files/PictOutput.h"
#include "files/TypedName.h"
#include "platform/qt/Controls.h"

// Counts every clip in gFrames and those included in the sum stack, writes an estimate for each
// count into labels 8 and 11, then sets which labels are enabled from the checkbox.
DumpWorkspaceInterface::DumpWorkspaceInterface() : DialogInterface("DumpWorkspace")
{
    int64_t clips = 0, included = 0;
    for (const auto& frame : gFrames) {
        ++clips;
        included += frame->GetSumStackIncluded() ? 1 : 0;
    }
    const int64_t pictureSize = DumpPictureSize();
    const int width = gImageDim.right, height = gImageDim.bottom;
    GetControlByID(window(), kDumpWorkspaceLabelSignature, 8)
        .SetText(DumpEstimateText(clips, pictureSize, width, height));
    GetControlByID(window(), kDumpWorkspaceLabelSignature, 11)
        .SetText(DumpEstimateText(included, pictureSize, width, height));
    RedrawDialog();
}

DumpWorkspaceInterface::~DumpWorkspaceInterface()
{
    ClearGlobalPointer();
}

void DumpWorkspaceInterface::RedrawDialog()
{
    // A checked box enables labels 7 to 9 and an unchecked one 10 to 12; every other label in the
    // range is disabled, so first 10 leaves 7 to 9 greyed.
    const int first = control(kDumpWorkspaceAllClipsCheckbox).Value() != 0 ? 7 : 10;
    for (int id = kDumpWorkspaceFirstLabel; id <= kDumpWorkspaceLastLabel; ++id)
        GetControlByID(window(), kDumpWorkspaceLabelSignature, id).SetEnabled(id >= first && id < first + 3);
}

bool DumpWorkspaceInterface::HandleDialogItemHit(int id, bool& done)
{
    // Toggling the checkbox only refreshes the labels and ends nothing; other items go to the base
    // dialog.
    if (id == kDumpWorkspaceAllClipsCheckbox) {
        RedrawDialog();
        return true;
    }
    return DialogInterface::HandleDialogItemHit(id, done);
}

std::string DumpWorkspaceInterface::BaseName() const
{
    return TypedName(*this, kDumpWorkspaceBaseNameText);
}

void DumpWorkspaceInterface::commit()
{
    DumpWorkspace(control(kDumpWorkspaceAllClipsCheckbox).Value() != 0, BaseName());
}

void DumpWorkspaceInterface::ClearGlobalPointer()
{
    // Only a pointer still naming this dialog is cleared, so one naming another instance stays.
    if (gDumpWorkspaceInterface == this)
        gDumpWorkspaceInterface = nullptr;
}
