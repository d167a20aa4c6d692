#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/FileItem.h"
#include "panels/PanelListing.h"
#include "panels/PanelTab.h"

namespace skerro {

class DirectoryWatcher;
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
    };
    Kind kind = Kind::reload;
    int firstRow = -1;
    int lastRow = -1;
};

// One file panel without its widgets: its tabs, the listing of the current tab's folder in the
// background, the rows shown (filtered and sorted), the cursor and the marks, the status line and
// the folder watcher. Views read it by row and follow it through change callbacks; the main window
// is its host. Main thread only; background work holds the panel weakly and reports back on the
// main queue, where a result counts only while the listing generation it started with is current.
class PanelController {
public:
    using Completion = std::function<void(std::exception_ptr error)>;
    using ChangeHandler = std::function<void(const PanelChange&)>;

    static constexpr double busyIndicatorDelay = 0.15;

    // An empty tab list gives one tab: the home folder of the shared local provider.
    PanelController(int side, std::vector<std::shared_ptr<PanelTab>> tabs);
    // Cancels a listing in flight; nothing started by the panel reaches it afterwards.
    ~PanelController();
    PanelController(const PanelController&) = delete;
    PanelController& operator=(const PanelController&) = delete;

    int side() const { return side_; }
    PanelHost* host() const { return host_; }
    void setHost(PanelHost* host) { host_ = host; }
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
    const std::vector<std::shared_ptr<PanelTab>>& tabs() const { return tabs_; }
    int tabIndex() const { return tabIndex_; }
    PanelTab& currentTab() const { return *tabs_[static_cast<std::size_t>(tabIndex_)]; }
    // Inserts a new tab after the current one and selects it: a copy of the current tab, or a local
    // tab at the home folder; a given folder makes it a local tab there.
    void openNewTab(bool copyingCurrent, std::optional<std::filesystem::path> folder = std::nullopt);
    // Shows another tab and lists its folder; ignored outside the tab list.
    void selectTab(int index);
    void appendTab(std::shared_ptr<PanelTab> tab);
    // Takes another tab list (the window's panel swap: the tabs themselves move) and shows the tab at
    // `index`, clamped to the list; the tab left keeps its cursor, the new one uses its own memory.
    // An empty list changes nothing.
    void replaceTabs(std::vector<std::shared_ptr<PanelTab>> tabs, int index);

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
    // Rebuilds the rows from the last listing with the tab's filter and sort and the parent entry,
    // marks exactly the given names, puts the cursor on `selecting` (none: the tab's remembered name
    // for this folder, else the first row) and refreshes the status line.
    void applyListing(std::optional<std::string> selecting, const std::unordered_set<std::string>& marking);
    // The current tab's sort or filter changes; the cursor and the marks stay on their names.
    void setSort(const SortDescriptorSpec& sort);
    void setFilter(std::string filter);
    // Whether the current folder has a parent entry: always in archives and result lists, elsewhere
    // except at "/".
    bool showsParentEntry() const;

    bool isLoadingListing() const { return isLoadingListing_; }
    bool isBusyIndicatorShown() const { return busyIndicatorShown_; }
    std::uint64_t generation() const { return generation_; }
    bool isWatching() const { return watcher_ != nullptr; }
    // The last successful listing of the current folder, as the provider gave it.
    const std::vector<FileItem>& allItems() const { return listing_.allItems(); }

    // ---- Rows, cursor and marks ----------------------------------------------------------------------
    int rowCount() const { return static_cast<int>(listing_.rowCount()); }
    const FileItem& item(int row) const { return listing_.item(static_cast<std::size_t>(row)); }
    std::vector<FileItem> items() const;
    int cursorRow() const { return cursorRow_; }
    bool isMarked(int row) const { return row >= 0 && row < rowCount() && marks_[static_cast<std::size_t>(row)] != 0; }
    int markedCount() const { return markedCount_; }

    std::optional<FileItem> cursorItem() const;
    // Marked items in row order, never the parent entry.
    std::vector<FileItem> markedItems() const;
    // What a command works on: nothing while a listing loads, else the marked items, else the cursor
    // item unless it is the parent entry.
    std::vector<FileItem> selectedItems() const;

