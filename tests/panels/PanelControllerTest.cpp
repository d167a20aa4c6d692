// Navigation and background listing of a panel, driven through a fake host on real folders.
#include "panels/PanelController.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "engine/LocalFileProvider.h"
#include "panels/PanelTestSupport.h"
#include "panels/SearchResultsProvider.h"
#include "platform/Clock.h"
#include "platform/StandardPaths.h"
#include "settings/HistoryStore.h"
#include "support/MissingFixture.h"
#include "support/PanelControllerTestAccess.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::cursorOn;
using test::FakeHost;
using test::rowNames;
using test::TestProvider;
using test::waitForListing;
using Names = std::vector<std::string>;

// The tests send a panel through navigate and reloadListing on real temporary folders and run the
// main dispatch queue until the background listing has landed. They then look at the rows, the
// tab's folder, provider and history, and the alerts the host received. Where order matters, a
// TestProvider with its gate shut holds a listing back until the test lets it through, so
// overtaking, replacing and releasing happen at a known moment. A failed navigation puts the tab
// back where it was, which takes a second listing, and some tests have to wait for both.
class PanelControllerTest : public test::PanelControllerFixture {
protected:
    std::unique_ptr<PanelController> makePanel(std::shared_ptr<FileProvider> provider, const fs::path& folder) {
        // No listing is started here, unlike with makeListedPanel, so a test can shut the
        // provider's gate first and watch the very first listing.
        auto panel = std::make_unique<PanelController>(
            0, std::vector<std::shared_ptr<PanelTab>>{std::make_shared<PanelTab>(std::move(provider), folder)});
        panel->setHost(&host);
        return panel;
    }
};

TEST_F(PanelControllerTest, APanelWithoutTabsGetsTheHomeFolderOfTheLocalProvider) {
    // An empty list of tabs is accepted, and the panel fills it with one tab so that current() has
    // something to return.
    PanelController panel(1, {});
    ASSERT_EQ(panel.tabs().size(), 1u);
    EXPECT_EQ(panel.side(), 1);
    EXPECT_EQ(panel.tabs().index(), 0);
    EXPECT_EQ(panel.tabs().current().provider, LocalFileProvider::shared());
    EXPECT_EQ(panel.tabs().current().directory, StandardPaths::home());
    EXPECT_EQ(panel.tabs().current().sort, SortDescriptorSpec{});
    EXPECT_EQ(panel.tabs().current().viewMode, PanelViewMode::full);
}

TEST_F(PanelControllerTest, ListsTheFolderSortedBehindTheParentEntryAsTheSettingsSay) {
    test::TempTree tree({{"b.txt", "bb"}, {"a.txt", "a"}, {"Sub/"}, {".hidden", "h"}});
    auto panel = test::makeListedPanel(tree.root(), &host);
    EXPECT_EQ(rowNames(*panel), (Names{"..", "Sub", "a.txt", "b.txt"}));
    EXPECT_EQ(panel->listing().item(0).url, tree.root().parent_path());
    EXPECT_TRUE(panel->listing().item(0).isParentLink);
    EXPECT_EQ(panel->selection().cursor(), 0);
    EXPECT_GT(host.selectionChanges, 0);
    // The parent entry is a row but not an item: four rows are shown for three items. The hidden
    // file is in neither count while the setting is off.
    EXPECT_EQ(panel->listing().allItems().size(), 3u);

    AppSettings::shared().setShowHidden(true);
    AppSettings::shared().setShowParentEntry(false);
    panel->reloadListing();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(rowNames(*panel), (Names{"Sub", ".hidden", "a.txt", "b.txt"}));

    AppSettings::shared().setShowParentEntry(true);
    // The root folder has no parent, so the entry is left out even with the setting on. What else
    // the root holds depends on the machine, so no names are compared.
    panel->navigate("/");
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_FALSE(PanelControllerTestAccess::showsParentEntry(*panel));
    EXPECT_FALSE(panel->listing().item(0).isParentLink);
}

