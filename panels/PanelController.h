#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/FileItem.h"
#include "engine/SafeFileIdentity.h"
#include "panels/DropNavigationPolicy.h"
#include "panels/PanelDragAndDrop.h"
#include "panels/PanelHeaderButtons.h"
#include "panels/PanelInlineRename.h"
#include "panels/PanelKeyMap.h"
#include "panels/PanelListing.h"
#include "panels/PanelMenus.h"
#include "panels/PanelNavigator.h"
#include "panels/PanelPathField.h"
#include "panels/PanelQuickFilter.h"
#include "panels/PanelQuickSearch.h"
#include "panels/PanelSelection.h"
#include "panels/PanelSizes.h"
#include "panels/PanelTab.h"
#include "panels/PanelTabs.h"
#include "platform/NotificationCenter.h"
#include "settings/CommandID.h"
#include "settings/KeyShortcut.h"

namespace skerro {

class DirectoryWatcher;
class DispatchQueue;
class FileProvider;
class OperationControl;
class PanelHost;

// What changed in a panel, for the views that show it. Row numbers index the panel's rows.
struct PanelChange {
    enum class Kind {
        reload,  // the rows were rebuilt: count, every row, the cursor and the marks
        rows,    // the rows firstRow ... lastRow show other facts
        cursor,  // the cursor moved from firstRow (-1: none) to lastRow (-1: none)
        marks,   // the marks of rows firstRow ... lastRow changed
        status,  // the status line
        header,  // the folder, the provider or the active state (path field, header, title)
        tabs,    // the tab list, the current tab, a tab's title or lock
        filter,  // the current tab's quick-filter text
        busy,    // the busy indicator appeared or went

        viewMode,     // the current tab's view mode (its columns and row height)
        filterField,  // the quick filter field opened, closed or shows another text
        focusTable,   // the file table is to take the keyboard focus
        focusFilter,  // the quick filter field is to take the keyboard focus
        renameBegan,  // the name cell of row firstRow is to become the in-place rename editor
        renameEnded,  // the in-place rename editor is to close (the cell shows the name again)
    };
    Kind kind = Kind::reload;
    int firstRow = -1;
    int lastRow = -1;
};

// One file panel without its widgets: the listing of the current tab's folder in the background, the
// status line and the folder watcher, over parts that each stand alone: the tabs (PanelTabs), where
// navigation leads and the navigation in flight (PanelNavigator), the rows shown (PanelListing), the
// cursor and the marks (PanelSelection), what a key press means (PanelKeyMap), files dragged into and
// out of the list (PanelDragAndDrop, over the rules of PanelDropRules), the menus of recent folders and
// favourites (PanelMenus), the header's buttons (PanelHeaderButtons), what it knows of sizes
// (PanelSizes), the in-place rename (PanelInlineRename), the quick filter field (PanelQuickFilter) and
// the path field (PanelPathField). Its public face is what the window calls; tests reach the rest
// through PanelControllerTestAccess.
// Views read the rows and the selection and follow the panel through change callbacks; the main window
// is its host. Main thread only; background work holds the panel weakly and reports back on the main
// queue, where a result counts only while the listing generation it started with is current.
class PanelController {
public:
    using Completion = std::function<void(std::exception_ptr error)>;
    using ChangeHandler = std::function<void(const PanelChange&)>;

    // An empty tab list gives one tab: the home folder of the shared local provider.
    PanelController(int side, std::vector<std::shared_ptr<PanelTab>> tabs);
    // Cancels a listing in flight; nothing started by the panel reaches it afterwards.
    ~PanelController();
    PanelController(const PanelController&) = delete;
    PanelController& operator=(const PanelController&) = delete;

    int side() const { return side_; }
    PanelHost* host() const { return host_; }
    // Also follows the host's settings of what a listing holds (hidden files, the parent entry).
    void setHost(PanelHost* host);
    bool isActive() const { return isActive_; }
    void setActive(bool active);

    // Keeps a change handler registered while it lives.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription();
        void reset();

    private:
        friend class PanelController;
        struct Registry;
        Subscription(std::weak_ptr<Registry> registry, std::uint64_t id) : registry_(std::move(registry)), id_(id) {}
        std::weak_ptr<Registry> registry_;
        std::uint64_t id_ = 0;
    };
    [[nodiscard]] Subscription observe(ChangeHandler handler);

