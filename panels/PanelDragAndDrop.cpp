/*
 * Turns the drag events of a file list into decisions by PanelDropRules and calls on the hooks.
 * Hovering and dropping both ask listDestination first whether a folder should open, and otherwise
 * hand the rules the panel state and the spot, built afresh from the current tab and rows. Nothing
 * about a drag is kept between calls, so accept decides again and does not rely on the last
 * validate. A transfer then passes from accept to ask to the answer of the alert, each step
 * carrying its own copies and holding this object only through a weak anchor.
 */
#include "panels/PanelDragAndDrop.h"

#include <cstddef>

#include "core/FileProvider.h"
#include "panels/PanelAlert.h"
#include "panels/PanelListing.h"
#include "panels/PanelSelection.h"
#include "panels/PanelTabs.h"
#include "platform/Dispatch.h"

namespace skerro {

namespace fs = std::filesystem;

PanelDragAndDrop::PanelDragAndDrop(const PanelTabs& tabs, const PanelListing& rows)
    : tabs_(tabs), rows_(rows), anchor_(std::make_shared<PanelDragAndDrop*>(this)) {}

// Once the anchor is gone, lock() fails in a queued question or an open alert, so neither follows
// a pointer to a destroyed panel.
PanelDragAndDrop::~PanelDragAndDrop() { anchor_.reset(); }

PanelDropRules::PanelState PanelDragAndDrop::panelState() const {
    const PanelTab& tab = tabs_.current();
    return {tab.directory, tab.provider->isLocal(), tab.provider->isWritable(), tab.isResultList()};
}

PanelDropRules::Spot PanelDragAndDrop::spot(int row, PanelDropRules::Position position) const {
    // Row -1 or one past the last row gets no item, and the rules then fall back to the panel's
    // own folder. The item pointer leads into the listing, so a Spot is used at once and not
    // stored.
    const bool inRows = row >= 0 && static_cast<std::size_t>(row) < rows_.rowCount();
    return {row, position, inRows ? &rows_.item(static_cast<std::size_t>(row)) : nullptr};
}

std::optional<fs::path> PanelDragAndDrop::draggedFile(int row) const {
    const PanelDropRules::Spot at = spot(row, PanelDropRules::Position::onRow);
    if (at.item == nullptr) return std::nullopt;
    return PanelDropRules::draggedFile(panelState(), *at.item);
}

std::vector<fs::path> PanelDragAndDrop::draggedFiles(int row, const PanelSelection& selection) const {
    std::vector<fs::path> files;
    // With rows 2 and 5 marked, a drag from row 3 carries row 3 alone, and one from row 5 carries
    // both, in row order. Marked rows without a file to give are left out.
    if (!selection.isMarked(row)) {
        if (auto file = draggedFile(row)) files.push_back(*file);
        return files;
    }
    for (int marked = 0; marked < selection.rowCount(); ++marked)
        if (selection.isMarked(marked))
            if (auto file = draggedFile(marked)) files.push_back(*file);
    return files;
}

void PanelDragAndDrop::hover(bool hovered) {
    if (hooks_.hover) hooks_.hover(hovered);
}

void PanelDragAndDrop::exited() { hover(false); }

PanelDropRules::Proposal PanelDragAndDrop::validate(const PanelDropRules::Drag& drag, int row,
                                                    PanelDropRules::Position position) {
    if (listDestination(drag)) {
        const PanelDropRules::Operation operation = PanelDropRules::navigationOperation(drag.sourceOperations);
        hover(operation != PanelDropRules::Operation::none);
        // Row -1 moves the drop to the whole list, because a folder that opens does not go into
        // the row under the pointer.
        return {operation, -1, PanelDropRules::Position::onRow};
    }
    // Clears a mark left by an earlier call, since the answer can change within one drag, for
    // instance when the copy modifier is pressed.
    hover(false);
    return PanelDropRules::propose(panelState(), drag, spot(row, position));
}

bool PanelDragAndDrop::openDroppedFolder(const DropNavigationPolicy::Destination& destination,
                                         std::optional<int> tabIndex, bool newTab) {
    if (destination.directory.empty() || !destination.directory.is_absolute()) return false;
    if (tabIndex && !tabs_.contains(*tabIndex)) return false;
    if (!hooks_.openFolder) return false;
    hooks_.openFolder(destination, tabIndex, newTab);
    return true;
}

bool PanelDragAndDrop::accept(const PanelDropRules::Drag& drag, int row, PanelDropRules::Position position) {
    hover(false);
    if (auto navigation = listDestination(drag)) {
        // A source that allows only move is refused here; it does not fall through to a transfer.
        if (PanelDropRules::navigationOperation(drag.sourceOperations) == PanelDropRules::Operation::none) return false;
        return openDroppedFolder(*navigation, std::nullopt, false);
    }
    if (!hooks_.takesTransfers || !hooks_.takesTransfers()) return false;
    const std::optional<PanelDropRules::Transfer> transfer =
        PanelDropRules::transfer(panelState(), drag, spot(row, position));
    if (!transfer) return false;

    if (hooks_.activate) hooks_.activate();
    std::weak_ptr<PanelDragAndDrop*> weak = anchor_;
    // The drag may be gone when this block runs, so the URLs and the transfer are copied. The
    // provider is captured as it is now, which lets ask notice a change of tab or connection in
    // between.
    Dispatch::main().async([weak, provider = tabs_.current().provider, urls = drag.urls, transfer = *transfer] {
        if (auto anchor = weak.lock()) (*anchor)->ask(provider, urls, transfer);
    });
    return true;
}

void PanelDragAndDrop::ask(const std::shared_ptr<FileProvider>& provider, const std::vector<fs::path>& urls,
                           const PanelDropRules::Transfer& transfer) {
    // Compares the provider object, not the folder: the destination was fixed at the drop, so
    // moving to another folder of the same provider does not cancel the question.
    if (tabs_.current().provider != provider) return;
    PanelDropRules::Question question =
        PanelDropRules::question(transfer, urls.size(), provider->displayPath(transfer.destination));
    std::weak_ptr<PanelDragAndDrop*> weak = anchor_;
    PanelPresenter::current()->showAlert(
        question.alert, [weak, provider, urls, destination = transfer.destination, kinds = question.kinds](int button) {
            auto anchor = weak.lock();
            // Buttons and kinds share their indexes, and Cancel has no kind. With Copy and Move
            // offered, 0 and 1 pass, and Cancel is 2, which equals the size and ends here.
            if (!anchor || button < 0 || button >= static_cast<int>(kinds.size())) return;
            PanelDragAndDrop* drops = *anchor;
            // What the dialog acts on is checked again: the panel may have changed tab or connection
            // while it was open.
            if (drops->tabs_.current().provider != provider || !provider->isWritable()) return;
            if (!drops->hooks_.takesTransfers || !drops->hooks_.takesTransfers() || !drops->hooks_.transfer) return;
            drops->hooks_.transfer(urls, destination, kinds[static_cast<std::size_t>(button)]);
        });
}

// A single folder dragged in from another application opens in the list instead of being
// transferred, unless the setting is off or the copy modifier (the counterpart of Option) is held.
std::optional<DropNavigationPolicy::Destination> PanelDragAndDrop::listDestination(
    const PanelDropRules::Drag& drag) const {
    // Read for each drag event, so a changed setting counts from the next one on.
    const bool setting = hooks_.opensExternalFolders ? hooks_.opensExternalFolders() : true;
    std::vector<DropNavigationPolicy::DroppedURL> urls(drag.urls.begin(), drag.urls.end());
    return DropNavigationPolicy::destination(urls, DropNavigationPolicy::Target::fileList, !drag.hasSource, setting,
                                             drag.copyModifierHeld);
}

}  // namespace skerro
