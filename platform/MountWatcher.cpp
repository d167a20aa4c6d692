#include "platform/MountWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"

namespace skerro {

namespace {

bool sameMount(const MountEntry& a, const MountEntry& b) {
    return a.mountId == b.mountId && a.mountPoint == b.mountPoint;
}

}  // namespace

MountWatcher::MountWatcher(Handler handler, std::filesystem::path mountInfo) : handler_(std::move(handler)) {
    mountInfoFd_ = ::open(mountInfo.c_str(), O_RDONLY | O_CLOEXEC);
    if (mountInfoFd_ < 0) return;
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
        ::close(mountInfoFd_);
        mountInfoFd_ = -1;
        return;
    }
    table_ = readTable();
    thread_ = std::thread([this] { run(); });
}

MountWatcher::~MountWatcher() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (stopFd_ >= 0) ::close(stopFd_);
    if (mountInfoFd_ >= 0) ::close(mountInfoFd_);
}

std::vector<MountEntry> MountWatcher::readTable() const {
    // The table is read through the descriptor that is polled: it belongs to the mount namespace the
    // watcher was started in, whichever thread reads it.
    if (::lseek(mountInfoFd_, 0, SEEK_SET) < 0) return {};
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t count = ::read(mountInfoFd_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return Volumes::parseMountInfo(text);
}

void MountWatcher::run() {
    for (;;) {
        pollfd fds[2] = {{mountInfoFd_, POLLPRI, 0}, {stopFd_, POLLIN, 0}};
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & (POLLPRI | POLLERR)) == 0) continue;
        std::vector<MountEntry> table = readTable();
        Change change = difference(table_, table);
        table_ = std::move(table);
        if (!change.empty() && handler_) handler_(change);
    }
}

MountWatcher::Change MountWatcher::difference(const std::vector<MountEntry>& before,
                                              const std::vector<MountEntry>& after) {
    Change change;
    for (const MountEntry& entry : after) {
        auto same = [&](const MountEntry& other) { return sameMount(entry, other); };
        if (std::none_of(before.begin(), before.end(), same)) change.mounted.push_back(entry);
    }
    for (const MountEntry& entry : before) {
        auto same = [&](const MountEntry& other) { return sameMount(entry, other); };
        if (std::none_of(after.begin(), after.end(), same)) change.unmounted.push_back(entry);
    }
    return change;
}

namespace VolumeNotifications {

namespace {

void post(const char* name, const std::vector<MountEntry>& entries) {
    for (const MountEntry& entry : entries) {
        if (Volumes::isSystemMount(entry)) continue;
        std::filesystem::path point = entry.mountPoint;
        Dispatch::main().async([name, point] { NotificationCenter::shared().post(name, nullptr, point); });
    }
}

}  // namespace

void startWatching() {
    static std::mutex mutex;
    static MountWatcher* watcher = nullptr;
    static pid_t owner = 0;
    std::lock_guard lock(mutex);
    // After a fork the watcher's thread is gone with the parent; the child's object is left alone (it
    // cannot be joined) and a new one watches the child's mount namespace.
    if (watcher != nullptr && owner == ::getpid()) return;
    watcher = new MountWatcher([](const MountWatcher::Change& change) {
        post(didUnmount, change.unmounted);
        post(didMount, change.mounted);
    });
    owner = ::getpid();
}

}  // namespace VolumeNotifications

}  // namespace skerro
