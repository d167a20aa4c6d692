#pragma once

#include <map>
#include <optional>
#include <string>

namespace skerro {

// Registers the resources compiled into the program (retro icons, sounds, translations). They live in a
// static library, whose resource object the linker keeps only when something calls this. Cheap to repeat.
void ensureApplicationResources();

// The built-in translation table of a language ("de"), read from its compiled gettext catalogue;
// nothing when the program carries none for it or the catalogue cannot be read.
std::optional<std::map<std::string, std::string>> builtInTranslationTable(const std::string& language);

// Puts Qt's own texts (standard buttons, the file dialog, text fields' context menus) into the language
// from Qt's catalogue of it (qtbase_<language>.qm); English stays when the system has none. Needs the
// application object; returns whether a catalogue was installed.
bool installQtTranslation(const std::string& language);

// Makes the language Qt's default locale, so that what Qt writes itself (month and day names in date
// pickers and calendars, numbers) speaks the window's language, not the system's. The system's
// region stays where it speaks the same language ("de" under de_AT keeps Austria's formats).
void applyQtLocale(const std::string& language);

}  // namespace skerro
