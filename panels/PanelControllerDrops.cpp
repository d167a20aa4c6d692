// Dragging files into and out of the file list: the panel tells PanelDropRules what it shows and does
// what they decide: it marks the list as a place to open, opens a dropped folder, or asks what to do
// once the drag has ended and hands the answer to the host.
#include "panels/PanelController.h"

#include "core/FileProvider.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelAlert.h"
#include "panels/PanelHost.h"
#include "panels/SearchResultsProvider.h"
#include "platform/Dispatch.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

bool isResultList(const FileProvider& provider) {
    return dynamic_cast<const SearchResultsProvider*>(&provider) != nullptr;
}

}  // namespace

PanelDropRules::PanelState PanelController::dropState() const {
    const PanelTab& tab = tabs_.current();
    return {tab.directory, tab.provider->isLocal(), tab.provider->isWritable(), isResultList(*tab.provider)};
}

PanelDropRules::Spot PanelController::dropSpot(int row, PanelDropRules::Position position) const {
    return {row, position, row >= 0 && row < rowCount() ? &item(row) : nullptr};
}

std::optional<fs::path> PanelController::draggedFile(int row) const {
    if (row < 0 || row >= rowCount()) return std::nullopt;
    return PanelDropRules::draggedFile(dropState(), item(row));
}

void PanelController::setListHover(bool hovered) {
    if (listNavigationHovered_ == hovered) return;
    setListNavigationHovered(hovered);
    announce(PanelChange::Kind::header);
}

void PanelController::fileDragExited() { setListHover(false); }

PanelDropRules::Proposal PanelController::validateFileDrop(const PanelDropRules::Drag& drag, int row,
                                                           PanelDropRules::Position position) {
    if (listDropDestination(drag)) {
        const PanelDropRules::Operation operation = PanelDropRules::navigationOperation(drag.sourceOperations);
        setListHover(operation != PanelDropRules::Operation::none);
        return {operation, -1, PanelDropRules::Position::onRow};
    }
    setListHover(false);
    return PanelDropRules::propose(dropState(), drag, dropSpot(row, position));
}

bool PanelController::acceptFileDrop(const PanelDropRules::Drag& drag, int row, PanelDropRules::Position position) {
    setListHover(false);
    if (auto navigation = listDropDestination(drag)) {
        if (PanelDropRules::navigationOperation(drag.sourceOperations) == PanelDropRules::Operation::none) return false;
        return openDroppedFolder(*navigation, std::nullopt, false);
    }
    if (!host_) return false;
    const std::optional<PanelDropRules::Transfer> transfer =
        PanelDropRules::transfer(dropState(), drag, dropSpot(row, position));
    if (!transfer) return false;

    host_->panelDidBecomeActive(*this);
    // Asked once the drag has ended: a modal question during the drop would hold the dragging program.
    std::weak_ptr<PanelController*> weak = anchor_;
    Dispatch::main().async([weak, provider = tabs_.current().provider, urls = drag.urls, transfer = *transfer] {
        if (auto anchor = weak.lock()) (*anchor)->askDropAction(provider, urls, transfer);
    });
    return true;
}

void PanelController::askDropAction(const std::shared_ptr<FileProvider>& provider, const std::vector<fs::path>& urls,
                                    const PanelDropRules::Transfer& transfer) {
    if (tabs_.current().provider != provider) return;
    PanelDropRules::Question question =
        PanelDropRules::question(transfer, urls.size(), provider->displayPath(transfer.destination));
    std::weak_ptr<PanelController*> weak = anchor_;
    PanelPresenter::current()->showAlert(
        question.alert, [weak, provider, urls, destination = transfer.destination, kinds = question.kinds](int button) {
            auto anchor = weak.lock();
            if (!anchor || button < 0 || button >= static_cast<int>(kinds.size())) return;
            PanelController* panel = *anchor;
            // What the dialog acts on is checked again: the panel may have changed tab or connection
            // while it was open.
            if (panel->tabs_.current().provider != provider || !provider->isWritable() || !panel->host_) return;
            panel->host_->transferDroppedItems(urls, *panel, destination, kinds[static_cast<std::size_t>(button)]);
        });
}

// A single folder dragged in from another application opens in the list instead of being
// transferred, unless the setting is off or the copy modifier (the counterpart of Option) is held.
std::optional<DropNavigationPolicy::Destination> PanelController::listDropDestination(
    const PanelDropRules::Drag& drag) const {
    const bool setting = host_ ? host_->settings().openExternalDroppedFolders() : true;
    std::vector<DropNavigationPolicy::DroppedURL> urls(drag.urls.begin(), drag.urls.end());
    return DropNavigationPolicy::destination(urls, DropNavigationPolicy::Target::fileList, !drag.hasSource, setting,
                                             drag.copyModifierHeld);
}

// ---- Folders dropped onto the tab bar, the header or the path field ------------------------------

bool PanelController::openDroppedFolder(const DropNavigationPolicy::Destination& destination,
                                        std::optional<int> tabIndex, bool newTab) {
    if (destination.directory.empty() || !destination.directory.is_absolute()) return false;
    if (tabIndex && (*tabIndex < 0 || *tabIndex >= static_cast<int>(tabs_.size()))) return false;
    if (host_) host_->panelDidBecomeActive(*this);
    announce(PanelChange::Kind::focusTable);
    if (newTab) {
        tabs_.openNew(true);
    } else if (tabIndex && *tabIndex != tabs_.index()) {
        tabs_.select(*tabIndex);
    }
    navigate(destination.directory, LocalFileProvider::shared(), destination.selection, true);
    announce(PanelChange::Kind::focusTable);
    return true;
}

}  // namespace skerro