// The panel follows its host's settings of what a listing holds by itself: each change lists it once,
// and a setting it does not list by lists nothing.
TEST_F(PanelControllerTest, ChangingWhatAListingHoldsListsThePanelOnce) {
    test::TempTree tree({{"a.txt", "a"}, {".hidden", "h"}});
    auto panel = test::makeListedPanel(tree.root(), &host);
    struct Case {
        std::function<void()> change;
        std::uint64_t listings;
        Names rows;
    };
    // The cases build on each other, so their order matters. The fourth sets hidden files on when
    // they already are, and an unchanged value must not cause a listing.
    const Case cases[] = {
        {[] { AppSettings::shared().setShowHidden(true); }, 1, {"..", ".hidden", "a.txt"}},
        {[] { AppSettings::shared().setShowParentEntry(false); }, 1, {".hidden", "a.txt"}},
        {[] { AppSettings::shared().setConfirmDelete(false); }, 0, {".hidden", "a.txt"}},
        {[] { AppSettings::shared().setShowHidden(true); }, 0, {".hidden", "a.txt"}},
        {[] { AppSettings::shared().setShowHidden(false); }, 1, {"a.txt"}},
    };
    int step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(step++);
        // The count is taken anew for each case, so the difference belongs to that one change.
        const std::uint64_t before = PanelControllerTestAccess::listingsStarted(*panel);
        c.change();
        ASSERT_TRUE(waitForListing(*panel));
        EXPECT_EQ(PanelControllerTestAccess::listingsStarted(*panel) - before, c.listings);
        EXPECT_EQ(rowNames(*panel), c.rows);
    }
    AppSettings::shared().setConfirmDelete(true);
}

TEST_F(PanelControllerTest, AListingOvertakenByANewerNavigationNeverShows) {
    test::TempTree start({{"start.txt"}});
    test::TempTree slow({{"slow-1.txt"}, {"slow-2.txt"}});
    test::TempTree fast({{"fast.txt"}});
    auto server = std::make_shared<TestProvider>();
    // With the gate shut, a listing on this provider waits in the background until letThrough is
    // called.
    server->gate();
    auto panel = test::makeListedPanel(start.root(), &host);
    std::vector<Names> shown;
    // The rows are recorded at each reload, because a stale listing that appeared briefly and was
    // replaced would not show in the final rows.
    auto subscription = panel->observe([&](const PanelChange& change) {
        if (change.kind == PanelChange::Kind::reload) shown.push_back(rowNames(*panel));
    });

    panel->navigate(slow.root(), server);
    // The slow listing must really have begun before the next navigation; otherwise there would be
    // nothing to overtake.
    ASSERT_TRUE(server->waitForWaiting(1));
    panel->navigate(fast.root(), LocalFileProvider::shared());
    ASSERT_TRUE(waitForListing(*panel));
    // The old result is released after the new folder is already shown, which is the order in
    // which it could do harm.
    server->letThrough();
    // Waiting for the count and for an empty main queue gives the stale result its chance to
    // arrive before the rows are checked.
    Dispatch::main().runUntil([&] { return server->listings == 1 && Dispatch::main().pendingCount() == 0; }, 20);
    Dispatch::main().runFor(0.1);

    EXPECT_EQ(rowNames(*panel), (Names{"..", "fast.txt"}));
    for (const Names& names : shown)
        EXPECT_EQ(std::count(names.begin(), names.end(), "slow-1.txt"), 0) << "the overtaken listing was shown";
    EXPECT_EQ(panel->tabs().current().provider, LocalFileProvider::shared());
    // The slow folder never showed: the history holds the folder the panel came from, and the
    // server left behind is let go.
    ASSERT_EQ(panel->tabs().current().back.size(), 1u);
    EXPECT_EQ(panel->tabs().current().back.back().directory, start.root());
    EXPECT_EQ(server->closes, 1);
}

