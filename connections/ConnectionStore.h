#pragma once

#include <optional>
#include <string>
#include <vector>

#include "connections/ConnectionProfile.h"

namespace skerro {

class UserDefaults;

// The saved connections: one JSON array of profiles stored as data under one defaults key. Nothing is
// cached; every call reads the stored list afresh. Main thread.
class ConnectionStore {
public:
    static constexpr const char* defaultsKey = "connections.v1";
    // Where stored data that could not be read is kept, so no save writes over it.
    static constexpr const char* unreadableBackupKey = "connections.v1.unreadable";

    ConnectionStore(UserDefaults& defaults, std::string key);
    static ConnectionStore& shared();

    // The stored profiles; nothing stored, or data that does not decode, gives an empty list. Data
    // that does not decode is first moved to the backup key (an older backup is kept as it is).
    std::vector<ConnectionProfile> load();
    // Stores the whole list; an encoding failure writes nothing.
    void save(const std::vector<ConnectionProfile>& profiles);
    // Replaces the profile of the same id in place or appends it. A password saves it (a non-empty
    // one) or deletes the saved one (empty); none leaves the Secret Service alone. A failed save of
    // the password throws DuvaneError and stores nothing.
    void upsert(const ConnectionProfile& profile, const std::optional<std::string>& password);
    // Removes every profile of the id and its saved password.
    void remove(const ConnectionProfile& profile);

    // Once after a load found unreadable data: the sentence to show; then none until it happens again.
    std::optional<std::string> takeUnreadableNotice();

    const std::string& key() const { return key_; }

private:
    UserDefaults& defaults_;
    std::string key_;
    bool unreadableNoticePending_ = false;
};

// The notification the Connection Center posts after every save and delete.
inline constexpr const char* connectionsDidChangeNotification = "OSTRELConnectionsDidChange";

}  // namespace skerro
