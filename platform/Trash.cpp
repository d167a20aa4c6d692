/*
 * Puts an item into a desktop trash by rename, after its info file is safely on disk. claimSlot()
 * asks locate() for a trash on the item's volume; locate() resolves the item's folder, creates and
 * checks the trash folders and returns them as held descriptors. claimSlot() then tries numbered
 * names until an exclusive create of the info file succeeds. moveItem() renames the item through
 * the slot's descriptors, and releaseSlot() takes the info file back after a failure. Errors leave
 * as Refusal with a text for the user, or as std::system_error carrying errno.
 */
#include "platform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <system_error>

#include "platform/Localizer.h"
#include "platform/StandardPaths.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// Reads errno, so call it straight after the failing system call, before anything else can change
// it.
std::system_error systemError(const fs::path& path) {
    return std::system_error(errno, std::generic_category(), path.string());
}

// Where an entry lives: its device and, where the kernel tells it, its mount. Two places with the
// same device but different mounts (bind mounts) cannot rename into each other either.
struct Place {
    std::uint64_t device = 0;
    std::optional<std::uint64_t> mount;
    mode_t mode = 0;
    uid_t owner = 0;

    // The mount decides only when both sides know theirs; if either is missing, an equal device is
    // enough.
    bool sameVolume(const Place& other) const {
        if (device != other.device) return false;
        return !mount || !other.mount || *mount == *other.mount;
    }
};

// Describes a link itself, not its target. A missing entry gives nullopt so callers can choose
// what that means; other failures throw.
std::optional<Place> placeOf(const fs::path& path) {
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &status) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw systemError(path);
    }
    Place place;
    // Major number in the upper 32 bits, minor in the lower: 8 and 1 give 0x800000001, so two
    // different pairs never compare equal.
    place.device = (static_cast<std::uint64_t>(status.stx_dev_major) << 32) | status.stx_dev_minor;
    if (status.stx_mask & STATX_MNT_ID) place.mount = status.stx_mnt_id;
    place.mode = status.stx_mode;
    place.owner = status.stx_uid;
    return place;
}

// Copies of the pointer share one descriptor, which is closed once, when the last copy goes. That
// lets a Location or Slot be copied and still keep its folders open.
std::shared_ptr<const int> held(int fd) {
    return std::shared_ptr<const int>(new int(fd), [](const int* descriptor) {
        ::close(*descriptor);
        delete descriptor;
    });
}

// A folder opened as it is now, links on the way followed: a folder the user or the system named.
std::shared_ptr<const int> openFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? nullptr : held(fd);
}

// A folder of the trash inside a held one: made 0700 when missing, opened without following a link,
// and kept only when the descriptor shows a folder of this user that no one else may write to.
std::shared_ptr<const int> privateFolderAt(int parent, const std::string& name) {
    // EEXIST is no failure here: the folder may stem from an earlier run, and the checks on the
    // descriptor below decide whether it is used.
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return nullptr;
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::shared_ptr<const int> folder = held(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) return nullptr;
    // Tests the write bits of group and others: 0775 & 022 is 020, so that folder is tightened to
    // 0700, while 0755 gives 0 and stays as it is.
    if ((status.st_mode & 022) != 0 && ::fchmod(fd, 0700) != 0) return nullptr;
    return folder;
}

struct HeldTrash {
    std::shared_ptr<const int> trash;
    std::shared_ptr<const int> files;
    std::shared_ptr<const int> info;
    explicit operator bool() const { return trash && files && info; }
};

// All or nothing: if one of the three folders cannot be had, the result is empty and tests false,
// so locate() goes on to the next candidate.
HeldTrash trashLayoutAt(int parent, const std::string& name) {
    HeldTrash layout;
    layout.trash = privateFolderAt(parent, name);
    if (!layout.trash) return {};
    layout.files = privateFolderAt(*layout.trash, "files");
    layout.info = privateFolderAt(*layout.trash, "info");
    return layout ? layout : HeldTrash{};
}

