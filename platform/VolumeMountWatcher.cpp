/*
 * Finds volumes that have appeared, both mounted file systems and entries of the share folder, and
 * posts didMountNotification for each on the main queue. start() takes a first list and gives it
 * to one thread; run() then waits, lists again, posts what newVolumes() finds and keeps the newer
 * list for the next round. That list belongs to the thread alone, and mutex_ only keeps start()
 * and stop() apart.
 */
#include "platform/VolumeMountWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/Volumes.h"

namespace skerro {

namespace {

// A file that cannot be opened gives an empty text, so currentVolumes() then sees no mounts.
std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::filesystem::path defaultShareFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty path makes currentVolumes() skip the shares; a relative one would depend on the
    // working directory.
    if (runtime == nullptr || runtime[0] != '/') return {};
    return std::filesystem::path(runtime) / "gvfs";
}

}  // namespace

VolumeMountWatcher& VolumeMountWatcher::shared() {
    static VolumeMountWatcher* watcher = new VolumeMountWatcher("/proc/self/mountinfo", defaultShareFolder(), 1.0);
    return *watcher;
}

VolumeMountWatcher::VolumeMountWatcher(std::filesystem::path mountTable, std::filesystem::path shareFolder,
                                       double pollSeconds)
    : mountTable_(std::move(mountTable)), shareFolder_(std::move(shareFolder)), pollSeconds_(pollSeconds) {}

VolumeMountWatcher::~VolumeMountWatcher() { stop(); }

std::vector<MountedVolume> VolumeMountWatcher::currentVolumes() const {
    std::vector<MountedVolume> volumes;
    for (const MountEntry& entry : Volumes::parseMountInfo(readWhole(mountTable_))) {
        if (Volumes::isSystemMount(entry)) continue;
        volumes.push_back({entry.mountPoint, entry.fileSystemType, entry.source});
    }
    // gvfs shows its shares as folders under one FUSE mount, so the mount table does not list them
    // one by one.
    if (!shareFolder_.empty()) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(shareFolder_, error)) {
            const std::string name = entry.path().filename().string();
            volumes.push_back({entry.path(), "gvfs", name});
        }
    }
    return volumes;
}

std::vector<MountedVolume> VolumeMountWatcher::newVolumes(const std::vector<MountedVolume>& before,
                                                          const std::vector<MountedVolume>& now) {
    std::vector<MountedVolume> added;
    for (const MountedVolume& volume : now) {
        const bool known = std::any_of(before.begin(), before.end(), [&](const MountedVolume& old) {
            // Both must match: /dev/sdc1 found where /dev/sdb1 was mounted at the last look counts
            // as new.
            return old.url == volume.url && old.source == volume.source;
        });
        if (!known) added.push_back(volume);
    }
    return added;
}

void VolumeMountWatcher::start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Listed on the caller's thread before the new one runs, so volumes already present are not
    // announced.
    thread_ = std::thread([this, known = currentVolumes()]() mutable { run(std::move(known)); });
}

void VolumeMountWatcher::stop() {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    // run() never reads the counter, so the wake stays readable even when written during a
    // listing.
    [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
    // Joined before the close, because the thread polls wake_ until it ends.
    thread_.join();
    ::close(wake_);
    wake_ = -1;
}

void VolumeMountWatcher::run(std::vector<MountedVolume> known) {
    // The kernel flags the open mount table (POLLPRI) whenever a mount comes or goes.
    const int table = ::open(mountTable_.c_str(), O_RDONLY | O_CLOEXEC);
    for (;;) {
        pollfd entries[2] = {{wake_, POLLIN, 0}, {table, POLLPRI, 0}};
        // The timeout (1.0 gives 1000 ms) is what finds new shares, and mounts too when the table
        // could not be opened.
        const int ready = ::poll(entries, table >= 0 ? 2 : 1, static_cast<int>(pollSeconds_ * 1000));
        if ((ready < 0 && errno != EINTR) || entries[0].revents != 0) break;
        if (table >= 0 && entries[1].revents != 0) {
            // Re-arm: the flag clears when the file is read from its start.
            char buffer[4096];
            ::lseek(table, 0, SEEK_SET);
            while (::read(table, buffer, sizeof buffer) > 0) {
            }
        }
        std::vector<MountedVolume> now = currentVolumes();
        for (MountedVolume& volume : newVolumes(known, now)) {
            // The closure owns its volume and does not hold the watcher, so it may run after
            // stop().
            Dispatch::main().async([volume = std::move(volume)] {
                NotificationCenter::shared().post(didMountNotification, nullptr, volume);
            });
        }
        // Volumes that went are forgotten here, so a later return is announced again.
        known = std::move(now);
    }
    if (table >= 0) ::close(table);
}

}  // namespace skerro
