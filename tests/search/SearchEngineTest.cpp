/*
 * Runs searches over small trees built on disk and compares hits, their order, excerpts, counts
 * and errors with exact expectations. Most tests go through run(), which prepares an engine,
 * collects its batches and returns the outcome; tests that cancel, watch reads or swap folders
 * build the engine themselves in the same order: prepare, set callbacks and reader count,
 * runLocal, then read the results. Some content tests call findTextInFile directly to control its
 * budget or cancel it. The engine's testSeams() are shared by the whole process, so small guard
 * objects clear them when a test ends.
 */
#include "search/SearchEngine.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Must stand before the pcre2.h include, which refuses to compile without it; 8 selects the
// library for 8-bit code units. The tests take the match limit error code from that header.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/DuvaneError.h"
#include "platform/Regex.h"
#include "search/ContentMatching.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestMount.h"
#include "support/TestProcess.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

// The outcome of one local run. hits and excerpts grow together, so the same index in both belongs
// to the same hit.
struct RunResult {
    bool completed = false;
    std::vector<std::string> hits;      // paths relative to the tree, in delivery order
    std::vector<std::string> excerpts;  // "-" for a hit without excerpt
    int batches = 0;
    std::vector<SearchEngine::UnreadableFolder> unreadable;
};

// Searches base unless the criteria bring their own roots; either way the hit paths are made
// relative to base. The engine lives just for this call, so what tests need is copied into the
// result, and the reader count has to be set before runLocal starts.
RunResult run(SearchCriteria criteria, const fs::path& base, int contentReaders = 0) {
    if (criteria.roots.empty()) criteria.roots = {base};
    auto engine = SearchEngine::prepare(std::move(criteria));
    engine->contentReaders = contentReaders;
    RunResult result;
    engine->onBatch = [&](std::vector<SearchHit> hits) {
        ++result.batches;
        for (const SearchHit& hit : hits) {
            // Works on the path text alone and follows no links, so a hit below a link would show
            // under the link's name and not its target's.
            result.hits.push_back(hit.item.url.lexically_relative(base).string());
            result.excerpts.push_back(hit.excerpt.value_or("-"));
        }
    };
    result.completed = engine->runLocal();
    result.unreadable = engine->unreadableFolders();
    EXPECT_EQ(engine->unreadableCount(), static_cast<long>(result.unreadable.size()));
    return result;
}

using Names = std::vector<std::string>;

TEST(SearchCriteriaTest, RoundTripsThroughJsonAndLeavesAbsentOptionsOut) {
    // Default criteria: optional limits that are not set leave no key in the JSON at all, rather
    // than a null. The default content limit is 512 * 1024 * 1024 = 536,870,912 bytes, the number
    // the sparse file test steps one byte over.
    SearchCriteria plain;
    nlohmann::json json = plain;
    EXPECT_FALSE(json.contains("maxDepth"));
    EXPECT_FALSE(json.contains("modifiedAfter"));
    EXPECT_EQ(json.at("nameMode"), "wildcard");
    EXPECT_EQ(json.at("contentSizeLimit"), 536'870'912);
    EXPECT_EQ(json.get<SearchCriteria>(), plain);

    SearchCriteria full;
    full.roots = {"/a", "/b c"};
    full.namePattern = "^x";
    full.nameMode = SearchCriteria::NameMode::regex;
    full.maxDepth = 3;
    full.minSize = 10;
    full.maxSize = 20;
    full.modifiedAfter = dateFromSecondsSince1970(1'000'000);
    full.modifiedBefore = dateFromSecondsSince1970(2'000'000);
    full.keywords = {"one", "two"};
    full.contentText = "needle";
    full.maxResults = 7;
    nlohmann::json fullJson = full;
    EXPECT_EQ(fullJson.at("nameMode"), "regex");
    EXPECT_EQ(fullJson.get<SearchCriteria>(), full);

    // Plain options such as recursive are required when reading, unlike the optional limits, so a
    // missing one throws instead of taking its default. An unknown mode name throws too and is not
    // read as a wildcard.
    nlohmann::json missing = json;
    missing.erase("recursive");
    EXPECT_THROW(missing.get<SearchCriteria>(), nlohmann::json::exception);
    nlohmann::json badMode = json;
    badMode["nameMode"] = "glob";
    EXPECT_THROW(badMode.get<SearchCriteria>(), nlohmann::json::exception);
}

TEST(SearchEngineTest, APatternThatDoesNotCompileFailsPreparation) {
    for (bool content : {false, true}) {
        SearchCriteria criteria;
        if (content) {
            criteria.contentText = "(ab";
            criteria.contentRegex = true;
        } else {
            criteria.namePattern = "(ab";
            criteria.nameMode = SearchCriteria::NameMode::regex;
        }
        try {
            // The result is dropped because the call itself has to throw: a bad pattern is found
            // in preparation, before any folder is opened. ADD_FAILURE is reached just when it
            // does not.
            SearchEngine::prepare(criteria);
            ADD_FAILURE() << "content " << content;
        } catch (const DuvaneError& error) {
            EXPECT_EQ(error.kind(), DuvaneError::Kind::general);
            // rfind with position 0 can match only at the start, so this checks that the message
            // begins with the prefix.
            EXPECT_EQ(error.description().rfind("Invalid regular expression: ", 0), 0u) << error.description();
        }
    }
    SearchCriteria literal;
    literal.contentText = "(ab";  // plain text: nothing to compile
    EXPECT_NO_THROW(SearchEngine::prepare(literal));
}

TEST(SearchEngineTest, KeywordsAreTrimmedFoldedAndBlankOnesDropped) {
    SearchCriteria criteria;
    // The bytes are the UTF-8 for " ÉTÉ" with a tab, three blanks, and "MÜNCHEN". Trimming, lower
    // case and the removal of accents give "ete" and "munchen", and the blank one disappears
    // instead of becoming an empty keyword. Content text is treated differently: there accents
    // count.
    criteria.keywords = {" \xC3\x89T\xC3\x89\t", "   ", "M\xC3\x9CNCHEN"};
    auto engine = SearchEngine::prepare(criteria);
    EXPECT_EQ(engine->keywords(), (Names{"ete", "munchen"}));
}

// A tree shared by the name, date and limit tests, with mixed case, numbers inside names, an
// accent, hidden entries, two levels of folders and a link to a folder.
class SearchTreeTest : public ::testing::Test {
protected:
    // The text lengths serve as file sizes: "ab" has 1 byte, "AB.txt" 2, and so on up to
    // "notes.md" with 7, while "sub/top.txt" has 2. Changing a text here changes which files pass
    // the size case.
    TempTree tree{{
        {"ab", "1"},
        {"AB.txt", "22"},
        {"cabin", "333"},
        {"File10.txt", "4444"},
        {"file2.txt", "55555"},
        {"caf\xC3\xA9.doc", "666666"},
        {"notes.md", "7777777"},
        {".hidden", "x"},
        {"sub/deep/inner.txt", "x"},
        {"sub/top.txt", "xx"},
        {".secret/in.txt", "x"},
        {"link -> sub"},
    }};
};

