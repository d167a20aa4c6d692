/*
 * Checks SpotlightSearch, which turns search criteria into a query for the desktop's index and has
 * SpotlightIndex run it over D-Bus, and the rules for when the index must not be used. The first
 * tests look only at the query, its bound values and mount data given as text. The next ones meet
 * a missing bus, a service that stays silent and one that is not running. The IndexedTreeTest
 * cases use a real index over a shared tree and compare its hits with a direct scan by
 * SearchEngine. Tests whose bus or index is not available skip themselves.
 */
#include "search/SpotlightSearch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include <gio/gio.h>

#include "connections/ConnectionTestServers.h"
#include "core/DuvaneError.h"
#include "platform/Uuid.h"
#include "search/IndexedTree.h"
#include "search/SearchEngine.h"
#include "support/MissingFixture.h"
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
        // Values are already prepared for their operator: a content text is put in quotes with its
        // own quotes doubled, so an OR inside it is a word and not an operator.
        std::vector<std::pair<std::string, std::string>> texts;
        // Must not occur in the query text. For user input such as 1000 this shows that the value
        // was bound to a placeholder and not pasted into the query.
        std::vector<std::string> absent;
    };
    // Masks become expressions anchored at both ends, with the dot taken literally. The semicolon
    // separates masks, a comma belongs to the name, and what follows the bar is left out of the
    // query.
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
             // One counter numbers the placeholders of all the keywords: the first word takes
             // keyword0 for the name and phrase1 for the content, the second goes on with
             // keyword2. The name side is lower-cased because it is compared with LCASE(?name).
             // Wildcards are removed, so con*tract becomes contract, and the third entry has
             // nothing left and gets no clause, hence no keyword4.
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
             // Both limits are inclusive and share one ?size pattern, and the placeholder numbers
             // run on from minimum0 to maximum1.
             c.minSize = 1000;
             c.maxSize = 2'000'000;
         },
         {"?f nfo:fileSize ?size .", "FILTER(?size >= ~minimum0) FILTER(?size <= ~maximum1)"},
         {},
         {"1000"}},
        {"dates, the upper bound strict",
         [](SearchCriteria& c) {
             // A file changed at exactly 1000 is included, one changed at exactly 2000 is not.
             c.modifiedAfter = dateFromSecondsSince1970(1000);
             c.modifiedBefore = dateFromSecondsSince1970(2000);
         },
         {"?f nfo:fileLastModified ?modified .", "FILTER(?modified >= ~after0) FILTER(?modified < ~before1)"},
         {},
         {}},
        {"roots limit the URLs, names escaped",
         [](SearchCriteria& c) {
             // The blank is percent-encoded, as the comparison is with URLs. The slash at the end
             // keeps a neighbour such as /a bc out of the prefix match, and the root / must not
             // end up with a fourth slash.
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
    // Case-sensitive content rules the index out even without a text, while the expression flag
    // counts only together with one. A root that doesn't exist is refused too.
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
    // One root on a volume is enough, also when it lies deeper below /media. /mnt does not count.
    EXPECT_TRUE(SpotlightSearch::hasVolumeRoot({"/home/u", "/media/u/stick/docs"}));
    EXPECT_TRUE(SpotlightSearch::hasVolumeRoot({"/run/media/u/disk"}));
    EXPECT_FALSE(SpotlightSearch::hasVolumeRoot({"/home/u", "/mnt"}));
}

TEST(SpotlightSearchTest, RootsOnNetworkVolumesAreWalkedInstead) {
    test::TempTree tree;
    for (const char* folder : {"home/docs", "share/deeper", "share/disk", "sshfs", "cloud", "stick"})
        tree.folder(folder);
    // Has to be resolved before its volume is looked up: by its own path the link lies on the
    // local disk, by its target on the share.
    tree.symlink("home/to-share", tree.path("share/deeper"));
    // The mount points have to match resolved roots, so the tree's own path is resolved as well,
    // in case the temporary folder lies behind a link.
    const std::string base = fs::canonical(tree.root()).string();
    // The volumes as the kernel's table gives them, mounted over the tree's folders.
    const std::string table =
        "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "50 27 0:60 /export " +
        base +
        "/share rw - nfs4 server:/export rw\n"
        "51 50 8:33 / " +
        base +
        "/share/disk rw - ext4 /dev/sdc1 rw\n"
        "52 27 0:61 / " +
        base +
        "/sshfs rw - fuse.sshfs ann@host: rw\n"
        "53 27 0:62 / " +
        base +
        "/cloud rw - fuse.rclone drive: rw\n"
        "54 27 8:17 / " +
        base + "/stick rw - vfat /dev/sdb1 rw\n";
    const std::vector<MountEntry> mounts = Volumes::parseMountInfo(table);
    ASSERT_EQ(mounts.size(), 6u);

    struct Case {
        const char* what;
        std::vector<std::string> roots;
        bool usable;
    };
    // The deepest mount point above a root decides. share/disk lies under both the nfs4 and the
    // ext4 mount and the ext4 one wins, while for share/deeper nfs4 is the nearest. home/docs
    // falls back to the line for /. A single network root rules out the whole search.
    for (const Case& c : std::initializer_list<Case>{
             {"a folder on the local disk", {"home/docs"}, true},
             {"the root of an NFS share", {"share"}, false},
             {"a folder deep in the share", {"share/deeper"}, false},
             {"a local disk mounted inside the share", {"share/disk"}, true},
             {"an sshfs mount", {"sshfs"}, false},
             {"an rclone mount", {"cloud"}, false},
             {"a removable stick, local all the same", {"stick"}, true},
             {"a link into the share", {"home/to-share"}, false},
             {"one network root among local ones", {"home/docs", "stick", "sshfs"}, false},
         }) {
        SearchCriteria criteria;
        for (const std::string& root : c.roots) criteria.roots.push_back(tree.path(root));
        EXPECT_EQ(SpotlightSearch::isUsable(criteria, mounts), c.usable) << c.what;
    }

    SearchCriteria onShare;
    onShare.roots = {tree.path("share/deeper")};
    EXPECT_TRUE(SpotlightSearch::isUsable(onShare, {})) << "without volume facts a root counts as local";
}

TEST(SpotlightSearchTest, ACancelledSearchNeverAsksTheIndexAndAMissingBusFails) {
    SearchCriteria criteria;
    criteria.roots = {"/"};
    SpotlightSearch cancelled(criteria);
    // Cancelled before it runs, and twice, as a second call must do no harm. The empty list with
    // failed() false then tells a stop from an error.
    cancelled.cancel();
    cancelled.cancel();
    const SpotlightIndex nowhere("unix:path=/nonexistent/bus");
    EXPECT_TRUE(cancelled.run(nowhere).empty());
    EXPECT_FALSE(cancelled.failed());
    EXPECT_FALSE(cancelled.covers(nowhere));

    SpotlightSearch search(criteria);
    EXPECT_FALSE(search.covers(nowhere));
    // run does not throw for a missing bus. An empty list alone could mean no hits, so callers
    // need failed() to know that the index gave no answer.
    EXPECT_TRUE(search.run(nowhere).empty());
    EXPECT_TRUE(search.failed());
}

// A private session bus on which a service owns the index's name and swallows every call it gets,
// never answering, as a hung index does.
class SilentIndexBus {
public:
    // A step that fails returns early with owned_ still false, so a test has to ask ready() before
    // it uses the address.
    SilentIndexBus() {
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0) return;
        bus_ = test::startSessionBus(folder_.root(), {}, address_);
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection_) {
            g_clear_error(&error);
            return;
        }
        // Installed before the name is requested, so no call to that name can arrive unfiltered.
        // GDBus answers calls to unknown objects with an error by itself, and the service would
        // then not be silent. Filters run in GDBus's own thread, so no main loop is needed.
        g_dbus_connection_add_filter(connection_, swallowCalls, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", SpotlightIndex::serviceName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, &error);
        if (!reply) {
            g_clear_error(&error);
            return;
        }
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        owned_ = result == 1;  // the primary owner
    }
    ~SilentIndexBus() {
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }
    SilentIndexBus(const SilentIndexBus&) = delete;
    SilentIndexBus& operator=(const SilentIndexBus&) = delete;

    bool ready() const { return owned_; }
    const std::string& address() const { return address_; }

private:
    static GDBusMessage* swallowCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
        // Only incoming calls are swallowed. Replies have to pass, or the constructor wouldn't see
        // the answer to RequestName. The filter owns the message it is given, so it must release
        // it when it returns null in its place.
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            return nullptr;
        }
        return message;
    }

    // Declared before bus_ and therefore destroyed after it, so the folder the daemon was started
    // with outlives the process object.
    test::TempTree folder_;
    std::unique_ptr<test::ChildProcess> bus_;
    std::string address_;
    GDBusConnection* connection_ = nullptr;
    bool owned_ = false;
};

