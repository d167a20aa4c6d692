// The rules for files dragged over a file list, without a panel or a listing: the files rows give a
// drag, the folder a drop goes into, what a hovering drag is offered, which drops are refused, and
// the buttons of the question asked after a transfer drop.
#include "panels/PanelDropRules.h"

#include <gtest/gtest.h>

#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Rules = PanelDropRules;
using Operation = Rules::Operation;
using Operations = Rules::Operations;
using Position = Rules::Position;
using Proposal = Rules::Proposal;
using Transfer = Rules::Transfer;

// The flags are positional: copy, move, link, then a fourth that stands for generic. These four
// constants leave the fourth unset, so the tests that use them turn on copy, move and link alone.
constexpr Operations copyOnly{true, false, false, false};
constexpr Operations moveOnly{false, true, false, false};
constexpr Operations linkOnly{false, false, true, false};
constexpr Operations copyAndMove{true, true, false, false};

class PanelDropRulesTest : public ::testing::Test {
protected:
    // The result is dereferenced at once, so the path has to name something that the tree at the
    // end of this class creates.
    FileItem entry(const std::string& relative) const { return *FileItem::fromLocalPath(tree.path(relative)); }
    // Built on the source folder, not on the real parent of target, so that a drop on this entry
    // shows whether the rules follow the path of the item itself or work out a parent from the
    // panel's folder.
    FileItem parentEntry() const {
        FileItem parent = entry("source");
        parent.name = "..";
        parent.isParentLink = true;
        return parent;
    }
    // The fields are the panel's folder, then whether its files are local, whether it takes
    // changes, and whether it is a result list. Each of the three states below differs from this
    // one in a single flag, so a different answer can be put down to that flag.
    Rules::PanelState local() const { return {tree.path("target"), true, true, false}; }
    Rules::PanelState server() const { return {tree.path("target"), false, true, false}; }
    Rules::PanelState readOnly() const { return {tree.path("target"), true, false, false}; }
    Rules::PanelState results() const { return {tree.path("target"), true, true, true}; }

    // A drag from a file table of this program, or from another application.
    static Rules::Drag fromTable(std::vector<fs::path> urls, Operations operations = copyAndMove) {
        // This helper and the next differ in two flags at once, and only the pair is tested: a
        // case that swaps one helper for the other changes both.
        return {std::move(urls), operations, true, true, false};
    }
    static Rules::Drag fromOutside(std::vector<fs::path> urls, Operations operations = copyAndMove) {
        return {std::move(urls), operations, false, false, false};
    }

    // A path that ends in a slash becomes a folder, a pair becomes a file with that content. The
    // cases need here.txt directly in target, as a file dropped back where it already is, and
    // deeper inside docs, as a subfolder that docs must not be dropped into.
    test::TempTree tree{{"target/docs/deeper/"}, {"target/Tools.app/"},   {"target/here.txt", "h"},
                        {"source/one.txt", "1"}, {"source/two.txt", "2"}, {"source/folder/inside.txt", "i"}};
};

// An empty result keeps a row out of the drag. The same item is asked about in three panels, so
// only the panel's state can change the answer; the parent entry is left out although it has a
// real local path.
TEST_F(PanelDropRulesTest, RowsGiveTheirLocalFilesButNotTheParentEntry) {
    const FileItem here = entry("target/here.txt");
    EXPECT_EQ(Rules::draggedFile(local(), here), tree.path("target/here.txt"));
    EXPECT_EQ(Rules::draggedFile(results(), here), tree.path("target/here.txt")) << "result rows are local files";
    EXPECT_EQ(Rules::draggedFile(server(), here), std::nullopt) << "a server or archive row has no local path";
    EXPECT_EQ(Rules::draggedFile(local(), parentEntry()), std::nullopt);
}

// Generic wins when all four are allowed, copy wins over move, and link is taken when copy is
// missing. Move is never the answer: with move and link allowed the result is link, and with move
// alone it is none.
TEST_F(PanelDropRulesTest, AFolderThatOpensIsOfferedTheFirstOperationTheSourceAllows) {
    struct Case {
        Operations allowed;
        Operation expected;
    };
    const std::vector<Case> cases = {
        {{true, true, true, true}, Operation::generic},
        {copyAndMove, Operation::copy},
        {{false, true, true, false}, Operation::link},
        {linkOnly, Operation::link},
        {moveOnly, Operation::none},
        {{}, Operation::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.expected));
        EXPECT_EQ(Rules::navigationOperation(c.allowed), c.expected);
    }
}

