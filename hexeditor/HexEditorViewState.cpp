/*
 * Turns the hex editor's model into the plain values its window shows, without changing the model.
 * HexEditorViewState::of() asks the model afresh on each call and keeps nothing between calls. It
 * first settles whether the file is in memory and editable, and most of the enabled flags follow
 * from those two answers. Offsets in the labels and accessible names share one format,
 * hexOffsetText().
 */
#include "hexeditor/HexEditorViewState.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "hexeditor/HexEditorModel.h"
#include "platform/Localizer.h"
#include "platform/Translatable.h"

namespace skerro {

std::string hexOffsetText(std::int64_t offset) {
    char text[32];
    // Twelve digits are a minimum: 511 gives 0000000001FF, and a larger offset just grows longer.
    // Sixteen digits, the most 64 bits need, still fit the array.
    std::snprintf(text, sizeof text, "%012" PRIX64, static_cast<std::uint64_t>(offset));
    return text;
}

std::string hexCellAccessibleName(std::int64_t offset, const std::string& label) {
    return hexOffsetText(offset) + ": " + label;
}

HexEditorViewState HexEditorViewState::of(const HexEditorModel& model) {
    HexEditorViewState state;
    const bool inMemory = !model.isPaged();
    const bool editable = model.isEditable();
    const std::int64_t count = model.byteCount();
    state.undoEnabled = editable && model.canUndo();
    state.redoEnabled = editable && model.canRedo();
    state.saveCopyEnabled = inMemory && !model.searching();
    state.dirty = model.isDirty();
    // `state.dirty` must be set before this line, which reads it.
    state.saveEnabled = inMemory && state.dirty && model.canSaveInPlace() && !model.searching();
    state.dirtyText = localized(state.dirty ? "Unsaved changes" : translatable("No unsaved changes"));

    state.searchButtonsEnabled = !model.searching();
    state.showsSearchProgress = model.searching();

    state.previousPageEnabled = model.pageStart() != 0;
    // Strictly greater: when exactly one page of bytes is left, that page is the last one.
    state.nextPageEnabled = count - model.pageStart() > HexEditorModel::pageSize;
    const auto pageLength = static_cast<std::int64_t>(model.page().size());
    // The range names the last byte shown, not the one after it: 512 bytes from 0 end at
    // 0000000001FF. For an empty page the maximum keeps the end at the start instead of one below
    // it.
    state.pageRangeText = hexOffsetText(model.pageStart()) + " \u2013 " +
                          hexOffsetText(model.pageStart() + std::max<std::int64_t>(pageLength - 1, 0));
    // An empty page in a file that has bytes means the page could not be had, so it gets another
    // notice than an empty file.
    if (model.page().empty())
        state.pageNotice =
            localized(count == 0 ? "Empty file. Insert bytes to begin." : translatable("Page unavailable."));

    const HexRange selection = model.selection();
    state.offsetText = "0x" + hexOffsetText(selection.lower);
    state.offsetDecimalText = std::to_string(selection.lower);
    state.selectionLength = selection.length();
    state.copyEnabled = !selection.empty();

    state.gridInputEnabled = editable;
    if (!model.pendingNibble().empty()) state.pendingNibbleText = model.pendingNibble() + "_";
    state.pagedMode = !inMemory;
    state.showsProtectedNote = inMemory && !model.canSaveInPlace();

    state.editEnabled = editable;
    state.deleteEnabled = editable && !selection.empty();
    state.editHint =
        localized(model.locked() ? "Unlock Read-only to edit. No changes are written until Save."
                                 : translatable("Click a byte; Shift-click selects a range. Overwrite starts at "
                                                "the selection offset."));

    // A paged file shows the lock whatever locked() says.
    state.statusLocked = model.locked() || !inMemory;
    // A message from the model hides the loading percentage, which in turn hides the plain lock
    // state.
    if (!model.message().empty())
        state.statusText = model.message();
    else if (const std::optional<int> percent = model.loadingPercent())
        state.statusText = localizedFormat("Loading… %@", {std::to_string(*percent) + " %"});
    else
        state.statusText = localized(model.locked() ? "Read-only" : translatable("Editing enabled"));
    return state;
}

}  // namespace skerro
