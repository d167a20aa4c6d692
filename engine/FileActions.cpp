// The folder-descriptor primitives and the in-place actions: creating folders, files and links,
// renaming one item, permissions and modification dates.
#include "engine/FileActions.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <dirent.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "core/DuvaneError.h"
#include "core/PathRoutines.h"
#include "engine/FileSystemSupport.h"
#include "engine/HeldFolder.h"
#include "engine/ItemPaths.h"
#include "engine/OpenDescriptor.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/RenameEngine.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferSupport.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// O_NOFOLLOW guards only the last component of a path, so these flags refuse links completely only
// when a folder is opened one name at a time.
constexpr int folderOpenFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

[[noreturn]] void throwMapped(const fs::path& path) { throw DuvaneError::fromErrno(path); }

}  // namespace

// ---- Folder descriptors ----

int FileActions::openDirectoryNoFollow(const fs::path& folder) {
    // Links are resolved once, by path; the result is then walked from the root without following
    // any. A link put in place of a component after the resolving makes the walk fail instead of
    // leading it elsewhere.
    const fs::path standard = standardizedPath(folder);
    fs::path resolved = standard;
    if (char* real = ::realpath(standard.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    } else {
        // realpath fails when part of the path is missing, for example. Then the part that exists
        // is resolved, or the standardized path is kept if that fails too, and the walk below
        // reports the error.
        std::error_code ignored;
        fs::path canonical = fs::weakly_canonical(standard, ignored);
        if (!canonical.empty()) resolved = standardizedPath(canonical);
    }
    OpenDescriptor current(::open("/", folderOpenFlags));
    if (!current) throw posixError(folder);
    // For /a/b this opens "/", then "a" inside it, then "b" inside that. Each parent stays open
    // until its child has been opened.
    for (const fs::path& component : resolved.relative_path()) {
        if (component.empty()) continue;
        int next = ::openat(current.get(), component.c_str(), folderOpenFlags);
        if (next < 0) throw posixError(folder);
        current.reset(next);
    }
    // Ownership passes to the caller, who must close the descriptor.
    return current.release();
}

SafeFileIdentity FileActions::identityOfDescriptor(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) throw posixError("directory");
    return SafeFileIdentity::fromStatus(status);
}

SafeFileIdentity FileActions::identityOfEntry(int folderFd, const std::string& name) {
    struct stat status {};
    if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) throw posixError(name);
    return SafeFileIdentity::fromStatus(status);
}

std::vector<std::string> FileActions::childNames(int folderFd) {
    // Opening "." anew gives the listing its own read position and leaves `folderFd` open for the
    // caller, since the stream takes over the descriptor it is given. It also lets an O_PATH
    // descriptor be listed, which cannot be read itself.
    int listingFd = ::openat(folderFd, ".", folderOpenFlags);
    if (listingFd < 0) throw posixError("directory");
    DIR* stream = ::fdopendir(listingFd);
    if (stream == nullptr) {
        // close() may overwrite errno, so the reason fdopendir failed is kept across it.
        int error = errno;
        ::close(listingFd);
        errno = error;
        throw posixError("directory");
    }
    // closedir also closes `listingFd`, so from here on nothing else may close it.
    std::unique_ptr<DIR, int (*)(DIR*)> closer(stream, ::closedir);
    struct Named {
        std::string key;
        std::string name;
    };
    std::vector<Named> entries;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            if (errno != 0) throw posixError("directory");
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Names are bytes: one that is not UTF-8 keeps its bytes as its key.
        entries.push_back({nfcNormalized(name), std::move(name)});
    }
    // Equal keys fall back to the raw bytes, so two names that differ only in normalization still
    // come out in a fixed order, whatever order the disk returns.
    std::sort(entries.begin(), entries.end(), [](const Named& a, const Named& b) {
        if (a.key != b.key) return a.key < b.key;
        return a.name < b.name;
    });
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (Named& entry : entries) names.push_back(std::move(entry.name));
    return names;
}

// ---- Creating ----

