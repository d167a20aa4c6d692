/*
 * Checks which commands can run in a given situation and which menu check marks are on. A test
 * lists a folder in a real panel through a local, server, archive or search provider, builds a
 * CommandState from that panel and the shared settings, and asks canPerform about the commands.
 * Most expectations are whole sets of refused commands, so a command that is wrongly allowed fails
 * as surely as one wrongly refused. Listings run in the background, so a test waits for them
 * before it builds the state.
 */
#include <set>

#include <gtest/gtest.h>

#include "shell/CommandAvailability.h"
#include "shell/ShellTestSupport.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using C = CommandID;
using test::TempTree;

// A panel with one tab on `folder` through `provider`, listed.
std::unique_ptr<PanelController> panelOn(std::shared_ptr<FileProvider> provider, const std::filesystem::path& folder,
                                         test::FakeHost& host) {
    // The panel has index 0 and a single tab without history, which is why back, forward and
    // closeTab are refused in the tests that use it as it comes.
    auto panel = std::make_unique<PanelController>(
        0, std::vector<std::shared_ptr<PanelTab>>{std::make_shared<PanelTab>(std::move(provider), folder)});
    panel->setHost(&host);
    panel->reloadListing();
    // Without this wait the caller could look for a row that is not listed yet, or find the panel
    // still busy.
    test::waitForListing(*panel);
    return panel;
}

std::set<CommandID> refusedCommands(const PanelController& panel) {
    // CommandState::of takes pointers to non-const panels, hence the cast. The panel stands alone
    // in the list and is the active one, so nothing here depends on a second panel.
    const CommandState state = CommandState::of({const_cast<PanelController*>(&panel)}, 0, AppSettings::shared());
    std::set<CommandID> refused;
    for (CommandID command : allCommands())
        if (!canPerform(command, state)) refused.insert(command);
    return refused;
}

// Turns a set into raw values for failure messages, where the bare enum values would be hard to
// read.
std::string names(const std::set<CommandID>& commands) {
    std::string text;
    for (CommandID command : commands) text += std::string(rawValue(command)) + " ";
    return text;
}

// Refused in any panel that has one tab and has not navigated yet, whatever its provider.
const std::set<CommandID> historyAndTabs = {C::back, C::forward, C::closeTab};
// These eleven are refused on servers and in archives, but they do run on search results, whose
// items are local files.
const std::set<CommandID> localOnly = {
    C::showInFinder,  C::openTerminal, C::calculateSizes,  C::makeSymlink,     C::pack,
    C::unpack,        C::testArchive,  C::createChecksums, C::verifyChecksums, C::synchronizeDirectories,
    C::findDuplicates};
// Refused where the provider cannot write. Copy is not among them, since it leaves its source as
// it is.
const std::set<CommandID> writingCommands = {C::renameInPlace,     C::newFile,        C::move,        C::delete_,
                                             C::deletePermanently, C::cutToClipboard, C::multiRename, C::makeDirectory};
// Not the same as the writing commands: view, edit, copy and changeAttributes are added, and
// cutToClipboard is left out because it still runs while the panel lists.
const std::set<CommandID> busyRefused = {C::renameInPlace,    C::view,       C::edit,
                                         C::newFile,          C::copy,       C::move,
                                         C::makeDirectory,    C::delete_,    C::deletePermanently,
                                         C::changeAttributes, C::multiRename};

// The sets may overlap; a command named in two of them counts once.
std::set<CommandID> unite(std::initializer_list<std::set<CommandID>> sets) {
    std::set<CommandID> all;
    for (const auto& set : sets) all.insert(set.begin(), set.end());
    return all;
}

class CommandAvailabilityTest : public ::testing::Test {
protected:
    // A trailing slash makes a folder, and a second string is a file's content. The capitals in
    // tool.APP matter to the hex editor test, where the suffix must be recognised in either case.
    TempTree tree{{"docs/"}, {"docs/a.txt", "a"}, {"empty/"}, {"tool.APP/"}};
    test::FakeHost host;
};

