/*
 * Keeps the collected list free of duplicates by comparing paths in the one lexical form that
 * standardized gives. Changes are made to entries first and announced through onChange afterwards,
 * so the callback reads the finished list.
 */
#include "basket/DropStackModel.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace skerro {

namespace fs = std::filesystem;

fs::path DropStackModel::standardized(const fs::path& path) {
    if (path.empty() || !path.is_absolute()) return {};
    // lexically_normal keeps a trailing "/" as an empty last component; dropping empty components
    // also folds "//" the way the kernel reads it.
    std::vector<std::string> parts;
    // For example "/a/./b//../c/" comes out as "/a/c", and "/" leaves no parts and is returned as
    // "/".
    for (const fs::path& part : path.lexically_normal().relative_path()) {
        const std::string& name = part.native();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(name);
    }
    std::string result;
    for (const std::string& part : parts) result += "/" + part;
    return result.empty() ? fs::path("/") : fs::path(result);
}

std::vector<fs::path> DropStackModel::urls() const {
    std::vector<fs::path> result;
    result.reserve(entries.size());
    for (const Entry& entry : entries) result.push_back(entry.url);
    return result;
}

void DropStackModel::add(const std::vector<fs::path>& given) {
    std::set<fs::path> known;
    for (const Entry& entry : entries) known.insert(standardized(entry.url));
    for (const fs::path& url : given) {
        const fs::path path = standardized(url);
        if (path.empty() || path == "/" || known.contains(path)) continue;
        struct stat status {};
        // stat follows links, so a dangling link is skipped like a file that does not exist.
        if (::stat(path.c_str(), &status) != 0) continue;
        entries.push_back({Uuid::random(), path});
        // Also catches a path that occurs twice within the same call.
        known.insert(path);
    }
    if (onChange) onChange();
}

void DropStackModel::remove(const fs::path& url) {
    const fs::path path = standardized(url);
    std::erase_if(entries, [&](const Entry& entry) { return standardized(entry.url) == path; });
    if (onChange) onChange();
}

std::size_t DropStackModel::removeTransferred(const std::vector<Entry>& snapshot, const std::set<fs::path>& transferred,
                                              bool clear) {
    if (!clear) return 0;
    std::set<fs::path> paths;
    for (const fs::path& url : transferred) paths.insert(standardized(url));
    // The snapshot turns paths into ids. An item removed and collected again while the job ran has
    // a new id, so it stays although its path was transferred.
    std::set<Uuid> ids;
    for (const Entry& entry : snapshot)
        if (paths.contains(standardized(entry.url))) ids.insert(entry.id);
    const std::size_t removed = std::erase_if(entries, [&](const Entry& entry) { return ids.contains(entry.id); });
    if (removed > 0 && onChange) onChange();
    return removed;
}

void DropStackModel::clear() {
    entries.clear();
    if (onChange) onChange();
}

}  // namespace skerro
