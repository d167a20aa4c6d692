// Files dragged onto a file list: what is offered while the drag hovers, where the drop goes, which
// buttons the action dialog has, and that the dialog re-checks the panel before it asks and acts.
#include "panels/PanelController.h"

#include <gtest/gtest.h>

#include "panels/PanelTestSupport.h"
#include "panels/SearchResultsProvider.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::FakeHost;
using test::rowNames;
using test::TestProvider;
using test::waitForListing;
using Drag = PanelDropRules::Drag;
using Operation = PanelDropRules::Operation;
using Position = PanelDropRules::Position;
using Proposal = PanelDropRules::Proposal;

// The first three flags allow copy, move and link. A drag source states what it permits, and the
// rules choose from that.
constexpr PanelDropRules::Operations copyAndMove{true, true, false, false};
constexpr PanelDropRules::Operations moveOnly{false, true, false, false};
constexpr PanelDropRules::Operations linkOnly{false, false, true, false};
constexpr PanelDropRules::Operations everything{true, true, true, true};

// Each test starts with a panel that has already listed the "target" folder. Drags are plain
// values handed to validate and accept, so no real mouse drag is needed, and the results are read
// from the recorded alerts and from the transfers that reached the host.
class PanelControllerDropsTest : public test::PanelControllerFixture {
protected:
    // The setting is shared, and one test switches it off, so it is set again before each test.
    void SetUp() override { AppSettings::shared().setOpenExternalDroppedFolders(true); }

    // A name that is not listed gives the number of rows, one past the last, rather than an error.
    int rowOf(const std::string& name) const {
        const auto names = rowNames(*panel);
        return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    }

    // A drag from the other panel of this program.
    Drag fromPanel(std::vector<fs::path> urls, PanelDropRules::Operations operations = copyAndMove) {
        return Drag{std::move(urls), operations, true, true, false};
    }
    // A drag from another application.
    Drag fromOutside(std::vector<fs::path> urls, PanelDropRules::Operations operations = copyAndMove) {
        return Drag{std::move(urls), operations, false, false, false};
    }

    // Rows of the panel on "target": "..", "docs", "Tools.app", "here.txt".
    test::TempTree tree{{"target/docs/deeper/"}, {"target/Tools.app/"},   {"target/here.txt", "h"},
                        {"source/one.txt", "1"}, {"source/two.txt", "2"}, {"source/folder/inside.txt", "i"}};
    // Collects the alerts instead of showing them, and lets a test answer by button index.
    test::ScopedRecorders recorders;
    // Declared last and therefore destroyed first, while the tree and the recorders it was set up
    // with still exist.
    std::unique_ptr<PanelController> panel = test::makeListedPanel(tree.path("target"), &host);
};

TEST_F(PanelControllerDropsTest, RowsGiveTheirFilesExceptTheParentEntryAndItemsWithoutLocalPaths) {
    EXPECT_EQ(panel->dragAndDrop().draggedFile(0), std::nullopt) << "the parent entry";
    EXPECT_EQ(panel->dragAndDrop().draggedFile(rowOf("here.txt")), tree.path("target/here.txt"));
    // A row number beyond the list gives no file, just as the parent entry does.
    EXPECT_EQ(panel->dragAndDrop().draggedFile(99), std::nullopt);

    // A drag from a marked row carries every marked file; from an unmarked row only its own.
    panel->toggleMark(rowOf("docs"));
    // With docs and here.txt marked, dragging here.txt takes both, in list order. Dragging the
    // unmarked Tools.app takes that one item and ignores the marks.
    panel->toggleMark(rowOf("here.txt"));
    using Paths = std::vector<fs::path>;
    EXPECT_EQ(panel->dragAndDrop().draggedFiles(rowOf("here.txt"), panel->selection()),
              (Paths{tree.path("target/docs"), tree.path("target/here.txt")}));
    EXPECT_EQ(panel->dragAndDrop().draggedFiles(rowOf("Tools.app"), panel->selection()),
              Paths{tree.path("target/Tools.app")});

    auto server = std::make_shared<TestProvider>();
    // The server shows the contents of the local "target" folder, so a row named here.txt exists
    // there. It still yields no file, because the decision depends on the provider and not on
    // whether such a file is on disk.
    server->mountedAt = tree.path("target");
    panel->navigate("/", server);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->dragAndDrop().draggedFile(rowOf("here.txt")), std::nullopt) << "a server row starts no drag";

    // A result list is not a folder either, but its items carry real local paths, so its rows can
    // be dragged.
    panel->navigate("/", SearchResultsProvider::fromResults({*FileItem::fromLocalPath(tree.path("source/one.txt"))}));
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->dragAndDrop().draggedFile(rowOf("one.txt")), tree.path("source/one.txt"))
        << "result rows can be dragged";
}

