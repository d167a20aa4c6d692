/*
 * Shows the stored synchronisation runs in a read-only table and exports them as text files. A
 * refresh loads the history into two lists, the readable runs and the damaged files, and the table
 * is then rebuilt from them. Row numbers follow these lists, runs first, so both are replaced
 * together. Exports use the runs already in memory and do not read the store again. Errors from
 * loading or writing end in an alert.
 */
#include "sync/ui/SyncHistoryWindowController.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/DuvaneError.h"
#include "engine/RecoveryCenterHook.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/Translatable.h"
#include "platform/ui/QtText.h"
#include "settings/Formatters.h"
#include "settings/ui/Alerts.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"
#include "settings/ui/ToolTableStyle.h"
#include "sync/SyncHistoryExport.h"
#include "sync/ui/SyncFileDialogs.h"

namespace skerro {

namespace {

constexpr const char* historyCouldNotComplete = translatable("The operation could not be completed.");

struct HistoryColumn {
    const char* id;
    const char* header;
    int width;
};
// The position in this array is the column number: `cellText` and the damaged rows in
// `reloadTable` use those numbers directly, so a change of order must be made there too.
constexpr HistoryColumn columns[] = {
    {"date", "Date", 145},  {"profile", "Sync profile", 180}, {"status", "Status", 130},
    {"copies", "Copy", 70}, {"deletions", "Delete", 70},      {"errors", translatable("Errors"), 70},
    {"left", "Left", 220},  {"right", "Right", 220},
};

std::string cellText(const SyncRunRecord& record, int column) {
    switch (column) {
        case 0: return listDateFormatter().string(record.started);
        case 1: return record.profile;
        case 2: return SyncHistoryExport::statusWord(record.state);
        case 3: return std::to_string(record.plannedCopies);
        case 4: return std::to_string(record.plannedDeletions);
        case 5: return std::to_string(record.failureCount);
        case 6: return record.left;
        // Takes the last column, 7, and gives the function a result for every value.
        default: return record.right;
    }
}

}  // namespace

SyncHistoryWindowController::SyncHistoryWindowController()
    : ToolWindowController(sanitizedQt(localized("Sync history")), QSize(1050, 500)) {
    // Created without a parent; adding it to the layout of `content` below makes that widget its
    // owner.
    table_ = new QTableWidget(0, static_cast<int>(std::size(columns)));
    table_->setAccessibleName(sanitizedQt(localized("Sync history")));
    QStringList headers;
    for (int index = 0; index < static_cast<int>(std::size(columns)); ++index) {
        headers << sanitizedQt(localized(columns[index].header));
        table_->setColumnWidth(index, columns[index].width);
    }
    table_->setHorizontalHeaderLabels(headers);
    table_->setAlternatingRowColors(true);
    // Rows must stay in the order of `records_`. With sorting on, Qt could also move a row while
    // `reloadTable` is still filling its cells.
    table_->setSortingEnabled(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(makeButton(localized("Refresh"), std::nullopt, [this] { refresh(); }));
    buttons->addWidget(makeButton(localized("Recovery Center"), std::nullopt, [this] { recovery(); }));
    buttons->addStretch(1);
    buttons->addWidget(makeButton(localized("Export JSON"), std::nullopt, [this] { exportJSON(); }));
    buttons->addWidget(makeButton(localized("Export CSV"), std::nullopt, [this] { exportCSV(); }));

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(8);
    // The stretch of 1 gives the table the extra height when the window grows, while the buttons
    // keep theirs.
    stack->addWidget(table_, 1);
    stack->addLayout(buttons);
    installRootView(content);
    // Comes last because it fills the table made above.
    refresh();
}

void SyncHistoryWindowController::refresh() {
    SyncEngine::RunHistory history;
    try {
        history = SyncEngine::loadRunHistory();
    } catch (...) {
        // Returns before the lists are touched, so a failed refresh leaves the earlier rows on
        // screen.
        showAlert(localized(historyCouldNotComplete), errorDescription(std::current_exception()));
        return;
    }
    // Only the records are moved out; `history.damaged` must stay whole, since its error texts are
    // needed for the alert below.
    records_ = std::move(history.records);
    damaged_.clear();
    for (const auto& entry : history.damaged) damaged_.push_back(entry.first);
    reloadTable();
    // One damaged file must not hide the others: the readable runs are listed, the damaged ones named.
    if (!history.damaged.empty())
        showAlert(localized("Some of the sync history could not be read."),
                  SyncHistoryExport::damagedRunsText(history.damaged));
}

// Rebuilds every cell from the two lists. With 3 runs and 2 damaged files there are 5 rows: runs
// in 0 to 2, damaged files in 3 and 4. `setItem` takes ownership of the new item and deletes the
// one it replaces.
void SyncHistoryWindowController::reloadTable() {
    const QColor text = ThemePalette::shared().chrome().text;
    table_->setRowCount(static_cast<int>(records_.size() + damaged_.size()));
    for (std::size_t row = 0; row < records_.size(); ++row) {
        for (int column = 0; column < static_cast<int>(std::size(columns)); ++column) {
            auto* item = new QTableWidgetItem(sanitizedQt(cellText(records_[row], column)));
            item->setForeground(text);
            table_->setItem(static_cast<int>(row), column, item);
        }
    }
    // A file that could not be read stays in sight under its own name, so it can be found and removed.
    for (std::size_t index = 0; index < damaged_.size(); ++index) {
        const int row = static_cast<int>(records_.size() + index);
        for (int column = 0; column < static_cast<int>(std::size(columns)); ++column) {
            QString cell;
            // The file name takes the place of the profile and the damaged mark that of the
            // status; the other cells stay blank.
            if (column == 1) cell = sanitizedQt(damaged_[index].filename().string());
            if (column == 2) cell = sanitizedQt(localized("Damaged"));
            auto* item = new QTableWidgetItem(cell);
            item->setForeground(text);
            table_->setItem(row, column, item);
        }
    }
}

void SyncHistoryWindowController::recovery() { RecoveryCenterHook::open(); }

// Only readable runs are exported; the damaged files in the table are not part of `records_`.
void SyncHistoryWindowController::exportJSON() {
    exportText("Skerro-Sync-History.json", SyncHistoryExport::json(records_));
}

void SyncHistoryWindowController::exportCSV() {
    exportText("Skerro-Sync-History.csv", SyncHistoryExport::csv(records_));
}

// The text is ready before the dialog opens, so the file holds the runs as they were when the
// button was pressed. Cancelling the dialog writes nothing and shows no alert.
void SyncHistoryWindowController::exportText(const std::string& proposedName, const std::string& text) {
    const std::optional<std::filesystem::path> file = SyncFileDialogs::saveFile(proposedName);
    if (!file) return;
    try {
        SyncHistoryExport::write(text, *file);
    } catch (...) {
        showAlert(localized(historyCouldNotComplete), errorDescription(std::current_exception()));
    }
}

void SyncHistoryWindowController::applyTheme() {
    ToolWindowController::applyTheme();
    // The pointer is null until the constructor makes the table; before that only the base class
    // has anything to style.
    if (!table_) return;
    styleToolTable(table_);
    // Each item carries its own text colour, so the rows must be built again to take on the new
    // theme.
    reloadTable();
}

}  // namespace skerro
