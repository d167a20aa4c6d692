#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "commands/FileCommandHost.h"
#include "connections/ConnectionHost.h"
#include "engine/FileTransferJob.h"
#include "panels/PanelController.h"
#include "panels/PanelHost.h"
#include "platform/NotificationCenter.h"
#include "shell/PendingMountNavigation.h"
#include "shell/ui/MainWindow.h"
#include "sidebar/SidebarHost.h"

class QLabel;
class QLineEdit;
class QMenu;
class QWidget;

namespace skerro {

class AppSettings;
class BasketCommands;
class ButtonBar;
class SidebarController;
class SkerroBasketView;
class ChecksumCommands;
class ArchiveCommands;
class FileCommands;
class FileProvider;
class FileTableView;
class FunctionKeyBar;
class MainAreaView;
class MainWindowCommands;
class PanelView;
class PanelWorkspaceView;
class RemoteEditSession;
class SkerroPanelSplitView;
class TransferQueueViewController;
struct MountedVolume;

// The controller of the one main window. It owns what the window shows: the two file panels side by
// side in the split view, the sidebar and quick-view columns, the transfer queue pane, the button bar,
// the command bar and the function-key bar. It builds the window at once, showing
// "Preparing…", and fills it on the next turn of the main queue (finishSetup): the session's tabs are
// restored, the layout built, the commands wired (menu bar, keys, bars, command line), the observers
// installed, and onReady called. It is the panels' host, and the file commands' host and owner. The
// application delegate owns it and shows its window. Main thread only.
class MainWindowController : public QObject,
                             public PanelHost,
                             public FileCommandHost,
                             public ConnectionHost,
                             public SidebarHost {
    Q_OBJECT

public:
    // Where the window's frame is kept: the window's own geometry under "NSWindow Frame " and the name.
    static constexpr const char* frameAutosaveName = "SkerroDuvaneMain";
    static constexpr const char* frameKey = "NSWindow Frame SkerroDuvaneMain";

    MainWindowController();
    ~MainWindowController() override;
    MainWindowController(const MainWindowController&) = delete;
    MainWindowController& operator=(const MainWindowController&) = delete;

    // ---- Construction and readiness (the window is built, not shown) -----------------------------------
    MainWindow* window() const { return window_; }
    bool isReady() const { return isReady_; }
    // Called once, at the end of finishSetup.
    std::function<void()> onReady;
    // Closing the window asks this (the application's quit path) instead of closing; unset, the
    // window closes.
    std::function<void()> onCloseRequest;
    // The one-time setup; nothing when ready already.
    void finishSetup();
    // Moves the window back onto a screen when less than a fifth of it is visible.
    void ensureWindowVisible();

    // ---- Session ----------------------------------------------------------------------------------------
    // Writes both panels' tab snapshots, the split ratio and the window's frame; nothing before ready.
    void saveSession() override;

    // ---- Layout and settings ------------------------------------------------------------------------------
    // Theme colours and the visibility settings, after every settings change.
    void applySettings();
    void closeArchiveInspector();

    // ---- Split view ---------------------------------------------------------------------------------------
    void trackSplitRatio(double position);
    void storeSplitRatioAfterDrag();
    void resetSplitRatio();
    void applySplitRatio(double ratio);
    void applyInitialSplit();
    void installDividerDoubleClickMonitor();
    bool hasDividerDoubleClickMonitor() const { return dividerDoubleClickMonitor_ != nullptr; }

    // ---- Panels, activation and host services --------------------------------------------------------------
    const std::vector<std::unique_ptr<PanelController>>& panels() const { return panels_; }
    int activeIndex() const override { return activeIndex_; }
    PanelController& activePanel() const { return *panels_[static_cast<std::size_t>(activeIndex_)]; }
    // The panel's widgets and its file table, in the window.
    PanelView* panelView(int index) const;
    FileTableView* fileTable(int index) const;

    void activatePanel(int index, bool focus);
    void updateCommandPrompt();
    void updateWindowSubtitle();
    void refreshPreview();
    // The active folder as shown: its path for local folders, else the provider's text for it.
    std::string activeDisplayPath() const;
    const std::string& windowSubtitle() const { return windowSubtitle_; }

    void panelDidBecomeActive(PanelController& panel) override;
    void panelSelectionDidChange(PanelController& panel) override;
    void openFolderInActivePanel(const std::filesystem::path& folder) override;
    void openFavorite(const Favorite& favorite) override;
    void openProviderInActivePanel(std::shared_ptr<FileProvider> provider) override;
    // A folder, with a name to put the cursor on, in the active panel (history recorded).
    void navigateActivePanel(const std::filesystem::path& folder, std::optional<std::string> selecting);
    void reloadAllPanels();

    // Mounted shares: the connection code calls awaitMount with the share's address just before it
    // asks the system to mount it; the first volume mounted within two minutes that serves that share
    // opens in the active panel.
    void awaitMount(const std::string& shareURL) override;
    std::optional<PendingMountNavigation> pendingMountNavigation;
    void handleVolumeDidMount(const MountedVolume& volume);

    // ---- Commands -------------------------------------------------------------------------------------------
    // Every command of the window, from the menu bar, the keys, the bars and the command line; null
    // until the window is set up.
    MainWindowCommands* commands() const { return commands_.get(); }

    // ---- Command line ---------------------------------------------------------------------------------------
    // Loaded on first use from the user defaults, while the user keeps the history.
    std::vector<std::string>& commandHistory();
    // Stores the history while the user keeps it.
    void saveCommandHistory();
    int commandHistoryIndex() const;
    // +1 (Up) shows an older entry, -1 (Down) a newer one, then the empty field.
    void stepCommandHistory(int step);
    // Typing in a panel while typing goes to the command line; dropped while it is hidden.
    void appendToCommandLine(const std::string& text) override;

    // ---- Window events ----------------------------------------------------------------------------------------
    void windowWillClose();
    void windowDidBecomeKey();
    void windowDidResignKey();
    // A note over the window while quitting waits for transfers.
    void showQuitNote(const std::string& text);
    void hideQuitNote();

    // ---- The rest of PanelHost ------------------------------------------------------------------------------
    // The dispatcher: runs the command when it is available now, else beeps (also before set-up).
    void perform(CommandID command) override;
    void showContextMenu(const std::vector<FileItem>& items, PanelController& panel) override;
    void transferDroppedItems(const std::vector<std::filesystem::path>& files, PanelController& panel,
                              const std::filesystem::path& destination, DropTransferKind kind) override;
    void showFolderError(const FolderErrorAlert& alert, std::function<void(FolderErrorAlert::Button)> answer) override;
    void chooseFolder(const std::string& title, const std::filesystem::path& directory,
                      std::function<void(std::optional<std::filesystem::path>)> chosen) override;
    AppSettings& settings() override;

    // ---- File commands ------------------------------------------------------------------------------------
    FileCommands& fileCommands() const { return *fileCommands_; }
    // Runs the commands that open tools on the panels' items (view, edit, hex editor, archives, properties,
    // multi-rename, compare, duplicates, checksums); false for every other command. The plain file
    // commands go from the dispatcher straight to FileCommands.
    bool performFileCommand(CommandID command);
    bool viewCursorItem();
    // The quickLook command: the active panel's selection in the Quick Look panel (MainWindowControllerPreview.cpp).
    void quickLookSelection();
    bool editCursorItem();
    PanelController* panel(int index) override;
    void openInConfiguredEditor(const std::filesystem::path& file) override;
    // The hex editor command: the one selected local file, or an application's main executable.
    void openHexEditor();

    // ---- Sidebar and Skerro Basket (MainWindowControllerBasket.cpp) -------------------------------------------
    void openConnection(const ConnectionProfile& profile) override;
    // Local files into the basket (the item context menu's "Add to Skerro Basket"), as the basket's
    // add button collects; the sidebar is turned on. Nothing before the window is set up.
    void addToBasket(const std::vector<std::filesystem::path>& items);
    void collectSelectionIntoBasket();
    void transferBasketItems(FileTransferJob::Kind kind);
    void createBasketZIP();
    SidebarController* sidebar() const { return sidebar_.get(); }
    BasketCommands* basketCommands() const { return basketCommands_.get(); }
    // ---- Item commands (MainWindowControllerItems.cpp) -------------------------------------------------
    // What "Add to Skerro Basket" does (the basket's addToBasket); unset, the context menu leaves its
    // entry out. Tests put their own in.
    std::function<void(const std::vector<std::filesystem::path>&)> basketCollector;
    // What F10 and F11 open for the left and right folders, comparing only or one way (the Devu Zazazi
    // window); set up with the window, unset they do nothing. Tests put their own in.
    std::function<void(const std::filesystem::path& left, const std::filesystem::path& right, bool oneWay)>
        openSyncWindow;
    // The context menu for a panel's items; the caller pops it up and owns it.
    QMenu* itemContextMenu(const std::vector<FileItem>& items, PanelController& panel);
    void makeSymlink();
    void compareByContent();
    // F10 (compare only) and F11 (one way) after the check that both panels are local.
    void compareFolders(bool oneWay);
    // A ZIP in the archive inspector, any other local file in a new viewer window.
    void showViewer(const std::filesystem::path& file, std::optional<std::string> displayName);
    // Copies a server or archive item into a staging folder in the background; the completion gets the
    // copy on the main thread; a failure is shown instead.
    void fetchLocalCopy(const FileItem& item, std::shared_ptr<FileProvider> provider,
                        std::function<void(const std::filesystem::path&)> completion);
    // The start-up scan's entries go to every panel (the shell clears
    // ApplicationSizes::startupApplicationScanRunning just before).
    void installStartupScan(const StartupApplicationScan& scan);
    // After each save of a file edited from a server: asks, then uploads in the background.
    void uploadEditedFile(const std::filesystem::path& localCopy, std::shared_ptr<RemoteEditSession> session);

    // ---- The views, for the layout's neighbours and tests ---------------------------------------------------

private:
    // Tests reach the widgets through tests/shell/ui/MainWindowControllerTestAccess.h.
    friend struct MainWindowControllerTestAccess;
    QWidget* queueView() const;
    class CommandParts;
    class SearchToolsHost;
    class DividerDoubleClickMonitor;
    struct PanelSlot;

    void buildWindow();
    void makeFileCommands();
    void makeSearchTools();
    // Find Duplicates and the checksum commands; false for every other command.
    bool performSearchToolCommand(CommandID command);
    void restoreSession();
    void buildLayout();
    // The sidebar column: the outline, the grip and the basket, wired to this window.
    QWidget* buildSidebar();
    void wireCommands();
    void restoreWindowFrame();
    void saveWindowFrame();
    void startFirstListings();
    void restyleTable(int index);
    void focusActiveTable();

    AppSettings& settings_;
    std::vector<std::unique_ptr<PanelController>> panels_;
    std::vector<std::unique_ptr<PanelSlot>> slots_;
    int activeIndex_ = 0;
    QPointer<MainWindow> window_;
    MainAreaView* mainArea_ = nullptr;
    PanelWorkspaceView* workspace_ = nullptr;
    SkerroPanelSplitView* panelSplit_ = nullptr;
    std::unique_ptr<TransferQueueViewController> queueController_;
    std::shared_ptr<FileCommands> fileCommands_;
    std::shared_ptr<SearchToolsHost> searchTools_;
    std::shared_ptr<ChecksumCommands> checksumCommands_;
    std::shared_ptr<ArchiveCommands> archiveCommands_;
    QWidget* sidebarContainer_ = nullptr;
    std::unique_ptr<SidebarController> sidebar_;
    SkerroBasketView* basketView_ = nullptr;
    std::shared_ptr<BasketCommands> basketCommands_;
    QWidget* preview_ = nullptr;
    QWidget* archiveInspector_ = nullptr;
    ButtonBar* buttonBar_ = nullptr;
    FunctionKeyBar* functionBar_ = nullptr;
    QWidget* commandBar_ = nullptr;
    QLabel* commandPrompt_ = nullptr;
    QLineEdit* commandField_ = nullptr;
    QWidget* rootView_ = nullptr;
    std::unique_ptr<DividerDoubleClickMonitor> dividerDoubleClickMonitor_;
    std::optional<std::vector<std::string>> commandHistory_;
    std::unique_ptr<CommandParts> commandParts_;
    std::unique_ptr<MainWindowCommands> commands_;
    std::vector<NotificationCenter::Observation> observers_;
    std::string windowSubtitle_;
    bool isReady_ = false;
    // What the queued set-up and callbacks hold instead of the controller: empty once it is gone.
    std::shared_ptr<MainWindowController*> anchor_;
};

}  // namespace skerro
