/*
 * Tests mount watching from the inside out: comparing two mount tables, listing a share folder,
 * then running watchers and following their reports to a callback or to notifications on the main
 * queue. Two of the live tests mount a real tmpfs in a child process with a mount namespace of its
 * own; the child returns a number that the parent turns into a skip, a pass or a failure. The last
 * test mounts nothing and instead gives the watcher an ordinary file and folder, which it then
 * changes itself.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/Dispatch.h"
#include "platform/MountWatcher.h"
#include "platform/NotificationCenter.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestMount.h"
#include "support/TestProcess.h"

using namespace skerro;
using namespace skerro::test;

namespace {

MountEntry entry(int id, const char* point, const char* source = "") {
    MountEntry mount;
    mount.mountId = id;
    mount.mountPoint = point;
    mount.source = source;
    return mount;
}

// A share folder of the desktop's virtual file system, as the watcher lists it.
MountEntry share(const char* point) {
    // Every share gets id 0, so two shares differ only by mount point. The source is the last path
    // component: "/run/user/1000/gvfs/dav:host=web" gives "dav:host=web".
    MountEntry mount = entry(0, point, std::filesystem::path(point).filename().c_str());
    mount.fileSystemType = "gvfs";
    return mount;
}

std::vector<std::string> points(const std::vector<MountEntry>& entries) {
    std::vector<std::string> result;
    for (const MountEntry& mount : entries) result.push_back(mount.mountPoint.string());
    return result;
}

// Mount points, each followed by its source where it has one.
std::vector<std::string> described(const std::vector<MountEntry>& entries) {
    std::vector<std::string> result;
    for (const MountEntry& mount : entries)
        result.push_back(mount.mountPoint.string() + (mount.source.empty() ? "" : " " + mount.source));
    return result;
}

// One line in the layout of /proc/self/mountinfo; the lone "-" ends the optional fields and
// precedes type and source. Parent id and device number are the same on each line, so only the id,
// mount point, type and source tell lines apart. Nothing is escaped: a space in the mount point
// would shift the fields after it.
std::string mountLine(int id, const std::string& mountPoint, const std::string& type, const std::string& source) {
    return std::to_string(id) + " 1 8:1 / " + mountPoint + " rw,relatime shared:1 - " + type + " " + source + " rw\n";
}

// Exit codes of the children below.
constexpr int noNamespace = 77;

// Enters a mount namespace of its own whose mounts do not propagate back to the test's.
bool enterPrivateMountNamespace() {
    // The order matters: making "/" private before the unshare would change the propagation of the
    // test process's own mounts. Without the second call the copied mounts would stay peers of the
    // originals where those are shared, and a tmpfs mounted here could show up outside. Both calls
    // need privileges, so callers treat false as a reason to skip.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace

// Id and mount point together identify a mount. Id 5 replaced by id 6 at /mnt/b is therefore one
// unmount plus one mount, and so is id 5 moving from /mnt/b to /mnt/c, while id 7 stacked over id
// 5 is a mount only.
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
             {"another device mounted where one was",
              {entry(5, "/mnt/a", "/dev/sdb1"), entry(6, "/mnt/b", "/dev/sdc1")},
              {entry(7, "/mnt/a", "/dev/sdd1"), entry(6, "/mnt/b", "/dev/sdc1")},
              {"/mnt/a /dev/sdd1"},
              {"/mnt/a /dev/sdb1"}},
             {"the first device back again",
              {entry(7, "/mnt/a", "/dev/sdd1"), entry(6, "/mnt/b", "/dev/sdc1")},
              {entry(8, "/mnt/a", "/dev/sdb1"), entry(6, "/mnt/b", "/dev/sdc1")},
              {"/mnt/a /dev/sdb1"},
              {"/mnt/a /dev/sdd1"}},
             {"share folders are the same by their folder",
              {entry(1, "/"), share("/run/user/1000/gvfs/smb-share:server=nas,share=media")},
              {entry(1, "/"), share("/run/user/1000/gvfs/smb-share:server=nas,share=media")},
              {},
              {}},
             {"a share folder appears and another goes",
              {share("/run/user/1000/gvfs/dav:host=web")},
              {share("/run/user/1000/gvfs/smb-share:server=nas,share=media")},
              {"/run/user/1000/gvfs/smb-share:server=nas,share=media smb-share:server=nas,share=media"},
              {"/run/user/1000/gvfs/dav:host=web dav:host=web"}},
         }) {
        MountWatcher::Change change = MountWatcher::difference(c.before, c.after);
        // Comparing with sources shows which table an entry was taken from: where /dev/sdd1
        // replaces /dev/sdb1, the mounted entry must come from the new table and the unmounted one
        // from the old. The mount point alone would read "/mnt/a" on both sides.
        EXPECT_EQ(described(change.mounted), c.mounted) << c.name;
        EXPECT_EQ(described(change.unmounted), c.unmounted) << c.name;
        EXPECT_EQ(change.empty(), c.mounted.empty() && c.unmounted.empty()) << c.name;
    }
}

// A missing table, a folder or a FIFO in its place (whose open would wait for a writer) is not watched.
TEST(MountWatcherTest, AnUnreadableTableIsNotWatched) {
    TempTree tree;
    const std::filesystem::path fifo = tree.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::filesystem::path& table :
         {std::filesystem::path("/nonexistent/mountinfo"), tree.folder("folder"), fifo}) {
        MountWatcher watcher([](const MountWatcher::Change&) {}, table);
        EXPECT_FALSE(watcher.isWatching()) << table;
    }
}

// The share folder is read up to its bound; what cannot be listed is no news rather than no shares.
TEST(MountWatcherTest, ReadsAtMostItsBoundOfShareFoldersAndNothingFromAFailedListing) {
    TempTree tree = TempTree::under("/dev/shm");
    const std::filesystem::path few = tree.folder("few");
    // Created out of order, so the sorted result expected below cannot come from the order of
    // creation.
    for (const char* name : {"sftp:host=b", "dav:host=a", "smb-share:server=c,share=d"})
        tree.folder("few/" + std::string(name));
    const std::filesystem::path many = tree.folder("many");
    for (std::size_t i = 0; i < MountWatcher::mostShareFolders + 5; ++i) tree.folder("many/s" + std::to_string(i));
    const std::filesystem::path file = tree.file("file", "x");

    // The result is optional: an empty list means there are no shares, while no value means the
    // listing failed.
    const auto fewShares = MountWatcher::readShareFolder(few);
    ASSERT_TRUE(fewShares);
    EXPECT_EQ(described(*fewShares),
              (std::vector<std::string>{
                  (few / "dav:host=a").string() + " dav:host=a", (few / "sftp:host=b").string() + " sftp:host=b",
                  (few / "smb-share:server=c,share=d").string() + " smb-share:server=c,share=d"}));
    for (const MountEntry& entry : *fewShares) EXPECT_EQ(entry.fileSystemType, "gvfs");
    const auto manyShares = MountWatcher::readShareFolder(many);
    ASSERT_TRUE(manyShares);
    EXPECT_EQ(manyShares->size(), MountWatcher::mostShareFolders);
    EXPECT_TRUE(std::is_sorted(manyShares->begin(), manyShares->end(),
                               [](const MountEntry& a, const MountEntry& b) { return a.mountPoint < b.mountPoint; }));
    const auto missing = MountWatcher::readShareFolder(tree.path("missing"));
    ASSERT_TRUE(missing) << "no folder, no shares";
    EXPECT_TRUE(missing->empty());
    const auto none = MountWatcher::readShareFolder({});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(MountWatcher::readShareFolder(file)) << "a file in the folder's place is no news";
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
        // The callback runs on another thread, since this one blocks in waitFor() without running
        // any queue; hence the mutex. The watcher is declared after the mutex, the condition
        // variable and the list, so it is destroyed before the objects its callback uses.
        MountWatcher watcher([&](const MountWatcher::Change& change) {
            std::lock_guard lock(mutex);
            changes.push_back(change);
            changed.notify_all();
        });
        if (!watcher.isWatching()) return 10;
        // The count is the total since the start, not the number of new changes. Because the
        // predicate is checked before waiting, a change that arrived before the call is not
        // missed.
        auto waitFor = [&](std::size_t count) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(20), [&] { return changes.size() >= count; });
        };
        {
            // The end of this block is the unmount that waitFor(2) looks for, so the mount must
            // not outlive it.
            auto mount = TestMount::tmpfs(folder);
            if (!mount) return noNamespace;
            if (!waitFor(1)) return 11;
            // Taken only after waitFor() has returned, because that locks the same non-recursive
            // mutex. Declared after the mount, it is also released before the unmount, leaving the
            // callback free to record it.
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
    // The same code also stands for a refused tmpfs mount, so a namespace without the right to
    // mount skips too.
    if (outcome == noNamespace) SKERRO_SKIP_WITHOUT_FIXTURE("mount namespace", "no mount namespace here");
    EXPECT_EQ(outcome, 0) << "10: not watching, 11: no mount seen, 12/13: wrong mount change, "
                             "14: no unmount seen, 15/16: wrong unmount change";
}

// The notifications arrive on the main queue, one per volume; kernel file systems are not volumes. Once
// stopped, the process's watcher stays stopped.
TEST(MountWatcherTest, PostsVolumeNotificationsOnTheMainQueue) {
    TempTree tree;
    const std::filesystem::path folder = tree.folder("volume");
    // The child also confines the process-wide watcher: the stop near the end is lasting and would
    // otherwise silence volume notifications for later tests in the same process.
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
                                 std::any_cast<MountedVolume>(notification.userInfo).url.string());
            };
        };
        // The returned observations must stay in scope until the last check, since a handler is
        // removed as soon as its token goes.
        auto mounted = NotificationCenter::shared().addObserver(VolumeNotifications::didMount, record("mount"));
        auto unmounted = NotificationCenter::shared().addObserver(VolumeNotifications::didUnmount, record("unmount"));
        {
            auto mount = TestMount::tmpfs(folder);
            if (!mount) return noNamespace;
            // A kernel file system mounted and unmounted meanwhile is no volume and posts nothing.
            tree.folder("volume/proc");
            // If proc cannot be mounted, the test goes on without this extra check. MNT_DETACH
            // takes the mount out of the tree at once even when it is busy, so it does not keep
            // the tmpfs below it from being unmounted.
            if (::mount("proc", (folder / "proc").c_str(), "proc", 0, nullptr) == 0)
                ::umount2((folder / "proc").c_str(), MNT_DETACH);
            if (!Dispatch::main().runUntil([&] { return !events.empty(); }, 20)) return 11;
        }
        // The wait above guarantees that back() has an element. Searching at position 0 only is a
        // prefix test, which "mount /..." fails and "unmount /..." passes.
        if (!Dispatch::main().runUntil([&] { return events.back().rfind("unmount", 0) == 0; }, 20)) return 12;
        // Leaves time for surplus notifications, such as one for proc, to arrive before the exact
        // comparison.
        Dispatch::main().runFor(0.2);
        std::vector<std::string> expected = {"mount " + folder.string(), "unmount " + folder.string()};
        if (events != expected) return 13;
        if (offMainThread) return 14;

        VolumeNotifications::stopWatching();
        // Starting after a stop must have no effect. If it had, the next mount and unmount would
        // append to the events and give code 15.
        VolumeNotifications::startWatching();
        {
            auto mount = TestMount::tmpfs(folder);
            if (!mount) return noNamespace;
            Dispatch::main().runFor(0.3);
        }
        Dispatch::main().runFor(0.2);
        if (events != expected) return 15;
        return 0;
    });
    if (outcome == noNamespace) SKERRO_SKIP_WITHOUT_FIXTURE("mount namespace", "no mount namespace here");
    EXPECT_EQ(outcome, 0) << "11: no mount posted, 12: no unmount posted, 13: other notifications, 14: off the main "
                             "thread, 15: posted after the stop";
}

// A table replaced by a rename and a share folder are looked at every poll interval; each new volume is
// reported once, and so is each volume that goes.
TEST(MountWatcherTest, ReportsEachKernelMountAndShareFolderOnceOnTheMainQueue) {
    TempTree tree;
    const std::string before = mountLine(1, "/", "ext4", "/dev/sda1") + mountLine(2, "/proc", "proc", "proc");
    const auto table = tree.file("mountinfo", before);
    const auto shares = tree.folder("gvfs");
    std::vector<std::pair<std::string, MountedVolume>> reported;
    std::vector<NotificationCenter::Observation> observations;
    for (const char* name : {VolumeNotifications::didMount, VolumeNotifications::didUnmount}) {
        // One handler serves both names and takes the name from the notification, so a single list
        // holds mounts and unmounts in the order they arrived.
        observations.push_back(NotificationCenter::shared().addObserver(name, [&](const Notification& notification) {
            EXPECT_TRUE(Dispatch::isMainThread());
            reported.emplace_back(notification.name, std::any_cast<MountedVolume>(notification.userInfo));
        }));
    }
    // With a look every 0.02 seconds, each 0.1 second run of the main queue below spans about five
    // looks, enough for a repeated report to show.
    MountWatcher watcher(VolumeNotifications::post, table, shares, 0.02);
    ASSERT_TRUE(watcher.isWatching());
    // What was mounted before the start is not news.
    Dispatch::main().runFor(0.1);
    EXPECT_TRUE(reported.empty());

    // Replaced in one step, as the kernel's table is: a watcher reading a half-written file would see
    // volumes vanish and come back.
    const auto next = tree.file("mountinfo.next", before + mountLine(3, "/media/ada/STICK", "vfat", "/dev/sdb1") +
                                                      mountLine(4, "/sys/kernel/tracing", "tracefs", "tracefs"));
    std::filesystem::rename(next, table);
    // The table and the share folder are two looks apart: a look can read the table just before the
    // rename and the folder just after the share appears, so the share waits for the table's news.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return reported.size() >= 1; }, 10));
    const auto media = tree.folder("gvfs/smb-share:server=nas,share=media");
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return reported.size() >= 2; }, 10));
    // Catches a third report, be it a volume reported twice or the tracefs line, which is a kernel
    // file system and must stay silent.
    Dispatch::main().runFor(0.1);
    const MountedVolume stick{"/media/ada/STICK", "vfat", "/dev/sdb1"};
    const MountedVolume nas{media, "gvfs", "smb-share:server=nas,share=media"};
    using Report = std::pair<std::string, MountedVolume>;
    EXPECT_EQ(reported,
              (std::vector<Report>{{VolumeNotifications::didMount, stick}, {VolumeNotifications::didMount, nas}}));

    // Going back to the first table drops both added lines, but only the stick may be reported as
    // gone. The share is removed after that report has arrived, which fixes the order of the last
    // two entries.
    std::filesystem::rename(tree.file("mountinfo.next", before), table);
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return reported.size() >= 3; }, 10));
    std::filesystem::remove(media);
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return reported.size() >= 4; }, 10));
    Dispatch::main().runFor(0.1);
    watcher.stop();
    EXPECT_EQ(reported, (std::vector<Report>{{VolumeNotifications::didMount, stick},
                                             {VolumeNotifications::didMount, nas},
                                             {VolumeNotifications::didUnmount, stick},
                                             {VolumeNotifications::didUnmount, nas}}));
}
