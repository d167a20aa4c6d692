/*
 * Checks how the mount table is parsed, sorted into system and user mounts, and searched for the
 * mount that holds a path. Most checks run on a fixed sample table, so their results don't depend
 * on the machine. The last test reads the live table and asserts only what holds on an ordinary
 * Linux system.
 */
#include <gtest/gtest.h>

#include "platform/Volumes.h"

using namespace skerro;

namespace {

// The fields are mount id, parent id, device, root, mount point and options, then any number of
// optional fields up to a lone "-", then type, source and the file system's options. Blanks inside
// a field are written in octal: \040 is a space, \011 a tab. Mounts 42 and 46 share one mount
// point on purpose, and the order of lines matters for them.
const char* sampleTable =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "40 27 0:45 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "41 27 8:17 / /run/media/ann/My\\040Stick rw shared:5 master:2 - vfat /dev/sdb1 rw\n"
    "42 27 0:50 /export /mnt/share\\011tab rw - nfs4 server:/export rw\n"
    "43 27 0:51 / /home/ann/remote rw - fuse.sshfs ann@host: rw\n"
    "44 27 7:3 / /snap/core/1 ro - squashfs /dev/loop3 ro\n"
    "45 27 0:52 / /mnt/- rw - ext4 /dev/sdc1 rw\n"
    "46 27 0:53 / /mnt/share\\011tab rw - tmpfs tmpfs rw\n"
    "garbage line\n";

}  // namespace

TEST(VolumesTest, ParsesTheKernelMountTable) {
    auto table = Volumes::parseMountInfo(sampleTable);
    // Eleven lines give ten entries: the garbage line is dropped without spoiling the rest.
    ASSERT_EQ(table.size(), 10u);
    EXPECT_EQ(table[1].mountPoint, "/");
    EXPECT_EQ(table[1].major, 254u);
    EXPECT_EQ(table[1].fileSystemType, "ext4");
    EXPECT_EQ(table[1].source, "/dev/vda");
    EXPECT_EQ(table[4].mountPoint, "/run/media/ann/My Stick");
    EXPECT_EQ(table[4].fileSystemType, "vfat");  // after the optional fields
    EXPECT_EQ(table[5].mountPoint, "/mnt/share\ttab");
    EXPECT_EQ(table[5].root, "/export");
    // The mount point ends in a dash but is not the separator, which is a field of its own.
    // Splitting at the wrong dash would misread the type.
    EXPECT_EQ(table[8].mountPoint, "/mnt/-");
    EXPECT_EQ(table[8].fileSystemType, "ext4");
}

TEST(VolumesTest, ClassifiesMounts) {
    auto table = Volumes::parseMountInfo(sampleTable);
    std::vector<std::string> visible;
    for (const auto& entry : table)
        if (!Volumes::isSystemMount(entry)) visible.push_back(entry.mountPoint.string());
    // Four of the ten are hidden: /proc, the cgroup mount, /run/user/1000 and the snap image. The
    // type alone doesn't decide, since the tmpfs at /mnt/share\ttab stays visible while the one at
    // /run/user/1000 does not. The doubled entry is the stack of mounts 42 and 46.
    EXPECT_EQ(visible, (std::vector<std::string>{"/", "/run/media/ann/My Stick", "/mnt/share\ttab", "/home/ann/remote",
                                                 "/mnt/-", "/mnt/share\ttab"}));

    struct Case {
        const char* type;
        bool local;
        bool caseSensitive;
    };
    // A bare "fuse" counts as local, while sshfs and rclone are known as remote by their subtype.
    // Network types count as case-sensitive, even cifs and smb3.
    for (const Case& c : std::initializer_list<Case>{{"ext4", true, true},
                                                     {"btrfs", true, true},
                                                     {"vfat", true, false},
                                                     {"exfat", true, false},
                                                     {"ntfs3", true, false},
                                                     {"nfs", false, true},
                                                     {"cifs", false, true},
                                                     {"smb3", false, true},
                                                     {"fuse.sshfs", false, true},
                                                     {"fuse.rclone", false, true},
                                                     {"fuse", true, true},
                                                     {"davfs", false, true}}) {
        EXPECT_EQ(Volumes::isLocalFileSystem(c.type), c.local) << c.type;
        EXPECT_EQ(Volumes::isCaseSensitiveFileSystem(c.type), c.caseSensitive) << c.type;
    }

    // The top mount of a stack holds the path; a longer mount point wins over a shorter one.
    auto holder = Volumes::mountContaining("/mnt/share\ttab/x", table);
    ASSERT_TRUE(holder.has_value());
    // Mounts 42 and 46 both match; the later line lies on top and wins.
    EXPECT_EQ(holder->mountId, 46);
    EXPECT_EQ(Volumes::mountContaining("/usr/bin", table)->mountId, 27);
    // The name merely begins like the share's, so no deeper mount point holds it and the root
    // mount, 27, answers.
    EXPECT_EQ(Volumes::mountContaining("/mnt/sharex", table)->mountId, 27);
}

TEST(VolumesTest, ReadsThisSystemsTable) {
    auto table = Volumes::mountTable();
    ASSERT_FALSE(table.empty());
    auto root = Volumes::mountContaining("/", table);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->mountPoint, "/");
    // A device without a sysfs entry is neither removable nor hot-pluggable.
    EXPECT_FALSE(Volumes::isRemovableDevice(4095, 4095));
    EXPECT_FALSE(Volumes::isHotPluggableDevice(4095, 4095));
    // With no folder passed, the lookup uses its default one.
    EXPECT_EQ(Volumes::deviceLabel(4095, 4095), std::nullopt);
}
