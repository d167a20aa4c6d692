#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "panels/DropNavigationPolicy.h"
#include "panels/PanelDropRules.h"
#include "panels/PanelHost.h"

namespace skerro {

class FileProvider;
class PanelListing;
class PanelSelection;
class PanelTabs;

// Dragging files into and out of a panel's file list: it tells PanelDropRules what the panel shows
// (the current tab and its rows) and does what they decide. While a single folder dragged in from
// another application hovers, the list is marked as a place to open; a transfer drop is asked about
// once the drag has ended (a modal question during the drop would hold the dragging program), checked
// again before asking and before acting, and the answer goes to the panel. Main thread only; the
// question holds this weakly.
class PanelDragAndDrop {
public:
    // What the panel does for its list; every hook may be empty.
    struct Hooks {
        // Whether a single folder dragged in from another application opens in the list (the setting;
        // none: it does).
        std::function<bool()> opensExternalFolders;
        // The list is, or is no longer, marked as a place to open.
        std::function<void(bool hovered)> hover;
        // Opens a dropped folder that passed the checks: in the tab at `tabIndex`, in a new tab with
        // `newTab`, else in the current tab.
        std::function<void(const DropNavigationPolicy::Destination& destination, std::optional<int> tabIndex,
                           bool newTab)>
            openFolder;
        // Whether there is anyone to hand a transfer to (none: transfer drops are refused).
        std::function<bool()> takesTransfers;
        // A transfer drop was taken: the panel becomes active.
        std::function<void()> activate;
        // The answer to the question: copy or move the files into the destination.
        std::function<void(const std::vector<std::filesystem::path>& files, const std::filesystem::path& destination,
                           DropTransferKind kind)>
            transfer;
    };

    PanelDragAndDrop(const PanelTabs& tabs, const PanelListing& rows);
    ~PanelDragAndDrop();
    PanelDragAndDrop(const PanelDragAndDrop&) = delete;
    PanelDragAndDrop& operator=(const PanelDragAndDrop&) = delete;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // The file a row gives a drag: none beyond the rows, and as PanelDropRules::draggedFile says.
    std::optional<std::filesystem::path> draggedFile(int row) const;
    // The files a drag from `row` carries: those of every marked row when the row is marked, else the
    // row's own.
    std::vector<std::filesystem::path> draggedFiles(int row, const PanelSelection& selection) const;
    // Repeated while a drag moves over the list; may retarget the drop to the whole list.
    PanelDropRules::Proposal validate(const PanelDropRules::Drag& drag, int row, PanelDropRules::Position position);
    // The drop: opens a navigable folder, or schedules the question (after the drag ended) and says
    // whether the drop was taken.
    bool accept(const PanelDropRules::Drag& drag, int row, PanelDropRules::Position position);
    // The drag left the list.
    void exited();

    // A folder dropped onto the tab bar (a tab, or the "+" button with `newTab`), the header, the path
    // field or the list opens there, with the destination's selection under the cursor. False when
    // refused: a folder that is not absolute, a tab that is not there, or no hook to open it.
    bool openDroppedFolder(const DropNavigationPolicy::Destination& destination, std::optional<int> tabIndex,
                           bool newTab);

private:
    PanelDropRules::PanelState panelState() const;
    PanelDropRules::Spot spot(int row, PanelDropRules::Position position) const;
    std::optional<DropNavigationPolicy::Destination> listDestination(const PanelDropRules::Drag& drag) const;
    void hover(bool hovered);
    void ask(const std::shared_ptr<FileProvider>& provider, const std::vector<std::filesystem::path>& urls,
             const PanelDropRules::Transfer& transfer);

    const PanelTabs& tabs_;
    const PanelListing& rows_;
    Hooks hooks_;
    // What the question holds instead of this: empty once it is gone.
    std::shared_ptr<PanelDragAndDrop*> anchor_;
};

}  // namespace skerro
