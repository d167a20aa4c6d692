/*
 * Checks the window's text and list helpers against fixed inputs, then the choosing and copying of
 * remote files for a preview. The plan tests on made-up items settle which files are taken and
 * when a selection is too large. The copy tests build a plan from a provider's own listing, copy
 * it under an OperationControl and compare the number of live staging folders before and after.
 * Copies stay on disk until removeStagingFolders gets their paths, so a test that copies has to
 * hand them back.
 */
#include "search/SearchWindowState.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "archives/ArchiveFileProvider.h"
#include "archives/ArchiveTestSupport.h"
#include "connections/ConnectionTestServers.h"
#include "connections/SFTPFileProvider.h"
#include "core/OperationControl.h"
#include "core/StagingFolders.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

TEST(SearchWindowStateTest, TypedRootsSplitTrimExpandAndResolveAgainstTheOpeningFolder) {
    // getenv gives null for an unset variable and a path cannot be built from null, so an empty
    // text takes its place and the next line ends the test.
    const fs::path home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ASSERT_FALSE(home.empty());
    struct Case {
        const char* text;
        Paths roots;
    };
    // "~/a; /b;;" splits into "~/a", " /b" and two blanks: the first gets the home folder, the
    // second loses its space, the blanks vanish. Paths compare element by element, so "../up" must
    // be joined to the opening folder with its ".." kept; a normalised "/opened/up" would fail.
    for (const Case& c : std::initializer_list<Case>{
             {"~/a; /b;;", {home / "a", "/b"}},
             {"  \t/x y\t ", {"/x y"}},
             {"docs;../up", {"/opened/here/docs", "/opened/here/../up"}},
             {";; ;", {}},
             {"~", {home}},
         }) {
        EXPECT_EQ(SearchWindowState::roots(c.text, "/opened/here"), c.roots) << c.text;
    }
}

TEST(SearchWindowStateTest, KeywordsSplitAtCommasAndSemicolons) {
    // A space is trimmed at the ends but separates nothing here, so "x y" stays one keyword.
    EXPECT_EQ(SearchWindowState::keywords(" invoice, contract;;\t ;x y "),
              (std::vector<std::string>{"invoice", "contract", "x y"}));
    // The second argument is a set of separators, not one string: the space alone splits "*.pdf
    // *.doc", and the double semicolon leaves no empty entry.
    EXPECT_EQ(SearchWindowState::splitTextList("*.pdf *.doc;;a", "; "),
              (std::vector<std::string>{"*.pdf", "*.doc", "a"}));
}

TEST(SearchWindowStateTest, StatusTextsOfARun) {
    // 37.5 is cut to 37, not rounded up, and a negative share is held at 0.
    EXPECT_EQ(SearchWindowState::percentText(0.375), "37 %");
    EXPECT_EQ(SearchWindowState::percentText(1.0), "100 %");
    EXPECT_EQ(SearchWindowState::percentText(-0.5), "0 %");
    EXPECT_EQ(SearchWindowState::countsText(3, 1200), "3 found · 1200 checked");
    EXPECT_EQ(SearchWindowState::finishText(true, 12, 4031, 2.44, false), "Finished – 12 found · 4031 checked · 2.4 s");
    // A stopped run keeps its counts even with no hits in the index; the advice below is for a
    // finished index run that found nothing.
    EXPECT_EQ(SearchWindowState::finishText(false, 0, 0, 0.05, true),
              "Stopped – 0 found · 0 checked · 0.1 s · file index");
    EXPECT_EQ(SearchWindowState::finishText(true, 0, 50, 1, true),
              "No matches in the file index. Turn off “Use file index” to scan the folders directly.");
    EXPECT_EQ(SearchWindowState::finishText(true, 0, 50, 1, false), "Finished – 0 found · 50 checked · 1.0 s");
    EXPECT_EQ(SearchWindowState::finishText(true, 2, 50, 1, false, 3),
              "Finished – 2 found · 50 checked · 1.0 s · unreadable folders: 3");
    // The last number is an optional limit of the index results; the next case passes nullopt for
    // none and puts its index note before the counts.
    EXPECT_EQ(SearchWindowState::finishText(true, 2, 0, 1, true, 0, 100000),
              "Finished – 2 found · 0 checked · 1.0 s · file index · only the first 100000 index results");
    EXPECT_EQ(SearchWindowState::finishText(true, 3, 40, 1, false, 0, std::nullopt, true),
              "Finished – file index not running · 3 found · 40 checked · 1.0 s");
}

TEST(SearchWindowStateTest, ActionRowsFallBackToTheClickedRowThenTheFirst) {
    // Row 9 is past the end of 5 rows and drops out, the rest are sorted, and the clicked row 2
    // does not count while a selection exists.
    EXPECT_EQ(SearchWindowState::actionRows({4, 1, 9}, 2, 5), (std::vector<int>{1, 4}));
    EXPECT_EQ(SearchWindowState::actionRows({}, 2, 5), (std::vector<int>{2}));
    EXPECT_EQ(SearchWindowState::actionRows({}, -1, 5), (std::vector<int>{0}));
    EXPECT_EQ(SearchWindowState::actionRows({}, -1, 0), (std::vector<int>{}));
    // A clicked row past the end gives nothing; only -1, no clicked row, falls back to row 0.
    EXPECT_EQ(SearchWindowState::actionRows({}, 7, 5), (std::vector<int>{}));
}

// A folder gets the size -1 whatever size is passed.
FileItem remoteFile(const std::string& name, std::int64_t size, bool folder = false) {
    FileItem item;
    item.url = fs::path("/srv") / name;
    item.name = name;
    item.size = folder ? -1 : size;
    item.isDirectory = folder;
    return item;
}

