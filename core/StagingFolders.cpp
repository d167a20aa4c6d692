/*
 * Creates owner-only scratch folders and keeps a process-wide set of their paths, so that deletion
 * acts only on folders registered here. Both makers share one helper, which registers a folder
 * once it exists. The bulk removers walk a snapshot of the set and pass folders to the single
 * remover, which unregisters before it deletes. One mutex guards the set and is released before
 * the deletion starts.
 */
#include "core/StagingFolders.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>

#include "core/PathRoutines.h"
#include "platform/StandardPaths.h"
#include "platform/Uuid.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

std::mutex stagingFoldersLock;
// Callers hold the lock for as long as they use the returned reference.
std::set<fs::path>& registered() {
    static std::set<fs::path> folders;
    return folders;
}

// Folder URLs may come with or without a final "/"; both name the same registered folder.
fs::path withoutTrailingSlash(const fs::path& path) {
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

fs::path makeFolderIn(const fs::path& folder) {
    // mkdir also fails on an existing path, so a folder that was already there is not registered.
    if (::mkdir(folder.c_str(), 0700) != 0) throw std::system_error(errno, std::generic_category(), folder.string());
    // Exactly owner-only, whatever the umask.
    ::chmod(folder.c_str(), 0700);
    std::lock_guard lock(stagingFoldersLock);
    registered().insert(folder);
    return folder;
}

}  // namespace

fs::path makeStagingFolder() {
    return makeFolderIn(StandardPaths::temporaryDirectory() / ("SkerroDuvane-Staging-" + Uuid::random().uuidString()));
}

fs::path makeStagingFolder(const fs::path& parent) {
    return makeFolderIn(parent / (".SkerroDuvane-Staging-" + Uuid::random().uuidString()));
}

void removeStagingFolder(const fs::path& folder) {
    fs::path key = withoutTrailingSlash(folder);
    {
        std::lock_guard lock(stagingFoldersLock);
        // Erasing is both check and claim: of two threads removing the same folder, one gets 1 and
        // deletes, the other gets 0 and returns.
        if (registered().erase(key) == 0) return;
    }
    std::error_code ignored;
    fs::remove_all(key, ignored);
}

void removeStagingFolders(const std::vector<fs::path>& containing) {
    // Iterates over a copy, because each removal erases from the set and takes the non-recursive
    // lock again.
    for (const fs::path& folder : liveStagingFolders()) {
        for (const fs::path& item : containing) {
            if (isSameOrDescendant(item, folder)) {
                removeStagingFolder(folder);
                break;
            }
        }
    }
}

void removeAllStagingFolders() {
    for (const fs::path& folder : liveStagingFolders()) removeStagingFolder(folder);
}

std::vector<fs::path> liveStagingFolders() {
    std::lock_guard lock(stagingFoldersLock);
    return {registered().begin(), registered().end()};
}

}  // namespace skerro
