#pragma once

#include "search/ui/DuplicatesWindowController.h"

namespace skerro {

// The widgets of a DuplicatesWindowController that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct DuplicatesWindowControllerTestAccess {
    static QLineEdit* rootField(const DuplicatesWindowController& window) { return window.rootField_; }
    static QLineEdit* minimumSizeField(const DuplicatesWindowController& window) { return window.minimumSize_; }
    static QLabel* statusLabel(const DuplicatesWindowController& window) { return window.status_; }
    static QPushButton* startButton(const DuplicatesWindowController& window) { return window.startButton_; }
    static QPushButton* feedAllButton(const DuplicatesWindowController& window) { return window.feedAllButton_; }
    static QPushButton* feedCopiesButton(const DuplicatesWindowController& window) { return window.feedCopiesButton_; }
    static QTableWidget* table(const DuplicatesWindowController& window) { return window.table_; }
};

}  // namespace skerro
