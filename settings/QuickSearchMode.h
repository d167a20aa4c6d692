#pragma once

#include <optional>
#include <string_view>

namespace skerro {

// What typing letters in a file list does; stored by raw value.
enum class QuickSearchMode {
    letters,      // "letters": starts the quick search
    commandLine,  // "commandLine": the letters go to the command line
};

constexpr std::string_view rawValue(QuickSearchMode mode) {
    return mode == QuickSearchMode::letters ? "letters" : "commandLine";
}

constexpr std::optional<QuickSearchMode> quickSearchModeFromRawValue(std::string_view text) {
    if (text == "letters") return QuickSearchMode::letters;
    if (text == "commandLine") return QuickSearchMode::commandLine;
    return std::nullopt;
}

}  // namespace skerro
