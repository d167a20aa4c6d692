/*
 * Checks how FileMetadata carries a file's mode, times and extended attributes over to another
 * file, and which set-ID bits may go along. The first test copies between two open files on disk;
 * the second feeds made-up stat values to the mode rule, so it needs neither files nor root.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "engine/FileMetadata.h"
#include "support/TempTree.h"

using namespace skerro;
using skerro::test::TempTree;

TEST(FileMetadataTest, CopiesModeTimesAndAttributesBetweenDescriptors) {
    TempTree tree{{"a", "1"}, {"b", "2"}};
    ::chmod(tree.path("a").c_str(), 02640);
    // The 42 ns show that times are copied in full and not cut to seconds.
    const struct timespec times[2] = {{1300000000, 42}, {1300000000, 42}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.path("a").c_str(), times, 0), 0);
    ::setxattr(tree.path("a").c_str(), "user.k", "v", 1, 0);
    int source = ::open(tree.path("a").c_str(), O_RDONLY);
    int target = ::open(tree.path("b").c_str(), O_RDWR);
    struct stat status {};
    ::fstat(source, &status);
    FileMetadata::copy(source, status, target, tree.path("b"));
    ::close(source);
    ::close(target);
    struct stat copied {};
    ASSERT_EQ(::lstat(tree.path("b").c_str(), &copied), 0);
    char value[4] = {};
    // Not every file system takes user attributes, so the copy is checked only if the source
    // really has one.
    if (::getxattr(tree.path("a").c_str(), "user.k", value, sizeof value) == 1) {
        EXPECT_EQ(::getxattr(tree.path("b").c_str(), "user.k", value, sizeof value), 1) << "extended attribute copied";
    }
    EXPECT_EQ(copied.st_mode & 07777, 02640u);
    EXPECT_EQ(copied.st_mtim.tv_sec, 1300000000);
    EXPECT_EQ(copied.st_mtim.tv_nsec, 42);
    EXPECT_EQ(tree.read("b"), "2") << "contents are not metadata";
}

// Set-user-ID and set-group-ID stay only with the owner, respectively the group, they were given by.
TEST(FileMetadataTest, SetIdBitsGoAlongOnlyWithTheOwnerOrGroupTheyBelongTo) {
    struct Case {
        const char* what;
        uid_t targetOwner;
        gid_t targetGroup;
        mode_t expected;
    };
    // 07755 holds set-user-ID (04000), set-group-ID (02000) and sticky (01000). Another group
    // takes away 02000 and leaves 05755, another owner takes away 04000 and leaves 03755, and both
    // leave 01755: the sticky bit depends on neither.
    struct stat source {};
    source.st_mode = S_IFREG | 07755;
    source.st_uid = 0;
    source.st_gid = 50;
    for (const Case& c : std::initializer_list<Case>{
             {"owner and group kept", 0, 50, 07755},
             {"owner kept, group not", 0, 65534, 05755},
             {"group kept, owner not", 65534, 50, 03755},
             {"neither kept", 65534, 65534, 01755},
         }) {
        struct stat target {};
        // The target's own 0600 must not show in any result.
        target.st_mode = S_IFREG | 0600;
        target.st_uid = c.targetOwner;
        target.st_gid = c.targetGroup;
        EXPECT_EQ(FileMetadata::permittedMode(source, target), c.expected) << c.what;
    }
}
