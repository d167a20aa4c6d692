#pragma once

#include <filesystem>
#include <string_view>

namespace skerro {

class UserDefaults;

// Earlier versions kept their preferences in a user-defaults suite named after their own identifier;
// this is that name (its file is "<name>.json" beside the standard suite).
inline constexpr const char* earlierPreferencesSuiteName = "com.ostrel.SkerroDuvane";
// Set in the standard suite once the migration has run, whatever it copied.
inline constexpr const char* preferencesMigratedKey = "skerroduvane.preferencesMigrated";

// Whether a key of the earlier suite is one this version still reads: the settings, histories, the
// session, panel options, the command-line history, interface migration flags, saved window frames,
// saved connections and the last mark mask. Compared case-sensitively.
bool isMigratedPreferenceKey(std::string_view key);

// Copies, once, every qualifying key of the earlier suite's file into `standard`, never replacing a
// key `standard` already holds, and then sets the flag. A missing or unreadable earlier suite only
// sets the flag; the earlier file itself is only read, never changed.
void migratePreferencesIfNeeded(UserDefaults& standard, const std::filesystem::path& earlierSuiteFile);

// The same over the standard suite and the earlier suite's file in the same folder. Runs first in
// the start-up sequence, before anything reads the copied keys.
void migratePreferencesIfNeeded();

}  // namespace skerro
