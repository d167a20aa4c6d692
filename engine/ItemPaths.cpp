/*
 * Compares the devices of two paths and takes paths apart or normalizes them as text.
 */
#include "engine/ItemPaths.h"

#include <sys/stat.h>

#include "core/PathRoutines.h"

namespace skerro {

bool sameVolume(const std::filesystem::path& source, const std::filesystem::path& destinationFolder) {
    struct stat sourceStatus {};
    struct stat folderStatus {};
    if (::lstat(source.c_str(), &sourceStatus) != 0) return false;
    if (::stat(destinationFolder.c_str(), &folderStatus) != 0) return false;
    return sourceStatus.st_dev == folderStatus.st_dev;
}

namespace {

std::string withoutTrailingSlash(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

std::filesystem::path standardizedPath(const std::filesystem::path& path) {
    if (path.empty()) return path;
    const std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path);
    // Stripped twice because normalizing can bring a slash back: "/a/b/../" becomes "/a/b/..",
    // then "/a/", then "/a". Links are not resolved.
    return withoutTrailingSlash(
        std::filesystem::path(withoutTrailingSlash(absolute.string())).lexically_normal().string());
}

std::string itemName(const std::filesystem::path& path) { return lastPathComponent(path); }

std::filesystem::path parentFolder(const std::filesystem::path& path) {
    // Without the stripping, parent_path() of "/a/b/" would be "/a/b" instead of "/a".
    return std::filesystem::path(withoutTrailingSlash(path.string())).parent_path();
}

}  // namespace skerro
