/*
 * Packs real files from a temporary tree and reads each finished archive back through listEntries,
 * so the expected names pass through both the packer and the reader. Sources from one folder go
 * through packArchive, while items gathered from several folders go through zipBasket, where names
 * that clash are renumbered. Refusals are caught as DuvaneError and compared by kind or payload.
 * The folders are then listed in full, because a refused or failed run must leave neither a target
 * nor a staging folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "ArchiveTestSupport.h"
#include "archives/ArchiveService.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "support/TempTree.h"

namespace fs = std::filesystem;

namespace skerro {
namespace {

using test::sortedNamesIn;
using test::TempTree;
namespace AS = ArchiveService;

// Sorts by byte value, so expectations don't depend on the order in which the archive stores its
// entries. Capitals come before small letters: "Report (2).txt" precedes "dir".
std::vector<std::string> entryPaths(const fs::path& archive) {
    std::vector<std::string> paths;
    for (const AS::Entry& entry : AS::listEntries(archive, nullptr)) paths.push_back(entry.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// GoogleTest builds a new fixture for each test, so a link or pipe added by one test is not seen
// by the next. The file "-v" has the shape of a command-line option and must still be packed as a
// plain name.
class ArchivePackingTest : public ::testing::Test {
protected:
    TempTree tree{{{"src/a/one.txt", "1"}, {"src/a/.DS_Store", "ds"}, {"src/b/two.txt", "2"}, {"src/-v", "dash"}}};
};

TEST_F(ArchivePackingTest, PacksFoldersOfOneFolderInEveryFormat) {
    for (const auto& [name, format] : std::vector<std::pair<std::string, AS::Format>>{
             {"x.zip", AS::Format::zip}, {"x.tar.gz", AS::Format::tarGz}, {"x.tar", AS::Format::tar}}) {
        SCOPED_TRACE(name);
        const fs::path target = tree.path(name);
        AS::packArchive(target, {tree.path("src/a"), tree.path("src/b"), tree.path("src/-v")}, format, nullptr, false);
        // Paths start below the sources' common folder, so "src" itself does not appear. The list
        // must stay in byte order: "a/.DS_Store" goes in at index 2, between "a" and "a/one.txt",
        // because "." sorts before "o".
        std::vector<std::string> expected = {"-v", "a", "a/one.txt", "b", "b/two.txt"};
        // zip leaves out .DS_Store unless asked; tar keeps every file.
        if (format != AS::Format::zip) expected.insert(expected.begin() + 2, "a/.DS_Store");
        EXPECT_EQ(entryPaths(target), expected);
    }
    for (const std::string& name : sortedNamesIn(tree.root()))
        EXPECT_EQ(name.rfind(".skerro-pack-", 0), std::string::npos) << "no staging folder stays";
}

TEST_F(ArchivePackingTest, KeepsLinksAsLinks) {
    tree.symlink("src/a/link", "one.txt");
    const fs::path target = tree.path("l.zip");
    AS::packArchive(target, {tree.path("src/a")}, AS::Format::zip, nullptr, false);
    EXPECT_EQ(entryPaths(target), (std::vector<std::string>{"a", "a/link", "a/one.txt"}));
}

TEST_F(ArchivePackingTest, RefusesWhatCannotBePackedBeforeCreatingAnything) {
    tree.file("other/c.txt", "c");
    tree.file("exists.zip", "x");
    // Only the "fifo" case packs src/b, so the pipe cannot disturb the other rows.
    ASSERT_EQ(::mkfifo(tree.path("src/b/pipe").c_str(), 0644), 0);
    // The payload holds the offending path or a fixed message, depending on the kind.
    struct Case {
        std::string name;
        fs::path target;
        std::vector<fs::path> sources;
        DuvaneError::Kind kind;
        std::string payload;
    };
    const std::vector<Case> cases = {
        {"existing target",
         tree.path("exists.zip"),
         {tree.path("src/a")},
         DuvaneError::Kind::destinationExists,
         tree.path("exists.zip").string()},
        {"two folders",
         tree.path("t.zip"),
         {tree.path("src/a"), tree.path("other/c.txt")},
         DuvaneError::Kind::unsupported,
         "Archive sources must be in the same directory."},
        {"into itself",
         tree.path("src/a/self.zip"),
         {tree.path("src/a")},
         DuvaneError::Kind::copyIntoItself,
         tree.path("src/a").string()},
        {"fifo",
         tree.path("f.zip"),
         {tree.path("src/b")},
         DuvaneError::Kind::invalidName,
         tree.path("src/b/pipe").string()},
    };
    for (const Case& c : cases) {
        try {
            AS::packArchive(c.target, c.sources, AS::Format::zip, nullptr, false);
            // ADD_FAILURE records the failure without leaving the loop, so the remaining cases
            // still run.
            ADD_FAILURE() << c.name;
        } catch (const DuvaneError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name;
            EXPECT_EQ(error.payload(), c.payload) << c.name;
        }
    }
    // An exact listing after all four cases: exists.zip was there beforehand, while t.zip and
    // f.zip must not have appeared. The next check does the same for self.zip, whose target lay
    // inside its own source.
    EXPECT_EQ(sortedNamesIn(tree.root()), (std::vector<std::string>{"exists.zip", "other", "src"}));
    EXPECT_EQ(sortedNamesIn(tree.path("src/a")), (std::vector<std::string>{".DS_Store", "one.txt"}));
}

TEST_F(ArchivePackingTest, AFailingToolReportsItsExitCode) {
    try {
        AS::packArchive(tree.path("x.7z"), {tree.path("src/a")}, AS::Format::sevenZip, nullptr, false);
        ADD_FAILURE();
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.payload(), "sevenZip");
    }
    // Comparing the whole listing covers both a partial x.7z and a leftover staging folder.
    EXPECT_EQ(sortedNamesIn(tree.root()), std::vector<std::string>{"src"});
}

TEST(BasketTest, CopyNamesFoldCaseAndAccents) {
    // A clash is judged without regard to case, but each name keeps its own spelling. "Report.txt"
    // becomes "Report (2).txt", which in turn takes the name of the third item. That one counts on
    // to "report (3).txt" instead of gaining a second suffix.
    EXPECT_EQ(AS::basketCopyNames({"/x/report.txt", "/y/Report.txt", "/z/report (2).txt"}),
              (std::vector<std::string>{"report.txt", "Report (2).txt", "report (3).txt"}));
    EXPECT_EQ(AS::basketCopyNames({"/x/Photos", "/y/Photos", "/z/R\xC3\xA9sum\xC3\xA9", "/w/resume"}),
              (std::vector<std::string>{"Photos", "Photos (2)", "R\xC3\xA9sum\xC3\xA9", "resume (2)"}));
}

TEST(BasketTest, ZipsItemsFromSeveralFoldersAndPublishesWithoutReplacing) {
    TempTree tree{{{"one/report.txt", "1"}, {"two/Report.txt", "2"}, {"two/dir/.DS_Store", "ds"}, {"out/", ""}}};
    // Each item is reported under its source name, so step 2 says "Report.txt" although the
    // archive stores "Report (2).txt". After the three items, a fourth step carries the archive's
    // own name.
    std::vector<std::pair<std::int64_t, std::string>> steps;
    const fs::path target = tree.path("out/Basket.ZIP");
    AS::zipBasket(target, {tree.path("one/report.txt"), tree.path("two/Report.txt"), tree.path("two/dir")}, nullptr,
                  [&](std::int64_t step, const std::string& name) { steps.emplace_back(step, name); });
    EXPECT_EQ(entryPaths(target), (std::vector<std::string>{"Report (2).txt", "dir", "dir/.DS_Store", "report.txt"}));
    EXPECT_EQ(steps, (std::vector<std::pair<std::int64_t, std::string>>{
                         {1, "report.txt"}, {2, "Report.txt"}, {3, "dir"}, {4, "Basket.ZIP"}}));
    EXPECT_EQ(sortedNamesIn(tree.path("out")), std::vector<std::string>{"Basket.ZIP"});

    // Turns a refusal into its payload so that each rule fits on one line. The empty callback
    // shows that progress reporting is optional.
    const auto refusal = [&](const fs::path& zip, const std::vector<fs::path>& items) {
        try {
            AS::zipBasket(zip, items, nullptr, {});
            return std::string("ok");
        } catch (const DuvaneError& error) {
            return error.payload();
        }
    };
    EXPECT_EQ(refusal(target, {tree.path("one/report.txt")}), target.string()) << "never replaces";
    EXPECT_EQ(refusal(tree.path("out/b.zip.txt"), {tree.path("one/report.txt")}), "b.zip.txt");
    // The folder "two" already contains the second item, so the pair is refused and the payload
    // names both paths.
    EXPECT_EQ(refusal(tree.path("out/c.zip"), {tree.path("two"), tree.path("two/Report.txt")}),
              tree.path("two").string() + " / " + tree.path("two/Report.txt").string());
    // Cancelled before the call starts, so zipBasket has to notice it without any outside change
    // during the work.
    OperationControl cancelled;
    cancelled.cancel();
    EXPECT_THROW(AS::zipBasket(tree.path("out/d.zip"), {tree.path("one")}, &cancelled, {}), DuvaneError);
    EXPECT_EQ(sortedNamesIn(tree.path("out")), std::vector<std::string>{"Basket.ZIP"}) << "nothing half-made stays";
}

}  // namespace
}  // namespace skerro
