#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QWidget>

#include "panels/DropNavigationPolicy.h"
#include "panels/PanelController.h"
#include "panels/ui/FileTableRows.h"
#include "panels/ui/FileTableViewDelegate.h"
#include "platform/NotificationCenter.h"

class QDropEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;

namespace skerro {

class AppSettings;
class DriveButtonBar;
class FileTableView;
class NavigationDropTextField;
class TabBarView;
class TintView;

// The widgets of one file panel, bound to its PanelController: the drive bar, the row with the drive
// button, the free space and the root and parent buttons, the tab bar, the tinted header with the
// path field, the quick-filter field, the file table and the status line. Everything shown comes
// from the panel; gestures go back to it. The main window makes one per side and places it.
class PanelView : public QWidget, private FileTableRows, private FileTableViewDelegate {
    Q_OBJECT

public:
    explicit PanelView(PanelController& panel, QWidget* parent = nullptr);
    ~PanelView() override;

    PanelController& panel() const { return panel_; }

    // Reads the theme and the settings again and restyles everything. Runs when the theme or a setting
    // the view shows changed.
    void applyTheme();
    // The header's colours from whether the panel is the active one.
    void updateActiveAppearance();
    // The path line, the drive button, the free space, the drive bar's current volume and the tabs.
    void updateHeader();
    // The Admin button's title, colour and tool tip for the current tab (hidden off SFTP servers).
    void updateAdminBadge();
    // The current tab's columns, sort indicator and row height; after a tab or view-mode change.
    void applyViewModeColumns();
    // Pops the volume menu up under the drive button.
    void showDriveMenu();
    // A folder or file dropped on the header, the path field or the tab bar: the panel becomes active
    // and opens the location (in the given tab, or a new one), selecting a dropped file's name.
    bool openDroppedFolder(const DropNavigationPolicy::Destination& destination, std::optional<int> inTab, bool newTab);

    // A Qt drag over a file list in the panel's neutral form: its file URLs, the operations its
    // source allows as the keys held narrow them (Ctrl copies, Shift moves, Ctrl+Shift or Alt links),
    // and whether `source` (the drag's source widget in this program, if any) is a file table.
    static PanelDropRules::Drag fileDrag(const QDropEvent& event, const QObject* source);

    // The parts, for the main window and for tests.
    FileTableView& table() const { return *table_; }
    TabBarView& tabBar() const { return *tabBar_; }
    TintView& headerBox() const { return *headerBox_; }
    NavigationDropTextField& pathField() const { return *pathField_; }
    DriveButtonBar& driveBar() const { return *driveBar_; }
    QPushButton& driveButton() const { return *driveButton_; }
    QLabel& freeLabel() const { return *freeLabel_; }
    QPushButton& rootButton() const { return *rootButton_; }
    QPushButton& parentButton() const { return *parentButton_; }
    QPushButton& hotlistButton() const { return *hotlistButton_; }
    QPushButton& historyButton() const { return *historyButton_; }
    QPushButton& adminButton() const { return *adminButton_; }
    QLineEdit& filterField() const { return *filterField_; }
    // The in-place rename's name editor over the name cell; shown only while a name is edited.
    QLineEdit& renameEditor() const { return *renameEditor_; }
    QLabel& statusLabel() const { return *statusLabel_; }
    QProgressBar& spinner() const { return *spinner_; }

    // The thumbnails of the current folder made so far, and those asked for.
    const std::map<std::filesystem::path, QIcon>& thumbnails() const { return thumbnails_; }
    const std::set<std::filesystem::path>& pendingThumbnails() const { return pendingThumbnails_; }

signals:
    // Buttons whose actions belong to the navigation commands.
    void rootClicked();
    void parentClicked();
    void hotlistClicked();
    void historyClicked();
    void adminClicked();

private:
    void adminButtonClicked();
    // FileTableRows.
    int rowCount() const override;
    const FileItem& rowItem(int row) const override;
    bool isMarked(int row) const override;
    int cursorRow() const override;
    bool isActivePanel() const override;
    void moveCursor(int row) override;
    void toggleMark(int row) override;
    void markRange(int first, int last) override;
    void clearMarks() override;
    PanelViewMode viewMode() const override;
    bool providerIsLocal() const override;
    FileRowCells::ApplicationSize applicationSize(const FileItem& item) const override;
    bool isRenaming(const FileItem& item) const override;
    bool extColumnVisible() const override;
    std::string kindText(const FileItem& item) const override;
    double fontSize() const override;
    QIcon thumbnail(const FileItem& item, int row) override;

    // FileTableViewDelegate.
    bool fileTableKeyDown(QKeyEvent& event) override;
    bool fileTableClaimsKey(const QKeyEvent& event) override;
    void fileTableDidClick() override;
    QMenu* fileTableMenu() override;
    void fileTableDidBecomeFirstResponder() override;
    std::vector<std::filesystem::path> fileTableDraggedFiles(int row) override;
    Qt::DropAction fileTableValidateDrop(const QDropEvent& event, int row, bool onRow, int& targetRow) override;
    bool fileTableAcceptDrop(const QDropEvent& event, int row, bool onRow) override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    PanelController::KeyPress keyPress(const QKeyEvent& event) const;
    void showMenu(const PanelMenu& menu, PanelMenuAnchor anchor);
    void beginRenameEditor(int row);
    void positionRenameEditor();
    void finishRenameEditor(bool cancelled);
    void closeRenameEditor();

    void buildViews();
    void wireViews();
    void panelChanged(const PanelChange& change);
    void updateRows(int first, int last);
    void updateTabs();
    void driveChosen(const std::filesystem::path& url);
    void fillDriveMenu(QMenu& menu, bool withTitle);
    void thumbnailArrived(const std::filesystem::path& url, std::optional<QImage> image);
    AppSettings& settings() const;

    PanelController& panel_;
    PanelController::Subscription subscription_;
    std::vector<NotificationCenter::Observation> settingsObservers_;
    int themeApplications_ = 0;  // for tests: how often the view restyled itself
    // What background work holds instead of the view: empty once the view is gone.
    std::shared_ptr<PanelView*> anchor_;

    DriveButtonBar* driveBar_ = nullptr;
    QPushButton* driveButton_ = nullptr;
    QMenu* driveMenu_ = nullptr;
    QLabel* freeLabel_ = nullptr;
    QPushButton* adminButton_ = nullptr;
    // Started with the first switch to administrative access; empties what ended access listed.
    QTimer* adminTimer_ = nullptr;
    QPushButton* rootButton_ = nullptr;
    QPushButton* parentButton_ = nullptr;
    TabBarView* tabBar_ = nullptr;
    TintView* headerBox_ = nullptr;
    NavigationDropTextField* pathField_ = nullptr;
    QPushButton* hotlistButton_ = nullptr;
    QPushButton* historyButton_ = nullptr;
    QLineEdit* filterField_ = nullptr;
    QLineEdit* renameEditor_ = nullptr;
    FileTableView* table_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QProgressBar* spinner_ = nullptr;

    std::map<std::filesystem::path, QIcon> thumbnails_;
    std::set<std::filesystem::path> pendingThumbnails_;
    // The folder the thumbnails belong to; another folder or tab starts them over.
    const PanelTab* thumbnailTab_ = nullptr;
    std::filesystem::path thumbnailFolder_;

    friend struct PanelViewTestAccess;
};

}  // namespace skerro
