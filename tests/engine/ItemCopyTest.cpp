/*
 * Copies items inside throwaway folder trees and then inspects the target, mostly with lstat so
 * that a link is examined itself and not what it points to. The successful copies check what must
 * go along: contents, links, modes, times, attributes, owners and holes. The refused ones check
 * the error and that no target is left behind, or that an existing one keeps its contents. Owner
 * checks depend on the user running the tests, since giving a file to another user needs root.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/ItemCopy.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

using namespace skerro;
using skerro::test::TempTree;

namespace {

// Stamps access and modification time alike. AT_SYMLINK_NOFOLLOW puts them on a link itself;
// without it, stamping "src/sub/link" would change "src/a.txt" instead.
void setTimes(const std::filesystem::path& path, time_t seconds, long nanos) {
    const struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

}  // namespace

TEST(ItemCopyTest, CopiesATreeWithLinksAsLinksModesAndTimes) {
    TempTree tree{{"src/", ""},
                  {"src/a.txt", "alpha"},
                  {"src/sub/", ""},
                  {"src/sub/b.bin", std::string(3 << 20, 'b')},
                  {"src/sub/link -> ../a.txt", ""},
                  {"src/dangling -> /nowhere/at/all", ""},
                  {"src/.hidden", "h"}};
    ::chmod(tree.path("src/a.txt").c_str(), 04751);
    ::chmod(tree.path("src/sub").c_str(), 0500);
    // Times are set once the tree is complete, because adding an entry to a folder renews its
    // modification time. The odd nanoseconds show up a copy that keeps whole seconds only.
    setTimes(tree.path("src/a.txt"), 1000000000, 123456789);
    setTimes(tree.path("src/sub/link"), 1100000000, 5);
    setTimes(tree.path("src/sub"), 1200000000, 7);

    copyItem(tree.path("src"), tree.path("dst"));

    std::string listing = tree.listing();
    EXPECT_NE(listing.find("dst/sub/link -> ../a.txt"), std::string::npos) << listing;
    // The target of this link does not exist, so a copy that followed links could not produce it.
    EXPECT_NE(listing.find("dst/dangling -> /nowhere/at/all"), std::string::npos) << listing;
    EXPECT_EQ(tree.read("dst/a.txt"), "alpha");
    EXPECT_EQ(tree.read("dst/sub/b.bin"), std::string(3 << 20, 'b'));
    EXPECT_EQ(tree.read("dst/.hidden"), "h");

    struct stat file = test::lstatOf(tree.path("dst/a.txt"));
    // Changing a file's owner can clear set-user-ID, so the mode has to be applied after the owner
    // for 04751 to arrive whole.
    EXPECT_EQ(file.st_mode & 07777, 04751u) << "set-user-ID survives the owner copy";
    EXPECT_EQ(file.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(file.st_mtim.tv_nsec, 123456789);
    struct stat link = test::lstatOf(tree.path("dst/sub/link"));
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(link.st_mtim.tv_sec, 1100000000);
    struct stat folder = test::lstatOf(tree.path("dst/sub"));
    // Mode 0500 denies writing even to the owner, so without root the children must be in the
    // folder before it gets this mode.
    EXPECT_EQ(folder.st_mode & 07777, 0500u);
    EXPECT_EQ(folder.st_mtim.tv_sec, 1200000000) << "folder times are set after its children";
}

TEST(ItemCopyTest, ATopLevelLinkIsCopiedAsALink) {
    TempTree tree{{"target/", ""}, {"link -> target", ""}};
    copyItem(tree.path("link"), tree.path("copy"));
    EXPECT_TRUE(S_ISLNK(test::lstatOf(tree.path("copy")).st_mode));
    EXPECT_EQ(std::filesystem::read_symlink(tree.path("copy")), "target");
}

TEST(ItemCopyTest, ExtendedAttributesAndOwnerGoAlong) {
    TempTree tree{{"src/", ""}, {"src/file", "x"}};
    // The first attribute doubles as the probe: if the file system refuses it, the test is skipped
    // and not failed.
    if (::setxattr(tree.path("src/file").c_str(), "user.origin", "camera", 6, 0) != 0)
        SKERRO_SKIP_WITHOUT_FIXTURE("user extended attributes", "no user extended attributes on this file system");
    ::setxattr(tree.path("src").c_str(), "user.tag", "blue", 4, 0);
    if (::geteuid() == 0) ::chown(tree.path("src/file").c_str(), 65534, 65534);

    copyItem(tree.path("src"), tree.path("dst"));

    char value[16] = {};
    // getxattr returns the value's length and adds no terminating null, hence the 6 here and the
    // explicit length when the string is built.
    ASSERT_EQ(::getxattr(tree.path("dst/file").c_str(), "user.origin", value, sizeof value), 6);
    EXPECT_EQ(std::string(value, 6), "camera");
    ASSERT_EQ(::getxattr(tree.path("dst").c_str(), "user.tag", value, sizeof value), 4);
    if (::geteuid() == 0) {
        EXPECT_EQ(test::lstatOf(tree.path("dst/file")).st_uid, 65534u);
        EXPECT_EQ(test::lstatOf(tree.path("dst/file")).st_gid, 65534u);
    }
}

TEST(ItemCopyTest, WithoutTheRightToChangeOwnersTheCopyIsStillMade) {
    if (!test::canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to own a file as someone else");
    TempTree tree{{"src", "root's file"}, {"out/", ""}};
    ::chmod(tree.path("out").c_str(), 0777);
    // Runs in a child without root, which can report only an exit status: 1 for a copy that threw,
    // 2 for a missing copy, 3 for a wrong owner. 0 means the copy belongs to user 65534, who made
    // it, although the source is root's.
    int status = test::runUnprivileged([&] {
        try {
            copyItem(tree.path("src"), tree.path("out/copy"));
        } catch (...) {
            return 1;
        }
        struct stat copy {};
        if (::lstat(tree.path("out/copy").c_str(), &copy) != 0) return 2;
        return copy.st_uid == 65534 ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(tree.read("out/copy"), "root's file");
}

TEST(ItemCopyTest, RefusesPipesAndLeavesNothingHalfCopied) {
    TempTree tree{{"src/", ""}, {"src/a", "a"}, {"src/b/", ""}};
    // The pipe sits one level down beside ordinary items, so the copy may already have made some
    // of them when it meets the pipe; all of that must be gone afterwards.
    ASSERT_EQ(::mkfifo(tree.path("src/b/pipe").c_str(), 0600), 0);
    try {
        copyItem(tree.path("src"), tree.path("dst"));
        FAIL() << "a named pipe was copied";
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.kind(), DuvaneError::Kind::unsupported);
        EXPECT_NE(error.description().find("src/b/pipe"), std::string::npos) << error.description();
    }
    EXPECT_FALSE(tree.exists("dst"));
    EXPECT_THROW(copyItem(tree.path("src/b/pipe"), tree.path("pipe2")), DuvaneError);
    EXPECT_FALSE(tree.exists("pipe2"));
}

TEST(ItemCopyTest, AnExistingTargetIsNeverTouched) {
    TempTree tree{{"src/", ""}, {"src/a", "new"}, {"dst/", ""}, {"dst/a", "old"}, {"file", "x"}, {"link -> dst", ""}};
    // A folder, a file and a link to a folder each count as taken. Neither merging into "dst" nor
    // following "link" is allowed: either would turn "old" into "new" in "dst/a".
    for (const char* target : {"dst", "file", "link"}) {
        try {
            copyItem(tree.path("src"), tree.path(target));
            ADD_FAILURE() << target;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), EEXIST) << target;
        }
    }
    EXPECT_EQ(tree.read("dst/a"), "old");
    EXPECT_EQ(tree.read("file"), "x");
}

TEST(ItemCopyTest, CancellingStopsAndRemovesThePartialCopy) {
    TempTree tree{{"src/", ""}, {"src/a", "a"}, {"src/b", "b"}};
    OperationControl control;
    // Cancelled before the copy starts, so the outcome does not depend on timing.
    control.cancel();
    try {
        copyItem(tree.path("src"), tree.path("dst"), &control);
        FAIL();
    } catch (const DuvaneError& error) {
        EXPECT_TRUE(error.isCancelled());
    }
    EXPECT_FALSE(tree.exists("dst"));
}

TEST(ItemCopyTest, NestingDeeperThan511LevelsIsRefused) {
    TempTree tree;
    std::filesystem::create_directory(tree.path("src"));
    // One level more than the 511 that are allowed.
    test::makeFolderChain(tree.path("src"), 512);
    try {
        copyItem(tree.path("src"), tree.path("dst"));
        FAIL();
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.description(), "Folder nesting is too deep.");
    }
    EXPECT_FALSE(tree.exists("dst"));
}

// Vault backups and package copies keep holes too: only the data is written.
TEST(ItemCopyTest, HolesStayHoles) {
    TempTree tree{{"src/", ""}};
    const std::filesystem::path sparse = tree.path("src/sparse");
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string data(4096, 'd');
    // The 4096 bytes at 3 MiB leave a hole before them, and extending the file to 16 MiB leaves
    // another after them.
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 3 << 20), 4096);
    ASSERT_EQ(::ftruncate(fd, 16 << 20), 0);
    ::close(fd);

    copyItem(tree.path("src"), tree.path("dst"));

    const struct stat copied = test::lstatOf(tree.path("dst/sparse"));
    EXPECT_EQ(copied.st_size, 16 << 20);
    // st_blocks counts units of 512 bytes. Written out in full, the copy would take 16 MiB, or
    // 32768 units, against 8 for the data alone; the limit is what the source takes plus 4096
    // bytes of slack.
    EXPECT_LE(copied.st_blocks * 512, test::lstatOf(sparse).st_blocks * 512 + 4096);
    // Holes read back as zeros, so equal contents also prove that the data landed at its offset.
    EXPECT_EQ(tree.read("dst/sparse"), tree.read("src/sparse"));
}
