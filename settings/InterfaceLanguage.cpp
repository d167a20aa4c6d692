/*
 * Works out the wanted languages from environment variables and a stored setting, and installs the
 * matching translation table. systemPreferredLanguages reads the environment for both other
 * functions: preferredLanguages falls back on it when the setting yields nothing, and
 * applyPreferredLanguage hands it to helpPrefersGerman beside the stored choice. Only
 * applyPreferredLanguage changes anything, through the shared Localizer and the tables of other
 * languages.
 */
#include "settings/InterfaceLanguage.h"

#include <cstdlib>

#include "platform/Localizer.h"
#include "platform/LocalizerOtherTables.h"
#include "settings/AppSettings.h"
#include "settings/ContextHelp.h"

namespace skerro {

namespace {

// "de_DE.UTF-8@euro" to "de-DE"; nothing for the C and POSIX locales or an empty text.
std::optional<std::string> languageOfLocale(std::string locale) {
    // "C.UTF-8" must lose its suffix before the comparison with "C", or it would pass as a
    // language.
    if (auto cut = locale.find_first_of(".@"); cut != std::string::npos) locale.erase(cut);
    if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
    for (char& c : locale)
        if (c == '_') c = '-';
    return locale;
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::vector<std::string> systemPreferredLanguages() {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = variable(name);
        if (!locale.empty()) break;
    }
    std::vector<std::string> languages;
    // As gettext does, LANGUAGE counts only when the locale is not C or POSIX.
    if (languageOfLocale(locale)) {
        std::string list = variable("LANGUAGE");
        std::size_t start = 0;
        // "de::en" gives de and en, as the empty entry between the colons names no language.
        while (start <= list.size() && !list.empty()) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos) end = list.size();
            if (auto language = languageOfLocale(list.substr(start, end - start))) languages.push_back(*language);
            start = end + 1;
        }
        // Reached when LANGUAGE is unset or names nothing usable; the dereference holds because
        // the same call succeeded above.
        if (languages.empty()) languages.push_back(*languageOfLocale(locale));
    }
    return languages;
}

std::vector<std::string> preferredLanguages(const UserDefaults& defaults) {
    if (auto stored = defaults.array(AppSettings::languagesKey)) {
        std::vector<std::string> languages;
        for (const auto& element : *stored)
            if (element.is_string() && !element.get<std::string>().empty())
                languages.push_back(element.get<std::string>());
        if (!languages.empty()) return languages;
    }
    return systemPreferredLanguages();
}

std::string applyPreferredLanguage(const UserDefaults& defaults, const TranslationTableLoader& loadTable) {
    std::string choice;
    // Only the first element counts; if it is not a string, choice stays empty.
    if (auto stored = defaults.array(AppSettings::languagesKey); stored && !stored->empty() && (*stored)[0].is_string())
        choice = (*stored)[0].get<std::string>();
    // Loaded before the language is decided, because the English case uses the German table too.
    std::optional<std::map<std::string, std::string>> german = loadTable("de");
    if (german && helpPrefersGerman(choice, systemPreferredLanguages())) {
        Localizer::shared().setTable("de", std::move(*german));
        setOtherLanguageTables({});
        return "de";
    }
    Localizer::shared().setTable("en", {});
    // Names stored in German (the default favourites') are still known for what they are.
    if (german) setOtherLanguageTables({std::move(*german)});
    return "en";
}

}  // namespace skerro