// The shared "$topdir/.Trash": a real folder that root owns, with the sticky bit. One any other
// user owns could have its entries swapped behind our back, so it is never used.
std::shared_ptr<const int> sharedTrashAt(int top) {
    const int fd = ::openat(top, ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::shared_ptr<const int> folder = held(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != 0 || (status.st_mode & S_ISVTX) == 0)
        return nullptr;
    return folder;
}

// $XDG_DATA_HOME and the folders above it, where missing, made 0700 as the base directories ask.
void createPrivateFolders(const fs::path& folder) {
    if (folder.empty() || folder == folder.root_path()) return;
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return;
    if (errno != ENOENT) return;
    createPrivateFolders(folder.parent_path());
    ::mkdir(folder.c_str(), 0700);
}

// The top folder of the volume that holds `folder` (an absolute path without links).
fs::path topFolder(const fs::path& folder, const Place& place) {
    fs::path top = folder;
    while (top.has_parent_path() && top.parent_path() != top) {
        std::optional<Place> above = placeOf(top.parent_path());
        if (!above || !above->sameVolume(place)) break;
        top = top.parent_path();
    }
    return top;
}

// "name" for the first try, then "stem.2.ext", "stem.3.ext" ...; always short enough that the name
// with ".trashinfo" fits in one directory entry.
std::string candidateName(const std::string& name, int attempt) {
    constexpr std::size_t limit = 255 - std::string_view(".trashinfo").size();
    std::string stem = name;
    std::string extension;
    std::size_t dot = name.rfind('.');
    // A dot at the start marks a hidden name, not an extension. An extension over 32 bytes, dot
    // included, counts as part of the stem, which keeps the room computed below well above zero.
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= 32) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    std::string suffix = attempt > 1 ? "." + std::to_string(attempt) : std::string();
    // The limit is 255 - 10 = 245 bytes. For a second try with ".pdf", 245 - 2 - 4 leaves 239
    // bytes for the stem; the number and the extension are never shortened.
    std::size_t room = limit - suffix.size() - extension.size();
    if (stem.size() > room) {
        stem.resize(room);
        // Do not leave half of a UTF-8 sequence at the end.
        std::size_t end = stem.size();
        while (end > 0 && (static_cast<unsigned char>(stem[end - 1]) & 0xC0) == 0x80) --end;
        // The loop stepped back over continuation bytes; if a lead byte comes before them, that
        // whole last character is dropped. After an ASCII byte the cut stays where it was.
        if (end > 0 && static_cast<unsigned char>(stem[end - 1]) >= 0xC0) stem.resize(end - 1);
    }
    return stem + suffix + extension;
}

