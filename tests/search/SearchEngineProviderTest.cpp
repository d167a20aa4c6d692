// Provider runs of the search engine through real providers: an archive the test makes and an SFTP
// server on 127.0.0.1 (see connections/ConnectionTestServers.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "archives/ArchiveFileProvider.h"
#include "archives/ArchiveTestSupport.h"
#include "connections/ConnectionTestServers.h"
#include "connections/SFTPFileProvider.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "search/SearchEngine.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::ArchiveItem;
using test::SSHServer;

// Forwards to a real provider and counts how many listings run at the same time. Each listing waits
// (at most `overlapWait`; the very first listing, of the roots, does not wait) for `wanted` listings
// to be under way, so a run that lists in parallel shows it.
class CountingProvider final : public FileProvider {
public:
    // A listing counts itself towards wanted, so a value of 1 is met at once and no listing is
    // held back, whatever overlapWait says. A larger value holds listings until that many overlap
    // or the wait runs out.
    CountingProvider(std::shared_ptr<FileProvider> inner, int wanted, std::chrono::milliseconds overlapWait)
        : inner_(std::move(inner)), wanted_(wanted), overlapWait_(overlapWait) {}

    std::string identifier() const override { return inner_->identifier(); }
    std::string title() const override { return inner_->title(); }
    bool isLocal() const override { return inner_->isLocal(); }
    bool isWritable() const override { return inner_->isWritable(); }
    fs::path rootURL() const override { return inner_->rootURL(); }
    std::optional<ServerConnectionProfile> connectionProfile() const override { return inner_->connectionProfile(); }
    int simultaneousListings() const override { return inner_->simultaneousListings(); }
    // Counts the listing in, holds it until enough others are under way, forwards it to the inner
    // provider and counts it out again. Provider runs may call this from several threads, so the
    // counters change under mutex_, while the forwarded call runs without it.
    std::vector<FileItem> listItems(const fs::path& folder, bool showHidden, OperationControl* control) override {
        // The failure check comes before the counters, so a folder listed in failures adds nothing
        // to active_, started_ or calls_. The map is read without the mutex and must therefore be
        // filled before a run starts, not during one.
        if (auto failing = failures.find(folder); failing != failures.end())
            throw std::system_error(failing->second, folder.string());
        {
            std::unique_lock lock(mutex_);
            ++active_;
            most_ = std::max(most_, active_);
            changed_.notify_all();
            // The first listing passes straight through, because nothing can overlap it while the
            // root is still being read. Later ones wait, and wait_for gives up the mutex
            // meanwhile, so others can enter and raise active_. With wanted 6, the sixth listing
            // finds its condition already true and the notify below wakes the other five.
            if (started_++ > 0) changed_.wait_for(lock, overlapWait_, [&] { return active_ >= wanted_ || reached_; });
            // The flag stays set for the provider's lifetime. A waiter that wakes after active_
            // has dropped again still gets through, and later listings do not wait for an overlap
            // that has already been shown.
            if (active_ >= wanted_) reached_ = true;
            changed_.notify_all();
        }
        // From here the mutex is free. Holding it across the inner call would force listings to
        // run one after the other and hide the very overlap being measured.
        std::vector<FileItem> items;
        try {
            items = inner_->listItems(folder, showHidden, control);
        } catch (...) {
            // A listing that throws must leave active_ too, or later peaks would be counted too
            // high. It is not added to calls_, which counts listings that returned.
            std::lock_guard lock(mutex_);
            --active_;
            throw;
        }
        std::lock_guard lock(mutex_);
        --active_;
        ++calls_;
        return items;
    }
    std::string displayPath(const fs::path& url) const override { return inner_->displayPath(url); }
    // Operations that would change files do nothing, so a run through this wrapper cannot alter
    // what the inner provider holds. Fetching copies is still forwarded below.
    void createFolder(const std::string&, const fs::path&) override {}
    void deleteItems(const std::vector<FileItem>&, OperationControl*) override {}
    void rename(const FileItem&, const std::string&) override {}
    using FileProvider::fetchLocalCopies;
    using FileProvider::upload;
    std::vector<fs::path> fetchLocalCopies(const std::vector<FileItem>& items, OperationControl* control,
                                           const ItemHandler& onItem) override {
        return inner_->fetchLocalCopies(items, control, onItem);
    }
    void upload(const std::vector<fs::path>&, const fs::path&, OperationControl*, const ItemHandler&) override {}

