#pragma once

#include "hexeditor/ui/HexEditorView.h"

namespace skerro {

// The widgets of a HexEditorView that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct HexEditorViewTestAccess {
    static HexGridView* grid(const HexEditorView& view) { return view.grid_; }
    static QLineEdit* searchField(const HexEditorView& view) { return view.searchField_; }
};

}  // namespace skerro
