/*
 * Checks the totals a counter gathers when it walks a selection of paths. A counter is made,
 * started with its roots and waited for before the totals are read, because they are final only
 * once the walk is done. The cases cover links and missing roots, a depth limit, and a stop that
 * comes before the start.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/SelectionCounter.h"
#include "support/TempTree.h"

using namespace skerro;
using skerro::test::TempTree;

TEST(SelectionCounterTest, CountsFilesAndBytesWithoutFollowingLinks) {
    TempTree tree{{"a/one", "12345"}, {"a/b/two", "123"}, {"a/empty/", ""}, {"a/link -> one", ""}, {"three", "1"}};
    for (int i = 0; i < 300; ++i) tree.file("many/f" + std::to_string(i), "xy");
    auto counter = SelectionCounter::make();
    counter->start({tree.path("a"), tree.path("three"), tree.path("missing"), tree.path("many")});
    counter->wait();
    SelectionCounter::Totals totals = counter->totals();
    EXPECT_TRUE(totals.done);
    // The 4 are one, two, the link and the missing root; the empty folder adds nothing. The 300
    // files of two bytes give the 600 below.
    EXPECT_EQ(totals.files, 4 + 1 + 300) << "a missing item counts as one file, a link as a file of no bytes";
    EXPECT_EQ(totals.bytes, 5 + 3 + 1 + 600);
}

TEST(SelectionCounterTest, DeepTreesAreCutAtFiveHundredAndTwelveLevels) {
    TempTree tree;
    // Built level by level through descriptors: the paths soon get too long for one call.
    int folder = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int depth = 0; depth < 600; ++depth) {
        const std::string name = "d" + std::to_string(depth);
        ASSERT_EQ(::mkdirat(folder, name.c_str(), 0755), 0);
        int child = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = child;
        // Folders 0 to 598 get one empty file each; the deepest stays empty. With listing cut at
        // depth 512, the folders 0 to 511 contribute 512 files.
        if (depth < 599) ::close(::openat(folder, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    ::close(folder);
    auto counter = SelectionCounter::make();
    counter->start({tree.path("d0")});
    counter->wait();
    // The folder at depth n holds a file at depth n + 1; folders at depth 512 and deeper are not listed.
    EXPECT_EQ(counter->totals().files, 512);
    EXPECT_TRUE(counter->totals().done);
}

TEST(SelectionCounterTest, AStoppedWalkStillSaysItIsDone) {
    TempTree tree;
    for (int i = 0; i < 50; ++i) tree.file("f" + std::to_string(i), "x");
    auto counter = SelectionCounter::make();
    // Stopping first removes any race with the walk: the later start must honour the stop, count
    // nothing and still let wait return.
    counter->stop();
    counter->start({tree.root()});
    counter->wait();
    EXPECT_TRUE(counter->totals().done);
    EXPECT_EQ(counter->totals().files, 0);
}