// The answer is a pair of folder and row. A row of -1 means that the drop belongs to the panel's
// own folder and no row is its target. Position and item both count: docs in row 2 gives
// target/docs and 2 when the drag is on the row, but target and -1 when it is above it.
TEST_F(PanelDropRulesTest, ADropGoesIntoTheFolderRowUnderItElseIntoThePanelsFolder) {
    // These items are named locals because a spot holds a pointer to its row's item, and the cases
    // use those pointers until the loop ends.
    const FileItem docs = entry("target/docs");
    const FileItem tools = entry("target/Tools.app");
    const FileItem here = entry("target/here.txt");
    const FileItem parent = parentEntry();
    // A copy of docs with just the package flag changed: the same path that takes a drop as a
    // plain folder has to be passed over as a package.
    FileItem package = docs;
    package.isPackage = true;
    struct Case {
        const char* what;
        Rules::Spot spot;
        fs::path folder;
        int row;
    };
    const std::vector<Case> cases = {
        {"on a folder row", {2, Position::onRow, &docs}, tree.path("target/docs"), 2},
        {"on the parent entry", {0, Position::onRow, &parent}, tree.path("source"), 0},
        {"above a folder row", {2, Position::aboveRow, &docs}, tree.path("target"), -1},
        {"on a file row", {3, Position::onRow, &here}, tree.path("target"), -1},
        {"on an application bundle", {4, Position::onRow, &tools}, tree.path("target"), -1},
        {"on a package", {5, Position::onRow, &package}, tree.path("target"), -1},
        {"beyond the rows", {9, Position::onRow, nullptr}, tree.path("target"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Rules::destination(local(), c.spot), std::make_pair(c.folder, c.row));
    }
}

// What a hovering drag is offered and what the drop then starts, for each panel and drag: the two
// must agree on every refusal.
TEST_F(PanelDropRulesTest, WhatAHoveringDragIsOfferedAndWhatItsDropStarts) {
    const fs::path one = tree.path("source/one.txt");
    const fs::path two = tree.path("source/two.txt");
    const fs::path here = tree.path("target/here.txt");
    const fs::path docsPath = tree.path("target/docs");
    const fs::path target = tree.path("target");
    const FileItem docs = entry("target/docs");
    const FileItem deeper = entry("target/docs/deeper");
    // No item is under this spot, so the drop goes into the panel's folder and the row number 0
    // has no effect on the result.
    const Rules::Spot above{0, Position::aboveRow, nullptr};
    const Rules::Spot onDocs{1, Position::onRow, &docs};
    const Rules::Spot onDeeper{1, Position::onRow, &deeper};
    // An offer written as {} is a refusal, and it is paired with an empty started. A transfer
    // holds the destination folder, whether copying is possible and whether moving is.
    struct Case {
        const char* what;
        Rules::PanelState panel;
        Rules::Drag drag;
        Rules::Spot spot;
        Proposal offered;
        std::optional<Transfer> started;
    };
    // With copy and move allowed the hovering drag shows copy, while the transfer keeps both for
    // the question that follows. Move alone is accepted from a table of this program but not from
    // another application, which may still move when it allows copying too. A server takes away
    // the move, so a drag that allows nothing else has nothing left. One file from elsewhere is
    // enough to accept a mixed selection, even though here.txt already lies in target.
    const std::vector<Case> cases = {
        {"files from elsewhere",
         local(),
         fromTable({one, two}),
         above,
         {Operation::copy, -1},
         Transfer{target, true, true}},
        {"onto a folder row",
         local(),
         fromTable({one}),
         onDocs,
         {Operation::copy, 1, Position::onRow},
         Transfer{docsPath, true, true}},
        {"above a folder row keeps the position only with a row",
         local(),
         fromTable({one}),
         {1, Position::aboveRow, &docs},
         {Operation::copy, -1, Position::onRow},
         Transfer{target, true, true}},
        {"move only from a table",
         local(),
         fromTable({one}, moveOnly),
         above,
         {Operation::move, -1},
         Transfer{target, false, true}},
        {"move only from another application", local(), fromOutside({one}, moveOnly), above, {}, std::nullopt},
        {"copy and move from another application",
         local(),
         fromOutside({one}, copyAndMove),
         above,
         {Operation::copy, -1},
         Transfer{target, true, true}},
        {"copy only", local(), fromTable({one}, copyOnly), above, {Operation::copy, -1}, Transfer{target, true, false}},
        {"link only", local(), fromTable({one}, linkOnly), above, {}, std::nullopt},
        {"link only onto a folder row: the row, nothing offered",
         local(),
         fromTable({one}, linkOnly),
         onDocs,
         {Operation::none, 1, Position::onRow},
         std::nullopt},
        {"nothing dragged", local(), fromTable({}), above, {}, std::nullopt},
        {"back into its own folder", local(), fromTable({here}), above, {}, std::nullopt},
        {"a mixed selection",
         local(),
         fromTable({here, one}),
         above,
         {Operation::copy, -1},
         Transfer{target, true, true}},
        {"a folder onto its own row", local(), fromTable({docsPath}), onDocs, {}, std::nullopt},
        {"a folder into its subfolder", local(), fromTable({docsPath}), onDeeper, {}, std::nullopt},
        {"onto a server: copy only",
         server(),
         fromTable({one}),
         above,
         {Operation::copy, -1},
         Transfer{target, true, false}},
        {"move only onto a server", server(), fromTable({one}, moveOnly), above, {}, std::nullopt},
        {"a read-only panel", readOnly(), fromTable({one}), above, {}, std::nullopt},
        {"a result list", results(), fromTable({one}), above, {}, std::nullopt},
    };
    // Both functions get the same panel, drag and spot, so neither relies on the other having been
    // called first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Rules::propose(c.panel, c.drag, c.spot), c.offered);
        EXPECT_EQ(Rules::transfer(c.panel, c.drag, c.spot), c.started);
    }
}

