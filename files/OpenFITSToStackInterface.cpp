// files/OpenFITSToStackInterface.cpp: the Open FITS dialog.
#include "files/OpenFITSToStackInterface.h"

#include "shell/DialogPointers.h"
#include "files/TypedName.h"
#include "platform/qt/Controls.h"

OpenFITSToStackInterface::OpenFITSToStackInterface() : DialogInterface("OpenFITS")
{
}

OpenFITSToStackInterface::~OpenFITSToStackInterface()
{
    // Only the pointer to this instance is cleared, so it is never left pointing at a destroyed
    // dialog.
    ClearGlobalPointer();
}

OpenFITSParams OpenFITSToStackInterface::Params() const
{
    OpenFITSParams params;
    params.name = TypedName(*this, kOpenFITSNameText);
    // Popup values count from 1; any value outside the red to blue channels falls back to red.
    const int channel = control(kOpenFITSChannelPopup).Value() - 1;
    params.channel = (channel >= kRedChannel && channel <= kBlueChannel) ? channel : kRedChannel;
    return params;
}

void OpenFITSToStackInterface::commit()
{
    OpenFITSToStack(Params());
}

void OpenFITSToStackInterface::ClearGlobalPointer()
{
    // Another dialog held in the global pointer is left in place.
    if (gOpenFITSToStackInterface == this)
        gOpenFITSToStackInterface = nullptr;
}
