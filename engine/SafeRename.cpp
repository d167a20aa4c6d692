/*
 * Renames without replacing, or swaps, two entries given by path or by held folder. The four
 * public functions differ only in the descriptors, names and flag they pass to renameEntries,
 * which makes a single renameat2 call and turns a failure into an exception. A file system that
 * refuses the flag gets a readable message; other errors keep their errno.
 */
#include "engine/SafeRename.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "core/DuvaneError.h"
#include "engine/FileSystemSupport.h"
#include "engine/HeldFolder.h"
#include "platform/Localizer.h"

namespace skerro {

namespace {

// EINVAL also means "a folder into itself" (or, for a swap, out of itself); only otherwise is it the
// file system refusing the flag.
bool nested(const std::filesystem::path& a, const std::filesystem::path& b) {
    // With an error code weakly_canonical returns an empty path instead of throwing. The answer is
    // then false, so EINVAL is read as a refused flag.
    std::error_code ignored;
    std::string first = std::filesystem::weakly_canonical(a, ignored).string();
    std::string second = std::filesystem::weakly_canonical(b, ignored).string();
    if (first.empty() || second.empty()) return false;
    // The added slash keeps /a/b from counting as the parent of /a/bc, while /a/b/c still does.
    return first == second || second.starts_with(first + "/") || first.starts_with(second + "/");
}

bool flagRefused(int error, const std::filesystem::path& from, const std::filesystem::path& to) {
    return error == ENOSYS || error == ENOTSUP || (error == EINVAL && !nested(from, to));
}

// renameat2 of two entries named relative to their folders' descriptors (AT_FDCWD for paths).
void renameEntries(int fromFolder, const std::filesystem::path& from, const char* fromName, int toFolder,
                   const std::filesystem::path& to, const char* toName, unsigned int flags) {
    if (::renameat2(fromFolder, fromName, toFolder, toName, flags) == 0) return;
    // Saved at once, because the nesting check makes system calls that can overwrite errno.
    int error = errno;
    if (flagRefused(error, from, to)) {
        if (flags == RENAME_NOREPLACE)
            throw DuvaneError::general(
                localizedFormat("The file system of “%@” cannot rename without replacing; the item was left as it was.",
                                {to.string()}));
        throw DuvaneError::general(localizedFormat(
            "The file system of “%@” cannot swap two items in one step; the items were left as they were.",
            {to.string()}));
    }
    // posixError is given only the path, so the saved code is put back for it first.
    errno = error;
    throw posixError(to);
}

}  // namespace

void renameExclusive(const std::filesystem::path& from, const std::filesystem::path& to) {
    renameEntries(AT_FDCWD, from, from.c_str(), AT_FDCWD, to, to.c_str(), RENAME_NOREPLACE);
}

void exchangeEntries(const std::filesystem::path& a, const std::filesystem::path& b) {
    renameEntries(AT_FDCWD, a, a.c_str(), AT_FDCWD, b, b.c_str(), RENAME_EXCHANGE);
}

void renameExclusive(const FolderEntry& from, const FolderEntry& to) {
    // The kernel gets only descriptors and bare names; the full paths serve the nesting check and
    // the messages.
    renameEntries(from.folder->fd(), from.path, from.name.c_str(), to.folder->fd(), to.path, to.name.c_str(),
                  RENAME_NOREPLACE);
}

void exchangeEntries(const FolderEntry& a, const FolderEntry& b) {
    renameEntries(a.folder->fd(), a.path, a.name.c_str(), b.folder->fd(), b.path, b.name.c_str(), RENAME_EXCHANGE);
}

}  // namespace skerro
