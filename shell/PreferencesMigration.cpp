/*
 * Copies chosen preferences from an earlier suite's JSON file into the current defaults, once. A
 * flag stored in the current defaults ends later runs at the first line. Otherwise the file is
 * read without being changed, its keys are filtered by name, and values already present in the
 * current defaults win.
 */
#include "shell/PreferencesMigration.h"

#include <array>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace skerro {

namespace {

const Log migrationLog("PreferencesMigration");

// The dot belongs to the prefix, so "panel." does not cover "panels." and both are listed.
constexpr std::array<std::string_view, 7> migratedPrefixes = {
    "settings.", "history.", "panels.", "panel.", "commandLine.", "ui.", "NSWindow Frame ",
};
constexpr std::array<std::string_view, 2> migratedKeys = {"connections.v1", "lastMask"};

// The earlier suite read as it is on disk. Deliberately not a UserDefaults object: that one moves an
// unreadable file aside, and the migration must leave the earlier file exactly as it found it.
std::optional<nlohmann::json> readSuite(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    // The last argument turns exceptions off: malformed text yields a discarded value, tested
    // below.
    nlohmann::json parsed = nlohmann::json::parse(buffer.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        migrationLog.error("The earlier preferences could not be read: %@", {LogArg::privateValue(file.string())});
        return std::nullopt;
    }
    return UserDefaults::fromFileForm(parsed);
}

}  // namespace

bool isMigratedPreferenceKey(std::string_view key) {
    for (std::string_view prefix : migratedPrefixes)
        if (key.starts_with(prefix)) return true;
    for (std::string_view whole : migratedKeys)
        if (key == whole) return true;
    return false;
}

void migratePreferencesIfNeeded(UserDefaults& standard, const std::filesystem::path& earlierSuiteFile) {
    if (standard.boolean(preferencesMigratedKey)) return;
    // Declared before the first write, so its scope covers the copied values and the flag alike.
    UserDefaults::BatchWrite batch(standard);
    if (std::optional<nlohmann::json> earlier = readSuite(earlierSuiteFile)) {
        std::size_t copied = 0;
        for (auto it = earlier->begin(); it != earlier->end(); ++it) {
            if (!isMigratedPreferenceKey(it.key()) || standard.hasKey(it.key())) continue;
            standard.setObject(it.key(), it.value());
            ++copied;
        }
        migrationLog.notice("Copied %@ earlier preferences", {LogArg::publicValue(std::to_string(copied))});
    }
    // Set even when no earlier file could be read, so a missing or malformed one is not tried
    // again at the next start.
    standard.setBool(preferencesMigratedKey, true);
}

void migratePreferencesIfNeeded() {
    UserDefaults& standard = UserDefaults::standard();
    // The earlier suite is looked for beside the current defaults' own file.
    migratePreferencesIfNeeded(standard,
                               standard.file().parent_path() / (std::string(earlierPreferencesSuiteName) + ".json"));
}

}  // namespace skerro