TEST(PreviewStagingPlanTest, KeepsTheTenFileAndByteLimits) {
    using Outcome = PreviewStagingPlan::Outcome;
    std::vector<FileItem> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(remoteFile("f" + std::to_string(i), 10));
    PreviewStagingPlan plan = PreviewStagingPlan::plan(twelve);
    EXPECT_EQ(plan.outcome, Outcome::copy);
    ASSERT_EQ(plan.files.size(), 10u);
    EXPECT_EQ(plan.files.back().name, "f9");

    struct Case {
        const char* what;
        std::vector<FileItem> selected;
        Outcome outcome;
        std::size_t files;
    };
    // Ten files of this size make exactly 200,000,000 bytes, which still passes. One byte more
    // turns the whole plan down with no files, instead of shortening it.
    const std::int64_t tenth = 20'000'000;
    std::vector<FileItem> exactly(10, remoteFile("a", tenth));
    std::vector<FileItem> oneMore = exactly;
    oneMore.back().size += 1;
    std::vector<FileItem> eleventhLarge = exactly;
    // Counting this file would break the byte limit, so the expected copy shows that the cut to
    // ten comes before the sum.
    eleventhLarge.push_back(remoteFile("big", 1'000'000'000));
    // Adding two INT64_MAX sizes overflows a signed sum, which is undefined in C++, so the limit
    // has to be noticed without forming that sum.
    for (const Case& c : std::initializer_list<Case>{
             {"nothing", {}, Outcome::nothingToPreview, 0},
             {"only folders", {remoteFile("d", 0, true)}, Outcome::nothingToPreview, 0},
             {"200,000,000 bytes", exactly, Outcome::copy, 10},
             {"200,000,001 bytes", oneMore, Outcome::tooLarge, 0},
             {"an eleventh file is not counted", eleventhLarge, Outcome::copy, 10},
             {"folders are left out", {remoteFile("d", 0, true), remoteFile("x", 5)}, Outcome::copy, 1},
             {"absurd sizes do not overflow",
              {remoteFile("a", INT64_MAX), remoteFile("b", INT64_MAX), remoteFile("c", -5)},
              Outcome::tooLarge,
              0},
         }) {
        PreviewStagingPlan result = PreviewStagingPlan::plan(c.selected);
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        EXPECT_EQ(result.files.size(), c.files) << c.what;
    }
}

TEST(PreviewStagingPlanTest, CopiesFromAnArchiveAndACancelledCopyLeavesNothing) {
    test::TempTree tree;
    const fs::path zip = tree.path("p.zip");
    test::makeArchive(zip, "zip", {{"a.txt", "alpha"}, {"b.txt", "beta"}});
    ArchiveFileProvider provider(zip);
    PreviewStagingPlan plan = PreviewStagingPlan::plan(provider.listItems("/", false, nullptr));
    ASSERT_EQ(plan.files.size(), 2u);

    OperationControl control;
    const Paths copies = plan.copy(provider, control);
    ASSERT_EQ(copies.size(), 2u);
    for (const fs::path& copy : copies) EXPECT_TRUE(fs::is_regular_file(copy)) << copy;
    removeStagingFolders(copies);
    EXPECT_FALSE(fs::exists(copies.front()));

    // The count is compared with its earlier value, not with zero, so folders staged elsewhere do
    // not matter.
    const std::size_t before = liveStagingFolders().size();
    OperationControl cancelled;
    cancelled.cancel();
    EXPECT_TRUE(plan.copy(provider, cancelled).empty());
    EXPECT_EQ(liveStagingFolders().size(), before) << "a cancelled staging keeps no folder";
}

// A server that sends some of the files but refuses one: the preview shows the files that arrived,
// and their copies go with the others' when the window is done with them.
TEST(PreviewStagingPlanTest, AServerThatSendsSomeFilesPreviewsThoseAndKeepsNoOtherCopy) {
    std::string whyNot;
    const std::unique_ptr<test::SFTPTestLogin> login = test::SFTPTestLogin::open(&whyNot);
    if (!login) SKERRO_SKIP_WITHOUT_FIXTURE("sshd", whyNot);
    // Both references point into login, which has to live as long as they are used.
    const fs::path& home = login->home;
    const std::shared_ptr<SFTPFileProvider>& provider = login->provider;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        std::ofstream(home / name) << "text of " << name;
        test::SSHServer::chownToUser(home / name, test::SSHServer::keyUser);
    }
    ::chmod((home / "b.txt").c_str(), 0);  // the login user's own file, but unreadable
    const PreviewStagingPlan plan = PreviewStagingPlan::plan(provider->listItems(home, false, nullptr));
    // Listing a folder needs no right to read its files, so b.txt is planned like the others and
    // fails only when it is copied.
    ASSERT_EQ(plan.files.size(), 3u);
    const std::size_t before = liveStagingFolders().size();

    OperationControl control;
    const Paths copies = plan.copy(*provider, control);
    std::vector<std::string> names;
    for (const fs::path& copy : copies) {
        names.push_back(copy.filename().string());
        // Each text holds its file's own name, so copies with swapped contents would show.
        EXPECT_EQ(test::readFile(copy), "text of " + copy.filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "c.txt"}));
    removeStagingFolders(copies);
    // Only the paths of a.txt and c.txt were handed back, so nothing staged for b.txt may need a
    // removal of its own.
    EXPECT_EQ(liveStagingFolders().size(), before) << "no copy stays behind";
}

}  // namespace
}  // namespace skerro
