/*
 * Checks the search for files of equal content on real temporary trees. Most tests build a tree,
 * call the find helper and compare the groups: which files are in them, and in what order. Others
 * cover what the walk leaves out, such as symbolic links, dot names, pipes, folders too deep or
 * met twice, and files that cannot be read. Progress and cancelling are tested on findDuplicates
 * directly, because there the test needs to hold the control itself.
 */
#include "search/DuplicateFinder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestMount.h"
#include "support/TestProcess.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;
using Group = DuplicateFinder::Group;

// SHA-256 of no bytes at all, which is what every empty file hashes to.
constexpr const char* emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Searches with a control of its own that nobody cancels. By default empty files, being below the
// minimum of 1, and dot names are left out.
std::vector<Group> find(const std::vector<fs::path>& roots, std::int64_t minimumSize = 1, bool hidden = false) {
    OperationControl control;
    return DuplicateFinder::findDuplicates(roots, minimumSize, hidden, control);
}

// Every path of every group, in group order.
std::vector<fs::path> allFiles(const std::vector<Group>& groups) {
    std::vector<fs::path> files;
    for (const Group& group : groups) files.insert(files.end(), group.files.begin(), group.files.end());
    return files;
}

TEST(DuplicateFinderTest, GroupsEqualContentLargestFirstThenByDigestWithPathsInOrder) {
    TempTree tree;
    const std::string thousand(1000, 'A');
    // Made in another order than the one expected below, so that the sorting of the paths is
    // really tested.
    tree.file("b/copy", thousand);
    tree.file("a/original", thousand);
    tree.file("a/z-third", thousand);
    // Has the size of the three files above but other content, so it must not join them. The four
    // 500-byte files likewise have to split into two pairs.
    tree.file("same-size-other", std::string(1000, 'C'));
    tree.file("p", std::string(500, 'x'));
    tree.file("q", std::string(500, 'x'));
    tree.file("r", std::string(500, 'y'));
    tree.file("s", std::string(500, 'y'));
    tree.file("alone", "unique");

    const std::vector<Group> groups = find({tree.root()});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].size, 1000);
    EXPECT_EQ(groups[0].files,
              (std::vector<fs::path>{tree.path("a/original"), tree.path("a/z-third"), tree.path("b/copy")}));
    EXPECT_EQ(groups[0].hash.size(), 64u);
    EXPECT_EQ(groups[1].size, 500);
    EXPECT_EQ(groups[2].size, 500);
    // Which pair comes first depends on the digests, so the test checks their order and not their
    // paths.
    EXPECT_LT(groups[1].hash, groups[2].hash) << "groups of one size are ordered by digest";
    for (const Group& group : groups) EXPECT_EQ(group.files.size(), group.size == 1000 ? 3u : 2u);
}

TEST(DuplicateFinderTest, EmptyFilesFormOneGroupOnlyAtMinimumZero) {
    TempTree tree;
    tree.file("one");
    tree.file("sub/two");
    tree.file("three");
    // The files lie in different folders and have nothing in common but being empty. At a minimum
    // of 1 the size 0 rules them out.
    const std::vector<Group> atZero = find({tree.root()}, 0);
    ASSERT_EQ(atZero.size(), 1u);
    EXPECT_EQ(atZero[0].hash, emptyDigest);
    EXPECT_EQ(atZero[0].size, 0);
    EXPECT_EQ(atZero[0].files.size(), 3u);
    EXPECT_TRUE(find({tree.root()}, 1).empty());
}