TEST_F(PanelControllerTest, ARefreshDuringANavigationStillCompletesIt) {
    test::TempTree start({{"start.txt"}});
    test::TempTree target({{"target.txt"}});
    auto server = std::make_shared<TestProvider>();
    server->gate();
    server->failures.emplace(target.root().string(), DuvaneError::network("Connection reset"));
    auto panel = test::makeListedPanel(start.root(), &host);

    panel->navigate(target.root(), server);
    ASSERT_TRUE(server->waitForWaiting(1));
    // This listing replaces the navigation's own, but it has to take over the duty of returning
    // the tab on failure. Without that, the tab would stay on a server that cannot be listed.
    panel->reloadListing();  // the refresh command, before the navigation's listing came back
    // Two listings wait at the gate, the replaced one and the refresh, so two have to be let
    // through.
    server->letThrough(2);
    // The failure is followed by a listing of the old folder. Waiting for the alert as well as for
    // the end of loading avoids reading the rows too early.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return !host.alerts.empty() && !panel->isLoadingListing(); }));
    EXPECT_EQ(panel->tabs().current().provider, LocalFileProvider::shared()) << "the failure still returns the tab";
    EXPECT_EQ(panel->tabs().current().directory, start.root());
    EXPECT_EQ(rowNames(*panel), (Names{"..", "start.txt"}));
    EXPECT_EQ(server->closes, 1);
}

TEST_F(PanelControllerTest, TheCompletionOfAReplacedListingNeverRuns) {
    test::TempTree tree({{"one.txt"}});
    auto server = std::make_shared<TestProvider>();
    server->gate();
    auto panel = makePanel(server, tree.root());
    int firstRuns = 0;
    int secondRuns = 0;
    // Starting a second listing drops this completion altogether; it is not called with an error
    // either. A caller must not rely on it for cleanup.
    panel->reloadListing(std::nullopt, true, false, [&](std::exception_ptr) { ++firstRuns; });
    ASSERT_TRUE(server->waitForWaiting(1));
    panel->reloadListing(std::nullopt, true, false, [&](std::exception_ptr error) {
        EXPECT_FALSE(error);
        ++secondRuns;
    });
    server->letThrough(2);
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return secondRuns == 1; }));
    // The second completion may run before the first listing's result arrives, so the queue runs a
    // little longer to catch a late call.
    Dispatch::main().runFor(0.1);
    EXPECT_EQ(firstRuns, 0);
    EXPECT_EQ(secondRuns, 1);
    EXPECT_EQ(rowNames(*panel), (Names{"..", "one.txt"}));
}

TEST_F(PanelControllerTest, TheBusyIndicatorShowsOnlyForAListingThatTakesLong) {
    test::TempTree tree({{"one.txt"}});
    auto server = std::make_shared<TestProvider>();
    server->gate();
    auto panel = makePanel(server, tree.root());
    panel->reloadListing();
    // Loading counts from the call itself, while the indicator waits for its delay. Code that
    // needs to know whether rows are current must ask isLoadingListing.
    EXPECT_TRUE(panel->isLoadingListing());
    EXPECT_FALSE(panel->isBusyIndicatorShown());
    EXPECT_TRUE(panel->selectedItems().empty());
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return panel->isBusyIndicatorShown(); }, 20));
    server->letThrough();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_FALSE(panel->isBusyIndicatorShown());

    // From here on listings pass without being held, so the next one can finish before the delay.
    server->openGate();
    int busyChanges = 0;
    auto subscription = panel->observe([&](const PanelChange& change) {
        if (change.kind == PanelChange::Kind::busy) ++busyChanges;
    });
    const double started = monotonicSeconds();
    panel->reloadListing();
    ASSERT_TRUE(waitForListing(*panel));
    // On a slow machine the listing could outlast the delay and the indicator would rightly
    // appear, so the check is made just for a run that took under 0.1 seconds.
    const bool quick = monotonicSeconds() - started < 0.1;
    // Twice the delay is long enough for a timer left running after the listing ended to fire and
    // be counted.
    Dispatch::main().runFor(2 * PanelControllerTestAccess::busyIndicatorDelay);
    if (quick) {
        EXPECT_EQ(busyChanges, 0) << "a listing done before the delay never shows the indicator";
    }
}