// One write() may take only part of the bytes, so the rest is offered again until none is left; a
// call interrupted by a signal is repeated.
void writeAll(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw systemError(path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

fs::path Trash::homeTrash() { return StandardPaths::dataHome() / "Trash"; }

std::string Trash::percentEncoded(std::string_view bytes) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                     std::string_view("/-_.!~*'()").find(c) != std::string_view::npos;
        // "%" itself is not in the plain set and becomes "%25", and a line break becomes "%0A", so
        // decoding is unambiguous and a path cannot start a new line in the info file. "é" is two
        // bytes and gives "%C3%A9".
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

std::string Trash::infoText(std::string_view originalPath, Date deletionDate) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(deletionDate);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // Room for any six ints (at most 11 characters each), the five separators and the end.
    char date[6 * 11 + 5 + 1];
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return "[Trash Info]\nPath=" + percentEncoded(originalPath) + "\nDeletionDate=" + date + "\n";
}

// Works out everything a claim needs: the resolved item, the trash on its volume, the path to
// record and the held folders. It may create trash folders on the way but claims no name.
Trash::Location Trash::locate(const fs::path& item) {
    fs::path absolute = (item.is_absolute() ? item : fs::absolute(item)).lexically_normal();
    // A trailing slash leaves an empty file name, so "/a/b/" is taken as "/a/b". The root has no
    // parent to step to, keeps its empty name and is refused below.
    if (!absolute.has_filename() && absolute.has_parent_path() && absolute.parent_path() != absolute)
        absolute = absolute.parent_path();
    const std::string name = absolute.filename().string();
    if (name.empty() || name == "." || name == "..")
        throw Refusal(localizedFormat("“%@” cannot be moved to the Trash.", {item.string()}));

    // The item's own name is never resolved: a link is trashed as the link.
    char* resolved = ::realpath(absolute.parent_path().c_str(), nullptr);
    if (resolved == nullptr) throw systemError(absolute.parent_path());
    const fs::path folder(resolved);
    std::free(resolved);
    Location location;
    location.item = folder / name;
    location.originalPath = location.item.string();

    std::optional<Place> folderPlace = placeOf(folder);
    std::optional<Place> itemPlace = placeOf(location.item);
    if (!folderPlace) throw std::system_error(ENOENT, std::generic_category(), folder.string());
    if (!itemPlace) throw std::system_error(ENOENT, std::generic_category(), location.item.string());
    // An entry on another volume than the folder holding it is a mount point, which a rename
    // cannot move.
    if (!itemPlace->sameVolume(*folderPlace))
        throw Refusal(
            localizedFormat("“%@” is a mounted volume and cannot be moved to the Trash.", {location.item.string()}));
    const Refusal noTrash(
        localizedFormat("The volume of “%@” has no usable Trash. Nothing was moved.", {location.item.string()}));

    // The home trash when it is on the item's volume, else the volume's own trash.
    fs::path home = homeTrash();
    createPrivateFolders(home.parent_path());
    std::optional<Place> homePlace = placeOf(home.parent_path());
    HeldTrash layout;
    std::shared_ptr<const int> homeParent;
    // The order matters: the volume is compared before trashLayoutAt() runs, so no home trash is
    // created for an item that could not be renamed into it.
    if (homePlace && homePlace->sameVolume(*folderPlace) && (homeParent = openFolder(home.parent_path())) &&
        (layout = trashLayoutAt(*homeParent, home.filename().string()))) {
        // Resolved like the item's folder, since the check at the end compares both paths as text
        // and a link on the way would hide that one contains the other.
        char* realHome = ::realpath(home.c_str(), nullptr);
        if (realHome == nullptr) throw systemError(home);
        location.trashFolder = fs::path(realHome);
        std::free(realHome);
    } else {
        const fs::path top = topFolder(folder, *folderPlace);
        const std::string uid = std::to_string(::getuid());
        const std::shared_ptr<const int> topFd = openFolder(top);
        if (!topFd) throw noTrash;
        // The shared folder is used if present, never created. For user 1000 the choice is
        // ".Trash/1000" first, then ".Trash-1000".
        if (const std::shared_ptr<const int> shared = sharedTrashAt(*topFd);
            shared && (layout = trashLayoutAt(*shared, uid))) {
            location.trashFolder = top / ".Trash" / uid;
        } else if ((layout = trashLayoutAt(*topFd, ".Trash-" + uid))) {
            location.trashFolder = top / (".Trash-" + uid);
        } else {
            throw noTrash;
        }
        // Trashes on a volume record paths from its top folder, so they stay right wherever it is mounted.
        const std::string topText = top.string();
        // With top "/mnt/usb", "/mnt/usb/docs/a.txt" loses 8 + 1 characters and is stored as
        // "docs/a.txt". The root already ends in its slash, so there just one character goes.
        location.originalPath =
            topText == "/" ? location.originalPath.substr(1) : location.originalPath.substr(topText.size() + 1);
    }
    struct statx filesStatus {};
    // Asks the held descriptor itself, by an empty path: "files" could be a mount of its own, and
    // a rename into it would then fail.
    if (::statx(*layout.files, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &filesStatus) != 0) throw noTrash;
    Place trashPlace;
    trashPlace.device = (static_cast<std::uint64_t>(filesStatus.stx_dev_major) << 32) | filesStatus.stx_dev_minor;
    if (filesStatus.stx_mask & STATX_MNT_ID) trashPlace.mount = filesStatus.stx_mnt_id;
    if (!trashPlace.sameVolume(*folderPlace)) throw noTrash;
    location.files = layout.files;
    location.info = layout.info;
    const std::string trashText = location.trashFolder.string();
    // The added slash keeps "/home/u/Tr" from counting as a parent of "/home/u/Trash".
    if (trashText == location.item.string() || trashText.starts_with(location.item.string() + "/"))
        throw Refusal(
            localizedFormat("“%@” contains the Trash and cannot be moved into it.", {location.item.string()}));
    return location;
}

fs::path Trash::trashFolderFor(const fs::path& item) { return locate(item).trashFolder; }

// On return the info file exists and is flushed, so an item is not moved before the record of
// where it came from is on disk.
Trash::Slot Trash::claimSlot(const fs::path& item, Date deletionDate) {
    const Location location = locate(item);
    const std::string name = location.item.filename().string();
    Slot slot;
    slot.item = location.item;
    slot.trashFolder = location.trashFolder;
    slot.files = location.files;
    slot.info = location.info;
    const std::string text = infoText(location.originalPath, deletionDate);
    const fs::path infoFolder = slot.trashFolder / "info";
    for (int attempt = 1; attempt < 100000; ++attempt) {
        const std::string candidate = candidateName(name, attempt);
        struct stat existing {};
        // Looks at the entry without following it, so a dangling link also counts as taken. This
        // is an early skip; the exclusive create below and the no-replace rename in moveItem()
        // settle races.
        if (::fstatat(*slot.files, candidate.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) continue;
        const std::string infoName = candidate + ".trashinfo";
        const fs::path infoFile = infoFolder / infoName;
        int fd = ::openat(*slot.info, infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw systemError(infoFile);
        }
        // Set only once the info file is ours: releaseSlot() deletes by this name and must not hit
        // another item's file.
        slot.name = candidate;
        slot.target = slot.trashFolder / "files" / candidate;
        slot.infoFile = infoFile;
        try {
            writeAll(fd, text, infoFile);
            if (::fsync(fd) != 0) throw systemError(infoFile);
            if (::close(fd) != 0) {
                // A descriptor must not be closed twice, even when close() reports an error, so
                // the handler below is told there is nothing left to close.
                fd = -1;
                throw systemError(infoFile);
            }
            fd = -1;
            // Flushing the file does not flush its directory entry; the folder needs its own
            // fsync.
            if (::fsync(*slot.info) != 0) throw systemError(infoFolder);
        } catch (...) {
            if (fd >= 0) ::close(fd);
            releaseSlot(slot);
            throw;
        }
        return slot;
    }
    throw Refusal(localizedFormat("The Trash has no free name for “%@”.", {location.item.string()}));
}

// The item's folder is opened afresh, but the last name is passed to the rename unresolved, so a
// link moves as the link.
void Trash::moveItem(const Slot& slot) {
    const std::shared_ptr<const int> folder = openFolder(slot.item.parent_path());
    if (!folder) throw systemError(slot.item.parent_path());
    const std::string name = slot.item.filename().string();
    if (::renameat2(*folder, name.c_str(), *slot.files, slot.name.c_str(), RENAME_NOREPLACE) != 0)
        throw systemError(slot.target);
    if (::fsync(*slot.files) != 0) throw systemError(slot.target.parent_path());
}

// A slot without a claimed name is left alone. The result of the removal is ignored, since this
// also runs while another error is being passed on.
void Trash::releaseSlot(const Slot& slot) noexcept {
    if (slot.info && !slot.name.empty()) ::unlinkat(*slot.info, (slot.name + ".trashinfo").c_str(), 0);
}

}  // namespace skerro
