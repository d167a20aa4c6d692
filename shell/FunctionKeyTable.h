#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/CommandID.h"

namespace skerro {

// The function-key bar's table: for each key number (1 to 12 for F1 to F12, 100 for the quit tile) its
// label, command, short caption, alternate commands, and the symbol of each command's tile.

inline constexpr int quitKeyNumber = 100;

// The key numbers in the order the tiles stand: 1, 2, ... 12, 100.
const std::array<int, 13>& functionKeyNumbers();

struct FunctionKeyInfo {
    std::string_view label;  // "F5", "Alt+F4"; empty for a key outside the table
    std::optional<CommandID> command;
};
FunctionKeyInfo functionKeyInfo(int keyNumber);

// The short caption ("Copy", "Folder"), localized; nothing for F1, the quit tile and unknown keys.
std::optional<std::string> functionKeyCaption(int keyNumber);

// The alternate commands offered in the key's "More actions" menu, in menu order; empty for unknown keys.
std::vector<CommandID> functionKeyAlternates(int keyNumber);

// The symbol name of a tile showing `command`: ten commands have a tile symbol of their own, every other
// command its CommandID symbol name, and a tile without command "minus".
std::string_view functionKeySymbol(std::optional<CommandID> command);

// The tile colour of a key in the Kaleido style, a colour text: keys 1 to 12 take their own, a number
// below 1 that of key 1, a number above 12 (the quit tile) the thirteenth.
std::string_view functionKeyKaleidoAccent(int keyNumber);

}  // namespace skerro
