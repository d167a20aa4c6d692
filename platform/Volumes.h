#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skerro {

// One line of the kernel's mount table (/proc/self/mountinfo), escapes decoded.
struct MountEntry {
    int mountId = 0;
    int parentId = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;  // the mounted folder inside its file system
    std::filesystem::path mountPoint;
    std::string fileSystemType;  // "ext4", "fuse.sshfs", ...
    std::string source;          // "/dev/sdb1", "server:/export", ...
};

// The mounted file systems as the kernel reports them, and the facts it keeps about their devices.
namespace Volumes {

std::vector<MountEntry> parseMountInfo(std::string_view text);
// /proc/self/mountinfo, in the kernel's order; empty when it cannot be read.
std::vector<MountEntry> mountTable();

// The mount that holds a path: the last-mounted entry whose mount point is the longest prefix of
// the path with its links resolved.
std::optional<MountEntry> mountContaining(const std::filesystem::path& path, const std::vector<MountEntry>& table);

// Kernel and service file systems (proc, sysfs, cgroup, tmpfs under /run ...) that no user browses.
bool isSystemMount(const MountEntry& entry);

// False for file systems reached over a network (nfs, cifs, smb3, sshfs, davfs ...).
bool isLocalFileSystem(std::string_view fileSystemType);
// False for file systems whose names ignore letter case (vfat, exfat, ntfs ...).
bool isCaseSensitiveFileSystem(std::string_view fileSystemType);

// The block device behind a mount (from its source device where that is one), as major and minor.
std::optional<std::pair<unsigned, unsigned>> blockDevice(const MountEntry& entry);
// The kernel's "removable" flag of the device or, for a partition, of its disk.
bool isRemovableDevice(unsigned major, unsigned minor);
// Whether the device hangs off a hot-pluggable bus (USB, FireWire, MMC card reader).
bool isHotPluggableDevice(unsigned major, unsigned minor);
// The file system label of a device from udev's links in `labelFolder`, if it has one.
std::optional<std::string> deviceLabel(unsigned major, unsigned minor,
                                       const std::filesystem::path& labelFolder = "/dev/disk/by-label");

}  // namespace Volumes

}  // namespace skerro
