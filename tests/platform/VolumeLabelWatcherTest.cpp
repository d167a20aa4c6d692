#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/MountWatcher.h"
#include "platform/NotificationCenter.h"
#include "platform/VolumeLabelWatcher.h"
#include "platform/Volumes.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;

namespace {

namespace fs = std::filesystem;

// Replaces a link in one step, as udev does: a watcher never sees the label missing half way.
void replaceLink(const fs::path& link, const fs::path& target) {
    const fs::path next = link.parent_path() / ".next";
    fs::create_symlink(target, next);
    fs::rename(next, link);
}

}  // namespace

// A folder of links stands in for udev's by-label folder. Each look that finds the labels changed posts
// one rename on the main queue; a burst of events that leaves the labels as they were posts nothing.
TEST(VolumeLabelWatcherTest, PostsARenameForEachChangeOfTheLabels) {
    TempTree tree;
    const fs::path labels = tree.folder("by-label");
    tree.symlink("by-label/STICK", "../../sdb1");
    tree.symlink("by-label/BACKUP", "../../sdc1");
    int renames = 0;
    auto observation =
        NotificationCenter::shared().addObserver(VolumeNotifications::didRename, [&](const Notification&) {
            EXPECT_TRUE(Dispatch::isMainThread());
            ++renames;
        });
    VolumeLabelWatcher watcher(VolumeNotifications::postRename, labels, {0.02, 0.2});
    ASSERT_TRUE(watcher.isWatching());
    // A second watcher of the folder with the same timing tells when the label watcher has looked.
    int looks = 0;
    auto witness = DirectoryWatcher::make(labels, [&] { ++looks; }, {0.02, 0.2});
    ASSERT_NE(witness, nullptr);

    struct Step {
        const char* what;
        std::function<void()> act;
        bool renames;
    };
    const std::vector<Step> steps = {
        {"a link made anew with its label and device", [&] { replaceLink(labels / "STICK", "../../sdb1"); }, false},
        {"a volume renamed",
         [&] {
             fs::remove(labels / "STICK");
             tree.symlink("by-label/HOLIDAY\\x20PHOTOS", "../../sdb1");
         },
         true},
        {"a label moved to another device", [&] { replaceLink(labels / "BACKUP", "../../sdd1"); }, true},
        {"a labelled device added", [&] { tree.symlink("by-label/NEW", "../../sde1"); }, true},
        {"a labelled device removed", [&] { fs::remove(labels / "NEW"); }, true},
    };
    int expected = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int looked = looks;
        step.act();
        if (!step.renames) {
            ASSERT_TRUE(Dispatch::main().runUntil([&] { return looks > looked; }, 20));
            Dispatch::main().runFor(0.1);
            EXPECT_EQ(renames, expected);
            continue;
        }
        ++expected;
        ASSERT_TRUE(Dispatch::main().runUntil([&] { return renames >= expected; }, 20));
        EXPECT_EQ(renames, expected);
    }
    Dispatch::main().runFor(0.3);
    EXPECT_EQ(renames, expected);
}

// udev makes the folder with the first labelled device and removes it with the last: a watcher started
// without it watches once a look finds it there, and a folder gone means the labels are gone.
TEST(VolumeLabelWatcherTest, FollowsAFolderThatComesAndGoes) {
    TempTree tree;
    const fs::path labels = tree.path("by-label");
    int changes = 0;
    VolumeLabelWatcher watcher([&] { ++changes; }, labels, {0.02, 0.2});
    EXPECT_FALSE(watcher.isWatching());
    watcher.refresh();
    EXPECT_EQ(changes, 0) << "no folder, no labels: nothing changed";

    tree.folder("by-label");
    tree.symlink("by-label/STICK", "../../sdb1");
    watcher.refresh();
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(watcher.isWatching());

    tree.symlink("by-label/CARD", "../../mmcblk0p1");
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return changes >= 2; }, 20)) << "watched from the refresh on";

    fs::remove_all(labels);
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return changes >= 3; }, 20)) << "the folder's removal is seen";
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return !watcher.isWatching(); }, 20));

    tree.folder("by-label");
    tree.symlink("by-label/STICK", "../../sdb1");
    watcher.refresh();
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(watcher.isWatching()) << "the folder made anew is watched";
}

// The label of a device is the name of the link that points at it, udev's escapes decoded; the folder
// is the caller's, so a test's folder stands in for udev's.
TEST(VolumeLabelWatcherTest, ReadsADevicesLabelFromTheLinkPointingAtIt) {
    TempTree tree;
    const fs::path devices = tree.folder("dev");
    for (const auto& [name, minor] : std::vector<std::pair<std::string, unsigned>>{{"a", 1}, {"b", 2}, {"c", 3}}) {
        if (::mknod((devices / name).c_str(), S_IFBLK | 0600, ::makedev(4000, minor)) != 0)
            SKERRO_SKIP_WITHOUT_FIXTURE("root", "cannot make device nodes here");
    }
    tree.folder("by-label");
    tree.symlink("by-label/STICK", devices / "a");
    tree.symlink("by-label/HOLIDAY\\x20PHOTOS", "../dev/b");
    tree.symlink("by-label/GONE", devices / "missing");
    const fs::path labels = tree.path("by-label");
    const struct {
        unsigned minor;
        std::optional<std::string> label;
    } cases[] = {{1, "STICK"}, {2, "HOLIDAY PHOTOS"}, {3, std::nullopt}, {9, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(Volumes::deviceLabel(4000, c.minor, labels), c.label) << "minor " << c.minor;
    EXPECT_EQ(Volumes::deviceLabel(4000, 1, tree.path("none")), std::nullopt);
}
