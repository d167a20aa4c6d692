#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace skerro {

// Copies what an item carries besides its contents, by descriptor so the item cannot be swapped in
// between: owner and group (where the process may set them), extended attributes (POSIX ACLs, a
// folder's default ACL and a file's capabilities among them), permission bits, and access and
// modification times. Times go last, because every other change touches the item.
struct FileMetadata {
    // From an open file or folder to another. `target` only names the item in errors. `targetStatus`:
    // the target as it is now, when the caller knows it (a file it has just made): an owner and group
    // it already has are not given to it again.
    static void copy(int sourceFd, const struct stat& sourceStatus, int targetFd, const std::filesystem::path& target,
                     const struct stat* targetStatus = nullptr);

    // To a symbolic link given by its folder and name (a link cannot be opened): owner and times.
    // Extended attributes of links are not copied; Linux refuses user attributes on links.
    static void copyToLink(const struct stat& sourceStatus, int targetFolderFd, const char* name,
                           const std::filesystem::path& target);
    // Its two pieces: reading a link's target sets the link's access time, so a caller that reads it
    // again (a verification) gives the times afterwards.
    static void copyOwnerToLink(const struct stat& sourceStatus, int targetFolderFd, const char* name,
                                const std::filesystem::path& target);
    static void copyTimesToLink(const struct stat& sourceStatus, int targetFolderFd, const char* name,
                                const std::filesystem::path& target);

    // The pieces of copy(), for callers that need them apart. Attributes the target's file system
    // or the process's rights do not allow (ENOTSUP, EPERM) are skipped; an owner refused to root
    // (EPERM) is not, since root has the right and the copy would silently end with the wrong owner.
    static void copyExtendedAttributes(int sourceFd, int targetFd, const std::filesystem::path& target);
    static void copyOwner(const struct stat& sourceStatus, int targetFd, const std::filesystem::path& target);
    // The permission bits the target may take from the source (permittedMode), after its owner.
    static void copyMode(const struct stat& sourceStatus, int targetFd, const std::filesystem::path& target);
    static void copyTimes(const struct stat& sourceStatus, int targetFd, const std::filesystem::path& target);

    // The source's permission bits as a copy owned as `target` is may carry them: set-user-ID only
    // while the copy has the source's owner, set-group-ID only while it has the source's group.
    // Otherwise a copy would run with the rights of whoever made it, not of whoever owned the source.
    static mode_t permittedMode(const struct stat& sourceStatus, const struct stat& targetStatus);
};

}  // namespace skerro
