#include "engine/FileMetadata.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/FileSystemSupport.h"

namespace skerro {

namespace {

bool ignorableAttributeError(int error) { return error == ENOTSUP || error == EPERM || error == ENODATA; }

// Whether files are reached as root: the file-system user decides what a chown may do, and a thread
// may act on files as another user while its effective user stays root. An id no one has leaves the
// file-system user as it is and answers the current one.
bool actsOnFilesAsRoot() { return ::setfsuid(static_cast<uid_t>(-1)) == 0; }

// The names of the descriptor's extended attributes; growing the buffer when the list grew meanwhile.
std::vector<std::string> attributeNames(int fd, const std::filesystem::path& target) {
    std::vector<char> buffer;
    for (;;) {
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (ignorableAttributeError(errno)) return {};
            throw posixError(target);
        }
        if (size == 0) return {};
        buffer.resize(static_cast<std::size_t>(size));
        size = ::flistxattr(fd, buffer.data(), buffer.size());
        if (size < 0) {
            if (errno == ERANGE) continue;
            if (ignorableAttributeError(errno)) return {};
            throw posixError(target);
        }
        std::vector<std::string> names;
        for (std::size_t start = 0; start < static_cast<std::size_t>(size);) {
            std::string name(buffer.data() + start);
            start += name.size() + 1;
            if (!name.empty()) names.push_back(std::move(name));
        }
        return names;
    }
}

}  // namespace

void FileMetadata::copyExtendedAttributes(int sourceFd, int targetFd, const std::filesystem::path& target) {
    std::vector<char> value;
    for (const std::string& name : attributeNames(sourceFd, target)) {
        ssize_t size;
        for (;;) {
            size = ::fgetxattr(sourceFd, name.c_str(), nullptr, 0);
            if (size < 0) break;
            value.resize(static_cast<std::size_t>(size));
            size = ::fgetxattr(sourceFd, name.c_str(), value.data(), value.size());
            if (size >= 0 || errno != ERANGE) break;
        }
        if (size < 0) {
            if (ignorableAttributeError(errno)) continue;
            throw posixError(target);
        }
        if (::fsetxattr(targetFd, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0) {
            if (ignorableAttributeError(errno)) continue;
            throw posixError(target);
        }
    }
}

void FileMetadata::copyOwner(const struct stat& sourceStatus, int targetFd, const std::filesystem::path& target) {
    if (::fchown(targetFd, sourceStatus.st_uid, sourceStatus.st_gid) == 0) return;
    // Root may give anything away: refused all the same, the copy's owner is wrong, which the user
    // is told of (as cp -a tells root).
    if (errno != EPERM || actsOnFilesAsRoot()) throw posixError(target);
    // Without the right to give the item away, the group may still be one of ours.
    if (::fchown(targetFd, static_cast<uid_t>(-1), sourceStatus.st_gid) != 0 && errno != EPERM)
        throw posixError(target);
}

mode_t FileMetadata::permittedMode(const struct stat& sourceStatus, const struct stat& targetStatus) {
    mode_t mode = sourceStatus.st_mode & 07777;
    if (targetStatus.st_uid != sourceStatus.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    if (targetStatus.st_gid != sourceStatus.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    return mode;
}

void FileMetadata::copyMode(const struct stat& sourceStatus, int targetFd, const std::filesystem::path& target) {
    // Only the set-ID bits depend on the target's owner and group: without them, nothing to ask.
    if ((sourceStatus.st_mode & (S_ISUID | S_ISGID)) == 0) {
        if (::fchmod(targetFd, sourceStatus.st_mode & 07777) != 0) throw posixError(target);
        return;
    }
    struct stat targetStatus {};
    if (::fstat(targetFd, &targetStatus) != 0) throw posixError(target);
    if (::fchmod(targetFd, permittedMode(sourceStatus, targetStatus)) != 0) throw posixError(target);
}

void FileMetadata::copyTimes(const struct stat& sourceStatus, int targetFd, const std::filesystem::path& target) {
    const struct timespec times[2] = {sourceStatus.st_atim, sourceStatus.st_mtim};
    if (::futimens(targetFd, times) != 0) throw posixError(target);
}

void FileMetadata::copy(int sourceFd, const struct stat& sourceStatus, int targetFd,
                        const std::filesystem::path& target, const struct stat* targetStatus) {
    // The owner first: a change of owner clears the set-user-ID and set-group-ID bits and a file's
    // capabilities (security.capability), so the attributes and the mode come after it. A target
    // that has the source's owner and group already is left as it is: the change would change nothing.
    if (!targetStatus || targetStatus->st_uid != sourceStatus.st_uid || targetStatus->st_gid != sourceStatus.st_gid)
        copyOwner(sourceStatus, targetFd, target);
    copyExtendedAttributes(sourceFd, targetFd, target);
    copyMode(sourceStatus, targetFd, target);
    copyTimes(sourceStatus, targetFd, target);
}

void FileMetadata::copyToLink(const struct stat& sourceStatus, int targetFolderFd, const char* name,
                              const std::filesystem::path& target) {
    copyOwnerToLink(sourceStatus, targetFolderFd, name, target);
    copyTimesToLink(sourceStatus, targetFolderFd, name, target);
}

void FileMetadata::copyOwnerToLink(const struct stat& sourceStatus, int targetFolderFd, const char* name,
                                   const std::filesystem::path& target) {
    if (::fchownat(targetFolderFd, name, sourceStatus.st_uid, sourceStatus.st_gid, AT_SYMLINK_NOFOLLOW) == 0) return;
    if (errno != EPERM || actsOnFilesAsRoot()) throw posixError(target);
    if (::fchownat(targetFolderFd, name, static_cast<uid_t>(-1), sourceStatus.st_gid, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno != EPERM)
        throw posixError(target);
}

void FileMetadata::copyTimesToLink(const struct stat& sourceStatus, int targetFolderFd, const char* name,
                                   const std::filesystem::path& target) {
    const struct timespec times[2] = {sourceStatus.st_atim, sourceStatus.st_mtim};
    if (::utimensat(targetFolderFd, name, times, AT_SYMLINK_NOFOLLOW) != 0) throw posixError(target);
}

}  // namespace skerro