TEST(DuplicateFinderTest, ComparesWholeContentBeyondTheFirst64KiB) {
    TempTree tree;
    // Exactly 64 KiB, so the file ends where the first block ends.
    std::string prefixFile(65536, 'p');
    tree.file("exact/a", prefixFile);
    tree.file("exact/b", prefixFile);
    // One byte more than 64 KiB: the two copies agree in the first 65,536 bytes and differ only in
    // the last, so comparing their beginnings alone would wrongly pair them.
    std::string longer(65537, 'q');
    tree.file("differ/a", longer);
    longer.back() = 'r';
    tree.file("differ/b", longer);
    // 196,619 bytes: several blocks and a short rest, so the end of the file is not on a block
    // boundary. It is the largest pair and therefore comes first.
    std::string big(3 * 65536 + 11, 's');
    tree.file("same/a", big);
    tree.file("same/b", big);

    const std::vector<Group> groups = find({tree.root()});
    ASSERT_EQ(groups.size(), 2u) << "the 65,537-byte files differ in their last byte";
    EXPECT_EQ(groups[0].files, (std::vector<fs::path>{tree.path("same/a"), tree.path("same/b")}));
    EXPECT_EQ(groups[1].files, (std::vector<fs::path>{tree.path("exact/a"), tree.path("exact/b")}));
}

TEST(DuplicateFinderTest, ReportsHardLinksButNeverSymbolicLinks) {
    TempTree tree;
    tree.file("data/file", "linked content");
    // A second name for the same file counts as a copy of its own, unlike the symbolic link made
    // next.
    ASSERT_EQ(::link(tree.path("data/file").c_str(), tree.path("data/hard").c_str()), 0);
    tree.symlink("data/soft", tree.path("data/file"));
    tree.file("elsewhere/f", "only here");
    tree.symlink("into", tree.path("elsewhere"));  // a link to a folder is not entered
    tree.file("elsewhere-copy", "only here");

    const std::vector<Group> groups = find({tree.root()});
    ASSERT_EQ(groups.size(), 2u);
    // "elsewhere-copy" comes before "elsewhere/f" because the paths are ordered as plain text,
    // where "-" (0x2D) is less than "/" (0x2F). The operator of fs::path compares part by part and
    // would put them the other way round.
    EXPECT_EQ(allFiles(groups), (std::vector<fs::path>{tree.path("data/file"), tree.path("data/hard"),
                                                       tree.path("elsewhere-copy"), tree.path("elsewhere/f")}));
}

TEST(DuplicateFinderTest, SkipsNamesStartingWithADotUnlessHiddenFilesAreIncluded) {
    TempTree tree;
    tree.file("visible", "same");
    tree.file(".hidden", "same");
    // The file's own name has no dot; it is hidden because its folder is. Without hidden files
    // only "visible" remains, and one file makes no group.
    tree.file(".folder/inside", "same");
    EXPECT_TRUE(find({tree.root()}).empty());
    const std::vector<Group> groups = find({tree.root()}, 1, true);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].files.size(), 3u);
}

TEST(DuplicateFinderTest, SearchesFoldersDownTo255LevelsBelowARoot) {
    // At 255 levels the deep file is found and pairs with "top". At 256 it is out of reach, "top"
    // stands alone, and there is no group.
    for (int levels : {255, 256}) {
        SCOPED_TRACE(levels);
        TempTree tree;
        const fs::path deepest = test::makeFolderChain(tree.root(), levels);
        test::writeFile(deepest / "deep", "deep copy");
        tree.file("top", "deep copy");
        const std::vector<Group> groups = find({tree.root()});
        EXPECT_EQ(groups.size(), levels == 255 ? 1u : 0u);
        // Takes the chain down before the tree's own destructor runs.
        test::removeFolderChain(tree.root());
    }
}

TEST(DuplicateFinderTest, OverlappingRootsListNoFileTwice) {
    TempTree tree;
    tree.file("sub/a", "twin");
    tree.file("sub/b", "twin");
    tree.file("c", "single");
    // The same folder twice, a folder with its subfolder in either order, and one folder spelled
    // in two ways. In each case the twins must still count as 2 files and not 4.
    for (const std::vector<fs::path>& roots : std::vector<std::vector<fs::path>>{
             {tree.root(), tree.root()},
             {tree.root(), tree.path("sub")},
             {tree.path("sub"), tree.root()},
             {tree.path("sub"), tree.path("sub/../sub")},
         }) {
        SCOPED_TRACE(roots.back().string());
        const std::vector<Group> groups = find(roots);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].files.size(), 2u);
    }
}

