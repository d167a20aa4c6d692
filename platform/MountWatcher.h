#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Volumes.h"

namespace skerro {

// Watches the kernel's mount table and reports what was mounted and unmounted since the last look.
// The kernel marks /proc/self/mountinfo with POLLPRI whenever a mount appears or goes in the
// process's mount namespace; a thread of its own waits for that and diffs the table.
class MountWatcher {
public:
    struct Change {
        std::vector<MountEntry> mounted;
        std::vector<MountEntry> unmounted;
        bool empty() const { return mounted.empty() && unmounted.empty(); }
    };
    using Handler = std::function<void(const Change&)>;

    // Reads the table once and starts waiting. The handler runs on the watcher's thread, once for every
    // change that adds or removes a mount (a remount with other options is none). Without a readable
    // table the watcher reports nothing.
    explicit MountWatcher(Handler handler, std::filesystem::path mountInfo = "/proc/self/mountinfo");
    ~MountWatcher();  // stops the thread and waits for it
    MountWatcher(const MountWatcher&) = delete;
    MountWatcher& operator=(const MountWatcher&) = delete;

    bool isWatching() const { return mountInfoFd_ >= 0; }

    // Mounts are the same when the kernel's mount id and the mount point are; the order of the lists
    // is the order of the tables.
    static Change difference(const std::vector<MountEntry>& before, const std::vector<MountEntry>& after);

private:
    void run();
    std::vector<MountEntry> readTable() const;

    Handler handler_;
    int mountInfoFd_ = -1;
    int stopFd_ = -1;  // an eventfd the destructor signals
    std::vector<MountEntry> table_;
    std::thread thread_;
};

// The process-wide watcher behind the volume notifications. Mounts and unmounts of the volumes a user
// browses (kernel and service file systems left out) are posted on the main queue, one notification
// per volume, with the mount point (std::filesystem::path) as the user info.
namespace VolumeNotifications {

inline constexpr const char* didMount = "SkerroDuvaneVolumeDidMount";
inline constexpr const char* didUnmount = "SkerroDuvaneVolumeDidUnmount";

// Starts the watcher unless it runs; idempotent. A forked child starts one of its own, in its own
// mount namespace as it is when this is called.
void startWatching();

}  // namespace VolumeNotifications

}  // namespace skerro
