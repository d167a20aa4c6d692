/*
 * Reads typed values from the user defaults and, at launch, compares the running build with the
 * stored one to tell whether an update took place.
 */
#include "preferences/UpdatePreferences.h"

#include "platform/UserDefaults.h"

namespace skerro {

bool UpdatePreferences::boolValue(const std::string& key, bool fallback) const {
    const auto value = defaults_.object(key);
    // A stored number 1 is not a boolean, so it gives the fallback too.
    if (!value || !value->is_boolean()) return fallback;
    return value->get<bool>();
}

std::optional<std::chrono::system_clock::time_point> UpdatePreferences::lastSuccessfulUpdate() const {
    return defaults_.date(lastSuccessfulUpdateKey);
}

std::optional<std::string> UpdatePreferences::lastSuccessfulUpdateVersion() const {
    return defaults_.string(lastSuccessfulUpdateVersionKey);
}

bool UpdatePreferences::recordLaunch(std::int64_t build, const std::string& version,
                                     std::chrono::system_clock::time_point date) {
    std::optional<std::int64_t> previous;
    if (const auto stored = defaults_.object(lastLaunchedBuildKey); stored && stored->is_number_integer())
        previous = stored->get<std::int64_t>();
    if (previous == build) return false;
    const UserDefaults::BatchWrite batch(defaults_);
    defaults_.setInteger(lastLaunchedBuildKey, build);
    // A first launch or a downgrade stores the build but notes no update. With 120 stored,
    // launching 118 returns false, and 120 after that returns true.
    if (!previous || *previous >= build) return false;
    defaults_.setDate(lastSuccessfulUpdateKey, date);
    defaults_.setString(lastSuccessfulUpdateVersionKey, version);
    return true;
}

}  // namespace skerro
