// The navigator on its own, without a panel or a listing: the test plays the panel, beginning each
// navigation where the navigator sends it and finishing it as a listing would. Where parent and root
// lead, how the history stacks fill and move, what a failure returns to.
#include "panels/PanelNavigator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/OperationControl.h"
#include "core/VolumeInfo.h"
#include "panels/PanelTabs.h"
#include "panels/PanelTestSupport.h"
#include "panels/SearchResultsProvider.h"
#include "platform/StandardPaths.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TestProvider;
using Destination = PanelNavigator::Destination;

// The hooks run inside the navigator's own calls, so a test can look at went right after goBack or
// goToParent. Nothing finishes by itself: until a test calls finish or drop, the navigation just
// begun stays in flight.
class PanelNavigatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        PanelNavigator::Hooks hooks;
        // As the panel does: a locked tab opens a copy for the new place, the navigation begins on the
        // current tab with the name under the cursor, and its listing is left to the test.
        hooks.go = [this](const Destination& destination) {
            // The destination is noted before anything else happens, so went also shows
            // navigations that end up in another tab.
            went.push_back(destination);
            // A null provider means the tab's own. Both comparisons read the current tab before
            // openNew makes the copy current; afterwards they would look at the copy instead of
            // the locked tab.
            const bool sameProvider = !destination.provider || destination.provider == tabs.current().provider;
            if (tabs.current().locked && !(destination.directory == tabs.current().directory && sameProvider))
                tabs.openNew(true);
            // currentPointer is asked again here, after a possible openNew, so the navigation runs
            // in the copy and the locked tab stays where it was.
            navigator.begin(tabs.currentPointer(), destination.directory, destination.provider,
                            destination.recordHistory, cursorName);
        };
        // Appends instead of assigning, so providers given up in separate calls all stay visible
        // to the test.
        hooks.release = [this](std::vector<std::shared_ptr<FileProvider>> providers) {
            released.insert(released.end(), providers.begin(), providers.end());
        };
        navigator.setHooks(std::move(hooks));
    }

    // Goes to a folder of the tree and lets its listing succeed.
    void visit(const std::string& folder) {
        // The start of the navigation is the tab's place at this moment, so successive visits
        // build up history. A null exception pointer passed to finish stands for a listing that
        // succeeded, and finish then returns no failure.
        navigator.begin(tabs.currentPointer(), tree.path(folder), nullptr, true, cursorName);
        EXPECT_FALSE(navigator.finish(nullptr));
    }

    // Reduces history entries to their directories, leaving the provider out of the comparison.
    // Both stacks keep the entry the next step takes at their end: after a, a/b and a/b/c the back
    // stack reads a, a/b and Back leads to a/b.
    std::vector<fs::path> stack(const std::vector<HistoryEntry>& entries) const {
        std::vector<fs::path> paths;
        for (const HistoryEntry& entry : entries) paths.push_back(entry.directory);
        return paths;
    }

    // The order of these members matters: tabs takes its first folder from tree, and navigator is
    // built on tabs, so each must exist before the next. The first tab starts at "a", which the
    // tests' expected stacks count on.
    test::TempTree tree{{"a/b/c/"}, {"d/"}, {"e/"}};
    PanelTabs tabs{{std::make_shared<PanelTab>(LocalFileProvider::shared(), tree.path("a"))}};
    PanelNavigator navigator{tabs};
    // Stands for the name under the panel's cursor. It is read when a navigation begins, so a test
    // sets it beforehand.
    std::optional<std::string> cursorName;
    std::vector<Destination> went;
    std::vector<std::shared_ptr<FileProvider>> released;
};

