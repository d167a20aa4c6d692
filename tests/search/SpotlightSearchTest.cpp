#include "search/SpotlightSearch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "connections/ConnectionTestServers.h"
#include "platform/Uuid.h"
#include "search/SearchEngine.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string textValue(const SpotlightIndex::Query& query, const std::string& name) {
    for (const auto& [key, value] : query.texts)
        if (key == name) return value;
    return "<none>";
}

TEST(SpotlightSearchTest, ClausesFollowTheCriteriaAndEveryValueIsBound) {
    struct Case {
        const char* what;
        std::function<void(SearchCriteria&)> change;
        std::vector<std::string> fragments;  // in the query text
        std::vector<std::pair<std::string, std::string>> texts;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases{
        {"defaults: every name", [](SearchCriteria&) {}, {"nfo:fileName ?name"}, {}, {"REGEX", "FILTER"}},
        {"include masks, exclude part left out",
         [](SearchCriteria& c) { c.namePattern = "*.pdf;*.docx | *.tmp"; },
         {"FILTER((REGEX(?name, ~mask0, \"i\") || REGEX(?name, ~mask1, \"i\")))"},
         {{"mask0", "^.*\\.pdf$"}, {"mask1", "^.*\\.docx$"}},
         {"tmp"}},
        {"nothing before the bar, * and *.*",
         [](SearchCriteria& c) { c.namePattern = "* *.* | *.tmp"; },
         {},
         {},
         {"REGEX"}},
        {"a comma does not separate",
         [](SearchCriteria& c) { c.namePattern = "*.pdf,*.docx"; },
         {"~mask0"},
         {{"mask0", "^.*\\.pdf,.*\\.docx$"}},
         {"mask1"}},
        {"a name expression adds no clause",
         [](SearchCriteria& c) {
             c.namePattern = "^a";
             c.nameMode = SearchCriteria::NameMode::regex;
         },
         {},
         {},
         {"REGEX"}},
        {"keywords: name or content, cleaned",
         [](SearchCriteria& c) {
             c.keywords = {"Invoice", "con*tract", " ?* "};
         },
         {"CONTAINS(LCASE(?name), ~keyword0) || EXISTS { ?ie nie:isStoredAs ?f ; fts:match ~phrase1 } || "
          "CONTAINS(LCASE(?name), ~keyword2)"},
         {{"keyword0", "invoice"}, {"phrase1", "\"Invoice\"*"}, {"keyword2", "contract"}},
         {"keyword4"}},
        {"quotes and OR stay literal",
         [](SearchCriteria& c) { c.contentText = "say \"hi\" OR } FILTER"; },
         {"fts:match ~content0"},
         {{"content0", "\"say \"\"hi\"\" OR } FILTER\"*"}},
         {"hi\" OR"}},
        {"sizes",
         [](SearchCriteria& c) {
             c.minSize = 1000;
             c.maxSize = 2'000'000;
         },
         {"?f nfo:fileSize ?size .", "FILTER(?size >= ~minimum0) FILTER(?size <= ~maximum1)"},
         {},
         {"1000"}},
        {"dates, the upper bound strict",
         [](SearchCriteria& c) {
             c.modifiedAfter = dateFromSecondsSince1970(1000);
             c.modifiedBefore = dateFromSecondsSince1970(2000);
         },
         {"?f nfo:fileLastModified ?modified .", "FILTER(?modified >= ~after0) FILTER(?modified < ~before1)"},
         {},
         {}},
        {"roots limit the URLs, names escaped",
         [](SearchCriteria& c) {
             c.roots = {"/a b/", "/"};
         },
         {"FILTER((STRSTARTS(?url, ~root0) || STRSTARTS(?url, ~root1)))"},
         {{"root0", "file:///a%20b/"}, {"root1", "file:///"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchCriteria criteria;
        c.change(criteria);
        const SpotlightSearch search(criteria);
        const std::string& text = search.query().sparql;
        for (const std::string& fragment : c.fragments)
            EXPECT_TRUE(contains(text, fragment)) << fragment << "\n" << text;
        for (const std::string& fragment : c.absent) EXPECT_FALSE(contains(text, fragment)) << fragment << "\n" << text;
        for (const auto& [name, value] : c.texts) EXPECT_EQ(textValue(search.query(), name), value) << name;
    }

    SearchCriteria all;
    all.namePattern = "*.txt";
    all.keywords = {"k"};
    all.contentText = "c";
    all.minSize = 1;
    all.maxSize = 2;
    all.modifiedAfter = dateFromSecondsSince1970(1);
    all.modifiedBefore = dateFromSecondsSince1970(2);
    const std::string text = SpotlightSearch(all).query().sparql;
    std::vector<std::size_t> order;
    for (const char* part : {"~mask", "~keyword", "~content", "~minimum", "~maximum", "~after", "~before"})
        order.push_back(text.find(part));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << text;
}

TEST(SpotlightSearchTest, OnlyCriteriaTheIndexCanAnswerUseIt) {
    struct Case {
        const char* what;
        std::function<void(SearchCriteria&)> change;
        bool usable;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"defaults, no roots", [](SearchCriteria&) {}, true},
             {"hidden files", [](SearchCriteria& c) { c.includeHidden = true; }, false},
             {"case-sensitive content, even without a text", [](SearchCriteria& c) { c.contentCaseSensitive = true; },
              false},
             {"a content expression",
              [](SearchCriteria& c) {
                  c.contentRegex = true;
                  c.contentText = "a+";
              },
              false},
             {"the expression box without a text", [](SearchCriteria& c) { c.contentRegex = true; }, true},
             {"a missing root", [](SearchCriteria& c) { c.roots = {"/no/such/folder"}; }, false},
             {"an existing root", [](SearchCriteria& c) { c.roots = {"/"}; }, true},
         }) {
        SearchCriteria criteria;
        c.change(criteria);
        EXPECT_EQ(SpotlightSearch::isUsable(criteria), c.usable) << c.what;
    }
    EXPECT_TRUE(SpotlightSearch::hasVolumeRoot({"/home/u", "/media/u/stick/docs"}));
    EXPECT_TRUE(SpotlightSearch::hasVolumeRoot({"/run/media/u/disk"}));
    EXPECT_FALSE(SpotlightSearch::hasVolumeRoot({"/home/u", "/mnt"}));
}

TEST(SpotlightSearchTest, ACancelledSearchNeverAsksTheIndexAndAMissingBusFails) {
    SearchCriteria criteria;
    criteria.roots = {"/"};
    SpotlightSearch cancelled(criteria);
    cancelled.cancel();
    cancelled.cancel();
    const SpotlightIndex nowhere("unix:path=/nonexistent/bus");
    EXPECT_TRUE(cancelled.run(nowhere).empty());
    EXPECT_FALSE(cancelled.failed());
    EXPECT_FALSE(cancelled.covers(nowhere));

    SpotlightSearch search(criteria);
    EXPECT_FALSE(search.covers(nowhere));
    EXPECT_TRUE(search.run(nowhere).empty());
    EXPECT_TRUE(search.failed());
}

// A real file miner on a private session bus, indexing one temporary tree.
class IndexedTreeTest : public ::testing::Test {
protected:
    static constexpr const char* miner = "/usr/libexec/tracker-miner-fs-3";

    static void SetUpTestSuite() {
        if (::access(miner, X_OK) != 0) return;
        home_ = new test::TempTree;
        tree_ = new test::TempTree;
        makeTree(*tree_);
        const fs::path home = home_->root();
        for (const char* folder : {"config/glib-2.0/settings", "data", "cache", "runtime", "tmp"})
            fs::create_directories(home / folder);
        ::chmod((home / "runtime").c_str(), 0700);
        std::ofstream(home / "config/glib-2.0/settings/keyfile")
            << "[org/freedesktop/tracker/miner/files]\nindex-recursive-directories=['" << tree_->root().string()
            << "']\nindex-single-directories=@as []\ninitial-sleep=0\nindex-removable-devices=false\n";
        // The miner skips its temporary folder: that lies outside the tree.
        environment_ = {"HOME=" + home.string(),
                        "XDG_CONFIG_HOME=" + (home / "config").string(),
                        "XDG_DATA_HOME=" + (home / "data").string(),
                        "XDG_CACHE_HOME=" + (home / "cache").string(),
                        "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                        "TMPDIR=" + (home / "tmp").string(),
                        "GSETTINGS_BACKEND=keyfile"};
        const fs::path config = home / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>"
                                 "<type>session</type><listen>unix:dir="
                              << home.string()
                              << "</listen><standard_session_servicedirs/><auth>EXTERNAL</auth><policy "
                                 "context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow "
                                 "eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        // Services the bus starts (the text extractor) inherit its environment.
        bus_ = new test::ChildProcess(
            {"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"}, environment_,
            {}, true);
        address_ = bus_->firstLine();
        std::vector<std::string> minerEnvironment = environment_;
        minerEnvironment.push_back("DBUS_SESSION_BUS_ADDRESS=" + address_);
        miner_ = new test::ChildProcess({miner}, minerEnvironment);
        ready_ = waitForIndex();
    }
    static void TearDownTestSuite() {
        delete miner_;
        delete bus_;
        delete tree_;
        delete home_;
        miner_ = nullptr;
        bus_ = nullptr;
    }

    static void setTime(const fs::path& path, double seconds) {
        timeval times[2]{{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
        ::utimes(path.c_str(), times);
    }
    static void makeTree(test::TempTree& tree) {
        tree.file("docs/invoice-2024.txt", "Payment due for the quarterly report.");
        tree.file("docs/letter.txt", "Say \"hi\" OR leave.");
        tree.file("docs/notes.md", "nothing to see");
        tree.file("docs/deep/contract.txt", "signed contract text");
        tree.file("big.dat", std::string(200'000, 'z'));
        tree.file("small.dat", "zz");
        setTime(tree.path("docs/notes.md"), 1'500'000'000);
        setTime(tree.path("small.dat"), 1'500'000'000);
    }
    // Half a minute at most for the miner to list the tree and the extractor to read its texts.
    static bool waitForIndex() {
        const SpotlightIndex index(address_);
        SpotlightIndex::Query query;
        query.sparql = "SELECT ?u WHERE { ?ie nie:isStoredAs ?f ; fts:match ~word . ?f nie:url ?u }";
        query.texts = {{"word", "\"signed\""}};
        for (int i = 0; i < 300; ++i) {
            SpotlightIndex::Cancellation cancellation;
            try {
                if (!index.run(query, cancellation).empty()) return true;
            } catch (const std::exception&) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    void SetUp() override {
        if (::access(miner, X_OK) != 0) GTEST_SKIP() << "tracker-miner-fs-3 is not installed";
        ASSERT_TRUE(ready_) << "the miner did not index the tree in time";
    }

    // The paths an index search accepts, sorted, and those a direct scan finds.
    std::pair<Paths, Paths> both(SearchCriteria criteria) {
        criteria.roots = {tree_->root()};
        SpotlightSearch search(criteria);
        const SpotlightIndex index(address_);
        EXPECT_TRUE(search.covers(index));
        auto engine = SearchEngine::prepare(criteria);
        Paths indexed;
        search.recheck(search.run(index), *engine, [&](std::vector<SearchHit> hits, double) {
            for (const SearchHit& hit : hits) indexed.push_back(hit.item.url);
        });
        EXPECT_FALSE(search.failed());
        auto direct = SearchEngine::prepare(criteria);
        Paths scanned;
        direct->onBatch = [&](std::vector<SearchHit> hits) {
            for (const SearchHit& hit : hits) scanned.push_back(hit.item.url);
        };
        direct->runLocal();
        std::sort(indexed.begin(), indexed.end());
        std::sort(scanned.begin(), scanned.end());
        return {indexed, scanned};
    }

    static inline test::TempTree* home_ = nullptr;
    static inline test::TempTree* tree_ = nullptr;
    static inline test::ChildProcess* bus_ = nullptr;
    static inline test::ChildProcess* miner_ = nullptr;
    static inline std::vector<std::string> environment_;
    static inline std::string address_;
    static inline bool ready_ = false;
};

TEST_F(IndexedTreeTest, NamesKeywordsContentSizesAndDatesMatchADirectScan) {
    struct Case {
        const char* what;
        std::function<void(SearchCriteria&)> change;
        std::size_t hits;
    };
    const std::vector<Case> cases{
        {"a mask", [](SearchCriteria& c) { c.namePattern = "*.txt"; }, 3},
        {"a keyword in a name", [](SearchCriteria& c) { c.keywords = {"INVOICE"}; }, 1},
        {"a content text", [](SearchCriteria& c) { c.contentText = "signed contract"; }, 1},
        {"a size", [](SearchCriteria& c) { c.minSize = 100'000; }, 1},
        {"a date", [](SearchCriteria& c) { c.modifiedBefore = dateFromSecondsSince1970(1'600'000'000); }, 2},
        {"quotes and OR are words", [](SearchCriteria& c) { c.contentText = "\"hi\" OR"; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchCriteria criteria;
        c.change(criteria);
        const auto [indexed, scanned] = both(criteria);
        EXPECT_EQ(indexed, scanned);
        EXPECT_EQ(indexed.size(), c.hits);
    }

    // A keyword found only in a file's text: the index looks there, a direct scan only in names.
    SearchCriteria inText;
    inText.roots = {tree_->root()};
    inText.keywords = {"quarterly"};
    SpotlightSearch search(inText);
    const Paths found = search.run(SpotlightIndex(address_));
    EXPECT_EQ(found, Paths{tree_->path("docs/invoice-2024.txt")});
}

TEST_F(IndexedTreeTest, AFolderOutsideTheIndexIsNotCovered) {
    test::TempTree elsewhere;
    elsewhere.file("x.txt", "x");
    SearchCriteria criteria;
    criteria.roots = {tree_->root(), elsewhere.root()};
    SpotlightSearch search(criteria);
    EXPECT_FALSE(search.covers(SpotlightIndex(address_)));
    criteria.roots = {tree_->path("docs")};
    EXPECT_TRUE(SpotlightSearch(criteria).covers(SpotlightIndex(address_)));
}

}  // namespace
}  // namespace skerro
