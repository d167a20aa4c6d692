#include "platform/DirectoryWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>

#include "platform/Clock.h"
#include "platform/Dispatch.h"

namespace skerro {

namespace {

// Entries created, deleted, moved in or out or changed in their attributes, and the folder itself
// deleted or moved; the kernel adds unmounts, lost queues and the end of the watch by itself.
constexpr std::uint32_t watchedEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Reads whatever is queued; true when at least one event was there.
bool drainEvents(int fd) {
    alignas(inotify_event) char buffer[16 * 1024];
    bool any = false;
    for (;;) {
        ssize_t length = ::read(fd, buffer, sizeof buffer);
        if (length > 0) {
            any = true;
            continue;
        }
        if (length < 0 && errno == EINTR) continue;
        return any;
    }
}

}  // namespace

std::unique_ptr<DirectoryWatcher> DirectoryWatcher::make(const std::filesystem::path& folder,
                                                         std::function<void()> onChange, Timing timing) {
    int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0) return nullptr;
    if (::inotify_add_watch(inotifyFd, folder.c_str(), watchedEvents) < 0) {
        ::close(inotifyFd);
        return nullptr;
    }
    int stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stopFd < 0) {
        ::close(inotifyFd);
        return nullptr;
    }
    return std::unique_ptr<DirectoryWatcher>(new DirectoryWatcher(inotifyFd, stopFd, std::move(onChange), timing));
}

DirectoryWatcher::DirectoryWatcher(int inotifyFd, int stopFd, std::function<void()> onChange, Timing timing)
    : inotifyFd_(inotifyFd),
      stopFd_(stopFd),
      onChange_(std::move(onChange)),
      timing_(timing),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
    reader_ = std::thread([this] { readLoop(); });
}

DirectoryWatcher::~DirectoryWatcher() {
    alive_->store(false);
    std::uint64_t one = 1;
    while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    reader_.join();
    ::close(inotifyFd_);
    ::close(stopFd_);
}

// The debounce runs here rather than on the main queue, so a burst of thousands of events costs the
// main thread one closure.
void DirectoryWatcher::readLoop() {
    bool inBurst = false;
    double burstStart = 0;
    double lastEvent = 0;
    for (;;) {
        int timeoutMs = -1;
        if (inBurst) {
            double due = std::min(lastEvent + timing_.quietSeconds, burstStart + timing_.maximumDelaySeconds);
            timeoutMs = static_cast<int>(std::ceil(std::max(0.0, due - monotonicSeconds()) * 1000.0));
        }
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;
        if (ready > 0 && (fds[0].revents & POLLIN) != 0 && drainEvents(inotifyFd_)) {
            double now = monotonicSeconds();
            if (!inBurst) {
                inBurst = true;
                burstStart = now;
            }
            lastEvent = now;
        }
        if (!inBurst) continue;
        double now = monotonicSeconds();
        if (now >= lastEvent + timing_.quietSeconds || now >= burstStart + timing_.maximumDelaySeconds) {
            inBurst = false;
            Dispatch::main().async([alive = alive_, onChange = onChange_] {
                if (alive->load()) onChange();
            });
        }
    }
}

}  // namespace skerro