TEST_F(PanelControllerTest, AFailedNavigationRestoresFolderProviderAndCursorAndReportsIt) {
    test::TempTree tree({{"a/"}, {"b/"}, {"c.txt"}, {"remote/x.txt"}});
    auto panel = test::makeListedPanel(tree.root(), &host);
    cursorOn(*panel, "b");

    // This folder does not exist. The failed step must leave no trace in the tab's back list or in
    // the recent folders.
    panel->navigate(tree.path("removed"));
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().directory, tree.root());
    EXPECT_EQ(panel->cursorItem()->name, "b");
    EXPECT_TRUE(panel->tabs().current().back.empty());
    ASSERT_EQ(host.alerts.size(), 1u);
    EXPECT_EQ(host.alerts[0].message, "The folder cannot be opened.");
    EXPECT_EQ(host.alerts[0].buttons, std::vector<FolderErrorAlert::Button>{FolderErrorAlert::Button::ok});
    const auto& recent = HistoryStore::shared().recent();
    EXPECT_EQ(std::count(recent.begin(), recent.end(), tree.path("removed").string()), 0);

    // A server whose listing fails: the rows were cleared at once, and come back with the cursor.
    auto server = std::make_shared<TestProvider>();
    // Failures are keyed by folder path. The folder does exist on disk, so the error comes from
    // the provider alone.
    server->failures.emplace(tree.path("remote").string(), DuvaneError::network("Connection refused"));
    panel->navigate(tree.path("remote"), server);
    // Going to another provider clears the rows before any result is in, the parent entry
    // included, so the return has to list the old folder again.
    EXPECT_EQ(panel->listing().rowCount(), 0u);
    ASSERT_TRUE(waitForListing(*panel));
    // The first wait can end with the failed listing; the second covers the listing that brings
    // the old folder back.
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().provider, LocalFileProvider::shared());
    EXPECT_EQ(panel->tabs().current().directory, tree.root());
    EXPECT_EQ(rowNames(*panel), (Names{"..", "a", "b", "remote", "c.txt"}));
    EXPECT_EQ(panel->cursorItem()->name, "b");
    EXPECT_EQ(server->closes, 1);
    ASSERT_EQ(host.alerts.size(), 2u);
    EXPECT_EQ(host.alerts[1].buttons, std::vector<FolderErrorAlert::Button>{FolderErrorAlert::Button::ok});
}

