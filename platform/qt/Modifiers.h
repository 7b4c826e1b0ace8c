// platform/qt/Modifiers.h: the program's modifier keys on a PC keyboard. The
// program speaks of Command, Shift, Option and Control; this table is the one
// place that maps them to Qt's modifiers. Control is Ctrl: the Ctrl-clicks
// and the arrows' Ctrl step the README names. Command only picks a click's
// variant (every selected clip alike, the same-action drag) and is Super;
// the menus' Ctrl shortcuts are app/MenuBar.cpp's, not this table's.
#pragma once

#include <Qt>

inline constexpr Qt::KeyboardModifier kCommandKey = Qt::MetaModifier;
inline constexpr Qt::KeyboardModifier kShiftKey = Qt::ShiftModifier;
inline constexpr Qt::KeyboardModifier kOptionKey = Qt::AltModifier;
inline constexpr Qt::KeyboardModifier kControlKey = Qt::ControlModifier;

// The program's modifier word: Command 0x0100, Shift 0x0200, Option 0x0800,
// Control 0x1000.
inline constexpr int kCmdKeyBit = 0x0100;
inline constexpr int kShiftKeyBit = 0x0200;
inline constexpr int kOptionKeyBit = 0x0800;
inline constexpr int kControlKeyBit = 0x1000;

inline int ProgramModifiers(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & kCommandKey ? kCmdKeyBit : 0) | (modifiers & kShiftKey ? kShiftKeyBit : 0) |
           (modifiers & kOptionKey ? kOptionKeyBit : 0) | (modifiers & kControlKey ? kControlKeyBit : 0);
}
