/*
 * Drives the command dispatcher against a fake window with two real panels on a temporary tree. A
 * command goes in by id or raw value; the dispatcher refuses it with a beep, acts on the panels
 * and settings itself, or passes it on. The fake window records what reaches it, such as forwarded
 * commands, pasteboard texts and activations, and the tests compare those records with the state
 * of the panels. Panels list in the background, so tests wait after commands that change folders.
 * The toggles write to the shared settings, which the fixture saves and restores.
 */
#include <gtest/gtest.h>

#include "platform/Feedback.h"
#include "platform/StandardPaths.h"
#include "shell/CommandDispatcher.h"
#include "shell/ShellTestSupport.h"
#include "support/PanelControllerTestAccess.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

using C = CommandID;
using Route = CommandDispatcher::Route;
using test::TempTree;
namespace fs = std::filesystem;

// Members are destroyed in reverse order, so the window and its panels go before the recorders and
// the folders they use.
class CommandDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppSettings& settings = AppSettings::shared();
        // The order of these five values is the index order TearDown relies on; change both
        // together.
        saved_ = {settings.showHidden(), settings.showPreview(), settings.showSidebar(), settings.showQueue(),
                  settings.showCommandLine()};
        window.makePanels(tree.path("left"), tree.path("right"));
    }
    // GoogleTest calls this even when an ASSERT has ended the test early, so a toggled setting
    // does not leak into the next test.
    void TearDown() override {
        AppSettings& settings = AppSettings::shared();
        settings.setShowHidden(saved_[0]);
        settings.setShowPreview(saved_[1]);
        settings.setShowSidebar(saved_[2]);
        settings.setShowQueue(saved_[3]);
        settings.setShowCommandLine(saved_[4]);
    }

    // Looks the row up by name in the active panel, so the panel has to be listed and must still
    // show the folder that holds the name.
    void putCursorOn(const std::string& name) {
        window.activePanel().moveCursor(test::rowNamed(window.activePanel(), name));
    }
    // Waits for both panels, since commands such as swapPanels or toggleHidden make both of them
    // list.
    void listBoth() {
        test::waitForListing(*window.leftPanel);
        test::waitForListing(*window.rightPanel);
    }

    TempTree tree{
        {"left/"},           {"left/Photos/"},   {"left/a.txt", "a"}, {"left/b.txt", "b"}, {"left/IMG.JPG", "i"},
        {"left/notes", "n"}, {"left/Tool.app/"}, {"right/"}};
    // Opening an item reaches a recorder, never the desktop's opener.
    test::ScopedRecorders recorders;
    test::FakeCommandWindow window;
    std::array<bool, 5> saved_{};
};

// Every one of the 88 commands ends where its route says, from a fresh window each time: a local
// folder with two tabs and a file under the cursor, where only the history steps and disconnect are
// refused. A row out of place in the route table would run another command's action.
TEST_F(CommandDispatcherTest, EveryCommandReachesItsRoute) {
    for (CommandID command : allCommands()) {
        SCOPED_TRACE(std::string(rawValue(command)));
        // The command before may have changed folders, tabs or the cursor, so the panels are made
        // again. The shared settings are not reset here and keep what earlier toggles left until
        // TearDown.
        window.makePanels(tree.path("left"), tree.path("right"));
        // The second tab is what makes closeTab possible; with one tab it would be refused.
        window.leftPanel->tabs().openNew(false, tree.path("left"));
        test::waitForListing(*window.leftPanel);
        putCursorOn("a.txt");
        // The window object is the same in all rounds, so its record has to be emptied or the last
        // command would still be in it.
        window.windowCommands.clear();
        // The count runs on for the whole program, so tests compare it with an earlier reading and
        // not with a fixed number.
        const auto beeps = Feedback::beepCount();
        const bool refused = command == C::back || command == C::forward || command == C::disconnect;
        // Asked before perform, because the command itself may change the answer: closeTab leaves
        // a single tab behind.
        EXPECT_EQ(window.dispatcher.canPerform(command), !refused);

        window.dispatcher.perform(command);
        EXPECT_EQ(Feedback::beepCount(), beeps + (refused ? 1 : 0));
        if (refused) {
            EXPECT_TRUE(window.windowCommands.empty());
            continue;
        }
        switch (CommandDispatcher::route(command)) {
            // The window must get the command exactly once, and no other command with it.
            case Route::window: EXPECT_EQ(window.windowCommands, std::vector<CommandID>{command}); break;
            case Route::fileCommands:
                // Straight to the file commands, which this window has none of: the window is not asked.
                EXPECT_TRUE(window.windowCommands.empty());
                break;
            case Route::dispatcher:
                // The drive menus and the sync window are the window's after the dispatcher's part.
                if (command == C::driveListLeft || command == C::driveListRight || command == C::synchronizeDirectories)
                    EXPECT_EQ(window.windowCommands, std::vector<CommandID>{command});
                else
                    EXPECT_TRUE(window.windowCommands.empty());
                break;
        }
        // Lets the listings the command started finish before the next round replaces the panels.
        listBoth();
    }
}