    int most() const {
        std::lock_guard lock(mutex_);
        return most_;
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // Folders whose listing fails with the code given, before the inner provider is asked.
    std::map<fs::path, std::error_code> failures;

private:
    std::shared_ptr<FileProvider> inner_;
    const int wanted_;
    const std::chrono::milliseconds overlapWait_;
    // Counts listings begun and does not go down, unlike active_; its one use is to tell the first
    // listing from those after it.
    int started_ = 0;
    // Guards the counters and reached_; mutable so that the const getters can lock it as well.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int active_ = 0;
    // The highest value active_ has had, taken as a listing enters and before it waits.
    int most_ = 0;
    int calls_ = 0;
    bool reached_ = false;
};

// What is left of a provider run once its engine is gone: runThrough owns the engine and copies
// these values out before it returns.
struct ProviderRun {
    bool completed = false;
    std::vector<std::string> hits;  // the hits' paths in the provider, sorted
    std::vector<double> fractions;
    long scanned = 0;
    std::vector<SearchEngine::UnreadableFolder> unreadable;
    // Null when the run kept no error. A cancelled run is told by completed, not by this alone.
    std::exception_ptr failure;
};

// Prepares an engine, attaches the collecting callbacks, lets beforeRun touch the engine, then
// runs it against the provider. beforeRun sees the engine complete but not started, which is how a
// test can cancel a run before its first listing.
ProviderRun runThrough(FileProvider& provider, SearchCriteria criteria,
                       const std::function<void(SearchEngine&)>& beforeRun = {}) {
    auto engine = SearchEngine::prepare(std::move(criteria));
    ProviderRun result;
    // May be called several times in one run, so hits are appended. The expectation inside holds
    // for provider runs in general: their hits carry no excerpt.
    engine->onBatch = [&](std::vector<SearchHit> hits) {
        for (const SearchHit& hit : hits) {
            result.hits.push_back(hit.item.url.string());
            EXPECT_FALSE(hit.excerpt) << hit.item.url;
        }
    };
    // The fraction is read inside the callback, which gives one value per report and lets a test
    // check the whole series rather than the final state.
    engine->onProgress = [&](const std::string&, long) { result.fractions.push_back(engine->progressFraction()); };
    if (beforeRun) beforeRun(*engine);
    result.completed = engine->runRemote(provider);
    result.scanned = engine->scanned();
    result.unreadable = engine->unreadableFolders();
    result.failure = engine->failure();
    EXPECT_EQ(engine->unreadableCount(), static_cast<long>(result.unreadable.size()));
    // Parallel listings can finish in any order, so the paths are sorted to make them comparable.
    // The order is by byte: "/Report.TXT" comes before "/docs/report.txt" because 'R' (0x52) is
    // less than 'd' (0x64), and expected lists must be written that way.
    std::sort(result.hits.begin(), result.hits.end());
    return result;
}

// Gives each test a fresh zip with three folder levels (root, docs, docs/old), one hidden entry
// and one file of 5000 bytes, the only one large enough to pass a size filter of 4000.
class ArchiveSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        zip = tree.path("sample.zip");
        test::makeArchive(zip, "zip",
                          {
                              {"docs/", "", ArchiveItem::Type::folder},
                              {"docs/report.txt", "quarterly"},
                              {"docs/old/", "", ArchiveItem::Type::folder},
                              {"docs/old/report-2019.txt", "old"},
                              {"docs/.secret-report.txt", "hidden"},
                              {"Report.TXT", "top"},
                              {"image.png", std::string(5000, 'p')},
                          });
        // Created after makeArchive, so the file is there by the time the provider gets its path.
        provider = std::make_shared<ArchiveFileProvider>(zip);
    }

    // Criteria rooted at the archive's top with the given mask and defaults for the rest, so a
    // test states just what it changes.
    SearchCriteria criteria(const std::string& mask) const {
        SearchCriteria c;
        c.roots = {provider->rootURL()};
        c.namePattern = mask;
        return c;
    }

    // Declared before the provider and so destroyed after it: the archive's folder outlives the
    // object that reads from it.
    test::TempTree tree;
    fs::path zip;
    std::shared_ptr<ArchiveFileProvider> provider;
};

