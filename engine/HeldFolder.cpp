/*
 * Opens folders as descriptors and acts on their entries relative to those descriptors. A folder
 * opened by path or adopted has no parent; enter and enterCreated go one level down, and the child
 * keeps its parent's raw descriptor number, so the parent must stay open as long as the child is
 * used. The status read at opening stays fixed and is what inPlace, entry and identity work from.
 * posixError takes its code from errno, which is why two checks that fail without a system call
 * set it by hand.
 */
#include "engine/HeldFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/FileSystemSupport.h"
#include "engine/ItemPaths.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Answers that mean the wanted folder is not at that name: nothing there, a link, or some other
// non-folder. With O_DIRECTORY and O_NOFOLLOW together Linux reports a link as ENOTDIR, so testing
// ELOOP alone would miss it.
bool gone(int error) { return error == ENOENT || error == ELOOP || error == ENOTDIR; }

}  // namespace

// Members are initialised in the order the class declares them, so fd_ must stay declared before
// volume_: the volume is read through fd_, since the parameter has been moved from by then.
HeldFolder::HeldFolder(OpenDescriptor fd, fs::path path, const struct stat& opened, int parentFd, std::string name)
    : fd_(std::move(fd)),
      path_(std::move(path)),
      opened_(opened),
      parentFd_(parentFd),
      name_(std::move(name)),
      volume_(SafeFileIdentity::volumeOf(fd_.get())) {}

HeldFolder HeldFolder::open(const fs::path& path) {
    // The named folder itself may be reached through a link of the user's: only what lies below it
    // is entered link-free.
    OpenDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) throw posixError(path);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throw posixError(path);
    // The -1 and the empty name make inPlace check this folder by its path.
    return HeldFolder(std::move(fd), path, status, -1, {});
}

HeldFolder HeldFolder::adopt(OpenDescriptor fd, const fs::path& path) {
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throw posixError(path);
    // The descriptor may be of any kind of file, and a successful fstat sets no error, so the code
    // is supplied here.
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        throw posixError(path);
    }
    return HeldFolder(std::move(fd), path, status, -1, {});
}

HeldFolder HeldFolder::openParentOf(const fs::path& path) {
    const fs::path folder = parentFolder(path);
    // An empty parent means the working directory; opening an empty path would fail with ENOENT.
    return open(folder.empty() ? fs::path(".") : folder);
}

std::string HeldFolder::entryName(const fs::path& path) { return itemName(path); }