TEST_F(PanelControllerTest, AnUnreadableFolderIsReportedAndTheTabStaysWhereItWas) {
    if (!test::canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to drop to another user");
    test::TempTree tree({{"open/"}, {"closed/inside.txt"}});
    ::chmod(tree.path("closed").c_str(), 0700);
    AppSettings::shared();  // loaded here: the child cannot read the parent's settings file
    // Root may read a folder whatever its mode, so the check runs in a child process under another
    // user. Each failed step returns its own number, from 10 to 16, so the status tells which one
    // it was.
    int status = test::runUnprivileged([&] {
        FakeHost childHost;
        auto panel = test::makeListedPanel(tree.root(), &childHost);
        // The rows are the parent entry, closed and open, which is why row 2 is the folder the
        // cursor is put on.
        if (panel->listing().rowCount() != 3) return 10;
        panel->moveCursor(2);  // "open"
        panel->navigate(tree.path("closed"));
        if (!waitForListing(*panel)) return 11;
        if (panel->tabs().current().directory != tree.root()) return 12;
        if (!panel->cursorItem() || panel->cursorItem()->name != "open") return 13;
        if (childHost.alerts.size() != 1) return 14;
        // Linux has no access grants: the alert offers OK only.
        if (childHost.alerts[0].buttons != std::vector<FolderErrorAlert::Button>{FolderErrorAlert::Button::ok})
            return 15;
        if (childHost.alerts[0].informativeText.find(tree.path("closed").string()) == std::string::npos) return 16;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(PanelControllerTest, NavigatingALockedTabOpensTheFolderInANewTabRightAfterIt) {
    test::TempTree tree({{"inner/file.txt"}, {"other.txt"}});
    auto locked = std::make_shared<PanelTab>(LocalFileProvider::shared(), tree.root());
    locked->locked = true;
    auto last = std::make_shared<PanelTab>(LocalFileProvider::shared(), "/");
    PanelController panel(0, {locked, last});
    panel.setHost(&host);
    panel.reloadListing();
    ASSERT_TRUE(waitForListing(panel));

    panel.navigate(tree.root());  // its own folder: relisted in place
    ASSERT_TRUE(waitForListing(panel));
    EXPECT_EQ(panel.tabs().size(), 2u);
    EXPECT_EQ(panel.tabs().index(), 0);

    // The new tab goes between the two, moving last from index 1 to 2. The locked tab keeps its
    // folder and gets no history; the step back to its folder is recorded in the new tab instead.
    panel.navigate(tree.path("inner"));
    ASSERT_TRUE(waitForListing(panel));
    ASSERT_EQ(panel.tabs().size(), 3u);
    EXPECT_EQ(panel.tabs().index(), 1);
    EXPECT_EQ(panel.tabs()[0], locked);
    EXPECT_EQ(locked->directory, tree.root());
    EXPECT_TRUE(locked->back.empty());
    EXPECT_EQ(panel.tabs()[2], last);
    const PanelTab& opened = panel.tabs().current();
    EXPECT_FALSE(opened.locked);
    EXPECT_EQ(opened.directory, tree.path("inner"));
    ASSERT_EQ(opened.back.size(), 1u);
    EXPECT_EQ(opened.back[0].directory, tree.root());
    EXPECT_EQ(rowNames(panel), (Names{"..", "file.txt"}));
}

TEST_F(PanelControllerTest, TheCursorFollowsNamesAcrossFoldersAndTabs) {
    test::TempTree tree({{"one/shared.txt"}, {"one/x.txt"}, {"two/a.txt"}, {"two/shared.txt"}, {"two/y.txt"}});
    auto panel = test::makeListedPanel(tree.path("one"), &host);
    cursorOn(*panel, "shared.txt");
    panel->navigate(tree.path("two"));
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->cursorItem()->name, "shared.txt") << "local to local keeps the name under the cursor";

    // A null provider keeps the tab's current one. The third argument names the item to put the
    // cursor on, which takes the place of the name kept from the folder before.
    panel->navigate(tree.root(), nullptr, std::string("two"));
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->cursorItem()->name, "two") << "going up selects the folder left";

    // Another tab and back: the display was cleared, so the tab's remembered name puts the cursor.
    panel->tabs().openNew(false, tree.path("one"));
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().index(), 1);
    panel->tabs().select(0);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->cursorItem()->name, "two");
    EXPECT_GE(host.activations, 2);
}

TEST_F(PanelControllerTest, HistoryIsRecordedForNewFoldersOnlyAndHoldsAtMostAHundredSteps) {
    test::TempTree tree({{"x/"}, {"y/"}});
    auto panel = test::makeListedPanel(tree.root(), &host);
    // Navigating to the folder already shown still drops the filter, even though it adds no step
    // to the history.
    panel->setFilter("*.txt");
    panel->navigate(tree.root());
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_TRUE(panel->tabs().current().back.empty()) << "the folder shown is not a step";
    EXPECT_TRUE(panel->tabs().current().filter.empty());

    // Each navigation records the folder it leaves: the start folder, then x, y, x and so on. The
    // 101st record is y and pushes out the start folder, leaving 100 entries from x to y. Step 100
    // is even, so the panel ends on x, which therefore heads the recent list.
    for (int step = 0; step < 101; ++step) {
        panel->navigate(tree.path(step % 2 == 0 ? "x" : "y"));
        ASSERT_TRUE(waitForListing(*panel));
    }
    const auto& back = panel->tabs().current().back;
    ASSERT_EQ(back.size(), 100u);
    EXPECT_EQ(back.front().directory, tree.path("x")) << "the oldest step, the start folder, is gone";
    EXPECT_EQ(back.back().directory, tree.path("y"));
    EXPECT_EQ(HistoryStore::shared().recent().front(), tree.path("x").string());
}