TEST_F(SearchTreeTest, NameFiltersKindsAndDepthFindTheRightEntriesInDisplayOrder) {
    struct Case {
        const char* what;
        SearchCriteria criteria;
        Names hits;
    };
    // Builds each row's criteria from the defaults plus one small change, so rows do not influence
    // each other.
    auto with = [](auto change) {
        SearchCriteria criteria;
        change(criteria);
        return criteria;
    };
    // Expected lists are in delivery order. Names sort without regard to case and with numbers by
    // value, so file2.txt precedes File10.txt, and a folder is followed at once by its contents.
    // In "*.txt|file*" the part after the bar excludes, which removes both numbered files whatever
    // their case. The keyword "É" folds to "e" and so finds any listed name with that letter, such
    // as notes.md.
    const std::vector<Case> cases = {
        {"everything, folders included, hidden left out, link not entered",
         {},
         {"ab", "AB.txt", "cabin", "caf\xC3\xA9.doc", "file2.txt", "File10.txt", "link", "notes.md", "sub", "sub/deep",
          "sub/deep/inner.txt", "sub/top.txt"}},
        {"an empty wildcard finds everything",
         with([](auto& c) { c.namePattern = ""; }),
         {"ab", "AB.txt", "cabin", "caf\xC3\xA9.doc", "file2.txt", "File10.txt", "link", "notes.md", "sub", "sub/deep",
          "sub/deep/inner.txt", "sub/top.txt"}},
        {"wildcard letters match whole names only, in any case", with([](auto& c) { c.namePattern = "AB"; }), {"ab"}},
        {"regex letters match anywhere, in any case",
         with([](auto& c) {
             // A regex is not anchored, so "ab" also finds cabin. The wildcard row above has the
             // same letters but must cover the whole name.
             c.namePattern = "ab";
             c.nameMode = SearchCriteria::NameMode::regex;
         }),
         {"ab", "AB.txt", "cabin"}},
        {"mask with an exclude",
         with([](auto& c) { c.namePattern = "*.txt|file*"; }),
         {"AB.txt", "sub/deep/inner.txt", "sub/top.txt"}},
        {"a capital accented keyword finds plain and accented letters",
         with([](auto& c) { c.keywords = {"\xC3\x89"}; }),
         {"caf\xC3\xA9.doc", "file2.txt", "File10.txt", "notes.md", "sub/deep", "sub/deep/inner.txt"}},
        {"either of two keywords",
         with([](auto& c) {
             // One matching keyword is enough: cabin holds "cab" and top.txt holds "top", while no
             // name here holds both.
             c.keywords = {"CAB", "top"};
         }),
         {"cabin", "sub/top.txt"}},
        {"a keyword of blanks is dropped",
         with([](auto& c) {
             // If the blanks were kept as a keyword, notes.md would have to contain spaces and the
             // list would be empty.
             c.keywords = {"  "};
             c.namePattern = "*.md";
         }),
         {"notes.md"}},
        {"maxDepth 0 stays in the root",
         with([](auto& c) {
             c.maxDepth = 0;
             c.namePattern = "*.txt";
         }),
         {"AB.txt", "file2.txt", "File10.txt"}},
        {"maxDepth 1 also reads direct subfolders",
         with([](auto& c) {
             // Level 0 is the root and level 1 is sub, so sub/top.txt is found while
             // sub/deep/inner.txt, at level 2, is not.
             c.maxDepth = 1;
             c.namePattern = "*.txt";
         }),
         {"AB.txt", "file2.txt", "File10.txt", "sub/top.txt"}},
        {"not recursive",
         with([](auto& c) {
             // With files left out, the link to a folder still counts as a folder and is reported
             // next to sub. The "files only" row shows the other side: there the link is missing.
             c.recursive = false;
             c.includeFiles = false;
         }),
         {"link", "sub"}},
        {"hidden entries reported and entered",
         with([](auto& c) {
             // .secret does not match "*in*" itself but is entered all the same: the mask decides
             // what is reported, not where the walk goes.
             c.includeHidden = true;
             c.namePattern = "*in*";
         }),
         {".secret/in.txt", "cabin", "link", "sub/deep/inner.txt"}},
        {"sizes are inclusive and folders never hit",
         with([](auto& c) {
             // Both ends belong to the range: AB.txt and sub/top.txt have 2 bytes, cabin 3,
             // File10.txt 4. "ab" with 1 and file2.txt with 5 fall just outside, and folders drop
             // out as soon as a size is asked for.
             c.minSize = 2;
             c.maxSize = 4;
         }),
         {"AB.txt", "cabin", "File10.txt", "sub/top.txt"}},
        {"files only",
         with([](auto& c) {
             c.includeFolders = false;
             c.maxDepth = 0;
         }),
         {"ab", "AB.txt", "cabin", "caf\xC3\xA9.doc", "file2.txt", "File10.txt", "notes.md"}},
    };
    for (const Case& c : cases) {
        RunResult result = run(c.criteria, tree.root());
        EXPECT_TRUE(result.completed) << c.what;
        EXPECT_EQ(result.hits, c.hits) << c.what;
    }
}

TEST_F(SearchTreeTest, EntriesListedWithoutTheirTypeAreReadBeforeTheyArePassedOverOrEntered) {
    // Some file systems list no entry's type: a folder whose name fails must still be entered, and a
    // file or link never taken for a folder.
    struct Guard {
        // Sets the process-wide switch for this test and clears it in the destructor, so later
        // tests see entry types again even if this one leaves early.
        Guard() { SearchEngine::testSeams().entryTypesUnknown = true; }
        ~Guard() { SearchEngine::testSeams().entryTypesUnknown = false; }
    } unknownTypes;
    struct Case {
        const char* pattern;
        bool includeFolders;
        Names hits;
    };
    // The first row would miss both files under sub if the folder were dropped because its name
    // does not match "*.txt". It would also gain link/top.txt if the link were taken for a real
    // folder. The semicolon in "link;deep" separates two alternative masks.
    for (const Case& c : std::initializer_list<Case>{
             {"*.txt", true, {"AB.txt", "file2.txt", "File10.txt", "sub/deep/inner.txt", "sub/top.txt"}},
             {"inner*", true, {"sub/deep/inner.txt"}},
             {"*",
              false,
              {"ab", "AB.txt", "cabin", "caf\xC3\xA9.doc", "file2.txt", "File10.txt", "notes.md", "sub/deep/inner.txt",
               "sub/top.txt"}},
             {"link;deep", true, {"link", "sub/deep"}},
         }) {
        SearchCriteria criteria;
        criteria.namePattern = c.pattern;
        criteria.includeFolders = c.includeFolders;
        RunResult result = run(criteria, tree.root());
        EXPECT_TRUE(result.completed) << c.pattern;
        EXPECT_EQ(result.hits, c.hits) << c.pattern;
        // The message calls front() on the list, which works because the streamed part is
        // evaluated just when the check fails, that is when the list has an element.
        EXPECT_TRUE(result.unreadable.empty()) << c.pattern << ": " << result.unreadable.front().folder;
    }
}