std::optional<HeldFolder> HeldFolder::enter(const std::string& name, const SafeFileIdentity& expected) const {
    // Opened first and compared afterwards, so the node that was checked is the very one held. On
    // a mismatch the descriptor closes on return.
    OpenDescriptor fd(::openat(fd_.get(), name.c_str(), folderFlags));
    if (!fd) {
        if (gone(errno)) return std::nullopt;
        throw posixError(pathOf(name));
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throw posixError(pathOf(name));
    // Compared with its volume: a recorded identity may be of the same file system under another
    // device number.
    HeldFolder entered(std::move(fd), pathOf(name), status, fd_.get(), name);
    if (!entered.identity().sameNode(expected)) return std::nullopt;
    return entered;
}

std::optional<HeldFolder> HeldFolder::enterCreated(const std::string& name) const {
    OpenDescriptor fd(::openat(fd_.get(), name.c_str(), folderFlags));
    if (!fd) {
        if (gone(errno)) return std::nullopt;
        throw posixError(pathOf(name));
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throw posixError(pathOf(name));
    // Mode 0700 passes, since 0700 & 077 is 0; 0750 leaves 050 and is refused. The folder must
    // therefore be made without group or other bits, and widened only after this.
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) return std::nullopt;
    return HeldFolder(std::move(fd), pathOf(name), status, fd_.get(), name);
}

struct stat HeldFolder::current() const {
    struct stat status {};
    if (::fstat(fd_.get(), &status) != 0) throw posixError(path_);
    return status;
}

bool HeldFolder::inPlace() const {
    struct stat status {};
    const int result = parentFd_ >= 0 ? ::fstatat(parentFd_, name_.c_str(), &status, AT_SYMLINK_NOFOLLOW)
                                      : ::stat(path_.c_str(), &status);
    if (result != 0) {
        if (gone(errno)) return false;
        throw posixError(path_);
    }
    // The open descriptor keeps the inode from being freed, so its number cannot pass to a new
    // folder while this one is held.
    return status.st_dev == opened_.st_dev && status.st_ino == opened_.st_ino;
}

std::optional<SafeFileIdentity> HeldFolder::entry(const std::string& name) const {
    const std::optional<struct stat> status = entryStatus(name);
    if (!status) return std::nullopt;
    // An entry on another file system is a mount point: its own volume is not this folder's.
    return SafeFileIdentity::fromStatus(*status, status->st_dev == opened_.st_dev ? volume_ : 0);
}

std::optional<struct stat> HeldFolder::entryStatus(const std::string& name) const {
    struct stat status {};
    if (::fstatat(fd_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only a missing entry counts as nothing. Any other failure throws, so a name that could
        // not be examined is not taken for a free one.
        if (errno == ENOENT) return std::nullopt;
        throw posixError(pathOf(name));
    }
    return status;
}

std::vector<std::string> HeldFolder::names() const { return folderEntryNames(fd_.get(), path_); }

OpenDescriptor HeldFolder::openFile(const std::string& name, int flags, mode_t mode) const {
    // The mode matters only when flags create the file; a caller passing O_CREAT has to give one,
    // as the default is 0.
    OpenDescriptor fd(::openat(fd_.get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) throw posixError(pathOf(name));
    return fd;
}

OpenDescriptor HeldFolder::openToVerify(const std::string& name) const {
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    OpenDescriptor fd(::openat(fd_.get(), name.c_str(), flags | O_NOATIME));
    // EPERM: another user's file, which only the right to any file may read without its time.
    if (!fd && errno == EPERM) fd = OpenDescriptor(::openat(fd_.get(), name.c_str(), flags));
    if (!fd) throw posixError(pathOf(name));
    return fd;
}

// The umask takes bits off the mode: 0777 under 022 gives 0755. setMode is not subject to it.
void HeldFolder::makeFolder(const std::string& name, mode_t mode) const {
    if (::mkdirat(fd_.get(), name.c_str(), mode) != 0) throw posixError(pathOf(name));
}

void HeldFolder::makeLink(const std::string& target, const std::string& name) const {
    if (::symlinkat(target.c_str(), fd_.get(), name.c_str()) != 0) throw posixError(pathOf(name));
}

std::string HeldFolder::linkTarget(const std::string& name) const {
    return readLinkTarget(fd_.get(), name, pathOf(name));
}

void HeldFolder::removeFile(const std::string& name) const {
    if (::unlinkat(fd_.get(), name.c_str(), 0) != 0) throw posixError(pathOf(name));
}

void HeldFolder::removeFolder(const std::string& name) const {
    if (::unlinkat(fd_.get(), name.c_str(), AT_REMOVEDIR) != 0) throw posixError(pathOf(name));
}

void HeldFolder::removeTree(const std::string& name) const { removeItemTree(fd_.get(), name, pathOf(name)); }

bool HeldFolder::removeEntered(const HeldFolder& inner) const {
    // A folder from open or adopt carries -1 and is refused here as well, before anything is
    // deleted.
    if (inner.parentFd_ != fd_.get()) {
        errno = EINVAL;
        throw posixError(inner.path_);
    }
    // The names are listed in full before the first removal. An entry arriving after that
    // survives, and the final removeFolder then throws ENOTEMPTY.
    for (const std::string& name : inner.names()) inner.removeTree(name);
    if (!inner.inPlace()) return false;
    // Whatever is swapped in after the look is never emptied: only an empty folder goes by a name.
    removeFolder(inner.name_);
    return true;
}

void HeldFolder::flush() const {
    // Some file systems cannot flush a folder; the change itself is then as durable as it gets.
    if (::fsync(fd_.get()) != 0 && errno != EINVAL && errno != ENOTSUP) throw posixError(path_);
}

void HeldFolder::setMode(mode_t mode) const {
    if (::fchmod(fd_.get(), mode) != 0) throw posixError(path_);
}

void HeldFolder::setModificationTime(const struct timespec& time) const {
    // futimens takes the access time first and the modification time second.
    const struct timespec times[2] = {{0, UTIME_OMIT}, time};
    if (::futimens(fd_.get(), times) != 0) throw posixError(path_);
}

bool FolderEntry::removeIfStill(const std::optional<SafeFileIdentity>& made, bool wholeTree) const noexcept {
    if (made) {
        try {
            const std::optional<SafeFileIdentity> left = identity();
            // Compared by node, not by every field, so a file that grew after its identity was
            // taken is still recognised.
            if (left && left->sameNode(*made)) wholeTree ? folder->removeTree(name) : folder->removeFile(name);
        } catch (...) {
        }
    }
    try {
        // Looked up afresh whatever happened above, so a removal that failed and an item of
        // someone else's both give true.
        return identity().has_value();
    } catch (...) {
        return true;
    }
}

}  // namespace skerro