TEST(DuplicateFinderTest, AFolderMountedTwiceIsWalkedOnce) {
    TempTree tree;
    tree.file("data/a", "twin");
    tree.file("data/b", "twin");
    tree.folder("again");
    // Declared after the tree, so it is destroyed first. If the second mount were walked as well,
    // the group would hold 4 files.
    auto mount = test::TestMount::bind(tree.path("data"), tree.path("again"));
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    const std::vector<Group> groups = find({tree.root()});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].files.size(), 2u) << "the same two files seen through the second mount are not copies";
}

TEST(DuplicateFinderTest, ANamedPipeAtMinimumZeroNeitherBlocksNorCounts) {
    TempTree tree;
    tree.file("empty-1");
    tree.file("empty-2");
    // A pipe has size 0 like the empty files, so at minimum zero the size alone would not keep it
    // out.
    ASSERT_EQ(::mkfifo(tree.path("pipe").c_str(), 0644), 0);
    // In a child with an alarm, so a blocking open fails the test instead of hanging the suite.
    const int status = test::runInChild([&] {
        ::alarm(20);
        const std::vector<Group> groups = find({tree.root()}, 0);
        return groups.size() == 1 && groups[0].files.size() == 2 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(DuplicateFinderTest, ReportsProgressAndStopsWhenCancelled) {
    TempTree tree;
    tree.file("a", "x");
    tree.file("b", "x");
    OperationControl control;
    std::vector<std::string> names;
    // The callback gets the bare file name, not the path.
    DuplicateFinder::findDuplicates({tree.root()}, 1, false, control,
                                    [&](const std::string& name) { names.push_back(name); });
    // The order of the reports is left open, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));

    // The control stays cancelled, so the next search must fail although the same one has just
    // succeeded.
    control.cancel();
    try {
        DuplicateFinder::findDuplicates({tree.root()}, 1, false, control);
        ADD_FAILURE() << "a cancelled search returned";
    } catch (const DuvaneError& error) {
        EXPECT_TRUE(error.isCancelled());
    }
}

// A cancel while the candidates are compared ends the search there, for small files (compared by
// their prefix digest alone) as for large ones (read whole): nothing is returned and no further file
// is reported.
TEST(DuplicateFinderTest, ACancelInTheMiddleEndsTheSearch) {
    // One size below the 64 KiB prefix and one above it.
    for (const std::size_t size : {std::size_t{10}, std::size_t{200'000}}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        TempTree tree;
        // Four contents with three copies each: 12 files of one size, all of them candidates, so
        // plenty of work is left after the first report.
        for (char group = 'a'; group < 'e'; ++group)
            for (int copy = 0; copy < 3; ++copy)
                tree.file(std::string(1, group) + std::to_string(copy), std::string(size, group));
        OperationControl control;
        int reported = 0;
        try {
            // Cancels from inside the callback, at the first file reported.
            DuplicateFinder::findDuplicates({tree.root()}, 1, false, control, [&](const std::string&) {
                ++reported;
                control.cancel();
            });
            ADD_FAILURE() << "a search cancelled in the middle returned";
        } catch (const DuvaneError& error) {
            EXPECT_TRUE(error.isCancelled());
        }
        // Exactly 1 of the 12 files: a second report would mean the search went on after the
        // cancel.
        EXPECT_EQ(reported, 1);
    }
}

TEST(DuplicateFinderTest, LeavesOutFilesThatCannotBeRead) {
    if (!test::canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to drop to another user");
    TempTree tree;
    ::chmod(tree.root().c_str(), 0755);
    tree.file("open-1", "same", 0644);
    tree.file("open-2", "same", 0644);
    // Equal to the other two in size and content, so only its mode can keep it out of the group.
    // The search itself must not fail over it.
    tree.file("closed", "same", 0600);
    const int status = test::runUnprivileged([&] {
        const std::vector<Group> groups = find({tree.root()});
        return groups.size() == 1 && groups[0].files.size() == 2 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace skerro