TEST_F(PanelControllerTest, ANameThatIsNotUtf8ListsSortsMarksAndSurvivesReloads) {
    test::TempTree tree({{"b.txt", "12"}, {"a.txt", "1"}});
    // The bytes e9 and ff do not form valid UTF-8 here. The space and the dot also end the two hex
    // escapes, which would otherwise take in any hex digit that followed.
    const std::string odd = "caf\xe9 \xff.txt";
    tree.file(odd, "123");
    auto panel = test::makeListedPanel(tree.root(), &host);
    EXPECT_EQ(rowNames(*panel), (Names{"..", "a.txt", "b.txt", odd}));
    panel->toggleMark(3);
    cursorOn(*panel, odd);
    panel->reloadListing();
    ASSERT_TRUE(waitForListing(*panel));
    // Sorting works on the items already listed, so no wait is needed. By size, largest first, the
    // files hold 3, 2 and 1 bytes, the reverse of the order by name, and the mark and cursor must
    // follow the name rather than the row.
    panel->setSort(SortDescriptorSpec{SortColumn::size, false});
    EXPECT_EQ(rowNames(*panel), (Names{"..", odd, "b.txt", "a.txt"}));
    EXPECT_EQ(test::markedNames(*panel), Names{odd});
    EXPECT_EQ(panel->cursorItem()->name, odd);
    // The path has to keep the raw bytes; a converted name would no longer lead to the file.
    EXPECT_EQ(panel->selectedItems().front().url, tree.root() / odd);
}

TEST_F(PanelControllerTest, ASearchResultListListsOpensAndRefreshesLikeAFolder) {
    test::TempTree tree({{"one/report.txt", "r"}, {"two/.secret", "s"}, {"two/deep/notes.md", "n"}});
    std::vector<FileItem> found;
    // The last path was never created. It is left out of the results, so four items give a count
    // of three.
    for (const char* path : {"one/report.txt", "two/.secret", "two/deep/notes.md", "one/vanished.txt"}) {
        FileItem item;
        item.url = tree.path(path);
        item.name = item.url.filename().string();
        found.push_back(item);
    }
    auto results = SearchResultsProvider::fromResults(found);
    EXPECT_EQ(results->displayPath("/anything"), "Search results (3)");
    auto panel = test::makeListedPanel(tree.root(), &host);

    panel->navigate("/", results);
    ASSERT_TRUE(waitForListing(*panel));
    // The hidden file is listed although hidden files are off, since a search result is shown
    // because it was found.
    EXPECT_EQ(rowNames(*panel), (Names{"..", ".secret", "notes.md", "report.txt"}));
    EXPECT_FALSE(PanelControllerTestAccess::isWatching(*panel));
    EXPECT_EQ(panel->tabs().current().title(), "/");

    ::unlink(tree.path("one/report.txt").c_str());
    // Search results are not watched, so the deleted file goes away at an explicit reload.
    panel->reloadListing();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(rowNames(*panel), (Names{"..", ".secret", "notes.md"}));

    // Without a new provider the tab stays on the results, and these give the same list whatever
    // folder is asked for.
    panel->navigate("/some/where/else");
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(rowNames(*panel), (Names{"..", ".secret", "notes.md"}));
    EXPECT_EQ(panel->tabs().current().provider, results);
}

