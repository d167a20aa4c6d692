/*
 * Builds the protected-copy policy from stored settings, each a separate piece of JSON text. A
 * value is fetched and parsed first, then checked for its type by the typed readers, which current
 * calls for each setting. Absent, malformed or wrongly typed values end in the default instead of
 * an error.
 */
#include "engine/SafeCopyPolicy.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/UserDefaults.h"

namespace skerro {

namespace {

std::optional<nlohmann::json> storedValue(const UserDefaults& defaults, const std::string& name) {
    auto bytes = defaults.data("settings." + name);
    if (!bytes) return std::nullopt;
    // The last argument turns parse exceptions off; malformed text yields a discarded value, which
    // is then treated like a missing one.
    nlohmann::json value = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace

std::int64_t SafeCopyPolicy::storedInt(const UserDefaults& defaults, const std::string& name,
                                       std::int64_t defaultValue) {
    auto value = storedValue(defaults, name);
    if (!value) return defaultValue;
    // Must come before the next test, since is_number_integer is also true for unsigned values and
    // would let those above INT64_MAX wrap.
    if (value->is_number_unsigned()) {
        if (value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return defaultValue;
        return static_cast<std::int64_t>(value->get<std::uint64_t>());
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return defaultValue;
}

bool SafeCopyPolicy::storedBool(const UserDefaults& defaults, const std::string& name, bool defaultValue) {
    auto value = storedValue(defaults, name);
    if (!value || !value->is_boolean()) return defaultValue;
    return value->get<bool>();
}

std::int64_t SafeCopyPolicy::storedInt(const std::string& name, std::int64_t defaultValue) {
    return storedInt(UserDefaults::standard(), name, defaultValue);
}

bool SafeCopyPolicy::storedBool(const std::string& name, bool defaultValue) {
    return storedBool(UserDefaults::standard(), name, defaultValue);
}

SafeCopyPolicy SafeCopyPolicy::current(const UserDefaults& defaults) {
    SafeCopyPolicy policy;
    policy.verify = storedBool(defaults, "safeCopyVerify", true);
    policy.backup = storedBool(defaults, "safeCopyBackup", true);
    policy.history = storedBool(defaults, "safeCopyHistory", true);
    // A stored 0 becomes 1 and 20000 becomes 10000. The upper bound also keeps the multiplication
    // by gibibyte far below the 64-bit limit.
    std::int64_t limitGB = std::clamp<std::int64_t>(storedInt(defaults, "vavoZorevLimitGB", 10), 1, 10000);
    policy.vaultLimit = limitGB * gibibyte;
    return policy;
}

SafeCopyPolicy SafeCopyPolicy::current() { return current(UserDefaults::standard()); }

}  // namespace skerro
