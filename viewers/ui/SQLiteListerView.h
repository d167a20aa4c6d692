#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "viewers/SQLiteListerReader.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTableWidget;

namespace skerro {

class ToolTabs;

// The viewer's Database mode: a read-only browser of one SQLite file. It lists the ordinary tables,
// shows the chosen one 200 rows a page and its CREATE statement on a second tab, and says what it is
// doing in a status line. Every read runs on a worker through SQLiteListerReader; an answer that a
// newer table choice, page turn or refresh overtook is dropped. Main thread only.
class SQLiteListerView : public QWidget {
    Q_OBJECT

public:
    explicit SQLiteListerView(std::filesystem::path url, QWidget* parent = nullptr);
    // Stops a read still running.
    ~SQLiteListerView() override;

    // Starts a fresh table list and returns to the first table's first page.
    void reload();
    void tableChanged();
    void previousPage();
    void nextPage();
    void updateDisplay();
    void applyTheme();
    // Stops the read running now (its answer is dropped); the window calls it as it closes.
    void stopReading();

    bool loaded() const { return loaded_; }
    bool isBusy() const { return busy_; }
    std::int64_t offset() const { return offset_; }
    const std::vector<SQLiteListerReader::Table>& tables() const { return tables_; }
    const std::vector<std::vector<std::string>>& rows() const { return rows_; }

    // The time each read may take from now on (10 s; tests shorten it).
    void setReadTimeLimitForTesting(std::chrono::steady_clock::duration limit) { timeLimit_ = limit; }

private:
    // Tests reach the widgets through tests/viewers/ui/SQLiteListerViewTestAccess.h.
    friend struct SQLiteListerViewTestAccess;
    void loadPage();
    void clearGrid();
    void showPage(const SQLiteListerReader::Page& page);
    // Stops the previous read and gives the options of a new one.
    SQLiteListerReader::ReadOptions startReading();

    std::filesystem::path url_;
    QComboBox* picker_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QPlainTextEdit* schema_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QTabBar* display_ = nullptr;
    ToolTabs* displayTabs_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* filenameLabel_ = nullptr;
    QLabel* locked_ = nullptr;
    QLabel* tableLabel_ = nullptr;
    QLabel* databaseIcon_ = nullptr;
    QLabel* lockIcon_ = nullptr;
    QWidget* frameView_ = nullptr;
    std::vector<SQLiteListerReader::Table> tables_;
    std::vector<std::vector<std::string>> rows_;
    std::int64_t offset_ = 0;
    bool loaded_ = false;
    bool busy_ = false;
    std::uint64_t request_ = 0;
    std::shared_ptr<SQLiteListerReader::Interruption> reading_;
    std::chrono::steady_clock::duration timeLimit_ = SQLiteListerReader::defaultTimeLimit;
};

}  // namespace skerro
