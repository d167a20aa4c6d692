/*
 * Parses the kernel's mount table into entries and answers questions about them and their devices.
 * A path's mount is found by handing the entries of mountTable() to mountContaining(), which
 * relies on the kernel's order being kept. The entry's file system type then answers the questions
 * on network and letter case, while blockDevice() yields the major and minor numbers that the
 * device questions take. Those look the numbers up in sysfs or among udev's label links. The table
 * and the device facts are read anew at each call, and failures come back as empty results or
 * false.
 */
#include "platform/Volumes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace skerro::Volumes {

namespace fs = std::filesystem;

namespace {

// mountinfo writes blanks, tabs, line feeds and backslashes in names as \ooo.
std::string decodeOctalEscapes(std::string_view text) {
    // Only a backslash with three octal digits after it is decoded: "\040" becomes 0*64 + 4*8 + 0
    // = 32, a blank. Any other backslash is copied unchanged.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
        if (text[i] == '\\' && i + 3 < text.size() && isOctal(text[i + 1]) && isOctal(text[i + 2]) &&
            isOctal(text[i + 3])) {
            out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// udev writes unusual characters of labels as \xHH.
std::string decodeHexEscapes(std::string_view text) {
    std::string out;
    // Gives -1 for what is no hex digit, so one helper both tests and converts: "\x2f" becomes
    // 2*16 + 15 = 47, a slash.
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) >= 0 &&
            hex(text[i + 3]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3])));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Compares whole path components: "/run/media" is under "/run", "/runner" is not, since a slash
// must follow the folder's name. `folder` is given without a trailing slash. With "/" as the
// folder, "/home" does not pass, which is why mountContaining() tests for that mount point
// separately.
bool isUnder(const fs::path& path, std::string_view folder) {
    std::string text = path.string();
    return text == folder ||
           (text.size() > folder.size() && text.compare(0, folder.size(), folder) == 0 && text[folder.size()] == '/');
}

std::optional<std::string> readFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

// The entries of /sys/dev/block are links named like "8:17". Resolving one gives the real folder
// in the device tree, and the callers depend on that: a partition's parent folder is its disk, and
// the buses on the way appear in the path.
std::optional<fs::path> sysfsDevice(unsigned major, unsigned minor) {
    std::error_code error;
    fs::path device = fs::canonical("/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor), error);
    if (error) return std::nullopt;
    return device;
}

}  // namespace

// Splits each line at blanks first and decodes escapes afterwards; the other way round, a mount
// point such as "/media/My\040Disk" would fall apart into two fields. Lines that do not fit are
// skipped, so one odd line does not lose the rest, and the order of the lines is kept.
std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts{std::istream_iterator<std::string>(fields),
                                       std::istream_iterator<std::string>()};
        // Six fixed fields, the separator, the type and the source make nine, the least that the
        // code below reads.
        if (parts.size() < 9) continue;
        // Optional fields come after the sixth; a folder named "-" must not be taken for the separator.
        auto separator = std::find(parts.begin() + 6, parts.end(), "-");
        if (separator == parts.end() || std::distance(separator, parts.end()) < 3) continue;
        MountEntry entry;
        try {
            entry.mountId = std::stoi(parts[0]);
            entry.parentId = std::stoi(parts[1]);
            auto colon = parts[2].find(':');
            if (colon == std::string::npos) continue;
            entry.major = static_cast<unsigned>(std::stoul(parts[2].substr(0, colon)));
            entry.minor = static_cast<unsigned>(std::stoul(parts[2].substr(colon + 1)));
        } catch (const std::exception&) {
            continue;
        }
        entry.root = decodeOctalEscapes(parts[3]);
        entry.mountPoint = decodeOctalEscapes(parts[4]);
        entry.fileSystemType = decodeOctalEscapes(*(separator + 1));
        entry.source = decodeOctalEscapes(*(separator + 2));
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<MountEntry> mountTable() {
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return {};
    // Files under /proc report a size of 0, so the text is read to its end rather than by size.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseMountInfo(text);
}

