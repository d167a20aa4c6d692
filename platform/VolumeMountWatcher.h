#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace skerro {

// A volume that has just been mounted: where it appears, its file system type and what the kernel
// (or the desktop's virtual file system) says it serves ("//server/share", "https://host/dav",
// "smb-share:server=host,share=name").
struct MountedVolume {
    std::filesystem::path url;
    std::string fileSystemType;
    std::string source;

    friend bool operator==(const MountedVolume&, const MountedVolume&) = default;
};

// Tells when volumes are mounted: new entries of the kernel's mount table (the table is polled, and
// read at once when the kernel signals a change) and new share folders of the desktop's virtual file
// system (GVfs, "$XDG_RUNTIME_DIR/gvfs", which mounts shares without a kernel mount of their own).
// Kernel and service file systems are left out. Each new volume is posted on the main queue as
// didMountNotification with the MountedVolume as user info.
class VolumeMountWatcher {
public:
    static constexpr const char* didMountNotification = "SkerroVolumeDidMount";

    // The watcher of the process; start() begins watching.
    static VolumeMountWatcher& shared();

    // `mountTable` is the kernel's table ("/proc/self/mountinfo"), `shareFolder` the virtual file
    // system's folder (may be missing), `pollSeconds` how often both are read again.
    VolumeMountWatcher(std::filesystem::path mountTable, std::filesystem::path shareFolder, double pollSeconds);
    ~VolumeMountWatcher();
    VolumeMountWatcher(const VolumeMountWatcher&) = delete;
    VolumeMountWatcher& operator=(const VolumeMountWatcher&) = delete;

    // What is mounted now is known; only later mounts are reported. Calling it again does nothing.
    void start();
    void stop();

    // The volumes that are in `now` and were not in `before` (kernel mounts by mount point and source,
    // shares by folder).
    static std::vector<MountedVolume> newVolumes(const std::vector<MountedVolume>& before,
                                                 const std::vector<MountedVolume>& now);
    // What is mounted: the user's volumes of the mount table, then the share folders.
    std::vector<MountedVolume> currentVolumes() const;

private:
    void run(std::vector<MountedVolume> known);

    std::filesystem::path mountTable_;
    std::filesystem::path shareFolder_;
    double pollSeconds_;
    int wake_ = -1;  // an eventfd that stops the thread
    std::thread thread_;
    std::mutex mutex_;
};

}  // namespace skerro