TEST_F(PanelControllerTest, APanelReleasedDuringAListingNeverHearsOfItsResult) {
    test::TempTree tree({{"one.txt"}});
    auto server = std::make_shared<TestProvider>();
    server->gate();
    // This is declared outside the block because the completion refers to it and the panel is gone
    // when the listing ends.
    bool completed = false;
    {
        auto panel = makePanel(server, tree.root());
        panel->reloadListing(std::nullopt, true, false, [&](std::exception_ptr) { completed = true; });
        // The listing must be under way when the panel is destroyed at the end of the block;
        // otherwise no result would arrive for a panel that no longer exists.
        ASSERT_TRUE(server->waitForWaiting(1));
    }
    server->letThrough();
    Dispatch::main().runUntil([&] { return server->listings == 1 && Dispatch::main().pendingCount() == 0; }, 20);
    Dispatch::main().runFor(0.2);
    EXPECT_FALSE(completed);
}

TEST_F(PanelControllerTest, APanelWithoutHostWorksAndCallsNothing) {
    test::TempTree tree({{"a.txt"}, {".h"}, {"d/"}});
    auto panel = test::makeListedPanel(tree.root(), nullptr);
    EXPECT_EQ(rowNames(*panel), (Names{"..", "d", "a.txt"})) << "no host: hidden files off, parent entry on";
    panel->moveCursor(2);
    // These calls would normally reach the host, so with none set they must do nothing rather than
    // go through a null pointer.
    panel->fileTableDidClick();
    panel->fileTableMenuRequested();
    // A failed navigation returns to the old folder even when there is no one to show the alert
    // to.
    panel->navigate(tree.path("missing"));
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().directory, tree.root());
}

TEST_F(PanelControllerTest, GrantingAccessOpensTheChosenFolderWithTheLocalProvider) {
    auto grants = std::make_shared<test::RecordingAccessGrants>();
    // With access grants installed, a refused local folder offers more than the OK button. They
    // are put in place before the panel is made.
    test::ScopedAccessGrants scoped(grants);
    test::TempTree tree({{"server/remote.txt"}, {"chosen/mine.txt"}, {"protected/"}});
    auto server = std::make_shared<TestProvider>();
    // A local listing refused by the system, seen from a tab that shows a server.
    auto refusing = std::make_shared<TestProvider>(TestProvider::Kind::otherLocal, "Local");
    refusing->failures.emplace(tree.path("protected").string(), DuvaneError::permissionDenied(tree.path("protected")));
    auto panel = makePanel(server, tree.path("server"));
    panel->reloadListing();
    ASSERT_TRUE(waitForListing(*panel));

    host.alertAnswer = FolderErrorAlert::Button::grantAccess;
    host.chosenFolder = tree.path("chosen");
    panel->navigate(tree.path("protected"), refusing);
    // The alert's answer starts a further navigation, to the chosen folder, so the end of the
    // first listing alone is not the end of the work.
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return !host.alerts.empty() && !panel->isLoadingListing(); }));
    ASSERT_TRUE(waitForListing(*panel));

    ASSERT_EQ(host.alerts.size(), 1u);
    EXPECT_EQ(host.alerts[0].buttons, (std::vector<FolderErrorAlert::Button>{
                                          FolderErrorAlert::Button::ok, FolderErrorAlert::Button::grantAccess,
                                          FolderErrorAlert::Button::openSystemSettings}));
    ASSERT_EQ(host.folderChoices.size(), 1u);
    EXPECT_EQ(host.folderChoices[0].first, "Grant Access…");
    EXPECT_EQ(host.folderChoices[0].second, tree.path("protected"));
    EXPECT_EQ(panel->tabs().current().provider, LocalFileProvider::shared());
    EXPECT_EQ(panel->tabs().current().directory, tree.path("chosen"));
    EXPECT_EQ(rowNames(*panel), (Names{"..", "mine.txt"}));
    // The step back leads to the server folder the tab was showing; the refused folder never
    // became a step.
    EXPECT_EQ(panel->tabs().current().back.back().provider, server);
}

}  // namespace
}  // namespace skerro