TEST_F(PanelNavigatorTest, ParentAndRootLeadOutOfFoldersArchivesAndResultLists) {
    auto archive = std::make_shared<TestProvider>(TestProvider::Kind::archive);
    // Going up from the root of an archive needs this path: its folder d becomes the destination
    // and its file name the entry to select there.
    archive->archiveFile = tree.path("d/Backup.zip");
    auto server = std::make_shared<TestProvider>();
    auto results = std::make_shared<SearchResultsProvider>(std::vector<FileItem>{}, "Results", "results");
    struct Case {
        const char* what;
        std::shared_ptr<FileProvider> provider;
        fs::path directory;
        bool parent;  // else root
        // No value means that the navigator must not call the go hook at all.
        std::optional<Destination> expected;
    };
    // Going up selects the folder just left, so a/b/c leads to a/b with "c" selected, while going
    // to the root selects nothing. The root of a local folder is that of the volume holding it, so
    // the expected path is looked up at run time and is "/" when no volume is found.
    const std::vector<Case> cases = {
        {"a local folder's parent", LocalFileProvider::shared(), tree.path("a/b/c"), true,
         Destination{tree.path("a/b"), LocalFileProvider::shared(), "c", true}},
        {"nothing above /", LocalFileProvider::shared(), "/", true, std::nullopt},
        {"out of an archive's root to the folder holding it", archive, "/", true,
         Destination{tree.path("d"), LocalFileProvider::shared(), "Backup.zip", true}},
        {"inside an archive", archive, "/sub/deeper", true, Destination{"/sub", archive, "deeper", true}},
        {"a server folder's parent", server, "/home/user", true, Destination{"/home", server, "user", true}},
        {"out of a result list without history: home", results, "/", true,
         Destination{StandardPaths::home(), LocalFileProvider::shared(), std::nullopt, true}},
        {"a server's root", server, "/home/user", false, Destination{"/", server, std::nullopt, true}},
        {"an archive's root", archive, "/sub", false, Destination{"/", archive, std::nullopt, true}},
        {"a local folder's root", LocalFileProvider::shared(), tree.path("a/b"), false,
         Destination{VolumeInfo::fromURL(tree.path("a/b")) ? VolumeInfo::fromURL(tree.path("a/b"))->url : fs::path("/"),
                     LocalFileProvider::shared(), std::nullopt, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The place is set directly on the tab, without a navigation, so that a case can start
        // inside an archive or on a server that was never listed.
        tabs.current().provider = c.provider;
        tabs.current().directory = c.directory;
        // The go hook began a navigation in the case before and nothing finished it. Dropping it
        // lets this case start with nothing in flight.
        navigator.drop();
        went.clear();
        if (c.parent) {
            navigator.goToParent();
        } else {
            navigator.goToRoot();
        }
        if (!c.expected) {
            EXPECT_TRUE(went.empty());
            continue;
        }
        // A wrong count is reported without leaving the test, so the remaining cases still run;
        // the check after it keeps went[0] from being read when there is no entry.
        EXPECT_EQ(went.size(), 1u);
        if (went.size() != 1) continue;
        EXPECT_EQ(went[0].directory, c.expected->directory);
        EXPECT_EQ(went[0].provider, c.expected->provider);
        EXPECT_EQ(went[0].selecting, c.expected->selecting);
        EXPECT_EQ(went[0].recordHistory, c.expected->recordHistory);
    }
}

// Follows one tab from a to a/b and a/b/c, back to a/b, and on to d.
TEST_F(PanelNavigatorTest, NavigationsFillBackAndEmptyForwardAndTheBackStackKeepsTheNewest) {
    visit("a/b");
    visit("a/b/c");
    EXPECT_EQ(stack(tabs.current().back), (std::vector<fs::path>{tree.path("a"), tree.path("a/b")}));
    navigator.goBack();
    // The step back moves its entries when its listing arrives, so the stacks are looked at after
    // finish.
    EXPECT_FALSE(navigator.finish(nullptr));
    EXPECT_EQ(tabs.current().directory, tree.path("a/b"));
    EXPECT_EQ(stack(tabs.current().forward), std::vector<fs::path>{tree.path("a/b/c")});
    visit("d");
    EXPECT_TRUE(tabs.current().forward.empty()) << "a new place empties the forward stack";

    // Starts at d and alternates e, d, so each visit is a real change of place and adds an entry.
    // With the two entries already there, seven more than the maximum are added and the oldest
    // seven must go, "a" among them. The last index is the maximum plus 4, so the loop ends at e
    // when the maximum is even, which the check further down relies on.
    for (std::size_t i = 0; i < PanelTab::maximumBackEntries + 5; ++i) visit(i % 2 == 0 ? "e" : "d");
    EXPECT_EQ(tabs.current().back.size(), PanelTab::maximumBackEntries);
    EXPECT_NE(tabs.current().back.front().directory, tree.path("a")) << "the oldest entries went";

    // Showing the same place again adds nothing.
    ASSERT_EQ(tabs.current().directory, tree.path("e"));
    const std::vector<fs::path> backBefore = stack(tabs.current().back);
    visit("e");
    EXPECT_EQ(stack(tabs.current().back), backBefore);
}

// The tab is at d with a, a/b, a/b/c behind it. Two Backs and a Forward before any listing amount
// to one step back, and finish carries out that sum: d moves to the forward stack and a/b/c
// becomes the current place.
TEST_F(PanelNavigatorTest, StepsBeforeTheListingArrivedGoFurtherAndMoveTheEntriesOnce) {
    visit("a/b");
    visit("a/b/c");
    visit("d");
    navigator.goBack();
    navigator.goBack();
    ASSERT_EQ(went.size(), 2u);
    EXPECT_EQ(went[1].directory, tree.path("a/b")) << "the second Back goes one entry further";
    // A step moves entries that exist already. Recording it as a new place would add to the back
    // stack and empty the forward stack.
    EXPECT_FALSE(went[1].recordHistory);
    EXPECT_EQ(stack(tabs.current().back).size(), 3u) << "nothing moves before the listing arrived";
    navigator.goForward();
    EXPECT_EQ(went[2].directory, tree.path("a/b/c")) << "Forward undoes one of the steps under way";
    EXPECT_FALSE(navigator.finish(nullptr));
    EXPECT_EQ(stack(tabs.current().back), (std::vector<fs::path>{tree.path("a"), tree.path("a/b")}));
    EXPECT_EQ(stack(tabs.current().forward), std::vector<fs::path>{tree.path("d")});

    // A step whose listing was replaced leaves the tab where it went: its entries move all the same.
    navigator.goBack();
    // Dropping counts the step from a/b/c to a/b as done: a/b leaves the back stack and a/b/c
    // joins the forward stack behind d. Without this the stacks would no longer fit the folder the
    // tab is at.
    navigator.drop();
    EXPECT_EQ(stack(tabs.current().back), std::vector<fs::path>{tree.path("a")});
    EXPECT_EQ(stack(tabs.current().forward), (std::vector<fs::path>{tree.path("d"), tree.path("a/b/c")}));
    EXPECT_FALSE(navigator.isInFlight());

    // Past the ends nothing happens.
    navigator.goBack();
    EXPECT_FALSE(navigator.finish(nullptr));
    went.clear();
    navigator.goBack();
    EXPECT_TRUE(went.empty());
}

// The step back from d meets a locked tab, so the go hook opens a copy and begins the step there.
// The locked tab did not move, so its entries must not move either, although the step was taken
// from its back stack.
TEST_F(PanelNavigatorTest, ALockedTabsStepOpensACopyAndKeepsItsStacks) {
    visit("a/b");
    visit("d");
    tabs.current().locked = true;
    navigator.goBack();
    EXPECT_FALSE(navigator.finish(nullptr));
    ASSERT_EQ(tabs.size(), 2u);
    // The copy is the second tab and has become the current one.
    EXPECT_EQ(tabs.index(), 1);
    EXPECT_EQ(tabs.current().directory, tree.path("a/b"));
    EXPECT_EQ(tabs[0]->directory, tree.path("d"));
    EXPECT_EQ(stack(tabs[0]->back), (std::vector<fs::path>{tree.path("a"), tree.path("a/b")}));
    EXPECT_TRUE(tabs[0]->forward.empty());
}

TEST_F(PanelNavigatorTest, AFailureReturnsToWhereTheFirstOfItsNavigationsStartedWithItsCursor) {
    auto server = std::make_shared<TestProvider>();
    cursorName = "b";
    // Two navigations of the tab before either listing arrived: the second never leaves a folder
    // that was shown, so a failure returns to where the first started.
    navigator.begin(tabs.currentPointer(), tree.path("d"), nullptr, true, cursorName);
    EXPECT_TRUE(navigator.isInFlight(tabs.current()));
    // While the navigation is in flight, the navigator can tell whether the place a failure would
    // return to belongs to a given provider. Here that place is "a" on the local provider.
    EXPECT_TRUE(navigator.returnPlaceHolds(*LocalFileProvider::shared()));
    cursorName = "something in d";
    EXPECT_FALSE(navigator.begin(tabs.currentPointer(), "/srv", server, true, cursorName))
        << "local to server: the rows shown go";
    // The tab stands at the new place as soon as the navigation begins, before its listing. That
    // is why a failure has to put provider and directory back.
    EXPECT_EQ(tabs.current().provider, server);
    EXPECT_EQ(tabs.current().directory, "/srv");

    // Any exception pointer that is not null tells finish that the listing failed. It then undoes
    // the whole chain from a over d to /srv, not just its last link.
    const std::optional<PanelNavigator::Failure> failure =
        navigator.finish(std::make_exception_ptr(std::runtime_error("refused")));
    ASSERT_TRUE(failure);
    // The cursor belongs to the folder returned to: "b" was noted at "a" when the first navigation
    // began, and "something in d" from the second must not replace it.
    EXPECT_EQ(failure->cursorName, "b");
    EXPECT_EQ(failure->target, "/srv");
    EXPECT_TRUE(failure->remote);
    EXPECT_EQ(tabs.current().provider, LocalFileProvider::shared());
    EXPECT_EQ(tabs.current().directory, tree.path("a"));
    // Both navigations asked for a history entry, yet neither place was ever shown, so none may
    // remain after the failure.
    EXPECT_TRUE(tabs.current().back.empty());
    // The name is also remembered under the folder's path, so the listing of "a" can put the
    // cursor back on it.
    EXPECT_EQ(tabs.current().cursorMemory[tree.path("a").string()], "b");
    EXPECT_NE(std::find(released.begin(), released.end(), server), released.end())
        << "the server whose first listing failed is given up";
    EXPECT_FALSE(navigator.isInFlight());
    EXPECT_FALSE(navigator.finish(nullptr)) << "nothing in flight";
}

// Opening an item: folders open in the tab, files with the desktop's application. Each case starts
// from a tab at "a".
TEST_F(PanelNavigatorTest, OpeningAnItemLeadsIntoFoldersOrToTheDesktopsApplication) {
    // Collects the files handed to the launcher and the alerts shown, for as long as this object
    // lives.
    test::ScopedRecorders recorders;
    auto server = std::make_shared<TestProvider>();
    auto results = std::make_shared<SearchResultsProvider>(std::vector<FileItem>{}, "Results", "results");
    // Builds an item by hand without reading the disk, so its path need not exist. An absolute
    // path is kept as it is, for the server; a relative one is placed under the tree.
    auto itemAt = [&](const std::string& path, bool folder) {
        FileItem item;
        item.url = path.starts_with("/") ? fs::path(path) : tree.path(path);
        item.name = item.url.filename().string();
        item.isDirectory = folder;
        return item;
    };
    // The parent entry is known by its flag and not by its path. The expected destination is the
    // tree's root with "a" selected, just as goToParent would lead there.
    FileItem parent = itemAt("a/..", true);
    parent.name = "..";
    parent.isParentLink = true;
    struct Case {
        const char* what;
        std::shared_ptr<FileProvider> provider;
        FileItem item;
        std::optional<Destination> expected;  // none: the desktop's application opens the item
    };
    // The provider of the tab does not always carry over: an item in a result list lies on the
    // local disk, so its folder opens with the local provider. A bundle is a directory too, but
    // its .app ending sends it to the launcher.
    const std::vector<Case> cases = {
        {"a folder", LocalFileProvider::shared(), itemAt("a/b", true),
         Destination{tree.path("a/b"), LocalFileProvider::shared(), std::nullopt, true}},
        {"the parent entry goes up", LocalFileProvider::shared(), parent,
         Destination{tree.root(), LocalFileProvider::shared(), "a", true}},
        {"a result list's folder opens as itself", results, itemAt("d", true),
         Destination{tree.path("d"), LocalFileProvider::shared(), std::nullopt, true}},
        {"a server's folder", server, itemAt("/srv/www", true), Destination{"/srv/www", server, std::nullopt, true}},
        {"an application bundle is launched", LocalFileProvider::shared(), itemAt("a/Tool.app", true), std::nullopt},
        {"a file is launched", LocalFileProvider::shared(), itemAt("a/notes.txt", false), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        navigator.drop();
        tabs.current().provider = c.provider;
        tabs.current().directory = tree.path("a");
        went.clear();
        recorders.launcher->opened.clear();
        navigator.open(c.item, true);
        if (!c.expected) {
            EXPECT_TRUE(went.empty());
            // Comparing the whole list also catches an item that was launched twice.
            EXPECT_EQ(recorders.launcher->opened, std::vector<fs::path>{c.item.url});
            continue;
        }
        EXPECT_TRUE(recorders.launcher->opened.empty());
        EXPECT_EQ(went.size(), 1u);
        if (went.size() != 1) continue;
        EXPECT_EQ(went[0].directory, c.expected->directory);
        EXPECT_EQ(went[0].provider, c.expected->provider);
        EXPECT_EQ(went[0].selecting, c.expected->selecting);
    }

    // A launcher that fails says so.
    recorders.launcher->failure = "no application";
    tabs.current().provider = LocalFileProvider::shared();
    navigator.open(itemAt("a/notes.txt", false), true);
    // Exactly one alert here shows as well that the launches in the table above raised none.
    ASSERT_EQ(recorders.presenter->alerts.size(), 1u);
    EXPECT_EQ(recorders.presenter->alerts[0].message, "The file cannot be opened.");
}

// A server whose fetch waits until its control is cancelled (ten seconds at most) and tells whether
// it was.
class WaitingServer : public TestProvider {
public:
    using FileProvider::fetchLocalCopies;
    // Runs on a thread other than the test's, which meanwhile waits in waitFor. It polls the
    // control every 5 ms instead of waiting on the condition variable, since cancelling the
    // control does not notify that variable.
    std::vector<fs::path> fetchLocalCopies(const std::vector<FileItem>&, OperationControl* control,
                                           const ItemHandler&) override {
        {
            std::lock_guard lock(mutex);
            started = true;
        }
        changed.notify_all();
        // The limit makes a fetch that is never cancelled end as well, with sawCancel false, so
        // the test fails instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!control->isCancelled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        {
            // sawCancel is written under the same lock as ended and before it, so whoever has seen
            // ended through waitFor can read sawCancel without locking.
            std::lock_guard lock(mutex);
            sawCancel = control->isCancelled();
            ended = true;
        }
        changed.notify_all();
        // Comes after the flags are set and announced, so the test learns of the end even when the
        // checkpoint leaves by an exception.
        control->checkpoint();
        return {};
    }
    // Takes the flag by reference because it is read again under the lock at each wake-up; a copy
    // would never change. It must be one of the flags below. A flag set before the call returns at
    // once. The 15 seconds outlast the fetch's own ten, so an uncancelled fetch still reports its
    // end.
    bool waitFor(const bool& flag) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(15), [&] { return flag; });
    }

    // Guards the three flags, which the fetch writes and the test reads from different threads.
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool ended = false;
    bool sawCancel = false;
};