// There is one button for each kind of transfer, in the order of kinds, and Cancel comes last. A
// button's index is therefore also the index of its kind, and Cancel is the one index beyond them.
TEST_F(PanelDropRulesTest, TheQuestionOffersWhatTheTransferAllowsAndReturnNeverMoves) {
    // returnButton is an index into buttons. For a transfer that can only move it is 1, Cancel, so
    // pressing Return without reading the question changes nothing.
    struct Case {
        const char* what;
        Transfer transfer;
        std::vector<std::string> buttons;
        std::vector<DropTransferKind> kinds;
        int returnButton;
    };
    const std::vector<Case> cases = {
        {"copy and move",
         {"/d", true, true},
         {"Copy", "Move", "Cancel"},
         {DropTransferKind::copy, DropTransferKind::move},
         0},
        {"copy only", {"/d", true, false}, {"Copy", "Cancel"}, {DropTransferKind::copy}, 0},
        {"move only", {"/d", false, true}, {"Move", "Cancel"}, {DropTransferKind::move}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rules::Question question = Rules::question(c.transfer, 3, "/shown/place");
        EXPECT_EQ(question.alert.message, "Choose drag and drop action");
        EXPECT_EQ(question.alert.informativeText, "3 items to:\n/shown/place");
        EXPECT_EQ(question.alert.buttonTitles(), c.buttons);
        EXPECT_EQ(question.kinds, c.kinds);
        // Every button is compared, not just the expected one, so a second button that also
        // answers Return fails the test.
        for (std::size_t button = 0; button < question.alert.buttons.size(); ++button)
            EXPECT_EQ(question.alert.buttons[button].answersReturn, static_cast<int>(button) == c.returnButton)
                << button;
        // Escape belongs to the last button, and the count after it shows that no other button has
        // it. In the move-only question Cancel thus answers both keys.
        EXPECT_TRUE(question.alert.buttons.back().answersEscape);
        EXPECT_EQ(std::count_if(question.alert.buttons.begin(), question.alert.buttons.end(),
                                [](const PanelAlert::Button& button) { return button.answersEscape; }),
                  1);
    }
}

}  // namespace
}  // namespace skerro