    // The "type" column's kind texts; the window layer installs the desktop's (main thread only).
    void setKindText(PanelListing::KindText kindText);

    // ---- Tabs --------------------------------------------------------------------------------------
    // The tab list, the tab shown and the tab commands; showing another tab lists its folder here.
    PanelTabs& tabs() { return tabs_; }
    const PanelTabs& tabs() const { return tabs_; }

    // ---- Navigation and listing ----------------------------------------------------------------------
    // Shows a folder in the current tab (in a new copy of a locked tab), on another provider when one
    // is given. A failure puts the tab back where it was, with its cursor, and reports the error.
    void navigate(const std::filesystem::path& target, std::shared_ptr<FileProvider> provider = nullptr,
                  std::optional<std::string> selecting = std::nullopt, bool recordHistory = true);
    // Lists the current tab's folder again in the background. `selecting` puts the cursor on a name
    // (none: the name under the cursor now); `keepMarks` marks again the names marked now. The
    // completion runs after this listing's result is applied or its failure known (then the panel
    // does not report the failure itself), never for a listing that a newer one replaced.
    void reloadListing(std::optional<std::string> selecting = std::nullopt, bool keepMarks = true,
                       bool keepSizeCache = false, Completion completion = {});
    // The current tab's sort or filter changes; the cursor and the marks stay on their names.
    void setSort(const SortDescriptorSpec& sort);
    void setFilter(std::string filter);
    // Lists the folder again when the hidden-files or parent-entry setting differs from what the rows
    // were made with, so a change from the menus or the settings window shows at once.
    void followListingSettings();

    bool isLoadingListing() const { return isLoadingListing_; }
    // Shown while a listing has taken longer than a moment, an archive or server item is fetched, or
    // folder sizes are measured.
    bool isBusyIndicatorShown() const { return busyIndicatorShown_ || fetches_ > 0 || sizes_.isMeasuringFolders(); }

    // ---- Application and folder sizes (PanelControllerSizes.cpp) ----------------------------------------
    // Application bundles of a local folder are measured in the background one at a time; plain
    // folders on request. What the panel knows of the sizes and the rules for keeping it are its
    // PanelSizes; results of an older listing generation are dropped.
    const PanelSizes& sizes() const { return sizes_; }
    // Measures the folders among the items (not links, not the parent entry) in one background
    // request, on local folders only; the busy indicator runs meanwhile.
    void calculateFolderSizes(const std::vector<FileItem>& items);
    // The toggle-mark command is about to run: an unmarked plain folder under the cursor is measured.
    void measureCursorFolderBeforeMarking();
    // Takes the start-up scan's entries (by bundle path) and shows the sizes they allow at once.
    void installStartupScan(const std::map<std::string, ApplicationSizeEntry>& entries);

    // ---- Administrative access on SFTP panels -----------------------------------------------------------
    bool showsSFTPServer() const;
    bool hasAdministrativeAccess() const;
    // The folder administrative access opens: the cursor's folder (not "..", not a link), else the
    // current one.
    std::filesystem::path administrativeTarget() const;
    // A new provider of the same connection with administrator rights, read-only or read-write, at
    // the target; the history stacks are emptied. Nothing happens while a listing loads.
    void startAdministrativeAccess(bool readWrite, const std::filesystem::path& target);
    // Closes the administrator provider and lists the connection's start folder with standard rights.
    void endAdministrativeAccess();
    // Empties a list read with administrative access that has ended; true when it did.
    bool dropExpiredAdministrativeListing();

    // ---- Rows, cursor and marks ----------------------------------------------------------------------
    // The rows shown, and the last successful listing of the current folder as the provider gave it
    // (allItems). Callers read the rows and the marked items here.
    const PanelListing& listing() const { return listing_; }
    // The cursor and the marks, by row.
    const PanelSelection& selection() const { return selection_; }

    std::optional<FileItem> cursorItem() const;
    // What a command works on: nothing while a listing loads, else the marked items, else the cursor
    // item unless it is the parent entry.
    std::vector<FileItem> selectedItems() const;
    // The folders of `items` as this panel listed them: for the items read from the listed local folder,
    // that folder's path as their paths name it, to the folder the listing read (device and inode). Items
    // of any other listing or provider have none.
    std::map<std::filesystem::path, SafeFileIdentity> listedFolders(const std::vector<FileItem>& items) const;

