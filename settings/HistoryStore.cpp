/*
 * Loads the list of folder paths once in the constructor, then works on recent_ in memory and,
 * after each change, rewrites or removes the whole stored entry to match.
 */
#include "settings/HistoryStore.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/TextHelpers.h"
#include "platform/UserDefaults.h"

namespace skerro {

HistoryStore& HistoryStore::shared() {
    // Never deleted, so the reference stays valid even while other statics are destroyed.
    static auto* store = new HistoryStore(UserDefaults::standard());
    return *store;
}

HistoryStore::HistoryStore(UserDefaults& defaults) : defaults_(defaults) {
    auto stored = defaults_.array(defaultsKey);
    if (!stored) return;
    std::vector<std::string> paths;
    for (const auto& value : *stored) {
        if (!value.is_string()) return;  // not an array of strings: an empty list
        paths.push_back(value.get<std::string>());
    }
    recent_ = std::move(paths);
}

void HistoryStore::record(const std::filesystem::path& folder) {
    const std::string path = folder.string();
    // Erasing first moves a known path to the front: A, B, C with C recorded gives C, A, B.
    std::erase(recent_, path);
    recent_.insert(recent_.begin(), path);
    if (recent_.size() > limit) recent_.resize(limit);
    store();
}

void HistoryStore::clear() {
    recent_.clear();
    defaults_.remove(defaultsKey);
}

void HistoryStore::store() {
    nlohmann::json paths = nlohmann::json::array();
    for (const std::string& path : recent_)
        if (isValidUTF8(path)) paths.push_back(path);
    defaults_.setObject(defaultsKey, std::move(paths));
}

}  // namespace skerro
