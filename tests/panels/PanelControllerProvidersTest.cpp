// When a panel gives a provider up: only after the new listing succeeded, and only when no tab of
// either panel, no history entry and no navigation in flight still holds it.
#include "panels/PanelController.h"

#include <gtest/gtest.h>

#include "engine/LocalFileProvider.h"
#include "panels/PanelTestSupport.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::FakeHost;
using test::rowNames;
using test::TestProvider;
using test::waitForListing;
using Names = std::vector<std::string>;

// The fixture keeps its own pointer to the server, so the provider cannot be destroyed during a
// test. What closes counts is the panel's explicit call to give it up, not the end of the object.
class PanelControllerProvidersTest : public test::PanelControllerFixture {
protected:
    // The tests create their panels themselves, after this has run, so the server has its root
    // before anything is listed.
    void SetUp() override { server->root = tree.path("srv"); }

    test::TempTree tree{{"srv/remote.txt"}, {"srv/sub/deeper.txt"}, {"local/mine.txt"}};
    std::shared_ptr<TestProvider> server = std::make_shared<TestProvider>();
};

TEST_F(PanelControllerProvidersTest, ATabCopiedIntoTheOtherPanelKeepsTheConnectionOpen) {
    auto left = panelOn(server, tree.path("srv"), 0);
    auto right = panelOn(LocalFileProvider::shared(), tree.path("local"), 1);
    // The duplicated tab shares the provider object with the left panel's tab, which makes two
    // holders in two panels.
    right->tabs().append(left->tabs().current().duplicate());
    ASSERT_TRUE(waitForListing(*right));

    // The last argument, false, leaves no history step behind. With a step, the back stack would
    // hold the server too, and the test could not tell which holder kept it open.
    left->navigate(tree.path("local"), LocalFileProvider::shared(), std::nullopt, false);
    ASSERT_TRUE(waitForListing(*left));
    EXPECT_EQ(server->closes, 0) << "the other panel's tab still shows the server";
    // A reload proves that the connection still works, beyond the count of closes.
    right->reloadListing();
    ASSERT_TRUE(waitForListing(*right));
    EXPECT_EQ(rowNames(*right), (Names{"..", "sub", "remote.txt"}));

    right->navigate(tree.path("local"), LocalFileProvider::shared(), std::nullopt, false);
    ASSERT_TRUE(waitForListing(*right));
    EXPECT_EQ(server->closes, 1) << "the last holder left without keeping a history step";
}

TEST_F(PanelControllerProvidersTest, BackReachesAConnectionThatIsStillOpen) {
    auto panel = panelOn(server, tree.path("srv"));
    panel->navigate(tree.path("local"), LocalFileProvider::shared());
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(server->closes, 0);
    ASSERT_EQ(panel->tabs().current().back.size(), 1u);

    // Copied, because the navigation below changes the stack it comes from.
    const HistoryEntry step = panel->tabs().current().back.back();
    panel->navigate(step.directory, step.provider);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().provider, server);
    EXPECT_EQ(rowNames(*panel), (Names{"..", "sub", "remote.txt"}));
    EXPECT_EQ(server->closes, 0);
}

TEST_F(PanelControllerProvidersTest, TheOldProviderIsClosedOnlyAfterTheNewListingSucceeded) {
    auto panel = panelOn(server, tree.path("srv"));
    auto other = std::make_shared<TestProvider>();
    other->gate();
    panel->navigate(tree.path("local"), other, std::nullopt, false);
    ASSERT_TRUE(other->waitForWaiting(1));
    // Lets the main queue run a little longer while the listing is held, so a close made too early
    // has time to show up.
    Dispatch::main().runFor(0.05);
    EXPECT_EQ(server->closes, 0) << "closed before the new folder was listed";
    other->letThrough();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(server->closes, 1);
    EXPECT_EQ(other->closes, 0);
}

TEST_F(PanelControllerProvidersTest, ANewProviderWhoseFirstListingFailsIsClosedAndTheOldOneStays) {
    auto panel = panelOn(server, tree.path("srv"));
    auto failing = std::make_shared<TestProvider>();
    // Failures are looked up by folder, so this provider fails on the one folder it is asked for.
    failing->failures.emplace(tree.path("local").string(), DuvaneError::network("Host unreachable"));
    panel->navigate(tree.path("local"), failing);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(failing->closes, 1);
    EXPECT_EQ(server->closes, 0);
    EXPECT_EQ(panel->tabs().current().provider, server);
    EXPECT_EQ(rowNames(*panel), (Names{"..", "sub", "remote.txt"}));
    // The rows above could be leftovers from before the failure; a fresh listing shows that the
    // provider itself still answers.
    panel->reloadListing();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(rowNames(*panel), (Names{"..", "sub", "remote.txt"})) << "the tab went back to a live provider";
}