// The commands of one panel act on the active one: open, parent, sort, quick filter, tabs.
TEST_F(CommandDispatcherTest, ThePanelsOwnCommandsActOnTheActivePanel) {
    window.leftPanel->tabs().openNew(false, tree.path("left"));
    listBoth();
    PanelController& left = *window.leftPanel;
    putCursorOn("a.txt");
    window.dispatcher.perform(C::openItem);
    // The recorder holds one path, the file under the cursor, which shows that openItem handed it
    // on once.
    EXPECT_EQ(recorders.launcher->opened, std::vector<fs::path>{tree.path("left/a.txt")});
    window.dispatcher.perform(C::sortBySize);
    EXPECT_EQ(left.tabs().current().sort.column, SortColumn::size);
    window.dispatcher.perform(C::quickFilter);
    EXPECT_TRUE(left.quickFilter().isVisible());
    window.dispatcher.perform(C::closeTab);
    EXPECT_EQ(left.tabs().size(), 1u);
    window.dispatcher.perform(C::parentDirectory);
    listBoth();
    // The tab that is left was on the left folder, so its parent is the root of the tree. The
    // right panel, checked next, has not moved.
    EXPECT_EQ(left.tabs().current().directory, tree.root());
    EXPECT_EQ(window.rightPanel->tabs().current().directory, tree.path("right"));
}

TEST_F(CommandDispatcherTest, ARefusedCommandBeepsOnceAndDoesNothingElse) {
    const auto beeps = Feedback::beepCount();
    const fs::path folder = window.activePanel().tabs().current().directory;
    window.dispatcher.perform(C::back);                       // an empty back history
    // The overload for raw values goes through the same refusal as the one for ids: one beep for
    // each of the two commands, so the count rises by 2.
    window.dispatcher.perform(std::string_view("closeTab"));  // one tab
    EXPECT_EQ(Feedback::beepCount(), beeps + 2);
    EXPECT_TRUE(window.windowCommands.empty());
    EXPECT_EQ(window.activePanel().tabs().current().directory, folder);

    window.dispatcher.perform(std::string_view("noSuchCommand"));
    window.dispatcher.perform(std::string_view(""));
    EXPECT_EQ(Feedback::beepCount(), beeps + 2) << "an unknown raw value is ignored silently";
}

TEST_F(CommandDispatcherTest, OpenInOtherPanelOpensFoldersAndTheParentElseTheActiveFolder) {
    struct Case {
        std::string cursor;
        fs::path expected;
    };
    // The left panel stays in its folder through all rows, so the names can still be found, while
    // the right panel moves from row to row. On a file there is no folder to open and the active
    // folder is taken instead.
    for (const Case& c : std::initializer_list<Case>{
             {"..", tree.root()},
             {"Photos", tree.path("left/Photos")},
             {"a.txt", tree.path("left")},
             {"Tool.app", tree.path("left/Tool.app")},  // no folder is a package on Linux
         }) {
        putCursorOn(c.cursor);
        window.dispatcher.perform(C::openInOtherPanel);
        listBoth();
        EXPECT_EQ(window.rightPanel->tabs().current().directory, c.expected) << c.cursor;
        EXPECT_EQ(window.active, 0) << "the active panel stays active";
    }
    // The cursor is still on Tool.app, yet the other panel gets the active folder itself: this
    // command does not look at the cursor. The right panel was in Tool.app before, so the change
    // can be seen.
    window.dispatcher.perform(C::targetEqualsSource);
    listBoth();
    EXPECT_EQ(window.rightPanel->tabs().current().directory, tree.path("left"));
}

