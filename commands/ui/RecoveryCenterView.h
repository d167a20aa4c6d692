#pragma once

#include <filesystem>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "commands/RecoveryCenterModel.h"

class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTabBar;

namespace skerro {

class RecoveryRowList;
class ToolTabs;

// The content of the Recovery Center window: the header with Refresh and Open VavoZorev, the filter
// segments and the search field, the error line, the busy indicator, the record list beside the
// details of the selected record with its actions, and the footer. It shows the RecoveryCenterModel
// and forwards the user's choices; every action asks the user first (an alert or a file panel) and
// then hands the work to the model. Reloads the journal each time it is shown. Main thread only.
class RecoveryCenterView : public QWidget {
    Q_OBJECT

public:
    explicit RecoveryCenterView(std::shared_ptr<RecoveryCenterModel> model, QWidget* parent = nullptr);
    ~RecoveryCenterView() override;

    const std::shared_ptr<RecoveryCenterModel>& model() const { return model_; }

    // The buttons of the details pane.
    void reconcile(const SafeCopyRecord& record);
    void restore(const SafeCopyRecord& record, bool inPlace);
    void deleteBackup(const SafeCopyRecord& record);
    void exportRecord(const SafeCopyRecord& record);
    void revealSource(const SafeCopyRecord& record);
    void revealDestination(const SafeCopyRecord& record);
    void reveal(const std::filesystem::path& path);
    // Opens the vault folder with the desktop's opener; no existence test.
    void openVavoZorev();

    // Re-colours the view for the current theme.
    void applyTheme();

    // The parts a test drives.
    // The details pane's current content.

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Tests reach the widgets through tests/commands/ui/RecoveryCenterViewTestAccess.h.
    friend struct RecoveryCenterViewTestAccess;
    QWidget* details() const;
    void render();
    void renderList();
    void renderDetails();
    QWidget* makeRecordDetails(const SafeCopyRecord& record);
    QWidget* makeDamagedDetails(const RecoveryCenterModel::DamagedRecordFile& damaged);

    std::shared_ptr<RecoveryCenterModel> model_;
    QLabel* title_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* openVault_ = nullptr;
    QTabBar* filterControl_ = nullptr;
    ToolTabs* segments_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* errorLine_ = nullptr;
    QProgressBar* busyIndicator_ = nullptr;
    QSplitter* split_ = nullptr;
    QListView* list_ = nullptr;
    RecoveryRowList* rows_ = nullptr;
    QScrollArea* detailsScroll_ = nullptr;
    QLabel* footer_ = nullptr;
    bool rendering_ = false;
};

}  // namespace skerro
