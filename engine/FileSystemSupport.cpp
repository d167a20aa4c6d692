/*
 * Wraps the Linux file calls that the engine shares: flushing to disk, finding data in sparse
 * files, making, listing and removing folders, and reading links. Failures are mostly thrown as
 * `std::system_error` built from errno, with the path passed along for the message only. Where a
 * function comes in two forms, the one taking a path opens the folder or passes the working
 * directory, and hands over to the one taking a descriptor. Removal builds on listing: each folder
 * is listed, emptied entry by entry and then removed itself.
 */
#include "engine/FileSystemSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "engine/OpenDescriptor.h"
#include "platform/DurableWrite.h"

namespace skerro {

// Reads errno as it stands, so it has to be called before another call can change it; where a
// descriptor is closed in between, errno is saved and put back.
std::system_error posixError(const std::filesystem::path& path) {
    return std::system_error(errno, std::generic_category(), path.string());
}

void fsyncFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw posixError(path);
    int result = ::fsync(fd);
    int savedErrno = errno;
    ::close(fd);
    if (result != 0) {
        errno = savedErrno;
        throw posixError(path);
    }
}

void fsyncDirectory(const std::filesystem::path& path) { flushFolder(path); }

// One `syncfs` covers a whole file system, so folders on devices 5, 5 and 8 need two calls. A
// device is remembered only after its flush succeeded.
void flushFileSystemsOf(const std::vector<FlushTarget>& folders) {
    std::vector<dev_t> flushed;
    for (const FlushTarget& folder : folders) {
        struct stat status {};
        if (::fstat(folder.fd, &status) != 0) throw posixError(folder.path);
        if (std::find(flushed.begin(), flushed.end(), status.st_dev) != flushed.end()) continue;
        if (::syncfs(folder.fd) != 0) throw posixError(folder.path);
        flushed.push_back(status.st_dev);
    }
}

// Only raises the limit, and failure is not reported. With 4096 wanted, a soft limit of 1024 and a
// hard one of 2048 that may not be raised, the soft limit becomes 2048.
void ensureOpenFileLimit(std::size_t wanted) {
    const rlim_t target = static_cast<rlim_t>(wanted);
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= target) return;
    // The hard limit too where the process may raise it; otherwise as far as it allows.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < target) {
        const struct rlimit raised { target, target };
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return;
    }
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? target : std::min(limit.rlim_max, target);
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

// Gives the next stretch of data as start and end, the end not included; `{size, size}` means no
// data is left. In a 12288-byte file with data only in its second 4096 bytes, offset 0 gives
// `{4096, 8192}`. The lookup moves the descriptor's file position.
std::pair<std::int64_t, std::int64_t> nextDataExtent(int fd, std::int64_t offset, std::int64_t size) {
    if (offset >= size) return {size, size};
    const off_t data = ::lseek(fd, offset, SEEK_DATA);
    if (data < 0) {
        // ENXIO: nothing but a hole from here on. Anything else: the file system cannot tell.
        if (errno == ENXIO) return {size, size};
        // The whole rest is taken as data, so no content is mistaken for a hole.
        return {offset, size};
    }
    // The file may have grown since `size` was taken; what lies beyond it is not reported.
    if (data >= size) return {size, size};
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    return {data, hole < 0 || hole > size ? size : static_cast<std::int64_t>(hole)};
}

bool isMadeAsRead(int fd) {
    struct statfs volume {};
    if (::fstatfs(fd, &volume) != 0) return false;
    switch (static_cast<unsigned long>(volume.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC: return true;
        default: return false;
    }
}

// Tries the folder itself first and goes up only when a parent is absent. For "a/b/c" with only
// "a" present, the first attempt fails, the recursion makes "a/b", and the second attempt makes
// "c".
void createFolders(const std::filesystem::path& path, mode_t mode) {
    if (path.empty()) return;
    if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return;
    if (errno != ENOENT) throw posixError(path);
    std::filesystem::path parent = path.parent_path();
    // The root is its own parent; without this check the recursion would not end there.
    if (parent == path) throw posixError(path);
    createFolders(parent, mode);
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) throw posixError(path);
}

