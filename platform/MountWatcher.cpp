#include "platform/MountWatcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/BoundedRead.h"
#include "platform/Dispatch.h"
#include "platform/FolderNames.h"
#include "platform/NotificationCenter.h"
#include "platform/UDisksLabelWatcher.h"
#include "platform/VolumeLabelWatcher.h"

namespace skerro {

namespace {

// Far above a table of tens of thousands of mounts; a file larger than this is not a mount table.
constexpr std::size_t largestMountTable = 64 * 1024 * 1024;

bool sameMount(const MountEntry& a, const MountEntry& b) {
    return a.mountId == b.mountId && a.mountPoint == b.mountPoint;
}

std::vector<MountEntry> joined(const std::vector<MountEntry>& first, const std::vector<MountEntry>& second) {
    std::vector<MountEntry> all = first;
    all.insert(all.end(), second.begin(), second.end());
    return all;
}

}  // namespace

MountWatcher::MountWatcher(Handler handler, std::filesystem::path mountTable, std::filesystem::path shareFolder,
                           double pollSeconds)
    : handler_(std::move(handler)), mountTable_(std::move(mountTable)), shareFolder_(std::move(shareFolder)) {
    if (pollSeconds > 0) pollMilliseconds_ = std::max(1, static_cast<int>(pollSeconds * 1000));
    // Never blocks on a FIFO put in the table's place; only a regular file is watched.
    tableFd_ = ::open(mountTable_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (tableFd_ < 0) return;
    struct stat status {};
    if (::fstat(tableFd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(tableFd_);
        tableFd_ = -1;
        return;
    }
    struct statfs fileSystem {};
    tableIsFlagged_ = ::fstatfs(tableFd_, &fileSystem) == 0 && fileSystem.f_type == PROC_SUPER_MAGIC;
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
        ::close(tableFd_);
        tableFd_ = -1;
        return;
    }
    table_ = readTable().value_or(std::vector<MountEntry>{});
    shares_ = readShareFolder(shareFolder_).value_or(std::vector<MountEntry>{});
    thread_ = std::thread([this] { run(); });
}

MountWatcher::~MountWatcher() {
    stop();
    if (stopFd_ >= 0) ::close(stopFd_);
    if (tableFd_ >= 0) ::close(tableFd_);
}

void MountWatcher::stop() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(stopFd_, &one, sizeof one);
    thread_.join();
}

std::optional<std::vector<MountEntry>> MountWatcher::readTable() const {
    // Read afresh by its name: a table replaced by a rename (as a test's is) is read as it is now, and
    // /proc/self names this process, whose mount namespace is the one watched.
    // A table that failed half way is no news: taken as it is, its missing volumes would read as unmounted.
    std::string text;
    try {
        text = readOwnFile(mountTable_, largestMountTable);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::vector<MountEntry> volumes = Volumes::parseMountInfo(text);
    std::erase_if(volumes, [](const MountEntry& entry) { return Volumes::isSystemMount(entry); });
    return volumes;
}

std::optional<std::vector<MountEntry>> MountWatcher::readShareFolder(const std::filesystem::path& folder) {
    std::vector<MountEntry> shares;
    if (folder.empty()) return shares;
    // Never a throwing call: an error on the watcher's thread would end the program. A listing that
    // failed half way is no news: its missing shares would read as unmounted.
    const bool listed = forEachFolderName(folder, mostShareFolders, [&](int, const std::string& name) {
        MountEntry share;
        share.mountPoint = folder / name;
        share.fileSystemType = "gvfs";
        share.source = name;
        shares.push_back(std::move(share));
    });
    if (!listed) return std::nullopt;
    std::sort(shares.begin(), shares.end(),
              [](const MountEntry& a, const MountEntry& b) { return a.mountPoint < b.mountPoint; });
    return shares;
}

void MountWatcher::run() {
    for (;;) {
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {tableFd_, POLLPRI, 0}};
        const int ready = ::poll(fds, 2, pollMilliseconds_);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;
        const bool flagged = (fds[1].revents & (POLLPRI | POLLERR)) != 0;
        if (ready > 0 && !flagged) continue;
        // The kernel's table is read when the kernel flags it; a plain file at every look.
        std::vector<MountEntry> table = table_;
        if (flagged || !tableIsFlagged_) table = readTable().value_or(table_);
        std::vector<MountEntry> shares = readShareFolder(shareFolder_).value_or(shares_);
        Change change = difference(joined(table_, shares_), joined(table, shares));
        table_ = std::move(table);
        shares_ = std::move(shares);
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

// Never destroyed: stopWatching() runs at exit, after static objects may have gone.
struct ProcessWatcher {
    std::mutex mutex;
    MountWatcher* watcher = nullptr;
    VolumeLabelWatcher* labels = nullptr;
    UDisksLabelWatcher* udisks = nullptr;
    pid_t owner = 0;
    bool stopped = false;
    bool stopsAtExit = false;
};

// The process as the program started it, before any fork.
const pid_t startPid = ::getpid();

ProcessWatcher& processWatcher() {
    static ProcessWatcher* state = new ProcessWatcher();
    return *state;
}

std::filesystem::path shareFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return {};
    return std::filesystem::path(runtime) / "gvfs";
}

void postEach(const char* name, const std::vector<MountEntry>& entries) {
    for (const MountEntry& entry : entries) {
        MountedVolume volume{entry.mountPoint, entry.fileSystemType, entry.source};
        Dispatch::main().async(
            [name, volume = std::move(volume)] { NotificationCenter::shared().post(name, nullptr, volume); });
    }
}

}  // namespace

void post(const MountWatcher::Change& change) {
    postEach(didUnmount, change.unmounted);
    postEach(didMount, change.mounted);
}

void postRename() {
    Dispatch::main().async([] { NotificationCenter::shared().post(didRename); });
}

// A label folder that udev makes with the first labelled device is watched from the look after the
// mount that brought it.
void refreshLabels() {
    ProcessWatcher& state = processWatcher();
    std::lock_guard lock(state.mutex);
    if (state.labels != nullptr && state.owner == ::getpid()) state.labels->refresh();
}

void startWatching() {
    ProcessWatcher& state = processWatcher();
    std::lock_guard lock(state.mutex);
    // After a fork the watcher's thread is gone with the parent; the child's object is left alone (it
    // cannot be joined) and a new one watches the child's mount namespace.
    if (state.owner == ::getpid() && (state.watcher != nullptr || state.stopped)) return;
    const std::filesystem::path shares = shareFolder();
    // The share folders have no signal of their own; a look every second finds them.
    const auto mountsChanged = [](const MountWatcher::Change& change) {
        post(change);
        Dispatch::main().async(refreshLabels);
    };
    state.watcher = new MountWatcher(mountsChanged, "/proc/self/mountinfo", shares, shares.empty() ? 0 : 1.0);
    state.labels = new VolumeLabelWatcher(postRename);
    // Where udisks2 runs, a rename is heard from it as well as through udev's links; a second
    // rebuild of the volume lists costs a listing. GDBus's worker thread does not survive a fork, so a
    // forked child (a test's) follows the links alone.
    if (::getpid() == startPid) state.udisks = new UDisksLabelWatcher(postRename);
    state.owner = ::getpid();
    state.stopped = false;
    if (!state.stopsAtExit) state.stopsAtExit = std::atexit(stopWatching) == 0;
}

void stopWatching() {
    ProcessWatcher& state = processWatcher();
    std::lock_guard lock(state.mutex);
    state.stopped = true;
    // A forked child may only stop a watcher it started: the parent's thread is not here to join.
    if (state.owner != ::getpid()) {
        state.watcher = nullptr;
        state.labels = nullptr;
        state.udisks = nullptr;
        state.owner = ::getpid();
        return;
    }
    delete state.labels;
    state.labels = nullptr;
    delete state.udisks;
    state.udisks = nullptr;
    if (state.watcher == nullptr) return;
    state.watcher->stop();
    delete state.watcher;
    state.watcher = nullptr;
}

}  // namespace VolumeNotifications

}  // namespace skerro
