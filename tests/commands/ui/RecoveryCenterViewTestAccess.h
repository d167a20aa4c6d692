#pragma once

#include "commands/ui/RecoveryCenterView.h"

namespace skerro {

// The widgets of a RecoveryCenterView that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct RecoveryCenterViewTestAccess {
    static QListView* recordList(const RecoveryCenterView& view) { return view.list_; }
    static QLineEdit* searchField(const RecoveryCenterView& view) { return view.search_; }
    static ToolTabs* filterSegments(const RecoveryCenterView& view) { return view.segments_; }
    static QLabel* errorLine(const RecoveryCenterView& view) { return view.errorLine_; }
    static QProgressBar* busyIndicator(const RecoveryCenterView& view) { return view.busyIndicator_; }
    static QPushButton* refreshButton(const RecoveryCenterView& view) { return view.refresh_; }
    static QWidget* details(const RecoveryCenterView& view) { return view.details(); }
};

}  // namespace skerro
