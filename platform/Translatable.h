#pragma once

namespace skerro {

// Marks an English text that reaches localized() later, from a table or a variable, so that the
// extraction of the texts to translate (xgettext --keyword=translatable) finds it. Returns it unchanged.
constexpr const char* translatable(const char* english) { return english; }

}  // namespace skerro