TEST_F(SearchTreeTest, ModificationDatesBoundTheHitsInclusively) {
    tree.setModified("ab", 1'000);
    tree.setModified("notes.md", 2'000);
    tree.setModified("cabin", 3'000);
    SearchCriteria criteria;
    criteria.maxDepth = 0;
    criteria.includeFolders = false;
    // Both bounds are inclusive: notes.md, dated exactly 2,000, and cabin, dated exactly 3,000,
    // are hits, while ab at 1,000 is too old.
    criteria.modifiedAfter = dateFromSecondsSince1970(2'000);
    criteria.modifiedBefore = dateFromSecondsSince1970(3'000);
    // Blanks separate alternative masks here, so the three dated files are the only candidates and
    // the dates of the others do not matter.
    criteria.namePattern = "ab notes.md cabin";
    EXPECT_EQ(run(criteria, tree.root()).hits, (Names{"cabin", "notes.md"}));
    // Without a lower bound ab comes in as well; the upper bound of 3,000 still holds.
    criteria.modifiedAfter.reset();
    EXPECT_EQ(run(criteria, tree.root()).hits, (Names{"ab", "cabin", "notes.md"}));
}

TEST_F(SearchTreeTest, MaxResultsEndsTheRunAsCompletedAndDeliversWhatWasFound) {
    SearchCriteria criteria;
    criteria.maxResults = 3;
    // sub is given as a second root on purpose of order: the limit of three is reached among the
    // first root's entries, so nothing from the second may follow. A run ended by its limit is
    // completed, unlike a cancelled one.
    criteria.roots = {tree.root(), tree.path("sub")};
    RunResult result = run(criteria, tree.root());
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.hits, (Names{"ab", "AB.txt", "cabin"}));
    EXPECT_GE(result.batches, 1);
}

TEST(SearchEngineTest, TheFirstHitIsDeliveredAtOnceAndTheRestWhenForced) {
    auto engine = SearchEngine::prepare({});
    std::vector<std::size_t> batches;
    engine->onBatch = [&](std::vector<SearchHit> hits) { batches.push_back(hits.size()); };
    FileItem item;
    item.url = "/a";
    item.name = "a";
    // The first hit does not wait for a batch to fill, so one batch of size 1 arrives during this
    // call.
    engine->addHit({item, std::nullopt});
    EXPECT_EQ(batches, (std::vector<std::size_t>{1}));
    // Even a forced flush must not call onBatch with an empty list. hitCount still counts the hit
    // already handed over.
    engine->flushHits(true);
    EXPECT_EQ(batches.size(), 1u) << "nothing pending, nothing delivered";
    EXPECT_EQ(engine->hitCount(), 1);
}

TEST_F(SearchTreeTest, ACancelledRunEndsAtTheNextEntryWithoutAFailure) {
    SearchCriteria criteria;
    criteria.roots = {tree.root()};
    auto engine = SearchEngine::prepare(criteria);
    std::vector<std::string> hits;
    engine->onBatch = [&](std::vector<SearchHit> batch) {
        for (const SearchHit& hit : batch) hits.push_back(hit.item.name);
        // The first hit is delivered at once, so the cancel falls while the walk is still at "ab".
        // The walk must notice it before the next entry, which is why scanned stays at 1.
        engine->control()->cancel();
    };
    EXPECT_FALSE(engine->runLocal());
    EXPECT_FALSE(engine->failure()) << "a cancel is no error to show";
    EXPECT_EQ(hits, (Names{"ab"}));
    EXPECT_EQ(engine->scanned(), 1);
}

TEST(SearchEngineTest, ProgressCountsRootsAndTheFirstTwoLevels) {
    TempTree tree;
    tree.file("one/a/x");
    tree.file("one/b/x");
    tree.file("two/c");
    SearchCriteria criteria;
    criteria.roots = {tree.path("one"), tree.path("two")};
    auto engine = SearchEngine::prepare(criteria);
    std::vector<double> fractions;
    // The fraction is taken at each delivery. The first comes with the very first hit, when
    // nothing has been finished yet, hence 0.0.
    engine->onBatch = [&](std::vector<SearchHit>) { fractions.push_back(engine->progressFraction()); };
    EXPECT_TRUE(engine->runLocal());
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.front(), 0.0) << "the first entry of the first root";
    // A fraction counts what lies before the current entry. The second of two roots starts at 1/2,
    // and its only entry, c, has 0 of 1 entries before it: 0.5 + 0.5 * 0 / 1 = 0.5. A local run
    // therefore does not end at 1.0 by itself.
    EXPECT_DOUBLE_EQ(engine->progressFraction(), 0.5) << "the only entry of the second of two roots";
}

TEST(SearchEngineTest, ReportsProgressEvery500EntriesAndEndsAtTheLastRoot) {
    TempTree tree;
    for (int i = 0; i < 1001; ++i) tree.file("f" + std::to_string(i));
    SearchCriteria criteria;
    criteria.roots = {tree.root()};
    // Matches no file, so the reports below come from entries looked at and not from hits.
    criteria.namePattern = "none";
    auto engine = SearchEngine::prepare(criteria);
    std::vector<long> reports;
    engine->onProgress = [&](const std::string& folder, long scanned) {
        EXPECT_EQ(folder, tree.root().string());
        reports.push_back(scanned);
    };
    EXPECT_TRUE(engine->runLocal());
    // Reports come at full multiples of 500; the last entry, number 1001, brings none of its own.
    EXPECT_EQ(reports, (std::vector<long>{500, 1000}));
    EXPECT_EQ(engine->scanned(), 1001);
    // At the last file 1000 of 1001 entries lie behind the walk, which gives 1000/1001, or about
    // 0.999.
    EXPECT_NEAR(engine->progressFraction(), 1000.0 / 1001.0, 1e-9);
}

TEST(SearchEngineTest, ARootThatCannotBeListedEndsTheRunWithItsError) {
    TempTree tree;
    tree.file("a/hit");
    SearchCriteria criteria;
    // The bad root stands first, so any hit from "a" would show that the run went on after the
    // failure.
    criteria.roots = {tree.path("missing"), tree.path("a")};
    auto engine = SearchEngine::prepare(criteria);
    int hits = 0;
    engine->onBatch = [&](std::vector<SearchHit> batch) { hits += static_cast<int>(batch.size()); };
    EXPECT_FALSE(engine->runLocal());
    EXPECT_EQ(hits, 0) << "the roots after the failed one are not searched";
    ASSERT_TRUE(engine->failure());
    try {
        // An exception_ptr cannot be looked into directly; throwing it again is the way to reach
        // the error's kind.
        std::rethrow_exception(engine->failure());
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.kind(), DuvaneError::Kind::notFound);
    }
}

TEST(SearchEngineTest, AnUnreadableSubfolderIsSkippedReportedWithItsCodeAndTheRunFinishes) {
    // Permission bits do not hold back root, so the check has to run as another user, and only
    // root can switch to one.
    if (!test::canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to drop to another user");
    TempTree tree{{{"t/a/locked/secret.txt", ""}, {"t/a/open.txt", ""}, {"t/b/later.txt", ""}, {"shut/x.txt", ""}}};
    ::chmod(tree.root().c_str(), 0755);
    ::chmod(tree.path("t/a/locked").c_str(), 0700);
    ::chmod(tree.path("shut").c_str(), 0700);
    // The search runs without root's rights, and the function returns a different number for each
    // check that fails. The comparison with 0 below then tells which one it was, for example 2 for
    // a wrong hit list.
    const int status = test::runUnprivileged([&] {
        RunResult result = run({}, tree.path("t"));
        if (!result.completed) return 1;
        // The locked folder is a hit itself, since its name comes from its parent's listing; just
        // its contents are missing. b/later.txt proves that the walk went on after it.
        if (result.hits != Names{"a", "a/locked", "a/open.txt", "b", "b/later.txt"}) return 2;
        if (result.unreadable.size() != 1 || result.unreadable[0].folder != tree.path("t/a/locked")) return 6;
        if (result.unreadable[0].kind != DuvaneError::Kind::permissionDenied) return 7;
        if (result.unreadable[0].code.value() != EACCES || result.unreadable[0].message.empty()) return 8;
        SearchCriteria shut;
        shut.roots = {tree.path("shut")};
        auto engine = SearchEngine::prepare(shut);
        // The same closed mode on a root has the opposite effect: the run is not completed and
        // failure() holds the error.
        if (engine->runLocal()) return 3;
        try {
            std::rethrow_exception(engine->failure());
        } catch (const DuvaneError& error) {
            if (error.kind() != DuvaneError::Kind::permissionDenied) return 4;
        } catch (...) {
            return 5;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST(SearchEngineTest, AVeryDeepChainStopsAt512LevelsWithoutACrash) {
    TempTree tree;
    tree.folder("chain");
    // 20,000 levels at two or more bytes each make a path of at least 40,000 bytes, far over the
    // 4096 that Linux accepts in one call. Helpers therefore build the chain and take it down
    // again.
    test::makeFolderChain(tree.path("chain"), 20'000);
    SearchCriteria criteria;
    criteria.roots = {tree.path("chain")};
    criteria.namePattern = "d";
    RunResult result = run(criteria, tree.path("chain"));
    EXPECT_TRUE(result.completed);
    // The root's entry and one entry in each of the 512 levels entered below it.
    EXPECT_EQ(result.hits.size(), 513u);
    test::removeFolderChain(tree.path("chain"));
}

TEST(SearchEngineTest, AFolderAlreadyOnThePathIsNotEnteredAgain) {
    TempTree tree;
    tree.file("loop/f.txt");
    tree.folder("loop/inner");
    // After the bind mount, loop/inner shows loop's own contents, so entering it would find f.txt
    // a second time as inner/f.txt. The walk has to recognise the folder by its identity, because
    // the path is a new one. The mount object is declared after the tree and is destroyed before
    // it.
    auto mount = test::TestMount::bind(tree.path("loop"), tree.path("loop/inner"));
    if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("mount", "mounting is not permitted here");
    SearchCriteria criteria;
    criteria.roots = {tree.path("loop")};
    criteria.namePattern = "f.txt";
    EXPECT_EQ(run(criteria, tree.path("loop")).hits, (Names{"f.txt"}));
}

// An empty tree that each test fills, with two helpers that search it by content.
class ContentSearchTest : public ::testing::Test {
protected:
    TempTree tree;

    Names hitsFor(const std::string& text, bool regex = false, bool caseSensitive = false) {
        SearchCriteria criteria;
        criteria.contentText = text;
        criteria.contentRegex = regex;
        criteria.contentCaseSensitive = caseSensitive;
        return run(criteria, tree.root()).hits;
    }

    // Gives nothing when the file is no hit and "-" when it is a hit without an excerpt, so the
    // two cases stay apart in the comparisons.
    std::optional<std::string> excerpt(const std::string& name, const std::string& text, bool regex = false) {
        SearchCriteria criteria;
        criteria.roots = {tree.root()};
        criteria.namePattern = name;
        criteria.contentText = text;
        criteria.contentRegex = regex;
        RunResult result = run(criteria, tree.root());
        if (result.hits.empty()) return std::nullopt;
        return result.excerpts.front();
    }
};

TEST_F(ContentSearchTest, FindsTextAndGivesTheTrimmedLineAsExcerpt) {
    // The 5 are the bytes of "head\n". The word then starts at contentBlockSize - 3, with "nee" in
    // the first block and "dle" in the second, so a search that looked at each block alone would
    // miss it.
    const std::string border(contentBlockSize - 3 - 5, 'x');  // "needle" starts 3 bytes before the border
    tree.file("border.txt", "head\n" + border + "needle tail\nnext");
    // After the leading blanks and the tab are trimmed, the line begins with 9,990 letters. The
    // excerpt is cut at 240 characters and so does not reach the match at all.
    std::string longLine(9'990, 'a');
    tree.file("long.txt", "  \t" + longLine + "needle\nsecond line");
    // The length 8 is given because the bytes include a zero that would otherwise end the string.
    // The literal is split after \x7F because a hex escape goes on as long as hex digits follow,
    // and "E" is one.
    tree.file("binary.bin", std::string("\x7F"
                                        "ELF\x01\x00\xFF\xFE",
                                        8) +
                                "needle" + std::string("\x00\xC3", 2));
    // "needle" in UTF-16 with the low byte first: twelve bytes with a zero after each letter, so
    // the six plain bytes do not stand next to each other.
    tree.file("utf16.txt", std::string("n\0e\0e\0d\0l\0e\0", 12));
    tree.file("empty.txt", "");
    tree.file("lines.txt", "  one\r\n two  \r\nthree");
    tree.file("accent.txt", "un \xC3\xA9t\xC3\xA9 chaud\n");
    tree.file("Upper.txt", "NEEDLE in caps\n");
    // "\xC3\xA9" split by the block border: its first byte ends the first block.
    tree.file("split.txt", std::string(contentBlockSize - 1, 'y') + "\xC3\xA9t\xC3\xA9!");
    // Its name equals the search text, which shows that a content search does not report folders
    // by name.
    tree.folder("needle");

    EXPECT_EQ(hitsFor("needle"), (Names{"binary.bin", "border.txt", "long.txt", "Upper.txt"}))
        << "a folder, an empty file and UTF-16 are never hits";
    EXPECT_EQ(hitsFor("needle", false, true), (Names{"binary.bin", "border.txt", "long.txt"}));
    // Case is folded for letters beyond ASCII too. In split.txt the two bytes of the first "é" lie
    // in different blocks, so the cut character has to be put together again before folding.
    EXPECT_EQ(hitsFor("\xC3\x89T\xC3\x89"), (Names{"accent.txt", "split.txt"}))
        << "case folding covers accented letters, also one split by the block border";
    EXPECT_EQ(hitsFor("ete"), Names{}) << "accents are not ignored";

    EXPECT_EQ(excerpt("border.txt", "needle"), std::string(240, 'x')) << "found across the block border";
    EXPECT_EQ(excerpt("long.txt", "needle"), std::string(240, 'a')) << "the line's start, not the match's";
    // value_or turns a missing excerpt into an empty text, so no hit at all fails here as well.
    EXPECT_NE(excerpt("binary.bin", "needle").value_or("").find("needle"), std::string::npos);
    // The match runs from "one" to "two", so the excerpt covers both lines. Blanks are removed at
    // its outer ends, while the line break inside stays.
    EXPECT_EQ(excerpt("lines.txt", "one\\s+two", true), "one\r\n two") << "a match over two lines";
    EXPECT_EQ(excerpt("lines.txt", "three"), "three");
}

// Whoever reads a listed file's content reads its facts too: the hit carries the record the entry's own
// stat gives, size and date criteria hold on it, a link keeps its own record (and is read through as
// before), and a file gone between the listing and the reading is neither a hit nor unreadable. The
// same, entry by entry, when the listing gives no types.
TEST_F(ContentSearchTest, HitsCarryTheirEntriesFactsAndTheCriteriaHoldOnThem) {
    // The sizes set up the rows below: big.txt has 7 + 100 = 107 bytes, small.txt 6, and link.txt
    // 9, the length of its target's name. The dates pull apart in the same way: the link is from
    // 5,000, its target from 1,000.
    tree.file("big.txt", "needle " + std::string(100, 'b'), 0600);
    tree.file("small.txt", "needle", 0640);
    tree.symlink("link.txt", "small.txt");
    tree.symlink("dangling.txt", "missing.txt");
    tree.setModified("small.txt", 1'000);
    tree.setModified("big.txt", 3'000);
    tree.setModified("link.txt", 5'000);
    struct Case {
        const char* what;
        std::function<void(SearchCriteria&)> change;
        Names hits;
        bool oneVanishes = false;  // gone.txt, listed, is removed when the first file is read
    };
    // dangling.txt appears in no row, since its target cannot be read, yet it is not reported as
    // unreadable either. The date row leaves out the link although its target is old enough, so
    // the criteria hold on the link's own record.
    const std::vector<Case> cases = {
        {"every file and the link to one", [](SearchCriteria&) {}, {"big.txt", "link.txt", "small.txt"}},
        {"a file gone since the listing", [](SearchCriteria&) {}, {"big.txt", "link.txt", "small.txt"}, true},
        {"the link's own size, not its target's", [](SearchCriteria& c) { c.maxSize = 9; }, {"link.txt", "small.txt"}},
        {"at least 50 bytes", [](SearchCriteria& c) { c.minSize = 50; }, {"big.txt"}},
        {"modified before 2000, the link's own date",
         [](SearchCriteria& c) { c.modifiedBefore = dateFromSecondsSince1970(2'000); },
         {"small.txt"}},
        {"files left out", [](SearchCriteria& c) { c.includeFiles = false; }, {}},
    };
    // The loop below sets the switch directly; this restores it however the test ends, including
    // by the ASSERT inside the hit loop.
    struct Guard {
        ~Guard() { SearchEngine::testSeams().entryTypesUnknown = false; }
    } restoreTypes;
    for (bool typesUnknown : {false, true}) {
        SearchEngine::testSeams().entryTypesUnknown = typesUnknown;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (typesUnknown ? ", types unknown" : ""));
            // Written anew for each pass, as the pass before removed it. It sorts after big.txt,
            // so it is still waiting when big.txt is read.
            if (c.oneVanishes) tree.file("gone.txt", "needle");
            SearchCriteria criteria;
            criteria.contentText = "needle";
            criteria.roots = {tree.root()};
            c.change(criteria);
            auto engine = SearchEngine::prepare(criteria);
            // One reader takes the files in the walk's order: big.txt is read before gone.txt.
            engine->contentReaders = 1;
            // Called for each file read, not just the first. Later calls find the file gone, and
            // fs::remove then returns false without throwing.
            if (c.oneVanishes) engine->onContentRead = [&](const fs::path&) { fs::remove(tree.path("gone.txt")); };
            std::vector<SearchHit> hits;
            engine->onBatch = [&](std::vector<SearchHit> batch) {
                for (SearchHit& hit : batch) hits.push_back(std::move(hit));
            };
            EXPECT_TRUE(engine->runLocal());
            // big.txt, dangling.txt, link.txt and small.txt make four, gone.txt the fifth. Entries
            // count when the walk meets them, before it is known whether they can be read.
            EXPECT_EQ(engine->scanned(), c.oneVanishes ? 5 : 4) << "every entry counted, one gone too";
            EXPECT_TRUE(engine->unreadableFolders().empty());
            Names names;
            for (const SearchHit& hit : hits) {
                names.push_back(hit.item.name);
                EXPECT_EQ(hit.excerpt.value_or("-"),
                          hit.item.name == "big.txt" ? "needle " + std::string(100, 'b') : "needle");
                // Reads the facts afresh from the path, by another way than the search took, and
                // compares field by field. For link.txt this is the link's own record, although
                // its excerpt comes from the target.
                std::optional<FileItem> expected = FileItem::fromLocalPath(hit.item.url);
                ASSERT_TRUE(expected) << hit.item.url;
                EXPECT_EQ(hit.item.url, tree.path(hit.item.name));
                EXPECT_EQ(hit.item.isSymlink, expected->isSymlink) << hit.item.name;
                EXPECT_EQ(hit.item.isDirectory, expected->isDirectory) << hit.item.name;
                EXPECT_EQ(hit.item.isHidden, expected->isHidden) << hit.item.name;
                EXPECT_EQ(hit.item.linkTarget, expected->linkTarget) << hit.item.name;
                EXPECT_EQ(hit.item.size, expected->size) << hit.item.name;
                EXPECT_EQ(hit.item.modified, expected->modified) << hit.item.name;
                EXPECT_EQ(hit.item.created, expected->created) << hit.item.name;
                EXPECT_EQ(hit.item.posixPermissions, expected->posixPermissions) << hit.item.name;
                EXPECT_EQ(hit.item.owner, expected->owner) << hit.item.name;
            }
            EXPECT_EQ(names, c.hits);
        }
    }
}

TEST(ContentMatchingTest, DecodingKeepsValidTextAndReplacesInvalidBytes) {
    struct Case {
        // Strings with a length instead of plain pointers, so the zero byte in the last row is
        // part of the input.
        std::string bytes;
        std::string text;
    };
    // Each byte that fits no valid sequence becomes U+FFFD, the bytes EF BF BD; valid text and
    // zero bytes pass unchanged. The \xFF literal is split because a following "b" would be read
    // as another hex digit.
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {"plain \xC3\xA9", "plain \xC3\xA9"},
             {"a\xFF"
              "b",
              "a\xEF\xBF\xBD"
              "b"},
             {"\xA9tail", "\xEF\xBF\xBDtail"},  // a carried tail that begins inside a character
             {std::string("nul\0", 4), std::string("nul\0", 4)},
         }) {
        EXPECT_EQ(decodeTextChunk(c.bytes), c.text) << c.bytes;
    }
}

TEST_F(ContentSearchTest, FilesOverTheSizeLimitAreNotRead) {
    tree.file("small.txt", "needle");
    fs::path sparse = tree.file("sparse.txt", "needle");
    // One byte over the default limit of 536,870,912. Growing the file this way writes no data,
    // and the word at its start would be found if the file were read at all.
    fs::resize_file(sparse, 536'870'913);
    EXPECT_EQ(hitsFor("needle"), (Names{"small.txt"}));
    SearchCriteria criteria;
    criteria.contentText = "needle";
    // The same as the length of "needle": small.txt is exactly at the limit and still searched, as
    // the limit is inclusive.
    criteria.contentSizeLimit = 6;
    EXPECT_EQ(run(criteria, tree.root()).hits, (Names{"small.txt"})) << "a file of exactly the limit is searched";
}

TEST_F(ContentSearchTest, PipesAndDevicesArePassedOverAtOnce) {
    // Opening a pipe for reading normally blocks until someone writes to it, and /dev/zero has no
    // end. If either were read as a file, the calls below would not come back.
    ASSERT_EQ(::mkfifo(tree.path("a.txt").c_str(), 0644), 0);
    tree.symlink("zero", "/dev/zero");
    tree.file("b.txt", "a");
    EXPECT_EQ(hitsFor("a"), (Names{"b.txt"}));
    // The first bytes of /dev/zero would match this at once, so an empty list shows that the link
    // to the device was not followed into a read.
    EXPECT_EQ(hitsFor("\\x00", true), Names{});
}

TEST_F(ContentSearchTest, AFileARegexNeedsTooMuchWorkForIsReportedAsNotSearchedAndTheRunGoesOn) {
    // The nested repeats can split a run of letters in a huge number of ways, and the "b" makes
    // each of them fail at "$". In easy.txt the end of the line follows directly, so the first try
    // succeeds.
    tree.file("hard.txt", std::string(20'000, 'a') + "b\n");
    tree.file("easy.txt", "aaa\n");
    SearchCriteria criteria;
    criteria.contentText = "(a+)+$";
    criteria.contentRegex = true;
    RunResult result = run(criteria, tree.root());
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.hits, (Names{"easy.txt"}));
    ASSERT_EQ(result.unreadable.size(), 1u);
    // The folder field holds the path of a file here: the list takes files that could not be
    // searched as well as folders that could not be listed.
    EXPECT_EQ(result.unreadable[0].folder, tree.path("hard.txt"));
    EXPECT_EQ(result.unreadable[0].kind, DuvaneError::Kind::general);
    EXPECT_EQ(result.unreadable[0].code, std::error_code(PCRE2_ERROR_MATCHLIMIT, regexErrorCategory()));
}

// Words of 300 letters: a pattern that backtracks over each of them does work that grows with the
// cube of the word's length at every start position.
std::string longWords(int count) {
    std::string text;
    // Each word is one letter 300 times, going from a to z and round again, plus a blank. 40 words
    // are about 12,000 bytes and 2,000 words about 602,000.
    for (int i = 0; i < count; ++i) text += std::string(300, static_cast<char>('a' + i % 26)) + " ";
    // The "!" keeps the matcher from ruling a match out before it starts.
    return text + "!\nend needle\n";
}

// The budget is counted in the matcher's steps over the whole file, so the test does not depend on
// the machine's speed.
TEST_F(ContentSearchTest, EachFileIsMatchedWithinItsOwnBudgetOfWork) {
    // steps without a value leaves the default budget in place; searched tells whether the match
    // is expected to finish within it.
    struct Case {
        const char* pattern;
        int words;
        std::optional<std::uint64_t> steps;
        bool searched;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"[a-z]*[a-z]*!", 40, 1'000'000, false},
             {"[a-z]*[a-z]*!", 40, std::nullopt, true},
             // The work grows with the square of a word's length, the default budget with the size.
             {"[a-z]*[a-z]*!", 2'000, std::nullopt, false},
             {"end (needle)", 40, 1'000'000, true},
             {"end (needle)", 2'000, std::nullopt, true},
         }) {
        SCOPED_TRACE(std::string(c.pattern) + " over " + std::to_string(c.words) + " words");
        // Each case writes the same file again with its own number of words.
        const fs::path file = tree.file("words.txt", longWords(c.words));
        const Regex regex(c.pattern);
        try {
            // The size limit is set to the largest value, so the budget alone can keep the file
            // from being searched. No control is passed, which rules out a cancel as the reason.
            const auto excerpt =
                findTextInFile(file, c.pattern, true, &regex, nullptr, std::numeric_limits<std::int64_t>::max(),
                               ContentMatchBudget{.steps = c.steps});
            // Reached just when no budget error was thrown. Each pattern here does occur in the
            // text, so a finished search must also give an excerpt.
            EXPECT_TRUE(c.searched);
            EXPECT_TRUE(excerpt);
        } catch (const DuvaneError& error) {
            EXPECT_FALSE(c.searched) << error.description();
            EXPECT_EQ(error.kind(), DuvaneError::Kind::general);
            EXPECT_EQ(error.code(), std::error_code(PCRE2_ERROR_MATCHLIMIT, regexErrorCategory()));
        }
    }
}

TEST_F(ContentSearchTest, StopEndsAMatchUnderWay) {
    const fs::path file = tree.file("words.txt", longWords(10'000));
    // A third repeat makes each word far dearer than in the budget test, so the match is still
    // running when the cancel comes.
    const Regex regex("[a-z]*[a-z]*[a-z]*!");
    OperationControl control;
    std::promise<void> matching;
    std::atomic<int> polls = 0;
    // The step budget is set to the maximum, so it cannot end the match before the cancel does.
    // onPoll is called again and again from inside the match, but a promise can be set once only,
    // hence the test for the first call.
    ContentMatchBudget budget{.steps = std::numeric_limits<std::uint64_t>::max(), .onPoll = [&] {
                                  if (polls++ == 0) matching.set_value();
                              }};
    // Runs on its own thread, so this one can cancel meanwhile. The future is declared last, and
    // its destructor waits for the thread, which keeps the regex, the control and the promise
    // alive for as long as the search uses them.
    auto search = std::async(std::launch::async, [&] {
        try {
            findTextInFile(file, "[a-z]*[a-z]*[a-z]*!", true, &regex, &control,
                           std::numeric_limits<std::int64_t>::max(), budget);
            return false;
        } catch (const DuvaneError& error) {
            return error.isCancelled();
        }
    });
    // The first poll proves that the matcher is at work. Cancelling earlier might stop the search
    // before the match and test nothing about polling.
    ASSERT_EQ(matching.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready);
    control.cancel();
    // Without polling inside the match this runs for hours; with it, one poll interval.
    ASSERT_EQ(search.wait_for(std::chrono::minutes(2)), std::future_status::ready) << "Stop waited for the match";
    EXPECT_TRUE(search.get()) << "ended as cancelled";
}

TEST_F(ContentSearchTest, ACancelledSearchStopsBeforeTheNextBlock) {
    // The word lies in the second block, so the search has to go past a block border to find it.
    fs::path file = tree.file("big.txt", std::string(contentBlockSize + 10, 'x') + "needle");
    OperationControl control;
    control.cancel();
    try {
        findTextInFile(file, "needle", false, nullptr, &control);
        ADD_FAILURE() << "not cancelled";
    } catch (const DuvaneError& error) {
        EXPECT_TRUE(error.isCancelled());
    }
    // The same file without a control is searched to its end and gives the line's first 240
    // letters, so the cancel was what stopped the call above.
    EXPECT_EQ(findTextInFile(file, "needle", true, nullptr, nullptr), std::string(240, 'x'));
}

// Files of very different sizes, so that readers finish out of turn: the hits, their excerpts and the
// files that could not be searched still come in the walk's order, as one reader gives them.
TEST_F(ContentSearchTest, ManyReadersHandOverWhatOneReaderFindsInTheSameOrder) {
    Names expectedHits;
    Names expectedUnreadable;
    for (int folder = 0; folder < 8; ++folder) {
        const std::string prefix = "folder-" + std::to_string(folder) + "/";
        // Of the 30 files in each folder, numbers 3, 10, 17 and 24 are too hard for the matcher.
        // The remaining multiples of three, eight of them, are hits, and the others hold no match.
        // Over eight folders that makes 64 hits and 32 unsearched files.
        for (int i = 0; i < 30; ++i) {
            // Adding 100 gives each number three digits, so the order of creation is also the
            // walk's order and the expected lists need no sorting.
            const std::string name = prefix + "file-" + std::to_string(100 + i) + ".txt";
            if (i % 7 == 3) {
                // Too much work for the matcher: reported as not searched.
                tree.file(name, std::string(20'000, 'a') + "b\n");
                expectedUnreadable.push_back(name);
            } else if (i % 3 == 0) {
                // Odd numbers put 400,000 bytes before the match and even ones 10, so with several
                // readers a later small file is often done before an earlier large one.
                tree.file(name, std::string(i % 2 ? 400'000 : 10, '.') + "\nxaaa" + std::to_string(i) + "\n");
                expectedHits.push_back(name);
            } else {
                tree.file(name, std::string(i % 4 ? 200'000 : 10, 'z') + "\n");
            }
        }
    }
    SearchCriteria criteria;
    // The first half finds lines such as "xaaa27". The second half exhausts the matcher on the
    // long runs of "a" and cannot match the lines of "z".
    criteria.contentText = "x(a+)+[0-9]|(a+)+$";
    criteria.contentRegex = true;
    for (int readers : {1, 2, 7}) {
        SCOPED_TRACE(std::to_string(readers) + " readers");
        RunResult result = run(criteria, tree.root(), readers);
        EXPECT_TRUE(result.completed);
        EXPECT_EQ(result.hits, expectedHits);
        // Checked with ASSERT before the loop uses the same index on both lists.
        ASSERT_EQ(result.excerpts.size(), expectedHits.size());
        for (std::size_t i = 0; i < expectedHits.size(); ++i)
            EXPECT_TRUE(result.excerpts[i].starts_with("xaaa")) << expectedHits[i] << ": " << result.excerpts[i];
        Names unreadable;
        for (const auto& entry : result.unreadable) {
            unreadable.push_back(entry.folder.lexically_relative(tree.root()).string());
            EXPECT_EQ(entry.code, std::error_code(PCRE2_ERROR_MATCHLIMIT, regexErrorCategory())) << unreadable.back();
        }
        EXPECT_EQ(unreadable, expectedUnreadable);
    }
}

TEST_F(ContentSearchTest, MaxResultsHoldsWhileReadersRunAhead) {
    for (int i = 0; i < 200; ++i) tree.file("file-" + std::to_string(1000 + i) + ".txt", "needle\n");
    SearchCriteria criteria;
    criteria.contentText = "needle";
    // The readers may already have finished files beyond the 25th. Those results must be dropped,
    // and the 25 kept must be the first in the walk's order: 1000 to 1024, not whichever were
    // ready first.
    criteria.maxResults = 25;
    RunResult result = run(criteria, tree.root(), 6);
    EXPECT_TRUE(result.completed);
    ASSERT_EQ(result.hits.size(), 25u);
    EXPECT_EQ(result.hits.front(), "file-1000.txt");
    EXPECT_EQ(result.hits.back(), "file-1024.txt");
}

// Files are read inside the folder that was listed: a folder swapped for a link to another one while
// its files wait is not read through, nor is a file swapped for a link.
TEST_F(ContentSearchTest, FilesAreReadInTheFolderThatWasListedNotThroughALinkSwappedIn) {
    tree.file("sub/a.txt", "first");
    tree.file("sub/b.txt", "plain");
    tree.file("sub/c.txt", "plain");
    tree.file("elsewhere/b.txt", "needle");
    tree.file("elsewhere/c.txt", "needle");
    SearchCriteria criteria;
    criteria.roots = {tree.path("sub")};
    criteria.contentText = "needle";
    auto engine = SearchEngine::prepare(criteria);
    // One reader takes the files in the walk's order, each after the folder was listed.
    engine->contentReaders = 1;
    Names read;
    // Once a.txt is open the listed folder moves aside and a link to another folder takes its name;
    // inside the listed folder c.txt becomes a link to the other folder's c.txt.
    engine->onContentRead = [&](const fs::path& file) {
        read.push_back(file.filename().string());
        // The swap happens once, when a.txt is read. b.txt and c.txt have been listed by then but
        // not yet opened.
        if (file.filename() != "a.txt") return;
        // From here on the path sub/b.txt leads to the other folder's file with "needle" in it,
        // while the listed folder goes on under another name.
        fs::rename(tree.path("sub"), tree.path("sub-listed"));
        fs::remove(tree.path("sub-listed/c.txt"));
        fs::create_symlink(tree.path("elsewhere/c.txt"), tree.path("sub-listed/c.txt"));
        fs::create_directory_symlink(tree.path("elsewhere"), tree.path("sub"));
    };
    Names hits;
    engine->onBatch = [&](std::vector<SearchHit> batch) {
        for (const SearchHit& hit : batch) hits.push_back(hit.item.name);
    };
    EXPECT_TRUE(engine->runLocal());
    EXPECT_EQ(hits, Names{});
    // b.txt is read, but from the listed folder, where it holds "plain"; opened by its path it
    // would have been a hit. c.txt does not reach the callback because the entry is now a link and
    // no longer the file that was listed.
    EXPECT_EQ(read, (Names{"a.txt", "b.txt"})) << "the link in place of c.txt is not read";
}

// Past the folders a run holds open, a file's folder is opened again from the nearest one held: every level
// of a deep tree is read.
TEST_F(ContentSearchTest, EveryLevelOfADeepTreeIsReadWithEveryReaderCount) {
    Names expected;
    std::string folder;
    // 150 levels are meant to exceed the folders a run keeps open, so files at many levels need
    // their folder opened anew.
    for (int level = 0; level < 150; ++level) {
        folder += "d/";
        tree.file(folder + "hit.txt", "needle " + std::to_string(level));
        tree.file(folder + "miss.txt", "plain");
        // "d" sorts before "hit.txt": the deeper levels are handed over first.
        expected.insert(expected.begin(), folder + "hit.txt");
    }
    for (int readers : {1, 4}) {
        SCOPED_TRACE(std::to_string(readers) + " readers");
        RunResult result = run(SearchCriteria{.contentText = "needle"}, tree.root(), readers);
        EXPECT_TRUE(result.completed);
        // Comparing the whole list catches a level that was lost as well as one handed over in the
        // wrong place.
        EXPECT_EQ(result.hits, expected);
        EXPECT_TRUE(result.unreadable.empty());
    }
}

// A cancel seen by the run reaches every reader: none opens another file, beyond those each reader
// had already begun when the cancel came.
TEST_F(ContentSearchTest, ACancelStopsEveryReaderBeforeItOpensAnotherFile) {
    constexpr int files = 400;
    constexpr int readers = 4;
    for (int i = 0; i < files; ++i) tree.file("file-" + std::to_string(1000 + i) + ".txt", "needle\n");
    SearchCriteria criteria;
    criteria.contentText = "needle";
    criteria.roots = {tree.root()};
    auto engine = SearchEngine::prepare(criteria);
    engine->contentReaders = readers;
    // Atomic because four readers call onContentRead at the same time.
    std::atomic<int> reads = 0;
    std::atomic<int> readsAfterCancel = 0;
    engine->onContentRead = [&](const fs::path&) {
        ++reads;
        if (engine->control()->isCancelled()) ++readsAfterCancel;
    };
    long delivered = 0;
    engine->onBatch = [&](std::vector<SearchHit> hits) {
        delivered += static_cast<long>(hits.size());
        // Cancels with the first delivery, while most of the 400 files are still unread.
        engine->control()->cancel();
    };
    EXPECT_FALSE(engine->runLocal()) << "cancelled";
    EXPECT_FALSE(engine->failure());
    EXPECT_GE(delivered, 1);
    EXPECT_LT(reads.load(), files);
    // Each reader may have passed its cancel check just before the cancel came, which allows one
    // late read per reader. More would mean that a reader took another file without looking.
    EXPECT_LE(readsAfterCancel.load(), readers);
    // Files left unread because of the cancel are not reported as unreadable.
    EXPECT_TRUE(engine->unreadableFolders().empty());
}

// Sets a process-wide seam of the walk for one test and clears it when the test ends.
struct BeforeOpenSeam {
    explicit BeforeOpenSeam(std::function<void(const fs::path&)> hook) {
        SearchEngine::testSeams().beforeOpen = std::move(hook);
    }
    ~BeforeOpenSeam() { SearchEngine::testSeams().beforeOpen = nullptr; }
    // Not copyable: the destructor of a copy would clear the hook while the test still needs it.
    BeforeOpenSeam(const BeforeOpenSeam&) = delete;
    BeforeOpenSeam& operator=(const BeforeOpenSeam&) = delete;
};

// A folder swapped for a link to another tree of the same shape (or for that tree's folder itself),
// between the walk's listing and its opening of a folder or file below it, redirects nothing: no hit's
// facts or excerpt come from the other tree, whether the walk itself or a reader of a folder's waiting
// files (far more waiting folders than a run holds open) comes next to it, in a content search and in a
// search of names alone.
TEST(SearchEngineTest, AFolderSwappedForALinkAfterItsListingLeadsNowhereElse) {
    // The two texts differ in length, 11 bytes against 26, so a name search, which has no excerpt,
    // can still tell by the size which tree a hit came from.
    const std::string real = "needle real";
    const std::string other = "needle from the other tree";
    struct Case {
        const char* what;
        bool content;
        std::string swapped;     // below the root: moved aside, a link to the other tree's one put in its place
        std::string when;        // the entry whose opening swaps it
        bool afterWalk = false;  // the swap also waits for the walk to have listed every folder
        bool movedIn = false;    // the other tree's folder itself takes its place, not a link
    };
    // The rows cover both who comes next to the swapped folder, the walk or a reader, and how far
    // up it lies. In the rows with afterWalk the names are already listed and just the reading of
    // files is left.
    const std::vector<Case> cases = {
        {"the top folder, as a reader opens the first waiting file", true, "a", "a/b00/c00/hit.txt", true},
        {"a folder of late waiting folders, as a reader opens the first file", true, "a/b07", "a/b00/c00/hit.txt",
         true},
        {"a folder of late waiting folders, replaced by another folder moved in", true, "a/b07", "a/b00/c00/hit.txt",
         true, true},
        {"the top folder, as the walk opens a folder below it", true, "a", "a/b05", false},
        {"the folder above, as the walk opens its subfolder", true, "a/b05", "a/b05/c03", false},
        {"the top folder, as a name search opens a folder below it", false, "a", "a/b05", false},
        {"the folder above, as a name search opens its subfolder", false, "a/b05", "a/b05/c03", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree tree;
        // Ten folders with ten subfolders each give 100 folders with a waiting file, in two trees
        // that differ in nothing but the text.
        for (int b = 0; b < 10; ++b) {
            for (int leaf = 0; leaf < 10; ++leaf) {
                const std::string folder = "a/b0" + std::to_string(b) + "/c0" + std::to_string(leaf) + "/";
                tree.file("real/" + folder + "hit.txt", real);
                tree.file("other/" + folder + "hit.txt", other);
            }
        }
        // Listed after every folder of "a": its opening says the walk has listed them all.
        tree.folder("real/z");
        std::mutex mutex;
        std::condition_variable walked;
        bool walkDone = false;
        std::atomic<bool> swappedYet = false;
        // Called before each opening, from the walk's thread and from the reader's, which is why
        // the shared flags are atomic or under the mutex.
        BeforeOpenSeam seam([&](const fs::path& entry) {
            if (entry == tree.path("real/z")) {
                std::lock_guard lock(mutex);
                walkDone = true;
                walked.notify_all();
                return;
            }
            // The exchange is evaluated just for the chosen entry, because the path comparison
            // comes first. It makes the swap happen once even if that entry is opened again.
            if (entry != tree.path("real/" + c.when) || swappedYet.exchange(true)) return;
            if (c.afterWalk) {
                std::unique_lock lock(mutex);
                // Waiting gives up the mutex, so the walk can set walkDone when it reaches z. The
                // limit of 60 seconds keeps a walk that does not get there from blocking the test
                // for good.
                walked.wait_for(lock, std::chrono::seconds(60), [&] { return walkDone; });
            }
            // The old folder stays in place under a new name, so a search that holds it open can
            // go on reading it; just the path now leads elsewhere.
            fs::rename(tree.path("real/" + c.swapped), tree.path("real/" + c.swapped + "-listed"));
            if (c.movedIn) {
                fs::rename(tree.path("other/" + c.swapped), tree.path("real/" + c.swapped));
            } else {
                fs::create_directory_symlink(tree.path("other/" + c.swapped), tree.path("real/" + c.swapped));
            }
        });
        SearchCriteria criteria;
        criteria.roots = {tree.path("real")};
        criteria.namePattern = "hit.txt";
        if (c.content) criteria.contentText = "needle";
        auto engine = SearchEngine::prepare(criteria);
        // One reader takes the waiting files in the walk's order; the walk never waits for it here.
        engine->contentReaders = 1;
        std::vector<SearchHit> hits;
        engine->onBatch = [&](std::vector<SearchHit> batch) {
            for (SearchHit& hit : batch) hits.push_back(std::move(hit));
        };
        // The swap must not end the run either. How many hits come back is left open, as files in
        // the swapped folder may be lost; what counts is that none comes from the other tree.
        EXPECT_TRUE(engine->runLocal());
        // Without this the test would also pass if the swap had not taken place at all.
        EXPECT_TRUE(swappedYet.load()) << "the seam was reached";
        int fromOther = 0;
        for (const SearchHit& hit : hits) {
            // The size has to fit in both kinds of search, the excerpt in a content search alone.
            const bool realFile =
                hit.item.size == static_cast<std::int64_t>(real.size()) && (!c.content || hit.excerpt == real);
            if (!realFile) ++fromOther;
            EXPECT_TRUE(realFile) << hit.item.url << ": " << hit.item.size << " bytes, " << hit.excerpt.value_or("-");
            // Four wrong hits are enough to show the fault; the rest would just fill the output.
            if (fromOther > 3) break;
        }
    }
}

// Every folder is opened from the one above it, at any depth and however many folders' files wait:
// a deep chain and a wide tree give every hit, in a name search and with one or several readers, and
// the run keeps so few descriptors open that a process allowed far fewer than the chain's levels does.
TEST(SearchEngineTest, EveryHitOfADeepOrAWideTreeIsFound) {
    TempTree tree;
    Names deep;
    std::string folder = "deep/";
    for (int level = 0; level < 200; ++level) {
        folder += "d/";
        tree.file(folder + "hit.txt", "needle");
        tree.file(folder + "miss.txt", "plain");
        // substr(5) removes "deep/", since hits are relative to the searched folder. Each new
        // level goes to the front because "d" sorts before "hit.txt", so the deepest file is
        // delivered first.
        deep.insert(deep.begin(), folder.substr(5) + "hit.txt");
    }
    Names wide;
    // Numbers from 100 to 299 have three digits each, so 200 folders sort in the order they are
    // made.
    for (int i = 100; i < 300; ++i) {
        const std::string name = "f" + std::to_string(i) + "/hit.txt";
        tree.file("wide/" + name, "needle");
        tree.file("wide/f" + std::to_string(i) + "/miss.txt", "plain");
        wide.push_back(name);
    }
    // Room for 130 more descriptors than are open now, for the run's walk and its readers together.
    struct DescriptorLimit {
        rlimit before{};
        DescriptorLimit() {
            ::getrlimit(RLIMIT_NOFILE, &before);
            rlimit lower = before;
            // Counts the descriptors open now through /proc/self/fd and adds 130. The chain has
            // 200 levels, so a walk that kept one descriptor per level would run out before the
            // bottom.
            lower.rlim_cur = std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()) + 130;
            ::setrlimit(RLIMIT_NOFILE, &lower);
        }
        ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &before); }
    } limit;
    for (const auto& [shape, expected] : {std::pair{"deep", deep}, std::pair{"wide", wide}}) {
        // Zero stands for a search by name without a content text; the other values are reader
        // counts for a content search.
        for (int readers : {0, 1, 4}) {
            SCOPED_TRACE(std::string(shape) +
                         (readers ? ", content with " + std::to_string(readers) + " readers" : ", names only"));
            SearchCriteria criteria;
            criteria.namePattern = "*.txt";
            criteria.includeFolders = false;
            if (readers > 0) criteria.contentText = "needle";
            RunResult result = run(criteria, tree.path(shape), readers);
            EXPECT_TRUE(result.completed);
            if (readers > 0) {
                // miss.txt matches the mask but holds "plain", so a content search leaves the
                // hit.txt files alone.
                EXPECT_EQ(result.hits, expected);
            } else {
                Names hits;
                // A name search reports both files of each folder. The hit.txt ones are picked out
                // to check their order, and the total of twice the expected number shows that no
                // miss.txt was lost.
                for (const std::string& hit : result.hits)
                    if (hit.ends_with("hit.txt")) hits.push_back(hit);
                EXPECT_EQ(hits, expected);
                EXPECT_EQ(result.hits.size(), 2 * expected.size());
            }
            // A folder that could not be opened for lack of descriptors would turn up here, even
            // if the hits happened to be complete.
            EXPECT_TRUE(result.unreadable.empty());
        }
    }
}

}  // namespace
}  // namespace skerro
