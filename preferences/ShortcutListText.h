#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/CommandID.h"
#include "settings/KeyShortcut.h"

namespace skerro {

class AppSettings;

// The text form of a command's shortcuts on the keyboard settings page: display texts joined by ", ",
// read back by splitting at commas. Since the comma separates shortcuts, a shortcut whose key is ","
// is written and read with the key name "Comma" ("Ctrl+Comma").
namespace ShortcutListText {

// The shortcuts as the page shows them: "Ctrl+M, F5"; an empty list gives "".
std::string format(const std::vector<KeyShortcut>& shortcuts);

// The shortcut with its key name brought to the stored form: aliases ("esc", "↩", "pgup" is not one)
// to their canonical names, "f12" to "F12", "num+" to "Num+". Modifiers stay.
KeyShortcut normalized(KeyShortcut shortcut);

// The shortcuts of a typed text, normalized and in order, repeats kept; a blank text gives an empty
// list. Nothing when any piece does not parse ("F5, cmd+"), so nothing is stored for it.
std::optional<std::vector<KeyShortcut>> parse(std::string_view text);

// The commands whose title contains `filter` (case-insensitively, untrimmed), in declaration order;
// all of them for an empty filter.
std::vector<CommandID> filteredCommands(std::string_view filter);

// "Conflicting shortcuts: …" with the conflicting shortcuts sorted by code point, or nothing when no
// shortcut is bound twice.
std::optional<std::string> conflictLine(const AppSettings& settings);

}  // namespace ShortcutListText

}  // namespace skerro
