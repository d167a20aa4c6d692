#pragma once

#include <vector>

#include "settings/ui/ToolWindowController.h"
#include "sync/SyncStore.h"

class QTableWidget;

namespace skerro {

// "Sync history": every recorded synchronisation run, newest first as the store lists them (no
// re-sorting), with Refresh, the Recovery Center and the JSON and CSV exports of the runs shown.
// Damaged run files are named in one alert and listed as damaged rows below the readable runs. Main
// thread only.
class SyncHistoryWindowController : public ToolWindowController {
    Q_OBJECT

public:
    SyncHistoryWindowController();

    void refresh();
    void recovery();
    void exportJSON();
    void exportCSV();

    const std::vector<SyncRunRecord>& records() const { return records_; }

    void applyTheme() override;

private:
    // Tests reach the widgets through tests/sync/ui/SyncHistoryWindowControllerTestAccess.h.
    friend struct SyncHistoryWindowControllerTestAccess;
    void reloadTable();
    void exportText(const std::string& proposedName, const std::string& text);

    QTableWidget* table_ = nullptr;
    std::vector<SyncRunRecord> records_;
    std::vector<std::filesystem::path> damaged_;
};

}  // namespace skerro