TEST_F(ArchiveSearchTest, WalksTheArchiveLevelByLevelWithTheCriteria) {
    struct Case {
        const char* what;
        std::function<void(SearchCriteria&)> change;
        std::vector<std::string> hits;
    };
    // Each row edits a copy of the "*report*" criteria. Depth counts from the root as 0, so with
    // maxDepth 1 docs is still read but docs/old, at 2, is not. The content row shows that a
    // provider run gives no hits for a content text, even though docs/report.txt holds
    // "quarterly", and the limit row that the root's entries come before those of docs.
    const std::vector<Case> cases{
        {"mask, all levels", [](SearchCriteria&) {}, {"/Report.TXT", "/docs/old/report-2019.txt", "/docs/report.txt"}},
        {"hidden too",
         [](SearchCriteria& c) { c.includeHidden = true; },
         {"/Report.TXT", "/docs/.secret-report.txt", "/docs/old/report-2019.txt", "/docs/report.txt"}},
        {"one level", [](SearchCriteria& c) { c.maxDepth = 1; }, {"/Report.TXT", "/docs/report.txt"}},
        {"not recursive", [](SearchCriteria& c) { c.recursive = false; }, {"/Report.TXT"}},
        {"keyword", [](SearchCriteria& c) { c.keywords = {"2019"}; }, {"/docs/old/report-2019.txt"}},
        {"size",
         [](SearchCriteria& c) {
             // The mask has to be widened first, since image.png does not match "*report*" and
             // would be lost before its size counted.
             c.namePattern = "*";
             c.minSize = 4000;
         },
         {"/image.png"}},
        {"folders",
         [](SearchCriteria& c) {
             c.namePattern = "*o*";
             c.includeFiles = false;
         },
         {"/docs", "/docs/old"}},
        {"content is never read", [](SearchCriteria& c) { c.contentText = "quarterly"; }, {}},
        {"result limit", [](SearchCriteria& c) { c.maxResults = 1; }, {"/Report.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchCriteria search = criteria("*report*");
        c.change(search);
        ProviderRun run = runThrough(*provider, search);
        // Also true for the row that stops at one result: reaching the limit counts as a finished
        // run.
        EXPECT_TRUE(run.completed);
        EXPECT_EQ(run.hits, c.hits);
    }
}

TEST_F(ArchiveSearchTest, ProgressNeverMovesBackAndEndsAtOne) {
    ProviderRun run = runThrough(*provider, criteria("*"));
    ASSERT_TRUE(run.completed);
    // The six are docs, Report.TXT, image.png, docs/report.txt, docs/old and
    // docs/old/report-2019.txt. Folders count as entries, and docs/.secret-report.txt is left out.
    EXPECT_EQ(run.scanned, 6) << "the hidden entry is not counted";
    // An ASSERT, because back() below needs at least one element.
    ASSERT_EQ(run.fractions.size(), 3u) << "one report per folder listed: root, docs, docs/old";
    EXPECT_TRUE(std::is_sorted(run.fractions.begin(), run.fractions.end()));
    EXPECT_DOUBLE_EQ(run.fractions.back(), 1.0);
}

TEST_F(ArchiveSearchTest, ACancelledRunIsNotCompletedAndNoRootsIsNothingToDo) {
    // The cancel comes between prepare and runRemote, so the run starts already cancelled and must
    // deliver nothing. An empty root list, in contrast, leaves nothing that could fail and counts
    // as completed.
    ProviderRun cancelled =
        runThrough(*provider, criteria("*"), [](SearchEngine& engine) { engine.control()->cancel(); });
    EXPECT_FALSE(cancelled.completed);
    EXPECT_TRUE(cancelled.hits.empty());

    SearchCriteria none = criteria("*");
    none.roots.clear();
    EXPECT_TRUE(runThrough(*provider, none).completed);
}

TEST_F(ArchiveSearchTest, ListsOneFolderAtATime) {
    // Asks for an overlap of two that an archive run is expected not to give. The listings of docs
    // and docs/old then each sit out the 50 ms, long enough for a second listing to show up if the
    // engine started one.
    CountingProvider counting(provider, 2, std::chrono::milliseconds(50));
    ProviderRun run = runThrough(counting, criteria("*"));
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(counting.most(), 1);
    EXPECT_EQ(counting.calls(), 3);
}

TEST_F(ArchiveSearchTest, AFolderBelowTheRootsThatCannotBeListedIsReportedWithItsCode) {
    CountingProvider failing(provider, 1, std::chrono::milliseconds(0));
    // The key has to equal the path the engine passes to listItems, so it is built from the
    // provider's own root.
    const fs::path old = provider->rootURL() / "docs/old";
    failing.failures[old] = std::error_code(EIO, std::generic_category());
    ProviderRun run = runThrough(failing, criteria("*report*"));
    EXPECT_TRUE(run.completed) << "a folder below the roots does not end the run";
    EXPECT_EQ(run.hits.size(), 2u) << "docs/report.txt and Report.TXT, not what docs/old holds";
    ASSERT_EQ(run.unreadable.size(), 1u);
    EXPECT_EQ(run.unreadable[0].folder, old);
    EXPECT_EQ(run.unreadable[0].code, std::error_code(EIO, std::generic_category()));
    EXPECT_FALSE(run.unreadable[0].message.empty());
    // An error below the roots goes to the unreadable list and leaves failure() empty; the root's
    // error further down goes the other way round.
    EXPECT_FALSE(run.failure);

    // Assigning a new map drops the docs/old entry, so the second run meets the root's error
    // alone.
    failing.failures = {{provider->rootURL(), std::error_code(EACCES, std::generic_category())}};
    run = runThrough(failing, criteria("*report*"));
    EXPECT_FALSE(run.completed) << "a root that cannot be listed ends the run";
    EXPECT_TRUE(run.unreadable.empty());
    ASSERT_TRUE(run.failure);
    // The provider threw a plain std::system_error. errorFacts turns its EACCES into the kind
    // permissionDenied and keeps the number in code.
    EXPECT_EQ(errorFacts(run.failure).kind, DuvaneError::Kind::permissionDenied);
    EXPECT_EQ(errorFacts(run.failure).code.value(), EACCES);
}

// A provider that only says what it is: its connection profile and how many listings it serves at once.
class DescribedProvider final : public FileProvider {
public:
    DescribedProvider(std::optional<ServerConnectionProfile> profile, std::optional<int> listings)
        : profile_(std::move(profile)), listings_(listings) {}

    std::string identifier() const override { return "described"; }
    std::string title() const override { return "Described"; }
    bool isLocal() const override { return false; }
    bool isWritable() const override { return false; }
    fs::path rootURL() const override { return "/"; }
    std::optional<ServerConnectionProfile> connectionProfile() const override { return profile_; }
    // Without a value the base class is asked by its qualified name, so the tests see the real
    // default and not a copy of it written here.
    int simultaneousListings() const override { return listings_ ? *listings_ : FileProvider::simultaneousListings(); }
    std::vector<FileItem> listItems(const fs::path&, bool, OperationControl*) override { return {}; }
    std::string displayPath(const fs::path& url) const override { return url.string(); }
    void createFolder(const std::string&, const fs::path&) override {}
    void deleteItems(const std::vector<FileItem>&, OperationControl*) override {}
    void rename(const FileItem&, const std::string&) override {}
    using FileProvider::fetchLocalCopies;
    using FileProvider::upload;
    std::vector<fs::path> fetchLocalCopies(const std::vector<FileItem>&, OperationControl*,
                                           const ItemHandler&) override {
        return {};
    }
    void upload(const std::vector<fs::path>&, const fs::path&, OperationControl*, const ItemHandler&) override {}

private:
    std::optional<ServerConnectionProfile> profile_;
    std::optional<int> listings_;  // none: the provider's default
};

// How many listings a provider run asks for at once is what the provider says it serves, whatever
// kind of connection it names.
TEST(SearchEngineProviderTest, ListingsAtOnceFollowWhatTheProviderServes) {
    auto profile = [](const char* kind) { return ServerConnectionProfile{.kind = kind, .host = "example.org"}; };
    struct Case {
        const char* what;
        std::optional<ServerConnectionProfile> profile;
        std::optional<int> listings;
        int width;
    };
    // The first two rows use the default, which gives 1 even for an SFTP profile: the kind of
    // connection does not widen a run. A provider that says 0 still gets 1, as a run that may list
    // nothing at once could not proceed.
    const std::vector<Case> cases = {
        {"no connection, the default", std::nullopt, std::nullopt, 1},
        {"an SFTP connection that serves one listing at a time", profile("sftp"), std::nullopt, 1},
        {"no connection, six listings at once", std::nullopt, 6, 6},
        {"an FTP connection, three listings at once", profile("ftp"), 3, 3},
        {"a provider that says none", std::nullopt, 0, 1},
    };
    for (const Case& c : cases) {
        DescribedProvider provider(c.profile, c.listings);
        EXPECT_EQ(SearchEngine::listingWidth(provider), c.width) << c.what;
    }
}

// Opens an SFTP login for each test and writes its files straight into the login's home on disk,
// so the server and a local walk see the same tree under the same paths.
class SFTPSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        login = test::SFTPTestLogin::open(&whyNot);
        // Has to leave SetUp when there is no login, because the next lines dereference it.
        if (!login) SKERRO_SKIP_WITHOUT_FIXTURE("sshd", whyNot);
        home = login->home;
        sftp = login->provider;
    }
    // Runs after a skipped SetUp as well; resetting an empty pointer does nothing.
    void TearDown() override { login.reset(); }
    void write(const fs::path& path, const std::string& contents = "x") {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }
    // Files written by the test belong to the test's own user, while the server reads them as
    // keyUser. Call this after the last write and before the search. The home folder is changed
    // separately because the recursive iterator gives what is inside it, not the folder itself.
    void giveToUser() {
        SSHServer::chownToUser(home, SSHServer::keyUser);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home))
            SSHServer::chownToUser(entry.path(), SSHServer::keyUser);
    }

    std::unique_ptr<test::SFTPTestLogin> login;
    fs::path home;
    std::shared_ptr<SFTPFileProvider> sftp;
};