TEST_F(PanelControllerDropsTest, WhatAHoveringDragIsOfferedAndWhereItWouldGo) {
    const fs::path one = tree.path("source/one.txt");
    const fs::path two = tree.path("source/two.txt");
    const fs::path here = tree.path("target/here.txt");
    const fs::path docs = tree.path("target/docs");
    // A proposal holds the operation, the target row and the position. Row -1 means the whole
    // list, that is the panel's own folder, and a default proposal means the drop is refused.
    struct Case {
        const char* what;
        Drag drag;
        std::string row;  // "" for a drop above the first row
        Proposal expected;
    };
    // The parent entry is row 0 and docs is row 1. Files and applications are no drop targets, so
    // the proposal moves from their row to the whole list. A drop is refused when it would change
    // nothing, as with here.txt alone, but one item from elsewhere in the selection is enough to
    // accept it.
    const std::vector<Case> cases = {
        {"files from elsewhere above a row", fromPanel({one, two}), "", {Operation::copy, -1, Position::onRow}},
        {"onto a folder row", fromPanel({one}), "docs", {Operation::copy, 1, Position::onRow}},
        {"onto the parent entry", fromPanel({one}), "..", {Operation::copy, 0, Position::onRow}},
        {"onto a file row: the whole list", fromPanel({one}), "here.txt", {Operation::copy, -1, Position::onRow}},
        {"onto an application's row: the whole list",
         fromPanel({one}),
         "Tools.app",
         {Operation::copy, -1, Position::onRow}},
        {"back into the folder it came from", fromPanel({here}), "", {}},
        {"a mixed selection", fromPanel({here, one}), "", {Operation::copy, -1, Position::onRow}},
        {"a folder onto its own row", fromPanel({docs}), "docs", {}},
        {"a folder into its own subfolder", fromPanel({docs}), "docs", {}},
        {"move only, from a panel", fromPanel({one}, moveOnly), "", {Operation::move, -1, Position::onRow}},
        {"move only, from another application", fromOutside({one, two}, moveOnly), "", {}},
        {"link only", fromPanel({one}, linkOnly), "", {}},
        {"nothing dragged", fromPanel({}), "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int row = c.row.empty() ? 0 : rowOf(c.row);
        // Without a row name the drag hovers above row 0, which must be treated as the whole list
        // and not as the parent entry.
        const Position position = c.row.empty() ? Position::aboveRow : Position::onRow;
        EXPECT_EQ(panel->dragAndDrop().validate(c.drag, row, position), c.expected);
        // None of these drags offers to open a folder, so the hover state for navigation has to
        // stay off.
        EXPECT_FALSE(panel->listNavigationHovered());
    }

    // The panel now shows docs itself, so dropping docs on the row "deeper" would put the folder
    // inside itself.
    panel->navigate(docs);
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->dragAndDrop().validate(fromPanel({docs}), rowOf("deeper"), Position::onRow), Proposal{})
        << "a folder into one of its subfolders";
}

TEST_F(PanelControllerDropsTest, AFolderFromAnotherApplicationOpensUnlessTheCopyModifierOrTheSettingSaysNo) {
    const Drag folder = fromOutside({tree.path("source/folder")}, everything);
    // The drag hovers over docs, but the proposal names the whole list: opening replaces what the
    // panel shows, so the row under the pointer has no meaning.
    EXPECT_EQ(panel->dragAndDrop().validate(folder, 1, Position::onRow),
              (Proposal{Operation::generic, -1, Position::onRow}));
    EXPECT_TRUE(panel->listNavigationHovered());
    EXPECT_EQ(panel->statusText(), "Open folder – no files will be transferred");
    // Leaving the list has to clear the hover state that validate set, or the offer to open would
    // remain after the drag has gone.
    panel->dragAndDrop().exited();
    EXPECT_FALSE(panel->listNavigationHovered());

    Drag copying = folder;
    // With the modifier held the drag is an ordinary transfer again, and the row counts: the
    // target is docs at row 1.
    copying.copyModifierHeld = true;
    EXPECT_EQ(panel->dragAndDrop().validate(copying, 1, Position::onRow),
              (Proposal{Operation::copy, 1, Position::onRow}));
    EXPECT_EQ(panel->dragAndDrop().validate(fromPanel({tree.path("source/folder")}), 0, Position::aboveRow).operation,
              Operation::copy)
        << "a folder from a panel of this program is transferred";

    // Accepting starts the navigation at once, without a dialog, and the listing is then awaited.
    EXPECT_TRUE(panel->dragAndDrop().accept(folder, 1, Position::onRow));
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->tabs().current().directory, tree.path("source/folder"));
    EXPECT_TRUE(recorders.presenter->alerts.empty()) << "opened without a dialog";

    // The panel shows source/folder by now, so docs comes from elsewhere and a copy is a valid
    // offer once opening is switched off.
    AppSettings::shared().setOpenExternalDroppedFolders(false);
    EXPECT_EQ(panel->dragAndDrop()
                  .validate(fromOutside({tree.path("target/docs")}, everything), 0, Position::aboveRow)
                  .operation,
              Operation::copy);
}