TEST_F(PanelControllerProvidersTest, AnotherTabOfTheSamePanelKeepsTheConnectionAndArchivesStayOpen) {
    auto panel = panelOn(server, tree.path("srv"));
    // The new tab shows the same server and becomes the current one. The first tab stays there as
    // the holder when the new one moves on.
    panel->tabs().openNew(true);
    ASSERT_TRUE(waitForListing(*panel));
    panel->navigate(tree.path("local"), LocalFileProvider::shared(), std::nullopt, false);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(server->closes, 0);

    // Here no tab and no history step holds the archive after it is left, which would close a
    // server. An archive is not closed in that case.
    auto archive = std::make_shared<TestProvider>(TestProvider::Kind::archive);
    panel->navigate(tree.path("srv"), archive, std::nullopt, false);
    ASSERT_TRUE(waitForListing(*panel));
    panel->navigate(tree.path("local"), LocalFileProvider::shared(), std::nullopt, false);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(archive->closes, 0);
}

TEST_F(PanelControllerProvidersTest, StepsDroppedFromTheHistoryReleaseTheirProviders) {
    auto panel = panelOn(server, tree.path("srv"));
    panel->navigate(tree.path("local"), LocalFileProvider::shared());
    ASSERT_TRUE(waitForListing(*panel));
    // Back and forth by hand: the server step moves to the forward stack, which a new step empties.
    PanelTab& tab = panel->tabs().current();
    // The entry is copied to the forward stack before it is removed from the back stack.
    // Throughout, the server is held by the history alone, as the tab shows a local folder.
    tab.forward.push_back(tab.back.back());
    tab.back.pop_back();
    EXPECT_EQ(server->closes, 0);
    // An ordinary navigation empties the forward stack, and with it goes the last entry that held
    // the server.
    panel->navigate(tree.path("srv/sub"));
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_TRUE(panel->tabs().current().forward.empty());
    EXPECT_EQ(server->closes, 1);
}

TEST_F(PanelControllerProvidersTest, LeavingAnAdministrativeTabKeepsOnlyAStandardConnectionInTheHistory) {
    server->administrative = true;
    // Starts below the server's root, so the test can tell that the entry kept in the history
    // points to "srv" and not to the folder that was left, "srv/sub".
    auto panel = panelOn(server, tree.path("srv/sub"));
    auto earlier = std::make_shared<TestProvider>();
    panel->tabs().current().back.push_back(HistoryEntry{earlier, "/"});
    panel->navigate(tree.path("local"), LocalFileProvider::shared());
    ASSERT_TRUE(waitForListing(*panel));

    const PanelTab& tab = panel->tabs().current();
    // Before the step the stack had one entry, for the earlier provider. That entry is dropped,
    // and the one now present belongs to the standard connection made from the server.
    ASSERT_EQ(tab.back.size(), 1u);
    ASSERT_EQ(server->madeStandard.size(), 1u);
    EXPECT_EQ(tab.back[0].provider, server->madeStandard[0]);
    EXPECT_EQ(tab.back[0].directory, tree.path("srv"));
    EXPECT_EQ(server->closes, 1) << "administrative access ends when its tab leaves it";
    EXPECT_EQ(earlier->closes, 1) << "the emptied history let its connection go";
    EXPECT_EQ(server->madeStandard[0]->closes, 0);
}

TEST_F(PanelControllerProvidersTest, AFailedRelistOfALostConnectionEmptiesTheListAndSaysSo) {
    server->relistStatus = "SFTP directory could not be loaded.";
    auto panel = panelOn(server, tree.path("srv"));
    // Added after the panel was set up, so the first listing succeeds and only the reload fails.
    server->failures.emplace(tree.path("srv").string(), DuvaneError::network("Connection closed"));
    panel->reloadListing();
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(rowNames(*panel), (Names{".."}));
    EXPECT_EQ(panel->statusText(), "SFTP directory could not be loaded.");
    ASSERT_EQ(host.alerts.size(), 1u);
    // The tab still belongs to the server after the failed reload, so the provider is not given
    // up.
    EXPECT_EQ(server->closes, 0);

    // A local folder that fails to relist keeps the rows it showed, silently.
    auto local = panelOn(LocalFileProvider::shared(), tree.path("local"));
    // The same kind of failure on a local folder: "mine.txt" stays on screen although it is gone
    // from disk, and the count of alerts stays at the 1 raised by the server.
    fs::remove_all(tree.path("local"));
    local->reloadListing();
    ASSERT_TRUE(waitForListing(*local));
    EXPECT_EQ(rowNames(*local), (Names{"..", "mine.txt"}));
    EXPECT_EQ(host.alerts.size(), 1u);
}

}  // namespace
}  // namespace skerro
