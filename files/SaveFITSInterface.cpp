// files/SaveFITSInterface.cpp: the Save FITS dialog.
#include "files/SaveFITSInterface.h"

#include "shell/DialogPointers.h"
#include "files/TypedName.h"

SaveFITSInterface::SaveFITSInterface() : DialogInterface("SaveFITS")
{
}

SaveFITSInterface::~SaveFITSInterface()
{
    // Clears the global only if it still points at this dialog.
    ClearGlobalPointer();
}

SaveFITSParams SaveFITSInterface::Params() const
{
    SaveFITSParams params;
    // Only base is filled, with the name cut to 255 bytes; every other field keeps its default.
    params.base = TypedName(*this, kSaveFITSNameText);
    return params;
}

void SaveFITSInterface::commit()
{
    // The name is read when the dialog commits.
    SaveFITSStack(Params());
}

void SaveFITSInterface::ClearGlobalPointer()
{
    if (gSaveFITSInterface == this)
        gSaveFITSInterface = nullptr;
}
