// files/TypedName.cpp: the name typed into a file dialog's text field.
#include "files/TypedName.h"

#include "shell/DialogInterface.h"
#include "platform/qt/Controls.h"

std::string TypedName(const DialogInterface& dialog, int id)
{
    char name[256];
    dialog.getEditableTextCStr(kControlSignature, id, name, sizeof name);
    return name;
}