TEST_F(PanelControllerDropsTest, TheActionDialogOffersWhatTheDragAllowsAndReturnNeverMoves) {
    const fs::path one = tree.path("source/one.txt");
    // returnButton is the index of the one button that answers the Return key. With only a move
    // allowed it is 1, the Cancel button, so pressing Return cannot move files by accident.
    struct Case {
        const char* what;
        Drag drag;
        std::vector<std::string> buttons;
        int returnButton;
    };
    const std::vector<Case> cases = {
        {"copy and move", fromOutside({one}), {"Copy", "Move", "Cancel"}, 0},
        {"copy only", fromOutside({one}, {true, false, false, false}), {"Copy", "Cancel"}, 0},
        {"move only from a panel", fromPanel({one}, moveOnly), {"Move", "Cancel"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorders.presenter->alerts.clear();
        // Accepting only queues the dialog on the main queue and reports success; draining the
        // queue then brings it up. Code that expects the dialog directly after accept would find
        // no alert.
        EXPECT_TRUE(panel->dragAndDrop().accept(c.drag, 0, Position::aboveRow));
        EXPECT_TRUE(recorders.presenter->alerts.empty()) << "asked only after the drag ended";
        Dispatch::main().drain();
        ASSERT_EQ(recorders.presenter->alerts.size(), 1u);
        const PanelAlert& dialog = recorders.presenter->alerts[0];
        EXPECT_EQ(dialog.message, "Choose drag and drop action");
        EXPECT_EQ(dialog.informativeText, "1 items to:\n" + tree.path("target").string());
        EXPECT_EQ(dialog.buttonTitles(), c.buttons);
        for (std::size_t button = 0; button < dialog.buttons.size(); ++button)
            EXPECT_EQ(dialog.buttons[button].answersReturn, static_cast<int>(button) == c.returnButton) << button;
        EXPECT_TRUE(dialog.buttons.back().answersEscape);
        // Cancel is the last button in each case, so its index is one less than the number of
        // buttons. Each dialog is answered before the next drop, and no transfer may have reached
        // the host.
        recorders.presenter->answer(static_cast<int>(dialog.buttons.size()) - 1);  // Cancel
    }
    EXPECT_TRUE(host.transfers.empty());

    // Dropped on the docs row, so the destination is that folder and not the one the panel shows.
    // Both files travel in one transfer.
    EXPECT_TRUE(
        panel->dragAndDrop().accept(fromPanel({one, tree.path("source/two.txt")}), rowOf("docs"), Position::onRow));
    Dispatch::main().drain();
    recorders.presenter->answer(1);  // Move
    ASSERT_EQ(host.transfers.size(), 1u);
    EXPECT_EQ(host.transfers[0].files, (std::vector<fs::path>{one, tree.path("source/two.txt")}));
    EXPECT_EQ(host.transfers[0].destination, tree.path("target/docs"));
    EXPECT_EQ(host.transfers[0].kind, DropTransferKind::move);
}

TEST_F(PanelControllerDropsTest, AServerPanelOffersOnlyCopyAndReadOnlyPanelsAndResultListsRefuse) {
    auto server = std::make_shared<TestProvider>();
    server->mountedAt = tree.path("target");
    panel->navigate("/", server);
    ASSERT_TRUE(waitForListing(*panel));
    const Drag drag = fromPanel({tree.path("source/one.txt")});
    EXPECT_EQ(panel->dragAndDrop().validate(drag, 0, Position::aboveRow).operation, Operation::copy);
    // Moving is all this drag allows and a server takes only copies, so nothing is left to offer.
    EXPECT_EQ(panel->dragAndDrop().validate(fromPanel({tree.path("source/one.txt")}, moveOnly), 0, Position::aboveRow),
              Proposal{})
        << "no move onto a server";
    EXPECT_TRUE(panel->dragAndDrop().accept(drag, 0, Position::aboveRow));
    Dispatch::main().drain();
    ASSERT_EQ(recorders.presenter->alerts.size(), 1u);
    EXPECT_EQ(recorders.presenter->alerts[0].buttonTitles(), (std::vector<std::string>{"Copy", "Cancel"}));
    // Move is missing from this dialog, so index 1 is Cancel here.
    recorders.presenter->answer(1);

    // The same panel refuses without a new listing, so whether the provider can be written to is
    // read at each check.
    server->writable = false;
    EXPECT_EQ(panel->dragAndDrop().validate(drag, 0, Position::aboveRow), Proposal{});
    EXPECT_FALSE(panel->dragAndDrop().accept(drag, 0, Position::aboveRow));

    panel->navigate("/", SearchResultsProvider::fromResults({*FileItem::fromLocalPath(tree.path("target/here.txt"))}));
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_EQ(panel->dragAndDrop().validate(drag, 0, Position::aboveRow), Proposal{});
    // This drag does not allow everything, only copy and move, so the offer to open the folder is
    // reported as a copy. The plain file just above is refused by the same result list.
    EXPECT_TRUE(
        panel->dragAndDrop().validate(fromOutside({tree.path("source/folder")}), 0, Position::aboveRow).operation ==
        Operation::copy)
        << "a navigable folder still opens in a result list: the navigation check comes first";
}

TEST_F(PanelControllerDropsTest, TheDialogChecksThePanelAgainBeforeItAsksAndBeforeItActs) {
    const Drag drag = fromPanel({tree.path("source/one.txt")});
    auto server = std::make_shared<TestProvider>();
    server->mountedAt = tree.path("source");

    // The panel switched to a server between the drop and the dialog: no dialog.
    EXPECT_TRUE(panel->dragAndDrop().accept(drag, 0, Position::aboveRow));
    // The switch happens after accept but before the queue is drained, so the queued step finds a
    // panel that no longer shows the folder the files were dropped on.
    panel->navigate("/", server);
    Dispatch::main().drain();
    EXPECT_TRUE(recorders.presenter->alerts.empty());
    ASSERT_TRUE(waitForListing(*panel));

    // Switched while the dialog is open: no transfer.
    panel->navigate(tree.path("target"), LocalFileProvider::shared());
    ASSERT_TRUE(waitForListing(*panel));
    EXPECT_TRUE(panel->dragAndDrop().accept(drag, 0, Position::aboveRow));
    Dispatch::main().drain();
    ASSERT_EQ(recorders.presenter->alerts.size(), 1u);
    panel->navigate("/", server);
    // Answers with Copy, the first button. The choice comes after the panel has moved on, so it
    // must not start a transfer into either place.
    recorders.presenter->answer(0);
    EXPECT_TRUE(host.transfers.empty());
    ASSERT_TRUE(waitForListing(*panel));
}

TEST_F(PanelControllerDropsTest, APanelClosedBeforeTheDialogOrWhileItIsOpenIsLeftAlone) {
    const Drag drag = fromPanel({tree.path("source/one.txt")});
    EXPECT_TRUE(panel->dragAndDrop().accept(drag, 0, Position::aboveRow));
    // The queued step outlives the panel here, so it has to notice that the panel is gone instead
    // of using it.
    panel.reset();
    Dispatch::main().drain();
    EXPECT_TRUE(recorders.presenter->alerts.empty()) << "no dialog for a panel that is gone";

    panel = test::makeListedPanel(tree.path("target"), &host);
    EXPECT_TRUE(panel->dragAndDrop().accept(drag, 0, Position::aboveRow));
    Dispatch::main().drain();
    ASSERT_EQ(recorders.presenter->alerts.size(), 1u);
    // This time the open dialog outlives the panel, and its answer must end without reaching the
    // host.
    panel.reset();
    recorders.presenter->answer(0);
    EXPECT_TRUE(host.transfers.empty());
}

}  // namespace
}  // namespace skerro
