#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace skerro {

class UserDefaults;

// The software update's switches and bookkeeping, one value per "updates." key of the user
// defaults in the store's own types. Values of the wrong type read as missing.
class UpdatePreferences {
public:
    static constexpr const char* checkAtLaunchKey = "updates.checkAtLaunch";
    static constexpr const char* showReleaseNotesKey = "updates.showReleaseNotes";
    static constexpr const char* showNotificationsKey = "updates.showNotifications";
    static constexpr const char* lastLaunchedBuildKey = "updates.lastLaunchedBuild";
    static constexpr const char* lastSuccessfulUpdateKey = "updates.lastSuccessfulUpdate";
    static constexpr const char* lastSuccessfulUpdateVersionKey = "updates.lastSuccessfulUpdateVersion";

    explicit UpdatePreferences(UserDefaults& defaults) : defaults_(defaults) {}

    UserDefaults& defaults() const { return defaults_; }

    // The switch under `key`: `fallback` unless a Bool is stored.
    bool boolValue(const std::string& key, bool fallback) const;
    std::optional<std::chrono::system_clock::time_point> lastSuccessfulUpdate() const;
    std::optional<std::string> lastSuccessfulUpdateVersion() const;

    // Records a launch of `build`: true exactly when it is a higher build than the one launched
    // before, whose first launch is then noted as the last successful update. The same build
    // again writes nothing.
    bool recordLaunch(std::int64_t build, const std::string& version, std::chrono::system_clock::time_point date);

private:
    UserDefaults& defaults_;
};

}  // namespace skerro
