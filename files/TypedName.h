// files/TypedName.h: the name typed into a file dialog's text field (the
// FITS dialogs' file name, the workspace dump's base name).
#pragma once

#include <string>

class DialogInterface;

// The text of dialog's field id (kControlSignature), cut to its first 255
// bytes.
std::string TypedName(const DialogInterface& dialog, int id);
