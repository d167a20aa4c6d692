#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace skerro {

class UserDefaults;

// The command line's history across launches: "commandLine.history" in the user defaults, newest
// first, at most 50 entries, read and written only while the user keeps the history
// (AppSettings::persistCommandHistory). The defaults file is private to the user (0600), as every
// suite is.
inline constexpr const char* commandHistoryKey = "commandLine.history";
inline constexpr std::size_t commandHistoryLimit = 50;
// Posted without an object after the stored history was cleared; the main window then forgets its
// history and empties the command field.
inline constexpr const char* commandHistoryClearedNotification = "SkerroDuvaneCommandHistoryCleared";

// The stored history, or an empty one when `persist` is off or nothing usable is stored; at most
// the first 50 entries.
std::vector<std::string> loadCommandHistory(bool persist, UserDefaults& defaults);

// Stores the first 50 entries; does nothing when `persist` is off. Entries that are not valid UTF-8
// are stored with replacement characters, since the defaults file is JSON text.
void saveCommandHistory(const std::vector<std::string>& history, bool persist, UserDefaults& defaults);

// Removes the stored history and posts commandHistoryClearedNotification (the settings window's
// privacy page does this).
void clearCommandHistory(UserDefaults& defaults);

}  // namespace skerro
