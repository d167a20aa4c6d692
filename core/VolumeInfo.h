#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace skerro {

// A mounted volume: its root, name, capacity and kind. Linux facts: the name is the file system
// label, else the mount point's last component; removable and network kinds come from the kernel
// (the device's "removable" flag, the file system type); case sensitivity from the file system type.
struct VolumeInfo {
    std::filesystem::path url;  // the mount point
    std::string name;
    std::int64_t total = 0;
    std::int64_t available = 0;
    bool isRemovable = false;
    bool isEjectable = false;
    bool isLocal = true;
    bool isCaseSensitive = false;
    bool isInternal = false;

    // The volume that holds a path; none when its facts cannot be read.
    static std::optional<VolumeInfo> fromURL(const std::filesystem::path& url);
    // The mounted volumes a user browses (kernel and service file systems left out), in the
    // kernel's order.
    static std::vector<VolumeInfo> mountedVolumes();

    // The folders whose direct entries stand for volumes: /media/$USER, /run/media/$USER and /mnt.
    static std::vector<std::filesystem::path> volumeFolders();
    // For an entry directly inside one of the volume folders: the root of the mounted volume it
    // stands for (same path, same resolved path, or the root volume's name), else the entry with
    // its links resolved when it is an existing folder; none for any other path.
    static std::optional<std::filesystem::path> rootURL(const std::filesystem::path& volumesEntry);
    // The same over given folders and volumes.
    static std::optional<std::filesystem::path> rootURL(const std::filesystem::path& volumesEntry,
                                                        const std::vector<std::filesystem::path>& folders,
                                                        const std::vector<VolumeInfo>& volumes);
};

}  // namespace skerro
