#pragma once

#include "tools/ui/MultiRenameWindowController.h"

namespace skerro {

// The widgets of a MultiRenameWindowController that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct MultiRenameWindowControllerTestAccess {
    static QLineEdit* nameMaskField(const MultiRenameWindowController& window) { return window.nameMask_; }
    static QLineEdit* extensionMaskField(const MultiRenameWindowController& window) { return window.extMask_; }
    static QLineEdit* searchField(const MultiRenameWindowController& window) { return window.search_; }
    static QLineEdit* replaceField(const MultiRenameWindowController& window) { return window.replace_; }
    static QCheckBox* regexBox(const MultiRenameWindowController& window) { return window.regex_; }
    static QTableView* table(const MultiRenameWindowController& window) { return window.table_; }
    static QLabel* statusLabel(const MultiRenameWindowController& window) { return window.status_; }
    static QPushButton* renameButton(const MultiRenameWindowController& window) { return window.renameButton_; }
    static QPushButton* undoButton(const MultiRenameWindowController& window) { return window.undoButton_; }
};

}  // namespace skerro
