/*
 * Keeps folder grants in the user defaults as one object of path to binary data, and the accesses
 * opened from them in memory. restore opens access from the stored object, save rewrites that
 * object, and stopAccessingAll ends what restore opened. One mutex guards the open folders, the
 * closing flag and save's read-change-write of the defaults.
 */
#include "panels/BookmarkStore.h"

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/AccessGrants.h"
#include "platform/TextHelpers.h"
#include "platform/UserDefaults.h"

namespace skerro {

namespace {

using Bookmarks = std::map<std::string, std::vector<std::uint8_t>>;

// The stored grants; none when absent or when any value is not data.
std::optional<Bookmarks> readBookmarks(const UserDefaults& defaults) {
    auto stored = defaults.dictionary(BookmarkStore::defaultsKey);
    if (!stored || !stored->is_object()) return std::nullopt;
    Bookmarks bookmarks;
    for (const auto& [path, value] : stored->items()) {
        // One value of another type rejects the whole object, so restore then opens nothing.
        if (!value.is_binary()) return std::nullopt;
        bookmarks.emplace(path, std::vector<std::uint8_t>(value.get_binary().begin(), value.get_binary().end()));
    }
    return bookmarks;
}

}  // namespace

BookmarkStore& BookmarkStore::shared() {
    static auto* store = new BookmarkStore(UserDefaults::standard());
    return *store;
}

BookmarkStore::BookmarkStore(UserDefaults& defaults) : defaults_(defaults) {}

void BookmarkStore::restore() {
    auto stored = readBookmarks(defaults_);
    if (!stored) return;
    auto grants = AccessGrants::current();
    for (const auto& [path, bookmark] : *stored) {
        // Resolving may take a while (a network volume); it runs outside the lock.
        auto resolved = grants->resolve(bookmark);
        if (!resolved || resolved->isStale) continue;
        std::lock_guard lock(mutex_);
        // Tested under the same lock as the start below, so no access can open after
        // stopAccessingAll has taken the map.
        if (closing_) continue;
        auto current = readBookmarks(defaults_);
        if (!current) continue;
        auto entry = current->find(path);
        // The grant may have been replaced or removed while it was being resolved; only the bytes
        // that were resolved may open access.
        if (entry == current->end() || entry->second != bookmark) continue;
        const std::string key = resolved->url.string();
        // Two stored paths can resolve to one folder; skipping the second keeps one start for each
        // later stop.
        if (active_.count(key) != 0) continue;
        if (grants->startAccessing(resolved->url)) active_.emplace(key, resolved->url);
    }
}

void BookmarkStore::save(const std::filesystem::path& folder) {
    const std::string path = folder.string();
    // The stored form keys grants by their path as text.
    if (!isValidUTF8(path)) return;
    auto bookmark = AccessGrants::current()->makeBookmark(folder);
    if (!bookmark) return;
    std::lock_guard lock(mutex_);
    if (closing_) return;
    Bookmarks bookmarks = readBookmarks(defaults_).value_or(Bookmarks{});
    bookmarks[path] = *bookmark;
    nlohmann::json stored = nlohmann::json::object();
    for (const auto& [key, data] : bookmarks) stored[key] = nlohmann::json::binary(data);
    defaults_.setObject(defaultsKey, std::move(stored));
}

void BookmarkStore::stopAccessingAll() {
    std::map<std::string, std::filesystem::path> opened;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        // Emptying active_ here lets the stop calls run without the lock and leaves a second call
        // nothing to stop.
        opened.swap(active_);
    }
    auto grants = AccessGrants::current();
    for (const auto& [path, url] : opened) grants->stopAccessing(url);
}

std::map<std::string, std::filesystem::path> BookmarkStore::activeFolders() const {
    std::lock_guard lock(mutex_);
    return active_;
}

}  // namespace skerro
