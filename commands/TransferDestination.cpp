/*
 * Reads a typed destination as an existing folder, a new name inside one, or a folder still to be
 * made, and creates the last kind. examine() only looks and changes nothing; createFolder() does
 * the making. Both normalize the path first, since a trailing slash would leave the file name
 * empty.
 */
#include "commands/TransferDestination.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "engine/FileActions.h"
#include "engine/TransferSupport.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

std::string_view trimmedDestination(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// stat follows links, so a link to a folder counts; a failed lookup reads as no folder.
bool isFolder(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// "." and ".." taken out and no trailing "/", "/" itself kept.
fs::path normalized(const fs::path& path) {
    std::string text = path.lexically_normal().native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

}  // namespace

TransferDestination TransferDestination::examine(std::string_view text, std::size_t itemCount, bool targetIsLocal,
                                                 const fs::path& otherPanelFolder, const fs::path& home) {
    TransferDestination destination;
    std::string typed(trimmedDestination(text));
    if (typed.empty()) return destination;
    // Noted before normalized() drops the slash: for one item, "new/" asks for a folder, "new" for
    // a name.
    const bool endsWithSlash = typed.back() == '/';
    // Home "/home/u" and "~/docs" give "/home/u/docs"; for a remote target "~" stays an ordinary
    // relative name.
    if (targetIsLocal && (typed == "~" || typed.starts_with("~/"))) typed = home.native() + typed.substr(1);

    fs::path path(typed);
    if (path.is_relative()) path = otherPanelFolder / path;
    path = normalized(path);

    destination.outcome = Outcome::resolved;
    // stat sees only local paths, so a remote path is taken as a folder unchecked.
    if (!targetIsLocal || isFolder(path)) {
        destination.folder = path;
        return destination;
    }
    if (itemCount == 1 && !endsWithSlash && path.has_filename() && isFolder(path.parent_path())) {
        destination.folder = path.parent_path();
        destination.newName = path.filename().native();
        return destination;
    }
    destination.outcome = Outcome::missingFolder;
    destination.folder = path;
    return destination;
}

// Climbs to the nearest existing ancestor: for "/a/b/c" with only "/a" present, `existing` is "/a"
// and `missing` is "b/c".
void TransferDestination::createFolder(const fs::path& folder) {
    const fs::path target = normalized(folder);
    fs::path existing = target;
    while (true) {
        struct stat status {};
        if (::stat(existing.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) throw DuvaneError::fromErrno(existing, ENOTDIR);
            break;
        }
        if (errno != ENOENT) throw DuvaneError::fromErrno(existing);
        // "/" and the empty path are their own parents, so climbing on would never end.
        if (!existing.has_relative_path()) throw DuvaneError::fromErrno(existing, ENOENT);
        existing = existing.parent_path();
    }
    // Taken before links are resolved, while `existing` is still a literal prefix of `target`.
    const fs::path missing = target.lexically_relative(existing);
    if (missing.empty() || missing == ".") throw DuvaneError::fromErrno(target, EEXIST);
    std::error_code error;
    const fs::path base = fs::canonical(existing, error);
    if (error) throw DuvaneError::fromErrno(existing, error.value());
    FileActions::createDirectory(missing.native(), base);
}

}  // namespace skerro
