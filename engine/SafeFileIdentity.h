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
struct SafeFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::uint32_t mode = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanos = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanos = 0;

    // Nothing when nothing is there (ENOENT); any other lstat failure throws posixError(path).
    static std::optional<SafeFileIdentity> capture(const std::filesystem::path& path);
    static SafeFileIdentity fromStatus(const struct stat& status);

    // The looser rule of publishing and source removal: same device, inode, size, modification
    // time and file type. A chmod or a new hard link (change time) keeps it the same item.
    bool sameItem(const std::optional<SafeFileIdentity>& other) const;
    // Device and inode only.
    bool sameNode(const SafeFileIdentity& other) const { return device == other.device && inode == other.inode; }

    std::uint32_t fileType() const { return mode & S_IFMT; }
    bool isRegularFile() const { return fileType() == S_IFREG; }
    bool isDirectory() const { return fileType() == S_IFDIR; }
    bool isSymbolicLink() const { return fileType() == S_IFLNK; }

    // Every one of the eight fields.
    friend bool operator==(const SafeFileIdentity&, const SafeFileIdentity&) = default;
};

// JSON: an object with the eight field names as keys, each a JSON integer; all eight are required
// and unknown keys are ignored. from_json throws nlohmann::json::exception on anything else.
void to_json(nlohmann::json& json, const SafeFileIdentity& identity);
void from_json(const nlohmann::json& json, SafeFileIdentity& identity);

}  // namespace skerro