TEST_F(CommandDispatcherTest, MarkingFollowsTheCursor) {
    PanelController& panel = window.activePanel();
    putCursorOn("IMG.JPG");
    window.dispatcher.perform(C::markSameExtension);
    // IMG.JPG is the one item with this extension, so it is marked alone.
    EXPECT_EQ(test::markedNames(panel), std::vector<std::string>{"IMG.JPG"});

    panel.unmarkAll();
    putCursorOn("notes");  // no extension: every item but the parent entry
    window.dispatcher.perform(C::markSameExtension);
    // The folder lists the parent entry and six items, so 6 of 7 rows are marked.
    EXPECT_EQ(panel.selection().markedCount(), panel.selection().rowCount() - 1);

    panel.unmarkAll();
    putCursorOn("a.txt");
    const int row = panel.selection().cursor();
    window.dispatcher.perform(C::toggleMark);
    EXPECT_TRUE(panel.selection().isMarked(row));
    EXPECT_EQ(panel.selection().cursor(), row + 1);
    // Marks the row the cursor has just reached, not the one marked before, and then moves on: the
    // marks are on row and row + 1, and the cursor is on row + 2.
    window.dispatcher.perform(C::markAndDown);
    EXPECT_TRUE(panel.selection().isMarked(row + 1));
    EXPECT_EQ(panel.selection().cursor(), row + 2);

    // On the last row the cursor stays.
    const int last = static_cast<int>(panel.listing().rowCount()) - 1;
    // This row is not marked yet, since the cursor got as far as row + 2 and the marks end at row
    // + 1. The toggle therefore sets a mark and does not clear one.
    panel.moveCursor(last);
    window.dispatcher.perform(C::toggleMark);
    EXPECT_EQ(panel.selection().cursor(), last);
    EXPECT_TRUE(panel.selection().isMarked(last));
}

TEST_F(CommandDispatcherTest, CopiesNamesAndPathsOfTheSelectionLineByLine) {
    PanelController& panel = window.activePanel();
    // The parent entry does not count as selected, so with the cursor on it and no marks the
    // selection is empty.
    putCursorOn("..");
    window.dispatcher.perform(C::copyNames);
    EXPECT_TRUE(window.pasteboard.empty()) << "an empty selection leaves the pasteboard alone";

    // Marked in the order b, a, notes but copied as a, b, notes: the texts follow the rows and not
    // the order of marking.
    for (const char* name : {"b.txt", "a.txt", "notes"}) panel.toggleMark(test::rowNamed(panel, name));
    window.dispatcher.perform(C::copyNames);
    window.dispatcher.perform(C::copyFullPaths);
    // One copy makes one pasteboard entry, however many lines it has. The size is asserted because
    // the entries are indexed next.
    ASSERT_EQ(window.pasteboard.size(), 2u);
    EXPECT_EQ(window.pasteboard[0], (std::vector<std::string>{"a.txt", "b.txt", "notes"}));
    EXPECT_EQ(window.pasteboard[1][0], tree.path("left/a.txt").string());

    test::showOnProvider(panel, std::make_shared<test::SFTPTestProvider>(), tree.path("left"));
    putCursorOn("a.txt");
    window.dispatcher.perform(C::copyFullPaths);
    ASSERT_EQ(window.pasteboard.size(), 3u);
    // On a server a full path starts with scheme, user and host; the slash between host and path
    // is the absolute path's own first character. The marks set before the switch no longer count.
    EXPECT_EQ(window.pasteboard[2],
              std::vector<std::string>{"sftp://user@example.org" + tree.path("left/a.txt").string()});
}

TEST_F(CommandDispatcherTest, RevealsTheSelectionOrTheFolderItself) {
    // With nothing selected the folder the panel shows is revealed, not its parent, although the
    // cursor is on the parent entry.
    putCursorOn("..");
    window.dispatcher.perform(C::showInFinder);
    putCursorOn("a.txt");
    window.dispatcher.perform(C::showInFinder);
    ASSERT_EQ(window.revealed.size(), 2u);
    EXPECT_EQ(window.revealed[0], std::vector<fs::path>{tree.path("left")});
    EXPECT_EQ(window.revealed[1], std::vector<fs::path>{tree.path("left/a.txt")});
}

TEST_F(CommandDispatcherTest, SwapsTheTabListsAndEndsWithTheLeftPanelFocused) {
    PanelController& left = *window.leftPanel;
    left.tabs().openNew(false, tree.path("left/Photos"));
    left.tabs().openNew(false, tree.path("right"));
    listBoth();
    ASSERT_EQ(left.tabs().index(), 2);
    // Copies of the lists are kept from before the swap. They hold shared pointers, so the
    // comparisons below ask for the very same tab objects on the other side, not for equal
    // folders.
    const auto leftTabs = left.tabs().list();
    const auto rightTab = window.rightPanel->tabs().front();
    // Activations from before the swap must not pass for its result.
    window.activations.clear();

    window.dispatcher.perform(C::swapPanels);
    listBoth();
    EXPECT_EQ(left.tabs().list(), std::vector<std::shared_ptr<PanelTab>>{rightTab});
    EXPECT_EQ(window.rightPanel->tabs().list(), leftTabs);
    // The selected index travels with the tabs: the third tab was current on the left and is now
    // current on the right.
    EXPECT_EQ(window.rightPanel->tabs().index(), 2);
    ASSERT_FALSE(window.activations.empty());
    // Only the last activation is compared, so the swap may activate panels on the way as long as
    // panel 0 comes last.
    EXPECT_EQ(window.activations.back(), std::make_pair(0, true));
}

