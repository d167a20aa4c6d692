#pragma once

#include "engine/ui/ConflictDialog.h"

namespace skerro {

// The widgets of a ConflictDialog that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct ConflictDialogTestAccess {
    static QCheckBox* allBox(const ConflictDialog& dialog) { return dialog.allBox_; }
    static QLabel* statusLine(const ConflictDialog& dialog) { return dialog.statusLine_; }
};

}  // namespace skerro
