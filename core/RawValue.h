#pragma once

#include <optional>
#include <string_view>

namespace skerro {

// Enumerations stored by their text raw value read that text back through a specialisation of this
// template, declared beside the enumeration: fromRawValue<SortColumn>("date"). Unknown texts give none.
template <typename Enum>
std::optional<Enum> fromRawValue(std::string_view text);

}  // namespace skerro
