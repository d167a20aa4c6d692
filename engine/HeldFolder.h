#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/FileSystemSupport.h"
#include "engine/OpenDescriptor.h"
#include "engine/SafeFileIdentity.h"

namespace skerro {

// A folder a walk is in, held open (O_DIRECTORY | O_NOFOLLOW) from the moment the walk opens or
// creates it until it leaves it. Every step inside names its entry relative to the descriptor, and
// the folder's own mode and dates go through it, so swapping this folder (or one above it) for a
// link between a check and the act cannot steer the act anywhere else: at worst the act lands in
// this very folder, wherever it was moved. The path only names things in the journal and in
// messages. A walk still tells whether the folder is where it was (inPlace) before acts that must
// happen at the user's destination.
//
// Failing calls throw posixError of the entry's path (std::system_error) unless they say otherwise.
class HeldFolder {
public:
    // The folder `path` names now, links on the way followed: a folder the user named (a job's
    // destination, the folder of a source). ENOTDIR when it is not a folder.
    static HeldFolder open(const std::filesystem::path& path);
    // The folder holding the item at `path`, opened the same way, for a step given only a path; the
    // item is its entry entryName(path). A trailing "/" is ignored.
    static HeldFolder openParentOf(const std::filesystem::path& path);
    static std::string entryName(const std::filesystem::path& path);
    // A folder the caller opened its own way (a folder descriptor), held from now on as `path`.
    static HeldFolder adopt(OpenDescriptor fd, const std::filesystem::path& path);

    // The folder entry `name` of this folder, opened without following a link, and only when it is
    // the node `expected` describes (device and inode); nothing when something else is there now (a
    // link, a file, another folder) or nothing at all. Other failures throw.
    std::optional<HeldFolder> enter(const std::string& name, const SafeFileIdentity& expected) const;
    // The folder this walk has just made as `name`: it must be a folder owned by this process's user
    // that nobody else may enter, which no one else can make in its place. Nothing otherwise.
    std::optional<HeldFolder> enterCreated(const std::string& name) const;

    HeldFolder(HeldFolder&&) noexcept = default;
    HeldFolder& operator=(HeldFolder&&) noexcept = default;

    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path pathOf(const std::string& name) const { return path_ / name; }
    // The folder as it was when it was opened (fstat of the descriptor), owner and group included.
    const struct stat& opened() const { return opened_; }
    SafeFileIdentity identity() const { return SafeFileIdentity::fromStatus(opened_, volume_); }
    // The folder as it is now.
    struct stat current() const;

    // Whether the name it was opened by still names this folder: its parent's entry for a folder
    // entered from another, its path (links followed, as when it was opened) for one opened by path.
    bool inPlace() const;

    // The entry as lstat sees it (fstatat without following a link), with this folder's volume when
    // it is on the same file system; nothing when nothing is there.
    std::optional<SafeFileIdentity> entry(const std::string& name) const;
    std::optional<struct stat> entryStatus(const std::string& name) const;
    // The entry's names ("." and ".." left out) in no defined order.
    std::vector<std::string> names() const;

    // openat with O_NOFOLLOW and O_CLOEXEC added: a link in the entry's place is never opened.
    OpenDescriptor openFile(const std::string& name, int flags, mode_t mode = 0) const;
    // For a read the user did not ask for (a digest that verifies a copy): read-only, non-blocking
    // (a named pipe swapped in must not hang it), and with O_NOATIME where the process may use it
    // (its own files, or any with the right to), so the read leaves the item's access time as it was.
    OpenDescriptor openToVerify(const std::string& name) const;
    void makeFolder(const std::string& name, mode_t mode) const;
    void makeLink(const std::string& target, const std::string& name) const;
    std::string linkTarget(const std::string& name) const;
    // unlinkat of a non-folder, of an empty folder, and of an item with everything under it (folders
    // in it made writable for their owner first, links never followed).
    void removeFile(const std::string& name) const;
    void removeFolder(const std::string& name) const;
    void removeTree(const std::string& name) const;
    // Removes `inner`, a folder entered from this one: everything in it through its own descriptor,
    // then the emptied folder by its name, only while that name still holds it. False when the name
    // holds it no longer: it is left emptied wherever it is, and whatever has the name is not touched.
    bool removeEntered(const HeldFolder& inner) const;
    // Flushes the folder's entries to disk (a file system that cannot is let be).
    void flush() const;
    // The folder for a flush of its whole file system, named by its path.
    FlushTarget flushTarget() const { return {fd(), path()}; }

    // The folder's own permission bits and modification time (the access time stays).
    void setMode(mode_t mode) const;
    void setModificationTime(const struct timespec& time) const;

private:
    HeldFolder(OpenDescriptor fd, std::filesystem::path path, const struct stat& opened, int parentFd,
               std::string name);

    OpenDescriptor fd_;
    std::filesystem::path path_;
    struct stat opened_ {};
    int parentFd_ = -1;  // not owned: the folder it was entered from, which outlives it
    std::string name_;
    std::uint64_t volume_ = 0;  // its file system as SafeFileIdentity knows it across restarts
};

// One entry of a held folder: where a step acts, and its path for the journal, messages and lookups.
struct FolderEntry {
    const HeldFolder* folder;
    std::string name;
    std::filesystem::path path;

    FolderEntry(const HeldFolder& in, std::string entryName)
        : folder(&in), name(std::move(entryName)), path(in.pathOf(name)) {}
    // A path as the caller gave it (a job's source keeps its own spelling in the journal).
    FolderEntry(const HeldFolder& in, std::string entryName, std::filesystem::path givenPath)
        : folder(&in), name(std::move(entryName)), path(std::move(givenPath)) {}

    // Another entry of the same folder.
    FolderEntry sibling(std::string otherName) const { return FolderEntry(*folder, std::move(otherName)); }
    std::optional<SafeFileIdentity> identity() const { return folder->entry(name); }
    // On a failure's way out: removes the entry (a file, or a whole tree) only while it is still the
    // node `made` names, never an item someone else put at that name; nothing is removed without
    // `made`. True when something is at the name afterwards, or when that cannot be told. Never throws.
    bool removeIfStill(const std::optional<SafeFileIdentity>& made, bool wholeTree) const noexcept;
};

}  // namespace skerro
