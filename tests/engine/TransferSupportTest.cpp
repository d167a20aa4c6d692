/*
 * Checks that sameVolume accepts two entries on one device and refuses when either cannot be
 * examined. A link given as the first argument is judged as itself, while one given as the
 * destination folder is followed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine/TransferSupport.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"

using namespace skerro;
using skerro::test::TempTree;

TEST(TransferSupportTest, SameVolumeJudgesALinkByItselfAndFailsClosed) {
    TempTree tree{{"file", "x"}, {"folder/", ""}, {"dangling -> /nowhere/at/all", ""}};
    EXPECT_TRUE(sameVolume(tree.path("file"), tree.path("folder")));
    EXPECT_TRUE(sameVolume(tree.path("dangling"), tree.path("folder"))) << "the link itself is examined";
    EXPECT_FALSE(sameVolume(tree.path("missing"), tree.path("folder")));
    EXPECT_FALSE(sameVolume(tree.path("file"), tree.path("missing-folder")));

    struct stat shm {};
    struct stat here {};
    // The refusal across devices needs a second mount, so a failing stat or equal st_dev values
    // skip what follows; the checks above have run by then.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(tree.root().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        SKERRO_SKIP_WITHOUT_FIXTURE("second file system", "/dev/shm is not a second file system here");
    EXPECT_FALSE(sameVolume(tree.path("file"), "/dev/shm"));
    tree.symlink("shm", "/dev/shm");
    EXPECT_FALSE(sameVolume(tree.path("file"), tree.path("shm"))) << "the destination folder's links are followed";
}
