/*
 * Reads local folders and single paths into FileItem values. A listing opens the folder once,
 * notes its device and inode from that descriptor, collects the names, and then reads each entry's
 * facts relative to the same descriptor, so a folder renamed or replaced meanwhile does not mix in
 * foreign entries. Large folders are split between threads that write to separate slots. Single
 * items go through the same buildItem, so they carry the same facts as listed ones.
 */
#include "core/LocalListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "core/DuvaneError.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

struct EntryFacts {
    mode_t mode = 0;
    uid_t uid = 0;
    std::int64_t size = 0;
    timespec modified{};
    std::optional<timespec> created;
};

// Set once statx is found missing, so later entries skip the failing call. Threads may set it at
// the same time without harm: it only ever goes from false to true, and no other data depends on
// it, which is why a relaxed load is enough.
std::atomic<bool> statxMissing{false};

// One system call per entry: statx gives the lstat facts and, where the file system keeps it, the
// birth time. Kernels or sandboxes without statx get fstatat and no creation date.
// `extraFlags`: AT_EMPTY_PATH reads an open descriptor's own facts.
bool readFacts(int folder, const char* name, EntryFacts& facts, int extraFlags = 0) {
    if (!statxMissing.load(std::memory_order_relaxed)) {
        struct statx info {};
        if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | extraFlags,
                    STATX_TYPE | STATX_MODE | STATX_UID | STATX_SIZE | STATX_MTIME | STATX_BTIME, &info) == 0) {
            facts.mode = info.stx_mode;
            facts.uid = info.stx_uid;
            facts.size = static_cast<std::int64_t>(info.stx_size);
            facts.modified = {static_cast<time_t>(info.stx_mtime.tv_sec), static_cast<long>(info.stx_mtime.tv_nsec)};
            // A successful statx may still lack the birth time; the mask tells whether the field
            // was filled in.
            if (info.stx_mask & STATX_BTIME)
                facts.created =
                    timespec{static_cast<time_t>(info.stx_btime.tv_sec), static_cast<long>(info.stx_btime.tv_nsec)};
            return true;
        }
        // Only a missing system call leads to the fallback. Any other error, such as ENOENT for an
        // entry just deleted, concerns the entry itself.
        if (errno != ENOSYS) return false;
        statxMissing = true;
    }
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | extraFlags) != 0) return false;
    facts.mode = info.st_mode;
    facts.uid = info.st_uid;
    facts.size = static_cast<std::int64_t>(info.st_size);
    facts.modified = info.st_mtim;
    return true;
}

std::optional<std::string> readLinkText(int folder, const char* name) {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t length = ::readlinkat(folder, name, buffer.data(), buffer.size());
        if (length < 0) return std::nullopt;
        // readlinkat cuts a long target short without an error, so a full buffer may hold only
        // part of it. A 256-byte target fills the first buffer exactly and is read again with 512;
        // a result shorter than the buffer is known to be complete.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        if (buffer.size() >= (1u << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

Date dateFrom(const timespec& time) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(time.tv_sec) +
                                                           std::chrono::nanoseconds(time.tv_nsec)));
}

// Owner names repeat within a folder; remembering the last one spares the shared cache's lock.
class OwnerNames {
public:
    const std::optional<std::string>& nameOf(uid_t uid) {
        // known_ is needed because 0 is a real user id, root's, and could not mark an empty
        // memory. A user without a name is remembered too. The returned reference holds only until
        // the next call.
        if (!known_ || uid != uid_) {
            name_ = ownerName(uid);
            uid_ = uid;
            known_ = true;
        }
        return name_;
    }

private:
    bool known_ = false;
    uid_t uid_ = 0;
    std::optional<std::string> name_;
};

// `name` is what the system calls get relative to `folder` (an absolute path with AT_FDCWD).
std::optional<FileItem> buildItem(int folder, const char* name, fs::path url, std::string displayName,
                                  OwnerNames& owners, int extraFlags = 0, mode_t* mode = nullptr) {
    EntryFacts facts;
    if (!readFacts(folder, name, facts, extraFlags)) return std::nullopt;
    if (mode != nullptr) *mode = facts.mode;
    FileItem item;
    item.url = std::move(url);
    item.name = std::move(displayName);
    item.isSymlink = S_ISLNK(facts.mode);
    item.isDirectory = S_ISDIR(facts.mode);
    if (item.isSymlink) {
        item.linkTarget = readLinkText(folder, name);
        // Flags of 0 make this call follow the link, unlike the one in readFacts. A link to a
        // folder thus counts as a folder and gets size -1 below, while its mode, owner and dates
        // stay those of the link.
        struct stat target {};
        // A dangling link keeps the link's own answer, which is "not a folder".
        if (::fstatat(folder, name, &target, 0) == 0) item.isDirectory = S_ISDIR(target.st_mode);
    }
    item.isHidden = !item.name.empty() && item.name[0] == '.';
    item.size = item.isDirectory ? -1 : facts.size;
    item.modified = dateFrom(facts.modified);
    if (facts.created) item.created = dateFrom(*facts.created);
    item.posixPermissions = static_cast<int>(facts.mode & 07777);
    item.owner = owners.nameOf(facts.uid);
    return item;
}