// Picks the longest mount point that holds the path: for "/home/ann/x" with "/" and "/home"
// mounted, lengths 1 and 5 make "/home" win. None is returned when no entry matches, as with an
// empty table.
std::optional<MountEntry> mountContaining(const fs::path& path, const std::vector<MountEntry>& table) {
    std::error_code error;
    fs::path absolute = path.is_absolute() ? path : fs::absolute(path, error);
    // Links are resolved because a link may lead into another mount. The weak form also takes
    // paths whose last parts do not exist yet; if resolving fails, the path is only tidied as
    // text.
    fs::path resolved = fs::weakly_canonical(absolute.lexically_normal(), error);
    if (error) resolved = absolute.lexically_normal();
    const MountEntry* best = nullptr;
    std::size_t bestLength = 0;
    for (const MountEntry& entry : table) {
        std::string point = entry.mountPoint.string();
        if (!isUnder(resolved, point) && point != "/") continue;
        // Later entries are mounted on top of earlier ones at the same place.
        if (best == nullptr || point.size() >= bestLength) {
            best = &entry;
            bestLength = point.size();
        }
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

// Judges by type first, then by place, so that a general type such as tmpfs counts as a system
// mount under /run but not elsewhere by its type alone.
bool isSystemMount(const MountEntry& entry) {
    // Never destroyed: the mount watchers' threads may still ask while the program exits.
    static const auto& serviceTypes = *new const std::set<std::string, std::less<>>{
        "proc",           "sysfs",    "cgroup",     "cgroup2",  "devpts",    "mqueue",    "debugfs", "tracefs",
        "securityfs",     "pstore",   "bpf",        "configfs", "fusectl",   "hugetlbfs", "autofs",  "binfmt_misc",
        "devtmpfs",       "efivarfs", "rpc_pipefs", "nsfs",     "selinuxfs", "cpuset",    "nfsd",    "fuse.portal",
        "fuse.gvfsd-fuse"};
    if (serviceTypes.count(entry.fileSystemType) != 0) return true;
    const fs::path& point = entry.mountPoint;
    if (isUnder(point, "/proc") || isUnder(point, "/sys") || isUnder(point, "/dev") || isUnder(point, "/snap"))
        return true;
    // /run holds the system's state; only the media folder there holds volumes of the user.
    if (isUnder(point, "/run") && !isUnder(point, "/run/media")) return true;
    return false;
}

bool isLocalFileSystem(std::string_view type) {
    // std::less<> lets the set be searched with a string_view directly. A type that is not listed
    // counts as local, so a new network file system must be added here.
    static const auto& networkTypes = *new const std::set<std::string, std::less<>>{
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "davfs", "fuse.davfs", "fuse.davfs2", "ceph",
        "glusterfs", "fuse.glusterfs", "afs", "9p",
        // User-space mounts of remote storage.
        "fuse.rclone", "fuse.s3fs", "fuse.curlftpfs", "fuse.smbnetfs"};
    return networkTypes.count(type) == 0;
}

bool isCaseSensitiveFileSystem(std::string_view type) {
    // A type that is not listed counts as case-sensitive.
    static const auto& caseInsensitive = *new const std::set<std::string, std::less<>>{
        "vfat", "msdos", "exfat", "ntfs", "ntfs3", "fuseblk", "hfs", "hfsplus"};
    return caseInsensitive.count(type) == 0;
}

std::optional<std::pair<unsigned, unsigned>> blockDevice(const MountEntry& entry) {
    // The source's device node is asked first because file systems such as btrfs put a number with
    // major 0 in the table although a real disk lies behind them. stat() follows links, so a
    // source like "/dev/mapper/name" works too.
    if (entry.source.rfind("/dev/", 0) == 0) {
        struct stat info {};
        if (::stat(entry.source.c_str(), &info) == 0 && S_ISBLK(info.st_mode))
            return std::make_pair(static_cast<unsigned>(::major(info.st_rdev)),
                                  static_cast<unsigned>(::minor(info.st_rdev)));
    }
    if (entry.major == 0) return std::nullopt;  // no device: a virtual or network file system
    return std::make_pair(entry.major, entry.minor);
}

bool isRemovableDevice(unsigned major, unsigned minor) {
    auto device = sysfsDevice(major, minor);
    if (!device) return false;
    // A partition has no flag of its own; its disk has.
    auto flag = readFirstLine(*device / "removable");
    if (!flag) flag = readFirstLine(device->parent_path() / "removable");
    // The flag file holds "1" or "0"; an unknown device or a missing flag counts as not removable.
    return flag && *flag == "1";
}

bool isHotPluggableDevice(unsigned major, unsigned minor) {
    auto device = sysfsDevice(major, minor);
    if (!device) return false;
    // The resolved sysfs path names each bus between the root and the device, so a disk behind a
    // USB port has a part beginning with "usb" in it.
    std::string text = device->string();
    return text.find("/usb") != std::string::npos || text.find("/firewire") != std::string::npos ||
           text.find("/mmc") != std::string::npos;
}

std::optional<std::string> deviceLabel(unsigned major, unsigned minor, const std::filesystem::path& labelFolder) {
    DIR* dir = ::opendir(labelFolder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> label;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        // stat() follows udev's link to the device node, and the node's own numbers are compared.
        // Links that lead nowhere are passed over, and the first match ends the search.
        if (::stat((labelFolder / name).c_str(), &info) == 0 && S_ISBLK(info.st_mode) &&
            ::major(info.st_rdev) == major && ::minor(info.st_rdev) == minor) {
            label = decodeHexEscapes(name);
            break;
        }
    }
    ::closedir(dir);
    return label;
}

}  // namespace skerro::Volumes
