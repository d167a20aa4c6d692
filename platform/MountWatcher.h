#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Volumes.h"

namespace skerro {

// A volume as the volume notifications carry it: where it appears, its file system type and what the
// kernel (or the desktop's virtual file system) says it serves ("//server/share", "https://host/dav",
// "smb-share:server=host,share=name").
struct MountedVolume {
    std::filesystem::path url;
    std::string fileSystemType;
    std::string source;

    friend bool operator==(const MountedVolume&, const MountedVolume&) = default;
};

// Watches the volumes a user browses and reports what was mounted and unmounted since the last look:
// the entries of the kernel's mount table (kernel and service file systems left out) and the share
// folders of the desktop's virtual file system (GVfs, "$XDG_RUNTIME_DIR/gvfs", which mounts shares
// without a kernel mount of their own). The kernel marks /proc/self/mountinfo with POLLPRI whenever a
// mount appears or goes in the process's mount namespace; a thread of its own waits for that (and, to
// see the share folders, for a poll interval) and diffs what it reads.
class MountWatcher {
public:
    struct Change {
        std::vector<MountEntry> mounted;
        std::vector<MountEntry> unmounted;
        bool empty() const { return mounted.empty() && unmounted.empty(); }
    };
    using Handler = std::function<void(const Change&)>;

    // Reads the table and the share folder once and starts waiting; what is there now is not news. The
    // handler runs on the watcher's thread, once for every look that finds a volume added or removed (a
    // remount with other options is none). A share folder appears as an entry of type "gvfs" with mount
    // id 0, its folder name as source. `shareFolder` may be empty or missing. `pollSeconds` > 0 looks
    // again that often, for the share folders and for a table the kernel does not flag (a plain file);
    // 0 waits for the kernel alone. Without a readable table the watcher reports nothing.
    explicit MountWatcher(Handler handler, std::filesystem::path mountTable = "/proc/self/mountinfo",
                          std::filesystem::path shareFolder = {}, double pollSeconds = 0);
    ~MountWatcher();  // stop()
    MountWatcher(const MountWatcher&) = delete;
    MountWatcher& operator=(const MountWatcher&) = delete;

    // Ends the thread and waits for it; the handler is not called afterwards. Calling it again does nothing.
    void stop();
    bool isWatching() const { return tableFd_ >= 0; }

    // Mounts are the same when the kernel's mount id and the mount point are (share folders: the folder);
    // the order of the lists is the order of the tables.
    static Change difference(const std::vector<MountEntry>& before, const std::vector<MountEntry>& after);

    // The most entries one look at the share folder reads: far above the shares a desktop mounts, so
    // a folder holding more (or a file system that never ends its listing) costs no more than this.
    static constexpr std::size_t mostShareFolders = 1024;
    // The share folders `folder` holds among its first mostShareFolders entries, sorted by path.
    // Empty for an empty path or a folder that is not there; none when the folder cannot be listed or
    // its listing fails part way (a look then keeps the share folders it knew).
    static std::optional<std::vector<MountEntry>> readShareFolder(const std::filesystem::path& folder);

private:
    void run();
    std::optional<std::vector<MountEntry>> readTable() const;

    Handler handler_;
    std::filesystem::path mountTable_;
    std::filesystem::path shareFolder_;
    int pollMilliseconds_ = -1;
    int tableFd_ = -1;             // held for the kernel's flag only
    bool tableIsFlagged_ = false;  // the kernel's own table, whose changes it flags
    int stopFd_ = -1;              // an eventfd that stop() signals
    std::vector<MountEntry> table_;
    std::vector<MountEntry> shares_;
    std::thread thread_;
};

// The process's one watcher behind the volume notifications, which every part of the program that
// shows volumes observes. Mounts and unmounts are posted on the main queue, one notification per
// volume, with its MountedVolume as the user info; unmounts of a look before its mounts. A change of
// the devices' labels (a volume renamed: udev's by-label links changed, or udisks2 announcing a new
// label on the system bus) is posted without user info: whoever shows volume names reads them again.
namespace VolumeNotifications {

inline constexpr const char* didMount = "SkerroDuvaneVolumeDidMount";
inline constexpr const char* didUnmount = "SkerroDuvaneVolumeDidUnmount";
inline constexpr const char* didRename = "SkerroDuvaneVolumeDidRename";

// Main thread. Starts the watchers of the mount table and of the labels unless they run; idempotent.
// A forked child starts its own, in its own mount namespace as it is when this is called.
void startWatching();
// Stops the watcher and waits for its thread, so nothing reads the tables while the program exits;
// later calls to startWatching() do nothing. It also runs at exit.
void stopWatching();

// Posts a change as the process's watcher does; the handler to give a watcher of other tables.
void post(const MountWatcher::Change& change);
// Posts a change of the labels as the process's watcher does; the handler to give a label watcher.
void postRename();

}  // namespace VolumeNotifications

}  // namespace skerro