TEST_F(SFTPSearchTest, ListsSixFoldersAtOnceAndFindsWhatADirectWalkFinds) {
    for (int i = 0; i < 8; ++i) {
        const std::string folder = "folder-" + std::to_string(i);
        write(home / folder / ("notes-" + std::to_string(i) + ".txt"));
        write(home / folder / "other.bin");
        write(home / folder / "deeper" / "notes-deep.txt");
    }
    write(home / "notes-top.txt");
    write(home / ".notes-hidden.txt");
    giveToUser();

    // Each listing after the first waits up to five seconds for six to be under way. A run that
    // lists fewer at once becomes slow and then fails on most() rather than hanging.
    CountingProvider counting(sftp, 6, std::chrono::seconds(5));
    EXPECT_EQ(SearchEngine::listingWidth(counting), 6);
    SearchCriteria criteria;
    criteria.roots = {home};
    criteria.namePattern = "notes*";
    ProviderRun run = runThrough(counting, criteria);
    EXPECT_TRUE(run.completed);
    // Checks both sides: six are reached, and the engine does not go beyond the width it was
    // given.
    EXPECT_EQ(counting.most(), 6);
    // One listing for the home folder, eight for folder-0 to folder-7 and eight for the "deeper"
    // folder in each.
    EXPECT_EQ(counting.calls(), 1 + 8 + 8);

    SearchCriteria local = criteria;
    // A local walk of the same folder gives the expected paths, with the same criteria, so the two
    // kinds of run are held to one meaning of mask and hidden entries.
    auto direct = SearchEngine::prepare(local);
    std::vector<std::string> expected;
    direct->onBatch = [&](std::vector<SearchHit> hits) {
        for (const SearchHit& hit : hits) expected.push_back(hit.item.url.string());
    };
    ASSERT_TRUE(direct->runLocal());
    std::sort(expected.begin(), expected.end());
    // Eight notes-N.txt, eight notes-deep.txt and notes-top.txt. The fixed number keeps the
    // comparison below from passing on two empty lists.
    EXPECT_EQ(expected.size(), 17u);
    EXPECT_EQ(run.hits, expected);
}

