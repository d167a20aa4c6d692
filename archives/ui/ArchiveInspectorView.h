#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QWidget>

#include "archives/ArchiveInspectorModel.h"
#include "archives/ui/ArchiveQuickLookPresenter.h"
#include "platform/Uuid.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace skerro {

class OperationControl;

// The archive inspector: one ZIP shown read-only as a folder tree, a listing of the folder chosen
// in the tree, a details panel and a status line, all in fixed German texts. The listing is read in
// the background; a newer archive cancels and drops an older reading. Space in the tree or the
// listing (or the "Vorschau" tab) previews one entry, extracted alone into a private folder.
class ArchiveInspectorView : public QWidget {
    Q_OBJECT

public:
    explicit ArchiveInspectorView(QWidget* parent = nullptr);
    ~ArchiveInspectorView() override;

    void openArchive(const std::filesystem::path& url, const std::optional<std::string>& displayName = std::nullopt);
    void applyTheme();
    // The close button: ends a preview, then runs onClose.
    void closeInspector();
    std::function<void()> onClose;

    // Space in the tree (true) or the listing (false).
    void quickLookSelection(bool fromTree);
    void selectMode(int mode);

    const ArchiveInspectorModel& model() const { return model_; }
    ArchiveQuickLookPresenter& quickLook() { return quickLook_; }
    QPushButton* tab(int mode) const { return tabs_[static_cast<std::size_t>(mode)]; }
    // Whether a listing or a preview is still being read (tests wait for it).
    bool isBusy() const { return listingBusy_ || quickLooksPending_ > 0; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Tests reach the widgets through tests/archives/ui/ArchiveInspectorViewTestAccess.h.
    friend struct ArchiveInspectorViewTestAccess;
    using ListingResult = std::variant<std::vector<ArchiveService::Entry>, std::string>;
    using QuickLookResult = std::variant<ArchiveService::QuickLookExtraction, std::string>;

    void finishListing(const Uuid& requestID, const ListingResult& result);
    void finishQuickLook(const Uuid& requestID, const std::string& name, const QuickLookResult& result);
    void layOut();
    void reloadTree();
    void reloadListing();
    void refreshTexts();
    void treeSelectionChanged();
    void listingSelectionChanged();
    void openTreeItem(QTreeWidgetItem* item);
    void openListRow(int row);
    QTreeWidgetItem* itemFor(const std::shared_ptr<EmbeddedZIPNode>& node) const;

    ArchiveInspectorModel model_;
    ArchiveQuickLookPresenter quickLook_;
    QWidget* header_ = nullptr;
    std::vector<QPushButton*> tabs_;
    QToolButton* closeButton_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QTableWidget* listing_ = nullptr;
    QWidget* detailPanel_ = nullptr;
    QLabel* detailIcon_ = nullptr;
    QLabel* detailTitle_ = nullptr;
    QLabel* detailText_ = nullptr;
    QLabel* status_ = nullptr;
    std::map<QTreeWidgetItem*, std::shared_ptr<EmbeddedZIPNode>> treeNodes_;
    int currentMode_ = 0;
    bool selectionFromTree_ = false;
    bool listingBusy_ = false;
    int quickLooksPending_ = 0;
    Uuid requestID_ = Uuid::random();
    Uuid quickLookRequestID_ = Uuid::random();
    std::shared_ptr<OperationControl> listingControl_;
};

}  // namespace skerro
