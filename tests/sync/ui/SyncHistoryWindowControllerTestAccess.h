#pragma once

#include "sync/ui/SyncHistoryWindowController.h"

namespace skerro {

// The widgets of a SyncHistoryWindowController that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct SyncHistoryWindowControllerTestAccess {
    static QTableWidget* table(const SyncHistoryWindowController& window) { return window.table_; }
};

}  // namespace skerro