    void toggleMark(int row);
    // Clamped to the rows; tells the host even when the row did not change.
    void moveCursor(int row);
    // Marks the rows from `first` to `last` (either order, clamped to the rows); other marks stay. A
    // Shift-click in the table marks so.
    void markRange(int first, int last);
    void markAll();
    void unmarkAll();
    void invertMarks();
    // Marks (select) or unmarks the names a WildcardMask matches; other marks stay.
    void markGroup(const std::string& mask, bool select);
    void rememberSelection();
    void restoreSelection();
    const std::set<std::string>& savedSelection() const { return savedSelection_; }

    // ---- Status line and table callbacks -------------------------------------------------------------
    const std::string& statusText() const { return statusText_; }
    void updateStatus();
    const std::string& quickSearch() const { return quickSearch_; }
    void setQuickSearch(std::string text);
    bool listNavigationHovered() const { return listNavigationHovered_; }
    void setListNavigationHovered(bool hovered);
    // A mouse click in the table.
    void fileTableDidClick();
    // The table's context menu was asked for.
    void fileTableMenuRequested();

    // ---- Failures and access grants ------------------------------------------------------------------
    // Asks the host to show "The folder cannot be opened." for a failed listing and acts on the answer.
    void showFolderError(std::exception_ptr error, const std::filesystem::path& folder, bool remote);
    // After the user chose a folder to grant access to: stores the grant and opens the folder with
    // the local provider, whatever provider the tab had.
    void grantAccess(const std::filesystem::path& folder);

    // ---- Providers -----------------------------------------------------------------------------------
    // Whether a tab of any panel, a history entry of such a tab, or the place a navigation in flight
    // would return to still holds the provider.
    static bool isProviderInUse(const FileProvider& provider);
    // Closes a provider nothing holds any more. Local providers and archives are never closed here.
    static void releaseProviderIfUnused(const std::shared_ptr<FileProvider>& provider);

private:
    struct PendingNavigation;
    struct ListingOutcome;

    void showTab(int index);
    void startListing(std::optional<std::string> selecting, bool keepMarks, Completion completion);
    void receiveListing(std::uint64_t generation, std::shared_ptr<ListingOutcome> outcome);
    void finishNavigation(std::exception_ptr error);
    void dropPendingNavigation();
    void startWatching();
    void clearDisplay();
    void setCursor(int row);
    void setBusyIndicator(bool shown);
    void rememberCursor(PanelTab& tab);
    void setMarksWhere(const std::function<bool(std::size_t row, bool marked)>& marked);
    std::unordered_set<std::string> markedNames() const;
    FileItem parentEntry() const;
    void announce(PanelChange change);
    void announce(PanelChange::Kind kind) { announce(PanelChange{kind, -1, -1}); }

    const int side_;
    PanelHost* host_ = nullptr;
    std::vector<std::shared_ptr<PanelTab>> tabs_;
    int tabIndex_ = 0;
    PanelListing listing_;
    std::vector<std::uint8_t> marks_;  // by row
    int markedCount_ = 0;
    int cursorRow_ = -1;
    std::uint64_t generation_ = 0;
    std::shared_ptr<OperationControl> listingControl_;
    std::unique_ptr<DirectoryWatcher> watcher_;
    std::set<std::string> savedSelection_;
    std::string quickSearch_;
    bool isLoadingListing_ = false;
    bool busyIndicatorShown_ = false;
    bool isActive_ = false;
    bool listNavigationHovered_ = false;
    std::string statusText_;
    std::unique_ptr<PendingNavigation> pendingNavigation_;
    PanelListing::KindText kindText_;
    std::shared_ptr<Subscription::Registry> observers_;
    // What background work and callbacks hold instead of the panel: empty once the panel is gone.
    std::shared_ptr<PanelController*> anchor_;
};

// Whether typed text holds a control or format character or a character of the range that key
// events use for arrow, function and other special keys (U+F700 and up): such a key press is never
// quick-search or command-line input.
bool containsControlOrFunctionKeyCharacters(std::string_view text);

}  // namespace skerro
