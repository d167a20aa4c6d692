#pragma once

#include <map>
#include <string>
#include <vector>

namespace skerro {

// The tables of the other languages the program speaks, beside the localizer's current one, so that a
// text written down in one of them (a default favourite's name from the first start) is known again
// after a switch of language.
void setOtherLanguageTables(std::vector<std::map<std::string, std::string>> tables);

// Whether `text` is `english` or its translation in the current or another language's table.
bool isTranslationOf(const std::string& english, const std::string& text);

}  // namespace skerro
