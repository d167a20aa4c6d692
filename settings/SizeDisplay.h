#pragma once

#include <optional>
#include <string_view>

namespace skerro {

// How sizes are written; stored by raw value.
enum class SizeDisplay {
    exact,  // "exact": grouped byte counts
    human,  // "human": readable units
};

constexpr std::string_view rawValue(SizeDisplay display) { return display == SizeDisplay::exact ? "exact" : "human"; }

constexpr std::optional<SizeDisplay> sizeDisplayFromRawValue(std::string_view text) {
    if (text == "exact") return SizeDisplay::exact;
    if (text == "human") return SizeDisplay::human;
    return std::nullopt;
}

}  // namespace skerro
