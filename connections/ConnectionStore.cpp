/*
 * Keeps the saved connections as one JSON text, changing an entry by reading the whole list,
 * editing it in memory and writing it all back. Because every change starts with a load,
 * unreadable data is set aside before the save that follows can replace it. That load also sets a
 * flag, which the notice call reads and clears. Passwords travel separately, filed under the
 * profile's id.
 */
#include "connections/ConnectionStore.h"

#include <nlohmann/json.hpp>

#include "connections/ConnectionKeychain.h"
#include "platform/Localizer.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace skerro {

ConnectionStore::ConnectionStore(UserDefaults& defaults, std::string key) : defaults_(defaults), key_(std::move(key)) {}

ConnectionStore& ConnectionStore::shared() {
    static ConnectionStore store(UserDefaults::standard(), defaultsKey);
    return store;
}

std::vector<ConnectionProfile> ConnectionStore::load() {
    std::optional<std::vector<std::uint8_t>> data = defaults_.data(key_);
    if (!data) {
        // Anything else under the key (a text, a number) is as unreadable as bad data.
        if (!defaults_.hasKey(key_)) return {};
    } else {
        try {
            const nlohmann::json array = nlohmann::json::parse(data->begin(), data->end());
            // One profile that fails to decode throws out of the whole conversion, so the entire
            // list counts as unreadable. JSON that is not an array falls through to the same
            // handling.
            if (array.is_array()) return array.get<std::vector<ConnectionProfile>>();
        } catch (const nlohmann::json::exception&) {
        }
    }
    // The stored list would be lost by the next save: keep it aside, under the backup key, and say so.
    if (!defaults_.hasKey(unreadableBackupKey)) {
        if (std::optional<nlohmann::json> value = defaults_.object(key_))
            defaults_.setObject(unreadableBackupKey, *value);
    }
    // With the key gone, the next load finds nothing stored and returns early, so the same bad
    // data does not raise the notice again.
    defaults_.remove(key_);
    unreadableNoticePending_ = true;
    Log("connections").notice("Saved connections could not be read; kept under the backup key");
    return {};
}

void ConnectionStore::save(const std::vector<ConnectionProfile>& profiles) {
    std::string text;
    // dump throws on text that is not valid UTF-8; the list stored before then stays in place.
    try {
        text = nlohmann::json(profiles).dump();
    } catch (const nlohmann::json::exception&) {
        return;
    }
    defaults_.setData(key_, std::vector<std::uint8_t>(text.begin(), text.end()));
}

void ConnectionStore::upsert(const ConnectionProfile& profile, const std::optional<std::string>& password) {
    std::vector<ConnectionProfile> profiles = load();
    bool replaced = false;
    for (ConnectionProfile& stored : profiles) {
        if (stored.id == profile.id) {
            stored = profile;
            replaced = true;
            break;
        }
    }
    if (!replaced) profiles.push_back(profile);
    // The password comes before the list, so a throw while saving it leaves the stored list
    // unchanged.
    if (password) {
        if (!password->empty())
            saveKeychainPassword(*password, profile.id.uuidString());
        else
            deleteKeychainPassword(profile.id.uuidString());
    }
    save(profiles);
}

void ConnectionStore::remove(const ConnectionProfile& profile) {
    std::vector<ConnectionProfile> profiles = load();
    std::erase_if(profiles, [&](const ConnectionProfile& stored) { return stored.id == profile.id; });
    save(profiles);
    deleteKeychainPassword(profile.id.uuidString());
}

std::optional<std::string> ConnectionStore::takeUnreadableNotice() {
    if (!unreadableNoticePending_) return std::nullopt;
    unreadableNoticePending_ = false;
    return localized(
        "Saved connections could not be read. They were kept aside unchanged; new connections start an empty list.");
}

}  // namespace skerro
