/*
 * Converts file action sounds to and from their text form through one table indexed by the
 * enumerator's value, so its order must match the enum: move is 2 and gives "move".
 */
#include "settings/FileActionSound.h"

#include <array>

namespace skerro {

namespace {
constexpr std::array<std::string_view, 4> rawValues = {"click", "copy", "move", "delete"};
}  // namespace

std::string_view rawValue(FileActionSound sound) { return rawValues[static_cast<std::size_t>(sound)]; }

// The match is exact and case-sensitive, so "Copy" or an empty text gives nothing.
std::optional<FileActionSound> fileActionSoundFromRawValue(std::string_view text) {
    for (std::size_t index = 0; index < rawValues.size(); ++index)
        if (rawValues[index] == text) return static_cast<FileActionSound>(index);
    return std::nullopt;
}

}  // namespace skerro