TEST_F(CommandDispatcherTest, SettingTogglesSaveTheNegationAndActAtOnce) {
    AppSettings& settings = AppSettings::shared();
    const bool hidden = settings.showHidden();
    // The generation grows when a panel starts a listing, so a larger number shows that it listed
    // again without waiting for the result.
    const auto leftGeneration = PanelControllerTestAccess::generation(*window.leftPanel);
    const auto rightGeneration = PanelControllerTestAccess::generation(*window.rightPanel);
    window.dispatcher.perform(C::toggleHidden);
    EXPECT_EQ(settings.showHidden(), !hidden);
    EXPECT_GT(PanelControllerTestAccess::generation(*window.leftPanel), leftGeneration) << "both panels list again";
    EXPECT_GT(PanelControllerTestAccess::generation(*window.rightPanel), rightGeneration);
    listBoth();

    const bool preview = settings.showPreview();
    window.dispatcher.perform(C::togglePreview);
    window.dispatcher.perform(C::quickView);
    // Both commands flip the same setting, so two flips bring back the first value. The two
    // preview refreshes prove that both commands really acted.
    EXPECT_EQ(settings.showPreview(), preview);
    EXPECT_EQ(window.previewRefreshes, 2);

    // Starts from a hidden command line, so the check shows that focusing it also makes it
    // visible.
    settings.setShowCommandLine(false);
    window.dispatcher.perform(C::focusCommandLine);
    EXPECT_TRUE(settings.showCommandLine());
    EXPECT_EQ(window.commandLineFocuses, 1);
    window.dispatcher.perform(C::toggleCommandLine);
    EXPECT_FALSE(settings.showCommandLine());
    EXPECT_EQ(window.commandLineFocuses, 1) << "toggling does not move the focus";
}

TEST_F(CommandDispatcherTest, DisconnectClosesTheServerAndShowsTheHomeFolderLocally) {
    // The test keeps its own pointer to the server, so the closes can still be counted after the
    // panel has moved to the local provider.
    auto server = std::make_shared<test::SFTPTestProvider>();
    test::showOnProvider(window.activePanel(), server, tree.path("left"));
    window.dispatcher.perform(C::disconnect);
    test::waitForListing(window.activePanel());
    EXPECT_GE(server->closes, 1);
    EXPECT_EQ(window.activePanel().tabs().current().provider, LocalFileProvider::shared());
    EXPECT_EQ(window.activePanel().tabs().current().directory, StandardPaths::home());
}

TEST_F(CommandDispatcherTest, SyncNeedsTwoLocalPanels) {
    // The active left panel is local, so the command is not refused beforehand. The dispatcher
    // finds the server in the other panel, informs the user and does not ask the window for the
    // sync window.
    test::showOnProvider(*window.rightPanel, std::make_shared<test::SFTPTestProvider>(), tree.path("right"));
    window.dispatcher.perform(C::synchronizeDirectories);
    EXPECT_EQ(window.informations, std::vector<std::string>{"Devu Zazazi requires two local or mounted folders."});
    EXPECT_TRUE(window.windowCommands.empty());
}

TEST_F(CommandDispatcherTest, TabCommandsWorkOnBothPanels) {
    window.dispatcher.perform(C::duplicateTabInOtherPanel);
    listBoth();
    ASSERT_EQ(window.rightPanel->tabs().size(), 2u);
    EXPECT_EQ(window.rightPanel->tabs().index(), 1);
    EXPECT_EQ(window.rightPanel->tabs().current().directory, tree.path("left"));
    // Compares pointers: sharing one tab between the panels would let navigation in one of them
    // move the other.
    EXPECT_NE(window.rightPanel->tabs()[1], window.leftPanel->tabs()[0]) << "a copy, not the same tab";

    // Sets the active panel by hand, so that newTab acts on the left one whatever the command
    // before did.
    window.active = 0;
    window.dispatcher.perform(C::newTab);
    test::waitForListing(*window.leftPanel);
    EXPECT_EQ(window.leftPanel->tabs().size(), 2u);

    // Panel 0 is active, so the switch activates panel 1 and gives it the focus.
    window.dispatcher.perform(C::switchPanel);
    EXPECT_EQ(window.activations.back(), std::make_pair(1, true));
}

}  // namespace
}  // namespace skerro
