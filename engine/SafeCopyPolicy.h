#pragma once

#include <cstdint>
#include <string>

namespace skerro {

class UserDefaults;

// The protected-copy settings in force for one operation. Read straight from the stored settings
// (not through the settings object), so any thread may read them and always sees the last save.
struct SafeCopyPolicy {
    static constexpr std::int64_t gibibyte = std::int64_t{1} << 30;

    bool verify = true;                       // verify SHA-256 digests of what transfers wrote
    bool backup = true;                       // copy a displaced destination into the vault first
    bool history = true;                      // keep finished journal records
    std::int64_t vaultLimit = 10 * gibibyte;  // the most bytes the vault may hold

    // Reads the four settings now from the standard defaults (nothing is cached).
    static SafeCopyPolicy current();
    static SafeCopyPolicy current(const UserDefaults& defaults);

    // One setting stored under "settings.<name>" as a data blob of JSON text; a missing value or one
    // that is not a JSON integer (or Boolean) gives the default.
    static std::int64_t storedInt(const std::string& name, std::int64_t defaultValue);
    static bool storedBool(const std::string& name, bool defaultValue);
    static std::int64_t storedInt(const UserDefaults& defaults, const std::string& name, std::int64_t defaultValue);
    static bool storedBool(const UserDefaults& defaults, const std::string& name, bool defaultValue);

    friend bool operator==(const SafeCopyPolicy&, const SafeCopyPolicy&) = default;
};

}  // namespace skerro
