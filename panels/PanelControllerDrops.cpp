// Dragging files into and out of the file list: the file a row gives a drag, what a drop over the
// list offers, where it goes, and the dialog that asks what to do once the drag has ended.
#include "panels/PanelController.h"

#include <algorithm>
#include <system_error>

#include "core/FileProvider.h"
#include "core/PathRoutines.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelAlert.h"
#include "panels/PanelHost.h"
#include "panels/SearchResultsProvider.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

fs::path standardized(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text.empty() ? fs::path("/") : fs::path(text);
}

bool isResultList(const FileProvider& provider) {
    return dynamic_cast<const SearchResultsProvider*>(&provider) != nullptr;
}

// Every dragged item already lies in the destination folder: the drop would change nothing.
bool allInFolder(const std::vector<fs::path>& urls, const fs::path& destination) {
    const fs::path folder = standardized(destination);
    return std::all_of(urls.begin(), urls.end(),
                       [&](const fs::path& url) { return standardized(folderAbove(url)) == folder; });
}

// The destination is one of the dragged folders or lies inside one.
bool intoItself(const std::vector<fs::path>& urls, const fs::path& destination) {
    return std::any_of(urls.begin(), urls.end(),
                       [&](const fs::path& url) { return isSameOrDescendant(destination, url); });
}

}  // namespace

std::optional<fs::path> PanelController::draggedFile(int row) const {
    if (row < 0 || row >= rowCount() || !tabs_.current().provider->isLocal()) return std::nullopt;
    const FileItem& entry = item(row);
    if (entry.isParentLink) return std::nullopt;
    return entry.url;
}

void PanelController::setListHover(bool hovered) {
    if (listNavigationHovered_ == hovered) return;
    setListNavigationHovered(hovered);
    announce(PanelChange::Kind::header);
}

void PanelController::fileDragExited() { setListHover(false); }

std::pair<fs::path, int> PanelController::dropDestination(int row, DropPosition position) const {
    if (position == DropPosition::onRow && row >= 0 && row < rowCount()) {
        const FileItem& entry = item(row);
        if (entry.isDirectory && !entry.isPackage && (entry.isParentLink || !isApplicationBundleName(entry.name)))
            return {entry.url, row};
    }
    return {tabs_.current().directory, -1};
}

PanelController::DragOperation PanelController::dragOperation(const FileDrag& drag) const {
    if (drag.sourceOperations.copy) return DragOperation::copy;
    if (drag.sourceOperations.move && tabs_.current().provider->isLocal() && drag.fromTableView)
        return DragOperation::move;
    return DragOperation::none;
}

PanelController::DropProposal PanelController::validateFileDrop(const FileDrag& drag, int row, DropPosition position) {
    if (listDropDestination(drag)) {
        const DragOperations& allowed = drag.sourceOperations;
        const DragOperation operation = allowed.generic ? DragOperation::generic
                                        : allowed.copy  ? DragOperation::copy
                                        : allowed.link  ? DragOperation::link
                                                        : DragOperation::none;
        setListHover(operation != DragOperation::none);
        return {operation, -1, DropPosition::onRow};
    }
    setListHover(false);
    const FileProvider& provider = *tabs_.current().provider;
    if (!provider.isWritable() || isResultList(provider)) return {};
    const auto [destination, targetRow] = dropDestination(row, position);
    if (drag.urls.empty() || allInFolder(drag.urls, destination) || intoItself(drag.urls, destination)) return {};
    return {dragOperation(drag), targetRow, targetRow < 0 ? DropPosition::onRow : position};
}

bool PanelController::acceptFileDrop(const FileDrag& drag, int row, DropPosition position) {
    setListHover(false);
    if (auto navigation = listDropDestination(drag)) {
        const DragOperations& allowed = drag.sourceOperations;
        if (!(allowed.copy || allowed.link || allowed.generic)) return false;
        return openDroppedFolder(*navigation, std::nullopt, false);
    }
    const std::shared_ptr<FileProvider> provider = tabs_.current().provider;
    if (!provider->isWritable() || isResultList(*provider) || !host_) return false;
    const fs::path destination = dropDestination(row, position).first;
    const bool allowCopy = drag.sourceOperations.copy;
    const bool allowMove = drag.sourceOperations.move && provider->isLocal() && (allowCopy || drag.fromTableView);
    if (drag.urls.empty() || (!allowCopy && !allowMove)) return false;
    if (allInFolder(drag.urls, destination) || intoItself(drag.urls, destination)) return false;

    host_->panelDidBecomeActive(*this);
    // Asked once the drag has ended: a modal question during the drop would hold the dragging program.
    std::weak_ptr<PanelController*> weak = anchor_;
    Dispatch::main().async([weak, provider, urls = drag.urls, destination, allowMove, allowCopy] {
        if (auto anchor = weak.lock()) (*anchor)->askDropAction(provider, urls, destination, allowMove, allowCopy);
    });
    return true;
}

void PanelController::askDropAction(const std::shared_ptr<FileProvider>& provider, const std::vector<fs::path>& urls,
                                    const fs::path& destination, bool allowMove, bool allowCopy) {
    if (tabs_.current().provider != provider) return;
    PanelAlert question;
    question.message = localized("Choose drag and drop action");
    question.informativeText =
        localizedFormat("%ld items to:\n%@", {static_cast<long>(urls.size()), provider->displayPath(destination)});
    // Linux asks no permission to move an application, so the dialog has no note about one.
    std::vector<DropTransferKind> kinds;
    if (allowCopy) {
        question.buttons.push_back({localized("Copy"), true, false});
        kinds.push_back(DropTransferKind::copy);
    }
    if (allowMove) {
        question.buttons.push_back({localized("Move"), false, false});
        kinds.push_back(DropTransferKind::move);
    }
    // Return never moves: without Copy, Cancel answers Return as well as Escape.
    question.buttons.push_back({localized("Cancel"), !allowCopy, true});

    std::weak_ptr<PanelController*> weak = anchor_;
    PanelPresenter::current()->showAlert(question, [weak, provider, urls, destination, kinds](int button) {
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
std::optional<DropNavigationPolicy::Destination> PanelController::listDropDestination(const FileDrag& drag) const {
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
