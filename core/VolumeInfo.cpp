/*
 * Describes mounted file systems and maps entries of the usual mount folders to volume roots.
 * Looking up one path and listing all volumes both end in the same helper, which combines the
 * mount entry, the statvfs figures and the block device's facts. The short rootURL gathers the
 * current folders and volumes and passes them to the longer one, which does the matching but still
 * consults the file system to resolve links. Nothing is kept here between calls.
 */
#include "core/VolumeInfo.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "core/PathRoutines.h"
#include "platform/Volumes.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

VolumeInfo describe(const fs::path& url, const struct statvfs& space, const std::optional<MountEntry>& mount) {
    VolumeInfo volume;
    volume.url = mount ? mount->mountPoint : url;
    std::optional<std::pair<unsigned, unsigned>> device;
    if (mount) device = Volumes::blockDevice(*mount);
    std::optional<std::string> label;
    if (device) label = Volumes::deviceLabel(device->first, device->second);
    // A missing or empty label falls back to the mount point: "/mnt/data/" gives "data", while "/"
    // stays "/" because its file name is empty.
    if (label && !label->empty()) {
        volume.name = *label;
    } else {
        std::string text = volume.url.string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        volume.name = text == "/" ? text : fs::path(text).filename().string();
    }
    // statvfs counts blocks in units of f_frsize: 1000 blocks of 4096 bytes make 4096000. Casting
    // first keeps the product in 64 bits. f_bavail leaves out blocks reserved for privileged
    // users.
    volume.total = static_cast<std::int64_t>(space.f_blocks) * static_cast<std::int64_t>(space.f_frsize);
    volume.available = static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);
    std::string type = mount ? mount->fileSystemType : std::string();
    volume.isLocal = Volumes::isLocalFileSystem(type);
    volume.isCaseSensitive = Volumes::isCaseSensitiveFileSystem(type);
    if (device) {
        volume.isRemovable = Volumes::isRemovableDevice(device->first, device->second);
        volume.isEjectable = volume.isRemovable || Volumes::isHotPluggableDevice(device->first, device->second);
        volume.isInternal = !volume.isEjectable;
    } else {
        // A network share is let go of like a removable disk; a virtual file system is neither.
        volume.isEjectable = !volume.isLocal;
    }
    return volume;
}

std::string userName() {
    if (const char* user = std::getenv("USER"); user != nullptr && user[0] != '\0') return user;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // pw_name points into the buffer, so returning it as a string copies it before the buffer is
    // freed. A failed lookup or an unknown user leaves the name empty.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr)
        return result->pw_name;
    return {};
}

}  // namespace

std::optional<VolumeInfo> VolumeInfo::fromURL(const fs::path& url) {
    struct statvfs space {};
    if (::statvfs(url.c_str(), &space) != 0) return std::nullopt;
    return describe(url, space, Volumes::mountContaining(url, Volumes::mountTable()));
}

std::vector<VolumeInfo> VolumeInfo::mountedVolumes() {
    std::vector<MountEntry> table = Volumes::mountTable();
    std::vector<MountEntry> visible;
    for (const MountEntry& entry : table) {
        if (Volumes::isSystemMount(entry)) continue;
        // Mounted again at the same place: the later mount is the one that shows.
        auto same = std::find_if(visible.begin(), visible.end(),
                                 [&](const MountEntry& other) { return other.mountPoint == entry.mountPoint; });
        // The later mount takes over the earlier one's position: mounts at /a, /b and /a again
        // give the second /a, then /b.
        if (same != visible.end()) {
            *same = entry;
        } else {
            visible.push_back(entry);
        }
    }
    std::vector<VolumeInfo> volumes;
    for (const MountEntry& entry : visible) {
        // Single files mounted into place (as containers do with /etc/hosts) are not volumes.
        struct stat info {};
        if (::stat(entry.mountPoint.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        struct statvfs space {};
        if (::statvfs(entry.mountPoint.c_str(), &space) != 0) continue;
        volumes.push_back(describe(entry.mountPoint, space, entry));
    }
    return volumes;
}

std::vector<fs::path> VolumeInfo::volumeFolders() {
    std::string user = userName();
    std::vector<fs::path> folders;
    // With an empty name the joined path would be "/media/" itself, so the per-user folders are
    // left out.
    if (!user.empty()) {
        folders.push_back(fs::path("/media") / user);
        folders.push_back(fs::path("/run/media") / user);
    }
    folders.push_back("/mnt");
    return folders;
}

std::optional<fs::path> VolumeInfo::rootURL(const fs::path& volumesEntry) {
    return rootURL(volumesEntry, volumeFolders(), mountedVolumes());
}

std::optional<fs::path> VolumeInfo::rootURL(const fs::path& volumesEntry, const std::vector<fs::path>& folders,
                                            const std::vector<VolumeInfo>& volumes) {
    fs::path entry = lexicallyStandardized(volumesEntry);
    bool directlyInside = false;
    for (const fs::path& folder : folders)
        directlyInside = directlyInside || entry.parent_path() == lexicallyStandardized(folder);
    // Only direct entries count: with the folder /mnt, "/mnt/usb" passes and "/mnt/usb/x" does
    // not. The file name test rejects "/", which is its own parent.
    if (!directlyInside || entry.filename().empty()) return std::nullopt;
    fs::path entryResolved = resolvedPath(entry);
    // The first volume in list order that passes any one test wins. By the name test,
    // "/media/ann/System" gives "/" when the root volume is called "System".
    for (const VolumeInfo& volume : volumes) {
        if (lexicallyStandardized(volume.url) == entry || resolvedPath(volume.url) == entryResolved ||
            (volume.url == "/" && volume.name == entry.filename().string()))
            return volume.url;
    }
    struct stat info {};
    // stat follows links, so a link to a folder counts, while a plain file or a dangling link
    // gives none.
    if (::stat(entry.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return entryResolved;
    return std::nullopt;
}

}  // namespace skerro