TEST(SpotlightSearchTest, AnIndexThatNeverAnswersIsGivenUpAfterEachCallsTime) {
    SilentIndexBus silent;
    if (!silent.ready()) SKERRO_SKIP_WITHOUT_FIXTURE("D-Bus", "no private session bus here");
    const SpotlightIndex index(silent.address(), {100'000, 0.5});
    SpotlightIndex::Query query;
    query.sparql = "SELECT ?u WHERE { ?f nie:url ?u }";
    SpotlightIndex::Cancellation cancellation;
    try {
        index.run(query, cancellation);
        ADD_FAILURE() << "a silent index answered";
    } catch (const DuvaneError& error) {
        EXPECT_FALSE(error.isCancelled()) << "a time-out is not the user's stop";
        EXPECT_EQ(error.code().value(), ETIMEDOUT) << error.description();
    }
    EXPECT_FALSE(cancellation.isCancelled()) << "the caller's cancellation is left alone";

    SearchCriteria criteria;
    criteria.roots = {"/"};
    SpotlightSearch search(criteria);
    // The same silence seen one level up: SpotlightSearch lets no exception out, but reports the
    // roots as not covered, returns no paths and sets failed(). cancelled() stays false, so this
    // isn't taken for the user's stop.
    EXPECT_FALSE(search.covers(index));
    EXPECT_TRUE(search.run(index).empty());
    EXPECT_TRUE(search.failed());
    EXPECT_FALSE(search.cancelled());
}

// The desktop's indexer is asked only while it runs. On a bus that could start it (here a stand-in
// service that only leaves a mark when started), a search is told that it is not running and scans
// the folders; nothing is started.
TEST(SpotlightSearchTest, AnIndexThatIsNotRunningIsNeverStarted) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
        SKERRO_SKIP_WITHOUT_FIXTURE("D-Bus", "dbus-daemon is not installed");
    test::TempTree folder({{"services/"}});
    const fs::path started = folder.path("started");
    // A service file like this lets the bus start the program itself when a message goes to the
    // name. Here that program would create the file started, which serves as the proof.
    std::ofstream(folder.path("services/index.service")) << "[D-BUS Service]\nName=" << SpotlightIndex::serviceName
                                                         << "\nExec=/usr/bin/touch " << started.string() << "\n";
    std::string address;
    const auto bus = test::startSessionBus(folder.root(), {}, address, folder.path("services"));
    const SpotlightIndex index(address);

    EXPECT_FALSE(index.isRunning());
    SpotlightIndex::Query query;
    query.sparql = "SELECT ?u WHERE { ?f nie:url ?u }";
    SpotlightIndex::Cancellation cancellation;
    try {
        index.run(query, cancellation);
        ADD_FAILURE() << "an index that is not running answered";
    } catch (const DuvaneError& error) {
        // Not running has a code of its own, apart from the ETIMEDOUT of a service that is there
        // but silent.
        EXPECT_EQ(error.code().value(), ESRCH) << error.description();
        EXPECT_FALSE(error.isCancelled());
    }
    SearchCriteria criteria;
    criteria.roots = {folder.root()};
    SpotlightSearch search(criteria);
    EXPECT_FALSE(search.indexRunning(index));
    EXPECT_FALSE(search.covers(index));
    EXPECT_FALSE(search.cancelled());
    EXPECT_FALSE(fs::exists(started)) << "the search started the index's service";
}

class IndexedTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        // The tree is shared between tests, so they must leave its files as they are. The skip
        // below has to end SetUp, as the lines after it use the pointer.
        indexed = test::IndexedTree::shared(&whyNot);
        if (!indexed) SKERRO_SKIP_WITHOUT_FIXTURE("Tracker", whyNot);
        tree_ = &indexed->tree();
        address_ = indexed->busAddress();
    }

    // The paths an index search accepts, sorted, and those a direct scan finds.
    std::pair<Paths, Paths> both(SearchCriteria criteria) {
        criteria.roots = {tree_->root()};
        SpotlightSearch search(criteria);
        const SpotlightIndex index(address_);
        EXPECT_TRUE(search.covers(index));
        auto engine = SearchEngine::prepare(criteria);
        // Hides the member of the same name until the function ends.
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

    test::IndexedTree* indexed = nullptr;
    const test::TempTree* tree_ = nullptr;
    std::string address_;
};

