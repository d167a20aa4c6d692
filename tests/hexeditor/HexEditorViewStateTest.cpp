/*
 * Checks what the hex editor shows for a model: texts, notices and which controls are enabled.
 * HexEditorViewState::of() takes a snapshot, so after a change to the model the test builds a new
 * state to see the effect.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "HexEditorTestSupport.h"
#include "hexeditor/HexEditorModel.h"
#include "hexeditor/HexEditorViewState.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;

TEST(HexEditorViewStateTest, ControlsFollowTheModel) {
    TempTree tree;
    tree.file("empty.bin", "");
    tree.file("exact.bin", std::string(512, 'x'));
    tree.file("twenty.bin", std::string(20, 'y'));
    makeSizedFile(tree.path("big.bin"), HexBuffer::sizeLimit + 1);
    tree.file("linked.bin", "z");
    ASSERT_EQ(::link(tree.path("linked.bin").c_str(), tree.path("other.bin").c_str()), 0);

    // The pointer to the model is a temporary that ends with this statement, so the state has to
    // hold its own copies of the texts.
    const auto empty = HexEditorViewState::of(*HexEditorModel::open(tree.path("empty.bin")));
    EXPECT_EQ(empty.pageNotice, "Empty file. Insert bytes to begin.");
    EXPECT_EQ(empty.pageRangeText, "000000000000 \u2013 000000000000");
    EXPECT_EQ(empty.statusText, "Read-only");
    EXPECT_FALSE(empty.previousPageEnabled || empty.nextPageEnabled || empty.copyEnabled || empty.saveEnabled);
    EXPECT_TRUE(empty.saveCopyEnabled);

    const auto exact = HexEditorViewState::of(*HexEditorModel::open(tree.path("exact.bin")));
    EXPECT_FALSE(exact.previousPageEnabled || exact.nextPageEnabled) << "one page of exactly 512 bytes";
    // The second number is the last byte on the page, 511 = 1FF, and not the end after it.
    EXPECT_EQ(exact.pageRangeText, "000000000000 \u2013 0000000001FF");

    const auto big = HexEditorModel::open(tree.path("big.bin"));
    // 67108864 is a multiple of 512, so the one byte above the limit is alone on the last page.
    big->select({HexBuffer::sizeLimit, HexBuffer::sizeLimit + 1});
    const auto paged = HexEditorViewState::of(*big);
    EXPECT_TRUE(paged.pagedMode);
    EXPECT_TRUE(paged.statusLocked);
    EXPECT_TRUE(paged.previousPageEnabled);
    EXPECT_FALSE(paged.nextPageEnabled) << "on the last page";
    // A paged file cannot even be saved as a copy, unlike the empty one above.
    EXPECT_FALSE(paged.saveCopyEnabled || paged.saveEnabled || paged.gridInputEnabled);
    EXPECT_EQ(paged.offsetText, "0x000004000000");
    EXPECT_EQ(paged.offsetDecimalText, "67108864");

    auto twenty = HexEditorModel::open(tree.path("twenty.bin"));
    twenty->setLocked(false);
    EXPECT_EQ(HexEditorViewState::of(*twenty).statusText, "Editing enabled");
    // A single digit is pending and changes no byte, so nothing is dirty yet. The second digit
    // completes 41, which replaces the y at offset 0.
    EXPECT_TRUE(twenty->typeInGrid("4"));
    auto typing = HexEditorViewState::of(*twenty);
    EXPECT_EQ(typing.pendingNibbleText, "4_");
    EXPECT_FALSE(typing.dirty);
    EXPECT_TRUE(twenty->typeInGrid("1"));
    auto edited = HexEditorViewState::of(*twenty);
    EXPECT_TRUE(edited.dirty);
    EXPECT_EQ(edited.dirtyText, "Unsaved changes");
    EXPECT_TRUE(edited.undoEnabled && edited.saveEnabled && edited.deleteEnabled);
    EXPECT_FALSE(edited.redoEnabled);
    EXPECT_EQ(edited.editHint, "Click a byte; Shift-click selects a range. Overwrite starts at the selection offset.");

    auto linked = HexEditorModel::open(tree.path("linked.bin"));
    // A second hard link does not prevent editing. It blocks saving in place, which leaves the
    // copy as the way to keep the edit.
    linked->setLocked(false);
    linked->editText = "00";
    linked->editBytes(HexEditOperation::overwrite);
    const auto protectedFile = HexEditorViewState::of(*linked);
    EXPECT_TRUE(protectedFile.dirty);
    EXPECT_FALSE(protectedFile.saveEnabled) << "a file with two links";
    EXPECT_TRUE(protectedFile.saveCopyEnabled);
    EXPECT_TRUE(protectedFile.showsProtectedNote);
    // Offsets are padded to twelve hex digits, so 0x1F gets ten zeros in front.
    EXPECT_EQ(hexCellAccessibleName(0x1F, "41"), "00000000001F: 41");
}
