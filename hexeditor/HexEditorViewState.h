#pragma once

#include <cstdint>
#include <string>

namespace skerro {

class HexEditorModel;

// What the hex editor's window shows besides the bytes, decided from the model at each change: which
// controls are enabled, the notices, the labels and the status line. The window only puts it on
// screen.
struct HexEditorViewState {
    bool undoEnabled = false;
    bool redoEnabled = false;
    bool saveCopyEnabled = false;
    bool saveEnabled = false;
    bool dirty = false;
    std::string dirtyText;  // "Unsaved changes" / "No unsaved changes"

    bool searchButtonsEnabled = true;  // Previous and Next match
    bool showsSearchProgress = false;  // the spinner and "Cancel search"

    bool previousPageEnabled = false;
    bool nextPageEnabled = false;
    std::string pageRangeText;  // "000000000000 – 0000000001FF"
    std::string pageNotice;     // empty while the page has bytes

    std::string offsetText;         // "0x" and twelve hexadecimal digits of the selection's start
    std::string offsetDecimalText;  // the same in decimal
    std::int64_t selectionLength = 0;
    bool copyEnabled = false;

    bool gridInputEnabled = false;
    std::string pendingNibbleText;  // "A_" while a byte is half typed
    bool pagedMode = false;         // no Read-only switch, the large-file note instead
    bool showsProtectedNote = false;

    bool editEnabled = false;
    bool deleteEnabled = false;
    std::string editHint;

    bool statusLocked = true;  // the lock symbol, else the pencil
    std::string statusText;

    static HexEditorViewState of(const HexEditorModel& model);
};

// Twelve upper-case hexadecimal digits.
std::string hexOffsetText(std::int64_t offset);
// The accessible name of a byte cell: its offset, a colon, a blank and its label.
std::string hexCellAccessibleName(std::int64_t offset, const std::string& label);

}  // namespace skerro