std::vector<std::string> folderEntryNames(const std::filesystem::path& path) {
    // Listed by path for a count, a measure or the journal, never for the user: where the process
    // may, the folder's access time stays as it was (a copy then takes the time the user left).
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags | O_NOATIME);
    // Linux grants O_NOATIME only to the file's owner or a privileged process, so others open the
    // folder without it.
    if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), flags);
    if (fd < 0) throw posixError(path);
    const OpenDescriptor folder(fd);
    return folderEntryNames(folder.get(), path);
}

std::vector<std::string> folderEntryNames(int folderFd, const std::filesystem::path& pathForErrors) {
    // `closedir` closes the descriptor it was given, so the listing works on a duplicate and the
    // caller's stays open.
    int listingFd = ::dup(folderFd);
    if (listingFd < 0) throw posixError(pathForErrors);
    DIR* folder = ::fdopendir(listingFd);
    if (folder == nullptr) {
        int error = errno;
        ::close(listingFd);
        errno = error;
        throw posixError(pathForErrors);
    }
    std::unique_ptr<DIR, int (*)(DIR*)> closer(folder, ::closedir);
    // The duplicate shares the reading position with the original: start from the beginning.
    ::rewinddir(folder);
    std::vector<std::string> names;
    for (;;) {
        // `readdir` returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        dirent* entry = ::readdir(folder);
        if (entry == nullptr) {
            if (errno != 0) throw posixError(pathForErrors);
            return names;
        }
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
}

std::string readLinkTarget(const std::filesystem::path& path) { return readLinkTarget(AT_FDCWD, path.string(), path); }

std::string readLinkTarget(int folderFd, const std::string& name, const std::filesystem::path& pathForErrors) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t length = ::readlinkat(folderFd, name.c_str(), target.data(), target.size());
        if (length < 0) throw posixError(pathForErrors);
        // `readlinkat` cuts a long target without an error, so a full buffer may hold only part of
        // it. A target of 300 bytes fills the first 256 and is read again with 512.
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

namespace {

void removeEntries(int folderFd, const std::filesystem::path& folderPath) {
    // The names are complete before the first removal, so deleting does not disturb the reading of
    // the folder.
    for (const std::string& name : folderEntryNames(folderFd, folderPath))
        removeItemTree(folderFd, name, folderPath / name);
}

}  // namespace

void removeItemTree(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    std::filesystem::path folder = path.parent_path();
    if (name.empty()) {
        // "a/b/" names "b".
        name = folder.filename().string();
        folder = folder.parent_path();
    }
    // Links on the way to the containing folder are followed; the item itself is not.
    OpenDescriptor folderFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd) throw posixError(path);
    removeItemTree(folderFd.get(), name, path);
}

// Removes depth first, holding one descriptor for each level. The first failure stops it, and what
// was removed by then stays removed.
void removeItemTree(int folderFd, const std::string& name, const std::filesystem::path& pathForErrors) {
    struct stat status {};
    if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) throw posixError(pathForErrors);
    if (!S_ISDIR(status.st_mode)) {
        if (::unlinkat(folderFd, name.c_str(), 0) != 0) throw posixError(pathForErrors);
        return;
    }
    {
        OpenDescriptor fd(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) throw posixError(pathForErrors);
        // Removing entries needs write and search rights on their folder, so the owner's are
        // added: 0555 becomes 0755.
        if ((status.st_mode & 0700) != 0700 && ::fchmod(fd.get(), (status.st_mode & 07777) | 0700) != 0)
            throw posixError(pathForErrors);
        removeEntries(fd.get(), pathForErrors);
    }
    // Succeeds only on an empty folder, so an entry added since the listing makes it fail instead
    // of being deleted unseen.
    if (::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) != 0) throw posixError(pathForErrors);
}

}  // namespace skerro
