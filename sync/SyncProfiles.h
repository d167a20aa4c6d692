#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Uuid.h"
#include "sync/SyncModel.h"

namespace skerro {

class UserDefaults;

// A named set of the Devu Zazazi window's settings: the two folders as typed and the options.
struct SyncProfile {
    Uuid id;
    std::string name;
    std::string left;
    std::string right;
    SyncOptions options;

    friend bool operator==(const SyncProfile&, const SyncProfile&) = default;
};

// The five keys are all required; the id is the upper-case UUID text.
void to_json(nlohmann::json& json, const SyncProfile& profile);
void from_json(const nlohmann::json& json, SyncProfile& profile);

// The saved profiles as the user defaults keep them: one JSON array (as data) under `key`. Each
// element is decoded on its own, so one damaged profile hides nothing else; a damaged element keeps
// its exact JSON text and goes back in its place when the list is stored. A stored value that is no
// array is copied under `unreadableKey` before the first store replaces it. Loading never writes.
class SyncProfileList {
public:
    static constexpr const char* key = "skerro.sync.profiles.v1";
    static constexpr const char* unreadableKey = "skerro.sync.profiles.v1.unreadable";

    static SyncProfileList load(const UserDefaults& defaults);

    // The readable profiles in stored order.
    std::vector<SyncProfile> profiles() const;
    // Whether the stored value could not be read as an array (and will be kept aside on store).
    bool storedValueUnreadable() const { return unreadable_.has_value(); }

    // Replaces the first profile with the same id, or appends.
    void save(const SyncProfile& profile);
    void append(const SyncProfile& profile);
    // Removes every readable profile with the id.
    void remove(const Uuid& id);

    // Writes the list; returns true when an unreadable stored value was first kept under
    // `unreadableKey` (the user should be told, once).
    bool store(UserDefaults& defaults);

private:
    struct Slot {
        std::optional<SyncProfile> profile;
        std::string damagedJSON;  // the element as it was stored, for an undecodable one
    };
    std::vector<Slot> slots_;
    std::optional<nlohmann::json> unreadable_;
};

// Profile files for import and export.
constexpr std::uintmax_t maximumProfileFileSize = 1024 * 1024;
// Reads one profile from a regular file of at most 1 MiB (a FIFO or device is refused without
// blocking); throws DuvaneError with the reason, or the decoding error.
SyncProfile readProfileFile(const std::filesystem::path& file);
// Writes the profile as compact JSON, durably.
void writeProfileFile(const SyncProfile& profile, const std::filesystem::path& file);

// "<name> – Copy", the name a duplicate gets.
std::string duplicateProfileName(const std::string& name);

}  // namespace skerro
