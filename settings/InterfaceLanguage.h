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

// The translation table of a language ("de"), or nothing when there is none.
using TranslationTableLoader =
    std::function<std::optional<std::map<std::string, std::string>>(const std::string& language)>;

// Run once at start-up, before any text is made: installs in the Localizer the German table when the
// help's language rule (helpPrefersGerman) says German, so menus, help and legal texts always agree;
// English (the texts themselves) otherwise or when there is no German table. The setting is read from
// its mirror in "AppleLanguages", so the settings object (whose defaults, such as the favourites'
// names, are localized) is made only after the table is in place. Returns the language installed
// ("de", "en").
std::string applyPreferredLanguage(const UserDefaults& defaults, const TranslationTableLoader& loadTable);

}  // namespace skerro
