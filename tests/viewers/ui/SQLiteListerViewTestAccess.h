#pragma once

#include "viewers/ui/SQLiteListerView.h"

namespace skerro {

// The widgets of a SQLiteListerView that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct SQLiteListerViewTestAccess {
    static QComboBox* picker(const SQLiteListerView& view) { return view.picker_; }
    static QTableWidget* grid(const SQLiteListerView& view) { return view.grid_; }
    static QPlainTextEdit* schema(const SQLiteListerView& view) { return view.schema_; }
    static QLabel* status(const SQLiteListerView& view) { return view.status_; }
    static QPushButton* previousButton(const SQLiteListerView& view) { return view.previous_; }
    static QPushButton* nextButton(const SQLiteListerView& view) { return view.next_; }
    static QTabBar* display(const SQLiteListerView& view) { return view.display_; }
};

}  // namespace skerro
