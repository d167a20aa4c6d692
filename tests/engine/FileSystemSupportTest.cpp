/*
 * Checks the file system helpers for removing a tree, creating and listing folders, reading link
 * targets and flushing to disk, all against real files. The helpers report failure by throwing
 * std::system_error, so the tests look at the error as well as at what is left on disk.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "engine/FileSystemSupport.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

using namespace skerro;
using skerro::test::TempTree;

TEST(FileSystemSupportTest, RemovingATreeNeverFollowsLinksAndCopesWithReadOnlyFolders) {
    // The link inside "gone" leads to "keep"; a removal that followed it would delete "precious".
    TempTree tree{{"keep/", ""},     {"keep/precious", "p"}, {"gone/", ""},
                  {"gone/a/", ""},   {"gone/a/b", "b"},      {"gone/a/link -> ../../keep", ""},
                  {"gone/file", "f"}};
    ::chmod(tree.path("gone/a").c_str(), 0500);
    ::chmod(tree.path("gone").c_str(), 0500);
    // Deleting an entry needs write permission on its folder, which 0500 withholds. Only the owner
    // or root may give it back, so the items go to the user the removal runs as. The root folder
    // is opened to everyone below, since "gone" itself is an entry of it.
    for (const auto& entry : {"keep", "gone", "gone/a"}) ::chown(tree.path(entry).c_str(), 65534, 65534);
    for (const auto& entry : {"gone/a/b", "gone/file", "keep/precious"})
        ::chown(tree.path(entry).c_str(), 65534, 65534);
    ::lchown(tree.path("gone/a/link").c_str(), 65534, 65534);
    ::chmod(tree.root().c_str(), 0777);

    auto remove = [&] {
        try {
            removeItemTree(tree.path("gone"));
            return 0;
        } catch (...) {
            return 1;
        }
    };
    // As the owner without special rights, where read-only folders really stop a plain removal.
    EXPECT_EQ(test::canDropPrivileges() ? test::runUnprivileged(remove) : remove(), 0);
    EXPECT_EQ(tree.listing(), "keep/\nkeep/precious\n");
    // A tree that is already gone is an error and not a silent success.
    EXPECT_THROW(removeItemTree(tree.path("gone")), std::system_error);
}

TEST(FileSystemSupportTest, FoldersListingsAndLinkTargets) {
    TempTree tree;
    createFolders(tree.path("a/b/c"), 0700);
    struct stat status {};
    ASSERT_EQ(::lstat(tree.path("a/b/c").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_NO_THROW(createFolders(tree.path("a/b/c"), 0700)) << "an existing folder is fine";
    tree.file("a/file", "x");
    // A plain file in the middle of the path cannot be passed through.
    EXPECT_THROW(createFolders(tree.path("a/file/sub"), 0700), std::system_error);

    tree.file("a/.hidden", "");
    auto names = folderEntryNames(tree.path("a"));
    // The system returns entries in no fixed order. Hidden names are included, while "." and ".."
    // are left out.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "b", "file"}));
    EXPECT_THROW(folderEntryNames(tree.path("missing")), std::system_error);

    // Long enough to show that a target is not cut short by a small buffer.
    std::string longTarget(1000, 'x');
    tree.symlink("long", longTarget);
    EXPECT_EQ(readLinkTarget(tree.path("long")), longTarget);
    EXPECT_THROW(readLinkTarget(tree.path("a/file")), std::system_error);
}

// A flush of file systems that fails names the folder it was given, never a descriptor's number.
TEST(FileSystemSupportTest, AFailedFlushNamesTheFolder) {
    TempTree tree{{"dst/", ""}};
    const int fd = ::open(tree.path("dst").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NO_THROW(flushFileSystemsOf({FlushTarget{fd, tree.path("dst")}}));
    ::close(fd);
    try {
        // The number in fd is stale now, so the message can name the folder only from the path
        // given along with it.
        flushFileSystemsOf({FlushTarget{fd, tree.path("dst")}});
        ADD_FAILURE() << "a closed descriptor cannot be flushed";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::error_code(EBADF, std::generic_category()));
        EXPECT_NE(std::string(error.what()).find(tree.path("dst").string()), std::string::npos) << error.what();
        EXPECT_EQ(std::string(error.what()).find("/proc/self/fd"), std::string::npos) << error.what();
    }
}