// The fetch of a server file being opened stops when the navigator goes (its panel closed): nothing
// would open what it fetched.
TEST_F(PanelNavigatorTest, AFileBeingFetchedToOpenIsCancelledWhenTheNavigatorGoes) {
    test::ScopedRecorders recorders;
    auto server = std::make_shared<WaitingServer>();
    PanelTabs serverTabs{{std::make_shared<PanelTab>(server, fs::path("/srv"))}};
    // A navigator and tabs of its own, because the test has to destroy the navigator halfway and
    // the fixture's lives until the test ends.
    auto own = std::make_unique<PanelNavigator>(serverTabs);
    FileItem item;
    item.url = "/srv/report.pdf";
    item.name = "report.pdf";
    own->open(item, true);
    // The navigator may go only once the fetch is running, or the test would not show that a
    // running fetch is stopped.
    ASSERT_TRUE(server->waitFor(server->started));

    // Destroying the navigator is all that happens here; the cancel has to come from that. The
    // test's own pointer keeps the server and its flags alive.
    own.reset();
    ASSERT_TRUE(server->waitFor(server->ended));
    EXPECT_TRUE(server->sawCancel);
    // A cancelled fetch ends silently: no alert to a closed panel and nothing launched.
    EXPECT_TRUE(recorders.presenter->alerts.empty());
    EXPECT_TRUE(recorders.launcher->opened.empty());
}

}  // namespace
}  // namespace skerro
