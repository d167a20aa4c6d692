#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "settings/ui/ToolWindowController.h"
#include "tools/FileCompare.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;

namespace skerro {

class CompareRowsModel;
class OperationControl;

// The compare window: a side-by-side line diff of two local files with coloured rows (number and text
// of each side), whitespace and case options and steps to the next and previous difference, or the
// one-line byte verdict for files that are not text or are too large for a line diff.
//
// Each comparison runs on a worker under a control of its own. Starting another comparison cancels the
// running one, and so does closing the window; only the result of the latest start is shown.
class CompareWindowController : public ToolWindowController {
    Q_OBJECT

public:
    CompareWindowController(std::filesystem::path left, std::filesystem::path right);
    ~CompareWindowController() override;

    // (Re)starts the comparison with the current options.
    void compare();
    void nextDifference() { stepToDifference(+1); }
    void previousDifference() { stepToDifference(-1); }
    void releaseWindow() override;

    const std::vector<FileCompare::DiffRow>& rows() const { return rows_; }
    bool isComparing() const { return running_ != nullptr; }

private:
    // Tests reach the widgets through tests/tools/ui/CompareWindowControllerTestAccess.h.
    friend struct CompareWindowControllerTestAccess;
    void stepToDifference(int step);

    std::filesystem::path left_;
    std::filesystem::path right_;
    std::vector<FileCompare::DiffRow> rows_;
    std::vector<std::shared_ptr<const char>> texts_;  // what the rows' texts view
    std::shared_ptr<OperationControl> running_;       // the control of the latest start, while it runs
    std::uint64_t generation_ = 0;

    CompareRowsModel* model_ = nullptr;
    QTableView* table_ = nullptr;
    QLabel* summary_ = nullptr;
    QCheckBox* ignoreSpace_ = nullptr;
    QCheckBox* ignoreCase_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
};

// Opens the compare window for two files and starts the comparison.
void openCompareWindow(const std::filesystem::path& left, const std::filesystem::path& right);

}  // namespace skerro
