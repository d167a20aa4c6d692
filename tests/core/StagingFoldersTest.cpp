/*
 * Exercises temporary staging folders on the real file system, checking removals and creations
 * against the disk and the list of live folders. Both creation entry points feed that one list,
 * and removal acts only on folders found in it. Tests run in one process share the list, so those
 * that create folders also remove them; the last test's check for an empty list depends on that.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "core/FileProvider.h"
#include "core/StagingFolders.h"
#include "platform/StandardPaths.h"
#include "platform/Uuid.h"
#include "support/TempTree.h"

using namespace skerro;
namespace fs = std::filesystem;

namespace {

bool isRegistered(const fs::path& folder) {
    auto live = liveStagingFolders();
    return std::find(live.begin(), live.end(), folder) != live.end();
}

// Uses lstat so that a symbolic link counts as an entry itself, even when its target is gone.
bool entryThere(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

TEST(StagingFoldersTest, NewFoldersArePrivateUniqueAndRegistered) {
    // With a zero umask the requested permission bits reach the disk unmasked, so the 0700 checked
    // below must come from the creating code and not from a strict umask in the environment.
    mode_t previous = ::umask(0);
    fs::path a = makeStagingFolder();
    fs::path b = FileProvider::makeStagingFolder();
    ::umask(previous);

    EXPECT_NE(a, b);
    for (const fs::path& folder : {a, b}) {
        EXPECT_EQ(folder.parent_path(), StandardPaths::temporaryDirectory());
        std::string name = folder.filename().string();
        const std::string prefix = "SkerroDuvane-Staging-";
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        ASSERT_EQ(name.rfind(prefix, 0), 0u) << folder;
        auto uuid = Uuid::fromString(name.substr(prefix.size()));
        ASSERT_TRUE(uuid.has_value()) << folder;
        // Parsing alone could accept other spellings; comparing with the text written back pins
        // the exact form.
        EXPECT_EQ(name.substr(prefix.size()), uuid->uuidString()) << "upper-case UUID text";
        struct stat info {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
        EXPECT_TRUE(isRegistered(folder));
    }
    removeAllStagingFolders();
    EXPECT_FALSE(entryThere(a) || entryThere(b));
    EXPECT_TRUE(liveStagingFolders().empty());
}

// Work that must stay on a volume stages inside a folder of that volume, hidden and private.
TEST(StagingFoldersTest, AFolderInsideAGivenParentIsHiddenPrivateAndRegistered) {
    test::TempTree tree;
    const fs::path folder = makeStagingFolder(tree.root());
    EXPECT_EQ(folder.parent_path(), tree.root());
    EXPECT_EQ(folder.filename().string().rfind(".SkerroDuvane-Staging-", 0), 0u) << folder;
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_TRUE(isRegistered(folder));
    removeStagingFolder(folder);
    EXPECT_FALSE(entryThere(folder));
}

TEST(StagingFoldersTest, OnlyRegisteredFoldersAreEverDeleted) {
    skerro::test::TempTree tree{{"keep/inner", "data"}};
    removeStagingFolder(tree.path("keep"));
    removeStagingFolders({tree.path("keep/inner")});
    EXPECT_TRUE(entryThere(tree.path("keep/inner")));

    fs::path staging = makeStagingFolder();
    fs::create_directories(staging / "sub" / "deeper");
    skerro::test::writeFile(staging / "sub" / "deeper" / "copy.bin", "x");
    fs::path other = makeStagingFolder();

    // Items outside every staging folder remove nothing.
    removeStagingFolders({tree.path("keep/inner"), staging.parent_path()});
    // The shared parent was passed too: a removal that also matched folders below the given path
    // would have deleted both.
    EXPECT_TRUE(entryThere(staging) && entryThere(other));

    // A file two levels inside removes that whole staging folder, and only that one.
    removeStagingFolders({staging / "sub" / "deeper" / "copy.bin"});
    EXPECT_FALSE(entryThere(staging));
    EXPECT_FALSE(isRegistered(staging));
    EXPECT_TRUE(entryThere(other));

    // Removed once, it is forgotten: a folder made again at that path is not deleted.
    fs::create_directory(staging);
    removeStagingFolder(staging);
    EXPECT_TRUE(entryThere(staging));
    // The folder is no longer registered, so the test has to delete it itself.
    fs::remove(staging);

    // A folder URL with a final "/" names the same registered folder.
    removeStagingFolder(other.string() + "/");
    EXPECT_FALSE(entryThere(other));
}

TEST(StagingFoldersTest, CreationFailureRegistersNothing) {
    std::string previous = std::getenv("TMPDIR");
    skerro::test::TempTree tree;
    ::setenv("TMPDIR", tree.path("missing").c_str(), 1);
    // The folder TMPDIR names was never created, so there is no parent to create a staging folder
    // in.
    EXPECT_THROW(makeStagingFolder(), std::system_error);
    ::setenv("TMPDIR", previous.c_str(), 1);
    EXPECT_TRUE(liveStagingFolders().empty());
}
