// A panel on a local folder reloads by itself when the folder changes.
#include "panels/PanelController.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/LocalFileProvider.h"
#include "panels/PanelTestSupport.h"
#include "panels/SearchResultsProvider.h"
#include "platform/Clock.h"
#include "support/PanelControllerTestAccess.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::FakeHost;
using test::rowNames;
using test::waitForListing;
using Names = std::vector<std::string>;

// A panel showing a folder through the shared local provider watches it and lists it again when
// its contents change. The tests change folders on disk, run the main dispatch queue until the
// reload has come, and compare the panel's generation before and after to count reloads. They run
// the queue a little longer afterwards, so that a surplus reload would be counted too.
class PanelControllerWatchTest : public test::PanelControllerFixture {};

TEST_F(PanelControllerWatchTest, AHundredFilesCreatedAtOnceGiveOneReloadKeepingTheMarks) {
    test::TempTree tree({{"keep.txt"}, {"watched/"}});
    auto panel = test::makeListedPanel(tree.root(), &host);
    ASSERT_TRUE(PanelControllerTestAccess::isWatching(*panel));
    // Folders come first, so the rows are the parent entry, watched and keep.txt.
    panel->toggleMark(2);  // keep.txt
    const auto before = PanelControllerTestAccess::generation(*panel);
    const double started = monotonicSeconds();
    // The files go into the listed folder itself, not into watched. The 3 rows there before and
    // 100 new ones make the 103 waited for.
    for (int i = 0; i < 100; ++i) test::writeFile(tree.path("new-" + std::to_string(i)), "");
    const bool atOnce = monotonicSeconds() - started < 0.2;
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return panel->listing().rowCount() == 103; }));
    Dispatch::main().runFor(0.6);
    // If writing took 0.2 seconds or more, the changes may rightly be spread over several reloads,
    // so the count is checked just for a quick burst.
    if (atOnce) {
        EXPECT_EQ(PanelControllerTestAccess::generation(*panel), before + 1);
    }
    EXPECT_EQ(test::markedNames(*panel), Names{"keep.txt"});
    EXPECT_TRUE(PanelControllerTestAccess::isWatching(*panel));
}

TEST_F(PanelControllerWatchTest, TheShownFolderDeletedOrRenamedKeepsItsRowsWithoutAnAlert) {
    for (bool rename : {false, true}) {
        SCOPED_TRACE(rename ? "renamed" : "deleted");
        test::TempTree tree({{"shown/a.txt"}, {"shown/b.txt"}});
        auto panel = test::makeListedPanel(tree.path("shown"), &host);
        const auto before = PanelControllerTestAccess::generation(*panel);
        if (rename) {
            ASSERT_EQ(std::rename(tree.path("shown").c_str(), tree.path("moved").c_str()), 0);
        } else {
            fs::remove_all(tree.path("shown"));
        }
        // The generation shows that a reload began and the loading flag that it ended; either
        // alone could be true too early.
        ASSERT_TRUE(Dispatch::main().runUntil(
            [&] { return PanelControllerTestAccess::generation(*panel) == before + 1 && !panel->isLoadingListing(); }));
        Dispatch::main().runFor(0.5);
        EXPECT_EQ(PanelControllerTestAccess::generation(*panel), before + 1) << "one reload";
        // The folder can no longer be listed under its old path, yet the last known rows stay. A
        // navigation to a missing folder raises an alert, but a reload caused by the watch stays
        // silent.
        EXPECT_EQ(rowNames(*panel), (Names{"..", "a.txt", "b.txt"}));
        EXPECT_TRUE(host.alerts.empty());
    }
}

TEST_F(PanelControllerWatchTest, OnlyFoldersOfTheSharedLocalProviderAreWatched) {
    test::TempTree tree({{"a.txt"}});
    auto panel = test::makeListedPanel(tree.root(), &host);
    EXPECT_TRUE(PanelControllerTestAccess::isWatching(*panel));
    panel->navigate("/", SearchResultsProvider::fromResults({*FileItem::fromLocalPath(tree.path("a.txt"))}));
    // This is checked before waiting: a watch left running could reload the old folder during the
    // navigation.
    EXPECT_FALSE(PanelControllerTestAccess::isWatching(*panel)) << "navigating stops the watch at once";
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_FALSE(PanelControllerTestAccess::isWatching(*panel));
    auto server = std::make_shared<test::TestProvider>();
    // The path is the local folder watched before, but it now comes through another provider. The
    // provider decides about watching, not the path, and going back to the shared one starts the
    // watch again.
    panel->navigate(tree.root(), server);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_FALSE(PanelControllerTestAccess::isWatching(*panel));
    panel->navigate(tree.root(), LocalFileProvider::shared());
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_TRUE(PanelControllerTestAccess::isWatching(*panel));
}

}  // namespace
}  // namespace skerro
