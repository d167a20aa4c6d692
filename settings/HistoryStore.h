#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace skerro {

class UserDefaults;

// The local folders the user visited, newest first, without duplicates, at most 30: the recent-folders
// menu of every panel. Kept in the user defaults under "history.folders" as an array of paths; a path
// that is not valid UTF-8 is kept for this session only (the stored form holds text). Main thread only.
class HistoryStore {
public:
    static constexpr const char* defaultsKey = "history.folders";
    static constexpr std::size_t limit = 30;

    static HistoryStore& shared();  // over the standard user defaults, made on first use
    explicit HistoryStore(UserDefaults& defaults);
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const std::vector<std::string>& recent() const { return recent_; }
    // Records a local folder; the panels record only folders of the shared local provider (never an
    // archive, a server or a result list).
    void record(const std::filesystem::path& folder);
    // Empties the list and removes the stored entry.
    void clear();

private:
    void store();

    UserDefaults& defaults_;
    std::vector<std::string> recent_;
};

}  // namespace skerro