[[noreturn]] void throwFolderError(int code, const fs::path& folder) {
    auto error = std::make_exception_ptr(std::system_error(code, std::generic_category(), folder.string()));
    std::rethrow_exception(DuvaneError::fromErrno(folder, error));
}

}  // namespace

std::optional<FileItem> makeLocalFileItem(const fs::path& path) {
    // With a trailing slash the system would follow a link instead of describing it, and
    // filename() would be empty. "/home/docs/" becomes "/home/docs" with the name "docs"; "/" is
    // kept and serves as its own name.
    std::string text = path.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    fs::path clean(text);
    std::string name = text == "/" ? text : clean.filename().string();
    OwnerNames owners;
    return buildItem(AT_FDCWD, text.c_str(), clean, std::move(name), owners);
}

std::optional<FileItem> makeLocalFileItem(int descriptor, fs::path url, std::string name, mode_t& mode) {
    OwnerNames owners;
    // An empty name with AT_EMPTY_PATH asks for the facts of the open descriptor itself, so a path
    // changed since it was opened has no effect.
    return buildItem(descriptor, "", std::move(url), std::move(name), owners, AT_EMPTY_PATH, &mode);
}

std::optional<FileItem> makeLocalFileItem(int folder, const std::string& name, fs::path url) {
    OwnerNames owners;
    return buildItem(folder, name.c_str(), std::move(url), name, owners);
}

std::optional<FileItem> FileItem::fromLocalPath(const fs::path& path) { return makeLocalFileItem(path); }

std::vector<FileItem> listLocalDirectory(const fs::path& folder, bool showHidden) {
    return listLocalFolder(folder, showHidden).items;
}

FolderContents listLocalFolder(const fs::path& folder, bool showHidden) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throwFolderError(errno, folder);
    FolderContents listing;
    // The folder whose entries these are, whatever its path leads to by the time they are acted on.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        // Saved first because close may overwrite errno.
        int code = errno;
        ::close(fd);
        throwFolderError(code, folder);
    }
    listing.folder = FolderNode{static_cast<std::uint64_t>(opened.st_dev), static_cast<std::uint64_t>(opened.st_ino)};
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        int code = errno;
        ::close(fd);
        throwFolderError(code, folder);
    }
    // fdopendir has taken over fd, so from here closedir alone closes it, also when something
    // below throws. The descriptor used by the threads belongs to dir as well and stays open until
    // the function returns.
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);

    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) throwFolderError(errno, folder);
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        // Hidden means a leading dot here, so hidden entries need not even be read.
        if (!showHidden && name[0] == '.') continue;
        names.emplace_back(name);
    }

    // Reading each entry's facts is a system call per entry and dominates big folders; several
    // threads share that work there. Entries keep the order the folder gave them.
    const int folderFd = ::dirfd(dir);
    // Sized in full before any thread starts: each one writes only its own index range, so no lock
    // is needed and nothing is reallocated under them.
    std::vector<std::optional<FileItem>> slots(names.size());
    auto build = [&](std::size_t begin, std::size_t end) {
        // One per call of build, as this memory has no lock and must not be shared between
        // threads.
        OwnerNames owners;
        for (std::size_t i = begin; i < end; ++i)
            slots[i] = buildItem(folderFd, names[i].c_str(), folder / names[i], names[i], owners);
    };
    constexpr std::size_t entriesPerHelper = 4096;
    // With 10000 names and 8 hardware threads this is min(2, 7, 3) = 2 helpers. share rounds up to
    // 3334: this thread takes 0 to 3333, the helpers 3334 to 6667 and 6668 to 9999. Fewer than
    // 4096 names, or a single or unknown processor count, give no helpers; max keeps the unsigned
    // subtraction from wrapping when the count is reported as 0.
    std::size_t helpers = std::min<std::size_t>(
        {names.size() / entriesPerHelper, std::max(1u, std::thread::hardware_concurrency()) - 1, 3});
    if (helpers == 0) {
        build(0, names.size());
    } else {
        std::size_t share = (names.size() + helpers) / (helpers + 1);
        std::vector<std::thread> threads;
        std::vector<std::exception_ptr> failures(helpers);
        for (std::size_t h = 0; h < helpers; ++h) {
            std::size_t begin = (h + 1) * share;
            std::size_t end = std::min(names.size(), begin + share);
            threads.emplace_back([&, h, begin, end] {
                try {
                    build(begin, end);
                } catch (...) {
                    // An exception leaving a thread's function would end the process, so it is
                    // kept here and rethrown after the join.
                    failures[h] = std::current_exception();
                }
            });
        }
        std::exception_ptr ownFailure;
        try {
            build(0, std::min(share, names.size()));
        } catch (...) {
            // Held back until the helpers are joined: they use this function's locals, and
            // destroying a joinable std::thread terminates the process.
            ownFailure = std::current_exception();
        }
        for (auto& thread : threads) thread.join();
        if (ownFailure) std::rethrow_exception(ownFailure);
        for (auto& failure : failures)
            if (failure) std::rethrow_exception(failure);
    }

    // A slot is empty when the entry's facts could not be read, for instance because it was
    // deleted after its name was collected. Such entries are left out without failing the listing.
    listing.items.reserve(slots.size());
    for (auto& slot : slots)
        if (slot) listing.items.push_back(std::move(*slot));
    return listing;
}

}  // namespace skerro