// Each row names exactly the commands refused in one situation; every other command of the 88 runs.
TEST_F(CommandAvailabilityTest, RefusesExactlyTheCommandsTheSituationRules) {
    auto local = panelOn(LocalFileProvider::shared(), tree.path("docs"), host);
    // The cursor must stand on a file here, because duplicate and the hex editor need a selected
    // item. The empty folder below shows the difference: there both are refused.
    local->moveCursor(test::rowNamed(*local, "a.txt"));
    auto empty = panelOn(LocalFileProvider::shared(), tree.path("empty"), host);
    auto sftp = panelOn(std::make_shared<test::SFTPTestProvider>(), tree.path("docs"), host);
    sftp->moveCursor(test::rowNamed(*sftp, "a.txt"));
    // The last argument says whether the server can be written to: false here, true for the FTP
    // panel below.
    auto readOnlySftp = panelOn(
        std::make_shared<test::SFTPTestProvider>(ServerConnectionProfile{Uuid::random(), "sftp", "h", "u", {}}, false),
        tree.path("docs"), host);
    auto ftp = panelOn(
        std::make_shared<test::SFTPTestProvider>(ServerConnectionProfile{Uuid::random(), "ftp", "h", "u", {}}, true),
        tree.path("docs"), host);
    auto archive = panelOn(std::make_shared<test::ArchiveTestProvider>(), tree.path("docs"), host);
    archive->moveCursor(test::rowNamed(*archive, "a.txt"));
    auto results =
        panelOn(SearchResultsProvider::fromResults({*FileItem::fromLocalPath(tree.path("docs/a.txt"))}), "/", host);
    results->moveCursor(test::rowNamed(*results, "a.txt"));

    // The row refers to its panel and does not own it; the pointers above keep the panels alive
    // until the loop is over.
    struct Case {
        const char* situation;
        const PanelController& panel;
        std::set<CommandID> refused;
    };
    // The sets in a row do not overlap, so their sizes add up: the archive refuses 3 + 11 + 8 + 4
    // = 26 commands. Disconnect is missing from the three server rows because there it can run.
    // Duplicate runs in the first row alone.
    for (const Case& c : std::initializer_list<Case>{
             {"local folder, one file under the cursor", *local, unite({historyAndTabs, {C::disconnect}})},
             {"empty local folder", *empty, unite({historyAndTabs, {C::disconnect, C::duplicate, C::hexEditor}})},
             {"SFTP folder", *sftp, unite({historyAndTabs, localOnly, {C::duplicate, C::hexEditor}})},
             {"read-only SFTP folder", *readOnlySftp,
              unite({historyAndTabs, localOnly, writingCommands, {C::duplicate, C::hexEditor}})},
             {"FTP folder", *ftp, unite({historyAndTabs, localOnly, {C::duplicate, C::hexEditor}})},
             {"archive", *archive,
              unite({historyAndTabs,
                     localOnly,
                     writingCommands,
                     {C::duplicate, C::hexEditor, C::changeAttributes, C::disconnect}})},
             {"search results", *results, unite({historyAndTabs, {C::disconnect, C::duplicate, C::makeDirectory}})},
         }) {
        const std::set<CommandID> refused = refusedCommands(c.panel);
        EXPECT_EQ(refused, c.refused) << c.situation << ": refused " << names(refused) << "; expected "
                                      << names(c.refused);
    }
}

TEST_F(CommandAvailabilityTest, ABusyPanelRefusesTheElevenCommandsThatChangeOrOpenItsFiles) {
    auto provider = std::make_shared<test::TestProvider>(test::TestProvider::Kind::otherLocal, "Local");
    auto panel = panelOn(provider, tree.path("docs"), host);
    // The gate closes after panelOn has returned, since panelOn waits for a listing to finish and
    // a closed gate would hold that one up too.
    provider->gate();
    panel->reloadListing();
    // Once one call is waiting at the gate, the panel stays busy until the gate opens, so the
    // checks below do not race with the listing.
    ASSERT_TRUE(provider->waitForWaiting(1));
    ASSERT_TRUE(panel->isLoadingListing());

    // Not the shared local provider and nothing selected while it lists: duplicate and the hex
    // editor are refused for those reasons, not for being busy.
    EXPECT_EQ(refusedCommands(*panel),
              unite({busyRefused, historyAndTabs, {C::disconnect, C::duplicate, C::hexEditor}}))
        << names(refusedCommands(*panel));
    // The gate has to open before the wait, which would otherwise wait for a listing that is still
    // held back.
    provider->openGate();
    test::waitForListing(*panel);
    EXPECT_EQ(refusedCommands(*panel).count(C::copy), 0u);
}

// A read-only server tab offers Change Attributes when its provider changes permissions on the
// server, not because its profile says "sftp".
TEST_F(CommandAvailabilityTest, ChangeAttributesOfAReadOnlyServerFollowsItsRemotePermissions) {
    // Differs from its base in this one answer, so the first two rows below have the same profile
    // and access and differ in remote permissions alone.
    struct NoRemotePermissions : test::SFTPTestProvider {
        using SFTPTestProvider::SFTPTestProvider;
        RemotePermissions* remotePermissions() override { return nullptr; }
    };
    struct Case {
        const char* situation;
        std::shared_ptr<FileProvider> provider;
        bool available;
    };
    const ServerConnectionProfile sftpProfile{Uuid::random(), "sftp", "h", "u", {}};
    const ServerConnectionProfile ftpProfile{Uuid::random(), "ftp", "h", "u", {}};
    for (const Case& c : std::initializer_list<Case>{
             {"SFTP with remote permissions", std::make_shared<test::SFTPTestProvider>(sftpProfile, false), true},
             {"SFTP profile, no remote permissions", std::make_shared<NoRemotePermissions>(sftpProfile, false), false},
             {"FTP", std::make_shared<test::SFTPTestProvider>(ftpProfile, false), false},
         }) {
        auto panel = panelOn(c.provider, tree.path("docs"), host);
        EXPECT_EQ(refusedCommands(*panel).count(C::changeAttributes) == 0, c.available) << c.situation;
    }
}