    void toggleMark(int row);
    // Clamped to the rows; tells the host even when the row did not change.
    void moveCursor(int row);
    // Marks the rows from `first` to `last` (either order, clamped to the rows); other marks stay. A
    // Shift-click in the table marks so.
    void markRange(int first, int last);
    void unmarkAll();
    // Marks (select) or unmarks the names a WildcardMask matches; other marks stay.
    void markGroup(const std::string& mask, bool select);
    // Keeps the marked names for the restore-selection command.
    void rememberSelection();

    // ---- Status line and table callbacks -------------------------------------------------------------
    const std::string& statusText() const { return statusText_; }
    void updateStatus();
    bool listNavigationHovered() const { return listNavigationHovered_; }
    // A mouse click in the table.
    void fileTableDidClick();
    // The table's context menu was asked for.
    void fileTableMenuRequested();

    // ---- Keyboard, sort, quick filter, path field and quick search ----------------------------------
    // A key press in the file table, as the panel's key map reads it.
    using KeyPress = PanelKeyMap::KeyPress;
    // Does what the panel's key map says of the key. False: the table applies its own handling.
    bool fileTableKeyDown(const KeyPress& press);
    // Whether fileTableKeyDown would handle the key, asked before any window shortcut may take it;
    // changes nothing.
    bool claimsKey(const KeyPress& press) const;
    // The quick filter field: open or closed, and its text, which becomes the tab's filter.
    PanelQuickFilter& quickFilter() { return quickFilter_; }
    const PanelQuickFilter& quickFilter() const { return quickFilter_; }
    // The path field: where its typed text leads (a trailing mask "*.log" becomes the tab's filter).
    PanelPathField& pathField() { return pathField_; }

    // ---- Navigation commands -------------------------------------------------------------------------
    // Opens what the cursor is on: a folder or archive in the tab, a file with the desktop's application;
    // items of servers and archives through a local copy first.
    void openCursorItem();
    // Parent, root, home, back and forward, and the navigation in flight.
    PanelNavigator& navigator() { return navigator_; }
    const PanelNavigator& navigator() const { return navigator_; }
    // The menus of recent folders and favourites; the panel's widget installs their presenter.
    PanelMenus& menus() { return menus_; }
    // The buttons of the panel's header.
    PanelHeaderButtons& headerButtons() { return headerButtons_; }
    // A double click on a row: the cursor goes there and the item opens.
    void doubleClicked(int row);

    // ---- Dragging files into and out of the panel -----------------------------------------------------
    // The file list as a drag source and a drop target, and folders dropped onto the tab bar, the
    // header or the path field; a transfer drop's answer goes to the host.
    PanelDragAndDrop& dragAndDrop() { return dragAndDrop_; }

    // ---- In-place rename -----------------------------------------------------------------------------
    // The editor on the cursor item's name, the name cell's text and the renames still running; the
    // rename itself runs as a queued job through the current tab's provider.
    PanelInlineRename& rename() { return rename_; }
    const PanelInlineRename& rename() const { return rename_; }

    // ---- Commands ------------------------------------------------------------------------------------
    // Runs a command that acts on this panel alone (navigation, marks, sorting, view modes, tabs,
    // the quick filter, the in-place rename); false for every other command.
    bool performPanelCommand(CommandID command);

private:
    friend struct PanelControllerTestAccess;
    struct ListingOutcome;

    static constexpr double busyIndicatorDelay = 0.15;

    // Rebuilds the rows from the last listing with the tab's filter and sort and the parent entry,
    // marks exactly the given names, puts the cursor on `selecting` (none: the tab's remembered name
    // for this folder, else the first row) and refreshes the status line.
    void applyListing(std::optional<std::string> selecting, const std::unordered_set<std::string>& marking);
    // Whether the current folder has a parent entry: always in archives and result lists, elsewhere
    // except at "/".
    bool showsParentEntry() const;
    // Asks the host to make this the active panel, as a click in it or a header button does.
    void becomeActive();
    // The commands' steps on marks, the sort and the view mode, and the quick search as the key map
    // drives it.
    void markAll();
    void invertMarks();
    void restoreSelection();
    void sortBy(SortColumn column);
    void setViewMode(PanelViewMode mode);
    void setQuickSearch(std::string text);
    void extendQuickSearch(const std::string& characters);
    void resetQuickSearch();
    void setListNavigationHovered(bool hovered);
    // Marked items in row order, never the parent entry.
    std::vector<FileItem> markedItems() const { return listing_.markedItems(selection_.marks()); }
    // Asks the host to show "The folder cannot be opened." for a failed listing and acts on the answer.
    void showFolderError(std::exception_ptr error, const std::filesystem::path& folder, bool remote);
    // After the user chose a folder to grant access to: stores the grant and opens the folder with
    // the local provider, whatever provider the tab had.
    void grantAccess(const std::filesystem::path& folder);
    // A folder dropped onto the tab bar, the header, the path field or the list opens there (the
    // drag-and-drop part checks the drop first).
    void openDroppedFolder(const DropNavigationPolicy::Destination& destination, std::optional<int> tabIndex,
                           bool newTab);

