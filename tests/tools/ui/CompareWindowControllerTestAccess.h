#pragma once

#include "tools/ui/CompareWindowController.h"

namespace skerro {

// The widgets of a CompareWindowController that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct CompareWindowControllerTestAccess {
    static QTableView* table(const CompareWindowController& window) { return window.table_; }
    static QLabel* summaryLabel(const CompareWindowController& window) { return window.summary_; }
    static QCheckBox* ignoreSpaceBox(const CompareWindowController& window) { return window.ignoreSpace_; }
    static QCheckBox* ignoreCaseBox(const CompareWindowController& window) { return window.ignoreCase_; }
};

}  // namespace skerro
