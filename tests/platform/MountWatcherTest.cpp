#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/Dispatch.h"
#include "platform/MountWatcher.h"
#include "platform/NotificationCenter.h"
#include "support/TempTree.h"
#include "support/TestMount.h"
#include "support/TestProcess.h"

using namespace skerro;
using namespace skerro::test;

namespace {

MountEntry entry(int id, const char* point) {
    MountEntry mount;
    mount.mountId = id;
    mount.mountPoint = point;
    return mount;
}

std::vector<std::string> points(const std::vector<MountEntry>& entries) {
    std::vector<std::string> result;
    for (const MountEntry& mount : entries) result.push_back(mount.mountPoint.string());
    return result;
}

// Exit codes of the children below.
constexpr int noNamespace = 77;

// Enters a mount namespace of its own whose mounts do not propagate back to the test's.
bool enterPrivateMountNamespace() {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace

TEST(MountWatcherTest, DiffsTablesByMountIdAndPoint) {
    struct Case {
        const char* name;
        std::vector<MountEntry> before;
        std::vector<MountEntry> after;
        std::vector<std::string> mounted;
        std::vector<std::string> unmounted;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"nothing changed", {entry(1, "/"), entry(2, "/mnt/a")}, {entry(1, "/"), entry(2, "/mnt/a")}, {}, {}},
             {"one mounted", {entry(1, "/")}, {entry(1, "/"), entry(5, "/mnt/b")}, {"/mnt/b"}, {}},
             {"one unmounted", {entry(1, "/"), entry(5, "/mnt/b")}, {entry(1, "/")}, {}, {"/mnt/b"}},
             {"mounted again at the same place", {entry(5, "/mnt/b")}, {entry(6, "/mnt/b")}, {"/mnt/b"}, {"/mnt/b"}},
             {"moved elsewhere", {entry(5, "/mnt/b")}, {entry(5, "/mnt/c")}, {"/mnt/c"}, {"/mnt/b"}},
             {"stacked on top", {entry(5, "/mnt/b")}, {entry(5, "/mnt/b"), entry(7, "/mnt/b")}, {"/mnt/b"}, {}},
         }) {
        MountWatcher::Change change = MountWatcher::difference(c.before, c.after);
        EXPECT_EQ(points(change.mounted), c.mounted) << c.name;
        EXPECT_EQ(points(change.unmounted), c.unmounted) << c.name;
        EXPECT_EQ(change.empty(), c.mounted.empty() && c.unmounted.empty()) << c.name;
    }
}

TEST(MountWatcherTest, AnUnreadableTableIsNotWatched) {
    MountWatcher watcher([](const MountWatcher::Change&) {}, "/nonexistent/mountinfo");
    EXPECT_FALSE(watcher.isWatching());
}

// A tmpfs mounted and unmounted in a private mount namespace is reported as it happens.
TEST(MountWatcherTest, ReportsAMountAndItsUnmountAsTheyHappen) {
    TempTree tree;
    const std::filesystem::path folder = tree.folder("volume");
    const int outcome = runInChild([&] {
        if (!enterPrivateMountNamespace()) return noNamespace;
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<MountWatcher::Change> changes;
        MountWatcher watcher([&](const MountWatcher::Change& change) {
            std::lock_guard lock(mutex);
            changes.push_back(change);
            changed.notify_all();
        });
        if (!watcher.isWatching()) return 10;
        auto waitFor = [&](std::size_t count) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(20), [&] { return changes.size() >= count; });
        };
        {
            auto mount = TestMount::tmpfs(folder);
            if (!mount) return noNamespace;
            if (!waitFor(1)) return 11;
            std::lock_guard lock(mutex);
            if (points(changes[0].mounted) != std::vector<std::string>{folder.string()}) return 12;
            if (!changes[0].unmounted.empty()) return 13;
        }
        if (!waitFor(2)) return 14;
        std::lock_guard lock(mutex);
        if (points(changes[1].unmounted) != std::vector<std::string>{folder.string()}) return 15;
        if (!changes[1].mounted.empty()) return 16;
        return 0;
    });
    if (outcome == noNamespace) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(outcome, 0) << "10: not watching, 11: no mount seen, 12/13: wrong mount change, "
                             "14: no unmount seen, 15/16: wrong unmount change";
}

// The notifications arrive on the main queue, one per volume; kernel file systems are not volumes.
TEST(MountWatcherTest, PostsVolumeNotificationsOnTheMainQueue) {
    TempTree tree;
    const std::filesystem::path folder = tree.folder("volume");
    const int outcome = runInChild([&] {
        if (!enterPrivateMountNamespace()) return noNamespace;
        VolumeNotifications::startWatching();
        VolumeNotifications::startWatching();  // once is enough; a second call changes nothing
        std::vector<std::string> events;
        bool offMainThread = false;
        auto record = [&](const char* kind) {
            return [&, kind](const Notification& notification) {
                offMainThread = offMainThread || !Dispatch::isMainThread();
                events.push_back(std::string(kind) + " " +
                                 std::any_cast<std::filesystem::path>(notification.userInfo).string());
            };
        };
        auto mounted = NotificationCenter::shared().addObserver(VolumeNotifications::didMount, record("mount"));
        auto unmounted = NotificationCenter::shared().addObserver(VolumeNotifications::didUnmount, record("unmount"));
        {
            auto mount = TestMount::tmpfs(folder);
            if (!mount) return noNamespace;
            // A kernel file system mounted and unmounted meanwhile is no volume and posts nothing.
            tree.folder("volume/proc");
            if (::mount("proc", (folder / "proc").c_str(), "proc", 0, nullptr) == 0)
                ::umount2((folder / "proc").c_str(), MNT_DETACH);
            if (!Dispatch::main().runUntil([&] { return !events.empty(); }, 20)) return 11;
        }
        if (!Dispatch::main().runUntil([&] { return events.back().rfind("unmount", 0) == 0; }, 20)) return 12;
        Dispatch::main().runFor(0.2);
        std::vector<std::string> expected = {"mount " + folder.string(), "unmount " + folder.string()};
        if (events != expected) return 13;
        if (offMainThread) return 14;
        return 0;
    });
    if (outcome == noNamespace) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(outcome, 0) << "11: no mount posted, 12: no unmount posted, 13: other notifications, 14: off the main "
                             "thread";
}