TEST_F(IndexedTreeTest, NamesKeywordsContentSizesAndDatesMatchADirectScan) {
    struct Case {
        const char* what;
        std::function<void(SearchCriteria&)> change;
        // Checked besides the comparison, as two empty lists would also be equal.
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

TEST_F(IndexedTreeTest, RowsPastTheBoundAreNotReadAndTheRunSaysSo) {
    SpotlightIndex::Query query;
    // Sorted, so that a cut list must be the beginning of the whole one; without an order the
    // bound could keep other rows.
    query.sparql = "SELECT ?u WHERE { ?f nie:url ?u . FILTER(STRSTARTS(STR(?u), ~prefix)) } ORDER BY ?u";
    query.texts = {{"prefix", SpotlightIndex::fileURI(tree_->path("docs")) + "/"}};
    SpotlightIndex::Cancellation cancellation;
    const Paths all = SpotlightIndex(address_).run(query, cancellation);
    ASSERT_GE(all.size(), 3u) << "the tree's documents";
    struct Case {
        std::size_t bound;
        std::size_t paths;
        bool more;
    };
    // With three documents the bounds are 1, 2 and 3. A list that fills the bound exactly isn't
    // cut, so run has to find out whether another row follows and can't go by the count alone.
    for (const Case& c : std::initializer_list<Case>{
             {1, 1, true}, {all.size() - 1, all.size() - 1, true}, {all.size(), all.size(), false}}) {
        // Starts with the wrong value, so run has to write it in both cases.
        bool more = !c.more;
        const Paths found = SpotlightIndex(address_, {c.bound, 20}).run(query, cancellation, {}, &more);
        EXPECT_EQ(found, Paths(all.begin(), all.begin() + static_cast<long>(c.paths))) << "bound " << c.bound;
        EXPECT_EQ(more, c.more) << "bound " << c.bound;
    }

    // A search run over such an index tells that its list is cut, so the window can say so.
    SearchCriteria criteria;
    criteria.roots = {tree_->root()};
    criteria.namePattern = "*.txt";
    SpotlightSearch cutSearch(criteria);
    EXPECT_EQ(cutSearch.run(SpotlightIndex(address_, {1, 20})).size(), 1u);
    EXPECT_TRUE(cutSearch.cut());
    SpotlightSearch wholeSearch(criteria);
    EXPECT_EQ(wholeSearch.run(SpotlightIndex(address_)).size(), 3u);
    EXPECT_FALSE(wholeSearch.cut());
}

TEST_F(IndexedTreeTest, AFolderOutsideTheIndexIsNotCovered) {
    test::TempTree elsewhere;
    elsewhere.file("x.txt", "x");
    SearchCriteria criteria;
    // One folder outside is enough to lose coverage, as its files would otherwise be missing from
    // the results unnoticed. A folder below an indexed one counts as covered.
    criteria.roots = {tree_->root(), elsewhere.root()};
    SpotlightSearch search(criteria);
    EXPECT_FALSE(search.covers(SpotlightIndex(address_)));
    criteria.roots = {tree_->path("docs")};
    EXPECT_TRUE(SpotlightSearch(criteria).covers(SpotlightIndex(address_)));
}

}  // namespace
}  // namespace skerro
