#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace skerro {

class UserDefaults;

// The folders to which the user granted access by choosing them, kept as grants (bookmarks) in the
// user defaults under "bookmarks.granted" (folder path to bookmark data) and opened again at every
// launch. Works over AccessGrants, which on Linux grants nothing, so nothing is ever stored or opened
// there. Restored on a background queue at launch, added to from the main thread, stopped at quit.
class BookmarkStore {
public:
    static constexpr const char* defaultsKey = "bookmarks.granted";

    static BookmarkStore& shared();  // over the standard user defaults, made on first use
    explicit BookmarkStore(UserDefaults& defaults);
    BookmarkStore(const BookmarkStore&) = delete;
    BookmarkStore& operator=(const BookmarkStore&) = delete;

    // Resolves every stored grant and opens access to it; failures and stale grants are skipped and
    // stay stored. Nothing once quitting has begun. Any thread.
    void restore();
    // Stores a grant for a folder the user chose; used from the next launch on. Silent when the grant
    // cannot be made or quitting has begun.
    void save(const std::filesystem::path& folder);
    // At quit: stops every open access; later calls store and open nothing.
    void stopAccessingAll();

    // The folders whose access is open now, by path.
    std::map<std::string, std::filesystem::path> activeFolders() const;

private:
    UserDefaults& defaults_;
    mutable std::mutex mutex_;
    std::map<std::string, std::filesystem::path> active_;
    bool closing_ = false;
};

}  // namespace skerro
