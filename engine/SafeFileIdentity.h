#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace skerro {

// A directory entry's identity as lstat sees it (a symbolic link describes itself). Destructive
// steps take it when they plan and compare it again right before they act, so an item replaced
// or changed behind our back is never the one that gets overwritten, moved or deleted.
//
// Device numbers of loop, device-mapper and removable disks change across a restart, so the file
// system is also known by what survives one: its f_fsid (derived from its UUID where the file system
// has one). An identity whose volume is not known (0: taken from a bare stat, or read from a record
// of an older version) is compared by device number alone.
struct SafeFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::uint32_t mode = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanos = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanos = 0;
    std::uint64_t volume = 0;

    // Nothing when nothing is there (ENOENT); any other lstat failure throws posixError(path).
    static std::optional<SafeFileIdentity> capture(const std::filesystem::path& path);
    static SafeFileIdentity fromStatus(const struct stat& status);
    // The same with the volume of the file system that holds the open descriptor `fd`.
    static SafeFileIdentity fromStatus(const struct stat& status, std::uint64_t volume);
    // The f_fsid of the file system that holds the open descriptor, as one number; 0 when the system
    // gives none.
    static std::uint64_t volumeOf(int fd);

    // The looser rule of publishing and source removal: same device, inode, size, modification
    // time and file type. A chmod or a new hard link (change time) keeps it the same item.
    bool sameItem(const std::optional<SafeFileIdentity>& other) const;
    // Device and inode only.
    bool sameNode(const SafeFileIdentity& other) const { return sameVolume(other) && inode == other.inode; }
    // The same file system: by volume when both know it (a changed device number of the same file
    // system is the same volume), else by device number.
    bool sameVolume(const SafeFileIdentity& other) const {
        return volume != 0 && other.volume != 0 ? volume == other.volume : device == other.device;
    }

    std::uint32_t fileType() const { return mode & S_IFMT; }
    bool isRegularFile() const { return fileType() == S_IFREG; }
    bool isDirectory() const { return fileType() == S_IFDIR; }
    bool isSymbolicLink() const { return fileType() == S_IFLNK; }

    // Every field, the file system compared as sameVolume does.
    friend bool operator==(const SafeFileIdentity& a, const SafeFileIdentity& b) {
        return a.sameVolume(b) && a.inode == b.inode && a.size == b.size && a.mode == b.mode &&
               a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanos == b.modifiedNanos &&
               a.changedSeconds == b.changedSeconds && a.changedNanos == b.changedNanos;
    }
};

// JSON: an object with the eight field names of stat as keys, each a JSON integer, all eight
// required, and "volume" beside them when it is known (records of older versions have none);
// unknown keys are ignored. from_json throws nlohmann::json::exception on anything else.
void to_json(nlohmann::json& json, const SafeFileIdentity& identity);
void from_json(const nlohmann::json& json, SafeFileIdentity& identity);

}  // namespace skerro