    void startListing(std::optional<std::string> selecting, bool keepMarks, Completion completion,
                      bool keepSizeCache = false);
    void receiveListing(std::uint64_t generation, std::shared_ptr<ListingOutcome> outcome);
    void finishNavigation(std::exception_ptr error);
    void startWatching();
    void clearDisplay();
    void setCursor(int row);
    // The item of a row; nullptr beyond the rows.
    const FileItem* rowItem(int row) const;
    void setBusyIndicator(bool shown);
    void rememberCursor(PanelTab& tab);
    void setMarksWhere(const std::function<bool(std::size_t row, bool marked)>& marked);
    PanelKeyMap::PanelState keyMapState() const;
    std::unordered_set<std::string> markedNames() const;
    FileItem parentEntry() const;
    void announce(PanelChange change);
    void announce(PanelChange::Kind kind) { announce(PanelChange{kind, -1, -1}); }
    void tabShown();
    void wireMenus();
    void applyKeepingCursorAndMarks();
    void setFetching(bool fetching);
    void beep();
    void wireRename();
    void runRename(const FileItem& item, const std::string& newName, std::function<void()> finished);
    void wireFields();
    void openTypedPath(const PanelPathField::Destination& destination);
    void wireDragAndDrop();
    void setListHover(bool hovered);
    void resetSizesForReload(bool keepSizeCache);
    void applyKnownSizes();
    void scheduleApplicationSizes(const std::vector<FileItem>& items);
    void applyApplicationSize(const FileItem& item, std::optional<std::int64_t> bytes, std::optional<std::string> stamp,
                              std::uint64_t generation, const std::shared_ptr<OperationControl>& control);
    void applyFolderSizes(const std::map<std::filesystem::path, std::int64_t>& values, std::uint64_t generation,
                          const std::shared_ptr<OperationControl>& control);
    bool isLocalPanel() const;

    const int side_;
    PanelHost* host_ = nullptr;
    std::vector<NotificationCenter::Observation> listingSettingsObservers_;
    PanelTabs tabs_;
    PanelNavigator navigator_;  // over tabs_
    PanelListing listing_;
    PanelSelection selection_;      // over the listing's rows
    PanelDragAndDrop dragAndDrop_;  // over tabs_ and listing_
    PanelInlineRename rename_;      // over tabs_, listing_ and selection_
    PanelQuickFilter quickFilter_;
    PanelPathField pathField_;  // over tabs_
    std::uint64_t generation_ = 0;
    std::optional<bool> listedShowHidden_;     // the setting the last listing was asked with
    std::optional<bool> arrangedParentEntry_;  // the setting the rows were last arranged with
    std::shared_ptr<OperationControl> listingControl_;
    std::unique_ptr<DirectoryWatcher> watcher_;
    std::set<std::string> savedSelection_;
    PanelQuickSearch quickSearch_;
    PanelMenus menus_;
    PanelHeaderButtons headerButtons_;  // over navigator_ and menus_
    int fetches_ = 0;
    bool isLoadingListing_ = false;
    bool busyIndicatorShown_ = false;
    bool isActive_ = false;
    bool listNavigationHovered_ = false;
    std::string statusText_;
    PanelSizes sizes_;
    std::shared_ptr<OperationControl> applicationScanControl_;
    std::shared_ptr<DispatchQueue> applicationSizeQueue_;
    PanelListing::KindText kindText_;
    std::shared_ptr<Subscription::Registry> observers_;
    // What background work and callbacks hold instead of the panel: empty once the panel is gone.
    std::shared_ptr<PanelController*> anchor_;
};

}  // namespace skerro
