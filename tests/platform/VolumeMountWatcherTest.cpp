/*
 * Drives the mount watcher with a made-up mount table and share folder, so no real mounting is
 * needed. The first test follows a change from the files through the watcher's look to a
 * notification on the main queue, which runs only while the test runs it. The second calls the
 * comparison of two volume lists directly, without files or timing.
 */
#include <gtest/gtest.h>

#include <any>

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/VolumeMountWatcher.h"
#include "support/TempTree.h"

using namespace skerro;

namespace {

// Builds one line in the layout of the kernel's mountinfo. Only the id, mount point, type and
// source vary; the text is not escaped, so a mount point with a space would have to be passed as
// \040.
std::string mountLine(int id, const std::string& mountPoint, const std::string& type, const std::string& source) {
    return std::to_string(id) + " 1 8:1 / " + mountPoint + " rw,relatime shared:1 - " + type + " " + source + " rw\n";
}

}  // namespace

TEST(VolumeMountWatcherTest, ReportsEachNewKernelMountAndShareFolderOnceOnTheMainQueue) {
    test::TempTree tree;
    const auto table =
        tree.file("mountinfo", mountLine(1, "/", "ext4", "/dev/sda1") + mountLine(2, "/proc", "proc", "proc"));
    const auto shares = tree.folder("gvfs");
    VolumeMountWatcher watcher(table, shares, 0.02);

    std::vector<MountedVolume> reported;
    // The handler writes to the vector by reference, which is declared first and so outlives the
    // observation.
    auto observation = NotificationCenter::shared().addObserver(
        VolumeMountWatcher::didMountNotification, [&](const Notification& notification) {
            EXPECT_TRUE(Dispatch::isMainThread());
            reported.push_back(std::any_cast<MountedVolume>(notification.userInfo));
        });
    watcher.start();
    // What was mounted before the start is not news.
    Dispatch::main().runFor(0.1);
    EXPECT_TRUE(reported.empty());

    // Replaced in one step, as the kernel's table is: a watcher reading a half-written file would see
    // volumes vanish and come back.
    const auto next =
        tree.file("mountinfo.next", mountLine(1, "/", "ext4", "/dev/sda1") + mountLine(2, "/proc", "proc", "proc") +
                                        mountLine(3, "/media/ada/STICK", "vfat", "/dev/sdb1") +
                                        mountLine(4, "/sys/kernel/tracing", "tracefs", "tracefs"));
    std::filesystem::rename(next, table);
    tree.folder("gvfs/smb-share:server=nas,share=media");
    // Waiting ends at two reports, but a third could still be on its way. The further 0.1 gives a
    // repeat, or a report of the tracefs mount, time to arrive before the exact count is checked.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return reported.size() >= 2; }, 10));
    Dispatch::main().runFor(0.1);
    watcher.stop();

    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0], (MountedVolume{"/media/ada/STICK", "vfat", "/dev/sdb1"}));
    // A share has no line in the table: its folder name serves as the source and "gvfs" as the
    // type.
    EXPECT_EQ(reported[1],
              (MountedVolume{shares / "smb-share:server=nas,share=media", "gvfs", "smb-share:server=nas,share=media"}));
}

TEST(VolumeMountWatcherTest, AVolumeMountedAgainAtTheSamePlaceIsNewAgain) {
    const std::vector<MountedVolume> before = {{"/mnt/a", "ext4", "/dev/sdb1"}, {"/mnt/b", "ext4", "/dev/sdc1"}};
    const std::vector<MountedVolume> now = {{"/mnt/a", "ext4", "/dev/sdd1"}, {"/mnt/b", "ext4", "/dev/sdc1"}};
    // Place and type are the same in both lists; only the source of /mnt/a differs, sdb1 against
    // sdd1, and that alone makes it a new volume. /mnt/b is unchanged and stays out.
    EXPECT_EQ(VolumeMountWatcher::newVolumes(before, now), (std::vector<MountedVolume>{now[0]}));
    EXPECT_TRUE(VolumeMountWatcher::newVolumes(now, before).size() == 1u);
    EXPECT_TRUE(VolumeMountWatcher::newVolumes(now, now).empty());
}
