/*
 * Checks how volumes are read, listed and matched to folder entries. The first two tests query the
 * machine's real mounts, so they assert relations and exclusions that hold on differing systems.
 * The third passes its own folder and volume lists to the lookup, which makes its table
 * independent of what is mounted.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/VolumeInfo.h"
#include "support/TempTree.h"

using namespace skerro;
using skerro::test::TempTree;
namespace fs = std::filesystem;

TEST(VolumeInfoTest, ReadsTheVolumeThatHoldsAPath) {
    TempTree tree{{"inside/file", "x"}};
    auto volume = VolumeInfo::fromURL(tree.path("inside/file"));
    ASSERT_TRUE(volume.has_value());
    // The mount point is compared as text, so symbolic links in the temporary path are resolved
    // first.
    std::string root = fs::canonical(tree.root()).string();
    std::string mountPoint = volume->url.string();
    // The added slash keeps a mount at /data from seeming to hold /database. The root needs its
    // own case, since "/" plus a slash gives "//", which starts no canonical path here.
    EXPECT_TRUE(mountPoint == "/" || root.rfind(mountPoint + "/", 0) == 0) << mountPoint << " holds " << root;
    EXPECT_FALSE(volume->name.empty());
    EXPECT_GT(volume->total, 0);
    EXPECT_GE(volume->available, 0);
    EXPECT_LE(volume->available, volume->total);
    EXPECT_EQ(VolumeInfo::fromURL(tree.path("missing")), std::nullopt);

    // A tmpfs has no device: not removable, not internal, local.
    if (auto shm = VolumeInfo::fromURL("/dev/shm")) {
        EXPECT_EQ(shm->url, "/dev/shm");
        EXPECT_EQ(shm->name, "shm");
        EXPECT_TRUE(shm->isLocal);
        EXPECT_TRUE(shm->isCaseSensitive);
        EXPECT_FALSE(shm->isRemovable || shm->isInternal || shm->isEjectable);
    }
}

TEST(VolumeInfoTest, MountedVolumesLeaveOutKernelFileSystems) {
    auto volumes = VolumeInfo::mountedVolumes();
    auto has = [&](const fs::path& point) {
        return std::any_of(volumes.begin(), volumes.end(), [&](const VolumeInfo& v) { return v.url == point; });
    };
    EXPECT_TRUE(has("/"));
    for (const VolumeInfo& volume : volumes) {
        std::string point = volume.url.string();
        for (const char* hidden : {"/proc", "/sys", "/dev/pts", "/dev/shm"})
            EXPECT_NE(point, hidden) << "a system file system is listed";
        // The exact comparisons above miss mounts nested below /sys, such as /sys/fs/cgroup.
        EXPECT_NE(point.rfind("/sys/", 0), 0u) << point;
    }
}

TEST(VolumeInfoTest, ResolvesEntriesOfTheVolumeFolders) {
    TempTree tree{
        {"media/", ""}, {"media/plain/", ""}, {"volumes/usb/", ""}, {"volumes/System/", ""}, {"media/file", "x"}};
    // The relative target is resolved from the link's own folder, so media/alias leads to
    // volumes/usb.
    tree.symlink("media/alias", "../volumes/usb");
    const fs::path media = tree.path("media");
    std::vector<VolumeInfo> volumes(3);
    volumes[0].url = "/";
    volumes[0].name = "System";
    // The tree has no media/usb on disk, so this entry can only be matched by its path.
    volumes[1].url = tree.path("media/usb");  // mounted right at the entry
    volumes[1].name = "USB";
    volumes[2].url = tree.path("volumes/usb");
    // The name differs from "alias", so that entry can reach this volume only through the link's
    // target.
    volumes[2].name = "Stick";
    struct Case {
        fs::path entry;
        std::optional<fs::path> result;
    };
    for (const Case& c : std::initializer_list<Case>{
             {media / "usb", tree.path("media/usb")},
             {media / "usb/", tree.path("media/usb")},
             {media / "alias", tree.path("volumes/usb")},  // same resolved path
             {media / "System", fs::path("/")},            // the root volume's name
             {media / "plain", fs::canonical(tree.path("media/plain"))},
             {media / "file", std::nullopt},  // not a folder, no volume
             {media / "gone", std::nullopt},
             {media / "plain/deeper", std::nullopt},    // not directly inside
             {tree.path("volumes/usb"), std::nullopt},  // not a volume folder
         }) {
        // Being a mounted volume is not enough: volumes/usb is in the list, yet gives no result
        // because its parent is not one of the two folders passed.
        EXPECT_EQ(VolumeInfo::rootURL(c.entry, {media, tree.path("other")}, volumes), c.result) << c.entry;
    }
    EXPECT_EQ(VolumeInfo::rootURL("/etc/passwd"), std::nullopt);
    auto folders = VolumeInfo::volumeFolders();
    EXPECT_NE(std::find(folders.begin(), folders.end(), fs::path("/mnt")), folders.end());
}
