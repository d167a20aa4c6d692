#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/UserDefaults.h"

namespace skerro {

// The interface language is chosen at start-up: the language set in the settings (stored by
// AppSettings::applyLanguageOverride under "AppleLanguages" of the standard suite), else the system's.

// The system's preferred languages, most preferred first, as "de-DE" or "en": LANGUAGE (a list separated
// by colons), else LC_ALL, LC_MESSAGES or LANG, the first that is set. The C and POSIX locales name none.
std::vector<std::string> systemPreferredLanguages();

// The stored choice when there is one, else the system's languages.
std::vector<std::string> preferredLanguages(const UserDefaults& defaults);

// The translation table of a language ("de-DE" or "de"), or nothing when there is none.
using TranslationTableLoader =
    std::function<std::optional<std::map<std::string, std::string>>(const std::string& language)>;

// Run once at start-up, before any text is shown: installs in the Localizer the table of the first
// preferred language that has one (trying "de-DE", then "de"); English (the texts themselves) when an
// English language comes first or no language has a table. Returns the language installed ("de", "en").
std::string applyPreferredLanguage(const UserDefaults& defaults, const TranslationTableLoader& loadTable);

}  // namespace skerro