TEST_F(CommandAvailabilityTest, NothingRunsBeforeThePanelsExist) {
    // With no panels the active index 0 points at nothing, and canPerform has to answer false
    // rather than look the panel up.
    const CommandState state = CommandState::of({}, 0, AppSettings::shared());
    for (CommandID command : allCommands()) EXPECT_FALSE(canPerform(command, state)) << rawValue(command);
}

TEST_F(CommandAvailabilityTest, TabsAndHistoryOpenTheirCommands) {
    auto panel = panelOn(LocalFileProvider::shared(), tree.path("docs"), host);
    // Going from docs to empty gives the first tab its step back. The new tab then becomes the
    // current one, so back is judged by a history that is empty.
    panel->navigate(tree.path("empty"));
    test::waitForListing(*panel);
    panel->tabs().openNew(true);
    test::waitForListing(*panel);
    // The copied tab has no history; the first tab has one step back.
    EXPECT_EQ(refusedCommands(*panel).count(C::closeTab), 0u);
    EXPECT_EQ(refusedCommands(*panel).count(C::back), 1u);
    panel->tabs().select(0);
    test::waitForListing(*panel);
    EXPECT_EQ(refusedCommands(*panel).count(C::back), 0u);
    // A step back is there to take but has not been taken, so there is nothing to go forward to.
    EXPECT_EQ(refusedCommands(*panel).count(C::forward), 1u);
}

TEST_F(CommandAvailabilityTest, TheHexEditorTakesOnePlainFileOrOneApplicationFolder) {
    auto panel = panelOn(LocalFileProvider::shared(), tree.root(), host);
    struct Case {
        std::vector<std::string> marked;  // empty: the cursor item alone
        std::string cursor;
        bool available;
    };
    // Marks outrank the cursor: in the last row two folders are marked and the pair is refused.
    // The first two rows show that a folder needs the application suffix, and the third that the
    // parent entry is no item to open.
    for (const Case& c : std::initializer_list<Case>{
             {{}, "tool.APP", true},
             {{}, "docs", false},
             {{}, "..", false},
             {{"docs", "tool.APP"}, "docs", false},
         }) {
        // One panel serves all rows, and toggleMark would clear a mark left over from an earlier
        // row.
        panel->unmarkAll();
        for (const std::string& name : c.marked) panel->toggleMark(test::rowNamed(*panel, name));
        panel->moveCursor(test::rowNamed(*panel, c.cursor));
        const CommandState state = CommandState::of({panel.get()}, 0, AppSettings::shared());
        EXPECT_EQ(canPerform(C::hexEditor, state), c.available) << c.cursor << " with " << c.marked.size() << " marked";
    }
}

TEST_F(CommandAvailabilityTest, CheckMarksFollowTheViewModeAndTheShowSettings) {
    AppSettings& settings = AppSettings::shared();
    // The shared settings outlive this test, so the value is kept here and put back on the last
    // line. The checks in between are EXPECTs, which carry on after a failure; an ASSERT would
    // return early and skip the restoring.
    const bool hidden = settings.showHidden();
    auto panel = panelOn(LocalFileProvider::shared(), tree.path("docs"), host);
    panel->tabs().current().viewMode = PanelViewMode::brief;
    settings.setShowHidden(true);
    CommandState state = CommandState::of({panel.get()}, 0, settings);
    EXPECT_EQ(checkMark(C::viewBrief, state), true);
    // An empty optional does not equal false, so this proves a mark that is off and not a command
    // without one, as sortByName is below.
    EXPECT_EQ(checkMark(C::viewFull, state), false);
    EXPECT_EQ(checkMark(C::toggleHidden, state), true);
    EXPECT_EQ(checkMark(C::sortByName, state), std::nullopt);
    settings.setShowHidden(false);
    // The state is built anew after the setting changes, so the check does not rest on whether an
    // existing state follows the settings.
    state = CommandState::of({panel.get()}, 0, settings);
    EXPECT_EQ(checkMark(C::toggleHidden, state), false);
    EXPECT_EQ(checkMark(C::togglePreview, state), settings.showPreview());
    // Both preview commands take their mark from the same setting.
    EXPECT_EQ(checkMark(C::quickView, state), settings.showPreview());
    settings.setShowHidden(hidden);
}

}  // namespace
}  // namespace skerro
