#pragma once

#include <optional>

#include <QKeySequence>

#include "settings/KeyShortcut.h"

class QKeyEvent;

namespace skerro {

// The Qt side of keyboard shortcuts: key events in, key sequences out. Ctrl is the command
// modifier, Alt option, Shift shift and Meta (Super) control, as Qt maps them for programs from macOS.

// A Qt key event in neutral form. Keys Qt names (F1 to F35, arrows, Return, the keypad's Enter ...)
// become named keys; any other key is the character on its key cap as Qt reports it, so Ctrl+A is
// "a" and not the control character the event's text carries.
KeyShortcut::KeyEvent keyEvent(const QKeyEvent& event);

// The shortcut a key press stands for, or nothing for a modifier key alone and keys without a name or
// character (media keys, Print ...).
std::optional<KeyShortcut> shortcutFromKeyEvent(const QKeyEvent& event);

// The key sequence that triggers a shortcut; empty for keys Qt cannot express (a character of several
// code points, an unknown key name). The keypad operators "Num+" to "Num/" carry the keypad modifier,
// so the main keyboard's plus key does not trigger them.
QKeySequence keySequence(const KeyShortcut& shortcut);

// Makes KeyShortcut::menuText() the key text Qt writes in menus (QKeySequence::NativeText, in the
// language of the installed Qt translation), so tool tips name keys as the menus do.
void installMenuKeyText();

}  // namespace skerro