fs::path FileActions::createDirectory(const std::string& path, const fs::path& base) {
    // Empty pieces are dropped, so "a//b/" gives "a" and "b".
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    // Every component is checked before the first folder is made, so a bad name late in the path
    // leaves nothing behind. A leading slash is refused because the path is taken relative to
    // `base`.
    bool valid = !path.starts_with("/") && !components.empty();
    for (const std::string& component : components) valid = valid && isValidFileName(component);
    if (!valid) throw DuvaneError::invalidName(path);

    OpenDescriptor current(openDirectoryNoFollow(base));
    fs::path url = base;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string& component = components[i];
        // `url` serves only the error messages and the result; the folders themselves are made
        // relative to the open descriptor.
        url /= component;
        if (::mkdirat(current.get(), component.c_str(), 0777) != 0) {
            if (errno != EEXIST) throw posixError(url);
            // Existing folders on the way are entered, but the last one must be new: with "a"
            // present, "a/b" creates "b", and asking again reports that it exists. Folders made
            // before a failure stay.
            if (i + 1 == components.size()) throw DuvaneError::destinationExists(url.string());
        }
        // An existing file or link of that name fails here: nothing is created behind a link.
        int next = ::openat(current.get(), component.c_str(), folderOpenFlags);
        if (next < 0) throw posixError(url);
        current.reset(next);
    }
    return url;
}

fs::path FileActions::createFile(const std::string& name, const fs::path& folder) {
    if (!isValidFileName(name)) throw DuvaneError::invalidName(name);
    std::string stem = name;
    std::string extension;
    // A dot at the very start or end does not begin an extension: "a.tar.gz" becomes "a.tar
    // (1).gz", while ".profile" becomes ".profile (1)".
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0 && dot + 1 != name.size()) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    // Tries the plain name, then " (1)", " (2)" and so on until one is free. Each candidate is
    // validated again because the number lengthens the name.
    for (std::uint64_t n = 0;; ++n) {
        const std::string candidate = n == 0 ? name : stem + " (" + std::to_string(n) + ")" + extension;
        if (!isValidFileName(candidate)) throw DuvaneError::invalidName(candidate);
        const fs::path target = folder / candidate;
        for (;;) {
            // O_EXCL makes the check and the creation one step, so a file that appears at the last
            // moment is never opened or truncated. A link of that name, even a dangling one,
            // counts as taken.
            int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0) {
                ::close(fd);
                return target;
            }
            // An interrupted open tries the same name again; only a taken name moves on to the
            // next number.
            if (errno == EINTR) continue;
            if (errno == EEXIST) break;
            const int error = errno;
            if (error == EACCES || error == EPERM) throw DuvaneError::fromErrno(target, error);
            // Other failures keep the system's bare text, as this dialog has always shown it.
            throw DuvaneError::general(std::strerror(error)).withCode(std::error_code(error, std::generic_category()));
        }
    }
}

fs::path FileActions::rename(const fs::path& item, const std::string& newName, SafeCopyStore& store) {
    if (!isValidFileName(newName)) throw DuvaneError::invalidName(newName);
    // Taken before the lock is requested, so the preview carries the item as it was when the
    // rename was asked for.
    std::optional<SafeFileIdentity> identity = SafeFileIdentity::capture(item);
    if (!identity) throw DuvaneError::notFound(item.string());
    RenamePreview preview;
    preview.source = item;
    preview.oldName = standardizedPath(item).filename().string();
    preview.newName = newName;
    preview.reviewedIdentity = identity;
    const Uuid operation = Uuid::random();
    // Held until the function returns, so the lock covers the whole of performRename, which gets
    // this item as a batch of one.
    auto held = protectedOperationLock().acquireOnce();
    std::vector<RenamePair> pairs = performRename({preview}, store, operation);
    return pairs.empty() ? item : pairs.front().second;
}

void FileActions::createSymbolicLink(const fs::path& link, const fs::path& destination) {
    // lstat also sees a dangling link, so such a name counts as taken. symlink() itself never
    // replaces anything: a name taken after this check still fails, only with the mapped system
    // error. `destination` is stored as given and need not exist.
    struct stat status {};
    if (::lstat(link.c_str(), &status) == 0) throw DuvaneError::destinationExists(link.string());
    if (::symlink(destination.c_str(), link.c_str()) != 0) throwMapped(link);
}

// ---- Permissions ----

