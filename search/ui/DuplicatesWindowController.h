#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/FileItem.h"
#include "search/DuplicateFinder.h"
#include "search/DuplicateRows.h"
#include "settings/ui/ToolWindowController.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace skerro {

class OperationControl;

// What the duplicates window asks of the main window. The window holds it weakly: once the main
// window is gone, its buttons do nothing.
class DuplicatesWindowHost {
public:
    virtual ~DuplicatesWindowHost() = default;
    // The items as a result list titled `title` in the active panel, then the main window in front
    // with that panel's table focused.
    virtual void showResultList(std::vector<FileItem> items, const std::string& title) = 0;
    // The file's folder in the active panel with the cursor on the file.
    virtual void revealInActivePanel(const std::filesystem::path& file) = 0;
};

// "Find Duplicates…": files of equal content below one folder, in groups, with the way to put all of
// them, or all but the first of each group, into the active panel. The search runs off the main thread
// under the window's OperationControl; Return or Start starts it, the same again (Stop) cancels it, and
// closing the window cancels it too. A stopped search keeps the groups shown before.
class DuplicatesWindowController : public ToolWindowController {
    Q_OBJECT

public:
    DuplicatesWindowController(const std::filesystem::path& root, std::weak_ptr<DuplicatesWindowHost> host);
    ~DuplicatesWindowController() override;

    void applyTheme() override;
    void releaseWindow() override;

    void toggle();
    void feedAll();
    void feedCopies();
    // The file of that table row into view in the active panel; group rows do nothing.
    void reveal(int row);

    bool isSearching() const { return control_ != nullptr; }
    const std::vector<DuplicateFinder::Group>& groups() const { return groups_; }
    const std::vector<DuplicateRows::Row>& rows() const { return rows_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Tests reach the widgets through tests/search/ui/DuplicatesWindowControllerTestAccess.h.
    friend struct DuplicatesWindowControllerTestAccess;
    void buildLayout();
    void finish(std::vector<DuplicateFinder::Group> groups, bool succeeded);
    void reloadTable();
    void feed(const std::vector<std::filesystem::path>& files, const std::string& title);

    std::weak_ptr<DuplicatesWindowHost> host_;
    std::vector<DuplicateFinder::Group> groups_;
    std::vector<DuplicateRows::Row> rows_;
    QTableWidget* table_ = nullptr;
    std::string initialRoot_;  // the opening folder's bytes; the field shows them as text
    QLineEdit* rootField_ = nullptr;
    QLineEdit* minimumSize_ = nullptr;
    QCheckBox* hidden_ = nullptr;
    QLabel* status_ = nullptr;
    std::shared_ptr<OperationControl> control_;
    QPushButton* startButton_ = nullptr;
    QPushButton* feedAllButton_ = nullptr;
    QPushButton* feedCopiesButton_ = nullptr;
};

}  // namespace skerro