TEST_F(SFTPSearchTest, ARootTheServerCannotListEndsTheRun) {
    SearchCriteria criteria;
    criteria.roots = {home / "missing"};
    const ProviderRun run = runThrough(*sftp, criteria);
    EXPECT_FALSE(run.completed);
    EXPECT_TRUE(run.failure) << "the run keeps the root's error";
}

TEST_F(SFTPSearchTest, AFolderTheServerCannotListIsReportedAndTheRunGoesOn) {
    write(home / "open/notes-1.txt");
    write(home / "locked/notes-2.txt");
    giveToUser();
    // Done after giveToUser, so the folder belongs to the login user and is closed to that user by
    // its mode. The folder above still lists it by name, which makes it a failure below the root.
    fs::permissions(home / "locked", fs::perms::none);
    SearchCriteria criteria;
    criteria.roots = {home};
    criteria.namePattern = "notes*";
    const ProviderRun run = runThrough(*sftp, criteria);
    // Opened again before the checks, so an ASSERT that ends the test early cannot leave a closed
    // folder behind.
    fs::permissions(home / "locked", fs::perms::owner_all);
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.hits, std::vector<std::string>{(home / "open/notes-1.txt").string()});
    ASSERT_EQ(run.unreadable.size(), 1u);
    EXPECT_EQ(run.unreadable[0].folder, home / "locked");
    EXPECT_FALSE(run.unreadable[0].message.empty()) << "what the provider said about it";
}

}  // namespace
}  // namespace skerro