namespace {

// The deepest folder a recursive change lists, counted from the item (level 0); a folder below it is
// refused as a whole, as every other walk refuses it.
constexpr int deepestListedFolder = 511;

// Changes the mode of whatever `pathFd` (an O_PATH descriptor) refers to. Through /proc the owner
// can change an item that does not let them read it, which fchmod on a read descriptor could not.
void changeMode(int pathFd, mode_t mode, const fs::path& item) {
    // The final link is followed on purpose (flags 0): it leads to the open item itself, so a
    // rename or swap of its name after the open cannot redirect the change.
    const std::string magic = "/proc/self/fd/" + std::to_string(pathFd);
    if (::fchmodat(AT_FDCWD, magic.c_str(), mode, 0) != 0) throw posixError(item);
}

using ModeSpread = FileActions::ModeSpread;
using ItemAttempt = FileActions::ItemAttempt;

// Declared ahead because this and applyToOpenItem call each other, one round per folder level.
// `level` is 0 for the selected item and grows by one for each folder entered.
void applyToEntry(int parentFd, const std::string& name, const fs::path& item, bool recursive, mode_t mode,
                  ModeSpread spread, int level, const ItemAttempt& attempt);

// The children first, each entry's steps (listing a folder, changing a mode) attempted on their own, so
// a failing entry is retried or skipped alone.
void applyToOpenItem(const OpenDescriptor& itemFd, const SafeFileIdentity& identity, const fs::path& item,
                     bool recursive, mode_t mode, ModeSpread spread, int level, const ItemAttempt& attempt) {
    // A folder's own mode comes last because the new one may take away the read or search
    // permission that listing and entering it need, as 0600 would for its owner.
    if (recursive && identity.isDirectory()) {
        std::vector<std::string> names;
        // A folder whose contents could not be reached keeps its mode.
        if (!attempt(item, [&] { names = FileActions::childNames(itemFd.get()); })) return;
        for (const std::string& name : names)
            applyToEntry(itemFd.get(), name, item / name, recursive, mode, spread, level + 1, attempt);
    }
    // Spreading applies only to recursive changes; otherwise the mode is set exactly as asked, on
    // folders too. The current mode comes from the identity taken before the item was opened.
    const mode_t effective =
        spread == ModeSpread::searchable && recursive
            ? FileActions::spreadMode(mode, identity.mode & 07777, identity.isDirectory(), level == 0)
            : mode;
    attempt(item, [&] { changeMode(itemFd.get(), effective, item); });
}

// Links are seen unfollowed here, so they are refused like sockets and devices rather than having
// their target changed. Inside a recursive walk this fails only that entry, and its siblings go on
// if the attempt returns.
void requireChangeableType(const SafeFileIdentity& identity) {
    if (!identity.isRegularFile() && !identity.isDirectory()) throw DuvaneError::unsupportedType();
}

void applyToEntry(int parentFd, const std::string& name, const fs::path& item, bool recursive, mode_t mode,
                  ModeSpread spread, int level, const ItemAttempt& attempt) {
    // Both outlive the step, which fills them; a retry runs the whole step again and so starts
    // from a fresh stat.
    OpenDescriptor itemFd;
    SafeFileIdentity identity;
    const bool opened = attempt(item, [&] {
        struct stat status {};
        if (::fstatat(parentFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) throw DuvaneError::fromErrno(item);
        identity = SafeFileIdentity::fromStatus(status);
        requireChangeableType(identity);
        // Refused before it is opened: each level holds a descriptor and a frame of this walk.
        if (identity.isDirectory() && level > deepestListedFolder)
            throw DuvaneError::general(localized("Folder nesting is too deep."));
        // O_PATH needs no read permission on the item, so a file its owner cannot read can still
        // be given a new mode.
        itemFd = OpenDescriptor(::openat(parentFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!itemFd) throw posixError(item);
        // The entry may be swapped between the stat and the open. Comparing the two identities
        // ensures that the item opened is the one whose type and mode were examined.
        if (FileActions::identityOfDescriptor(itemFd.get()) != identity) throw sourceChangedError();
    });
    if (opened) applyToOpenItem(itemFd, identity, item, recursive, mode, spread, level, attempt);
}

}  // namespace

// Each read bit brings the execute bit of the same class: 0644 gives 0755 and 0640 gives 0750.
// With 0644, folders thus get 0755, a selected file exactly 0644, and a file further down 0755 if
// it had any execute bit, else 0644.
mode_t FileActions::spreadMode(mode_t mode, mode_t current, bool isDirectory, bool selected) {
    const mode_t searchable = mode | ((mode & 0444) >> 2);
    if (isDirectory) return searchable;
    if (selected) return mode;
    if ((current & 0111) != 0) return searchable;
    // Files that were not executable do not become so: 0755 gives 0644 here. Setuid and setgid are
    // cleared as well, while the sticky bit stays as asked.
    return mode & ~static_cast<mode_t>(06111);
}

HeldFolder FileActions::holdItemFolder(const fs::path& item, const std::optional<SafeFileIdentity>& listed) {
    const fs::path named = parentFolder(item);
    // A bare name such as "a.txt" has no folder part and means the current folder.
    const fs::path folderPath = named.empty() ? fs::path(".") : named;
    // Without O_NOFOLLOW, a folder reached through a link is accepted and its target is held.
    OpenDescriptor fd(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) throw DuvaneError::fromErrno(item);
    try {
        HeldFolder folder = HeldFolder::adopt(std::move(fd), folderPath);
        // Without `listed`, whatever folder is there now is accepted.
        if (listed && !folder.identity().sameNode(*listed)) throw DuvaneError::sourceChanged(item.string());
        return folder;
    } catch (const std::system_error& error) {
        // Reported under the item rather than its folder, since the item is what the caller asked
        // about.
        throw DuvaneError::fromErrno(item, error.code().value());
    }
}

void FileActions::changePermissions(const HeldFolder& folder, const fs::path& item, bool recursive, mode_t mode,
                                    ModeSpread spread, const ItemAttempt& attempt) {
    // The entry is looked up by name inside the held folder, not by its full path, so replacing a
    // folder higher up cannot redirect the change. Level 0 marks it as the selected item, and the
    // mask leaves only permission bits.
    applyToEntry(folder.fd(), HeldFolder::entryName(item), item, recursive, mode & 07777, spread, 0, attempt);
}

std::vector<TransferFailure> FileActions::setPermissions(mode_t mode, const std::vector<fs::path>& items,
                                                         bool recursive, SafeCopyStore& store, ModeSpread spread) {
    std::vector<TransferFailure> failures;
    // One lock covers all items and is released on return. If it cannot be had, nothing is changed
    // and every item is listed with that same error.
    std::unique_lock<ProtectedOperationLock> held;
    try {
        held = protectedOperationLock().acquireOnce();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        for (const fs::path& item : items) failures.push_back(TransferFailure::of(item.string(), error));
        return failures;
    }
    // An attempt that never asks or retries: it records the failure and returns false, so the walk
    // skips what depended on that step and carries on.
    const ItemAttempt collect = [&failures](const fs::path& entry, const std::function<void()>& step) {
        try {
            step();
            return true;
        } catch (...) {
            failures.push_back(TransferFailure::of(entry.string(), std::current_exception()));
            return false;
        }
    };
    for (const fs::path& item : items) {
        // The store's checks come before the folder is opened, so an item they refuse is not
        // touched at all.
        if (!collect(item, [&] {
                store.assertOutsideStorage({item});
                store.assertNoUnfinishedOverlap(item, item);
            }))
            continue;
        std::optional<HeldFolder> folder;
        if (collect(item, [&] { folder = holdItemFolder(item); }))
            changePermissions(*folder, item, recursive, mode & 07777, spread, collect);
    }
    return failures;
}

// ---- Dates ----

void FileActions::changeModificationDate(const HeldFolder& folder, const fs::path& item, Date date) {
    const auto since = date.time_since_epoch();
    // Rounding down keeps the nanoseconds from going negative for dates before 1970: -1.5 s
    // becomes -2 s plus 500000000 ns. Truncation would give -1 s and a negative remainder, which
    // utimensat rejects.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    // The first entry is the access time, which is left as it is.
    struct timespec times[2] = {{0, UTIME_OMIT},
                                {static_cast<time_t>(seconds.count()), static_cast<long>(nanos.count())}};
    const std::string name = HeldFolder::entryName(item);
    // For a link, the date of the link itself changes, not that of its target.
    if (::utimensat(folder.fd(), name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) throw DuvaneError::fromErrno(item);
}

std::vector<TransferFailure> FileActions::setModificationDates(const std::vector<fs::path>& items, Date date) {
    std::vector<TransferFailure> failures;
    for (const fs::path& item : items) {
        try {
            // The temporary held folder lives until the call ends, so its descriptor stays open
            // throughout the change.
            changeModificationDate(holdItemFolder(item), item, date);
        } catch (const DuvaneError& error) {
            failures.push_back(TransferFailure::of(item.string(), error));
        }
    }
    return failures;
}

}  // namespace skerro
