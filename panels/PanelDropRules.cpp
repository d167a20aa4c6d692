/*
 * Decides what a drop means from the panel state, the drag and the spot passed in, and keeps no
 * state. While the drag hovers, propose gives the offer; at the drop, transfer gives what is
 * taken, and question turns that into an alert. propose and transfer share destination and
 * pointless and must refuse the same drops, or the list would offer a drop that it then turns
 * down.
 */
#include "panels/PanelDropRules.h"

#include <algorithm>

#include "core/PathRoutines.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// Every dragged item already lies in the destination folder: the drop would change nothing.
bool allInFolder(const std::vector<fs::path>& urls, const fs::path& destination) {
    const fs::path folder = lexicallyStandardizedFolder(destination);
    // One item from elsewhere is enough to go on: /a/x and /b/y dropped into /a are accepted
    // because of the second.
    return std::all_of(urls.begin(), urls.end(),
                       [&](const fs::path& url) { return lexicallyStandardizedFolder(folderAbove(url)) == folder; });
}

// The destination is one of the dragged folders or lies inside one.
bool intoItself(const std::vector<fs::path>& urls, const fs::path& destination) {
    // One such folder refuses the whole drop, even when other items could go there: /a/b together
    // with /c dropped into /a/b/d is turned down.
    return std::any_of(urls.begin(), urls.end(),
                       [&](const fs::path& url) { return isSameOrDescendant(destination, url); });
}

// Nothing would change, or a folder would go into itself.
bool pointless(const std::vector<fs::path>& urls, const fs::path& destination) {
    return urls.empty() || allInFolder(urls, destination) || intoItself(urls, destination);
}

}  // namespace

std::optional<fs::path> PanelDropRules::draggedFile(const PanelState& panel, const FileItem& item) {
    if (!panel.local || item.isParentLink) return std::nullopt;
    return item.url;
}

PanelDropRules::Operation PanelDropRules::navigationOperation(const Operations& allowed) {
    return allowed.generic ? Operation::generic
           : allowed.copy  ? Operation::copy
           : allowed.link  ? Operation::link
                           : Operation::none;
}

PanelDropRules::Operation PanelDropRules::transferOperation(const PanelState& panel, const Drag& drag) {
    // Copy wins when both are allowed, so the hover shows copy even though the question will offer
    // Move as well.
    if (drag.sourceOperations.copy) return Operation::copy;
    if (drag.sourceOperations.move && panel.local && drag.fromTableView) return Operation::move;
    return Operation::none;
}

std::pair<fs::path, int> PanelDropRules::destination(const PanelState& panel, const Spot& spot) {
    if (spot.position == Position::onRow && spot.item != nullptr) {
        const FileItem& entry = *spot.item;
        // The bundle name check is skipped for the parent entry, so going up works whatever that
        // entry is called. A folder that fails the test counts as a file, and the drop goes to the
        // panel's folder.
        if (entry.isDirectory && !entry.isPackage && (entry.isParentLink || !isApplicationBundleName(entry.name)))
            return {entry.url, spot.row};
    }
    return {panel.directory, -1};
}

PanelDropRules::Proposal PanelDropRules::propose(const PanelState& panel, const Drag& drag, const Spot& spot) {
    if (!panel.writable || panel.resultList) return {};
    const auto [folder, row] = destination(panel, spot);
    if (pointless(drag.urls, folder)) return {};
    // The operation can still be none here with a row set, when the source allows nothing usable.
    return {transferOperation(panel, drag), row, row < 0 ? Position::onRow : spot.position};
}

std::optional<PanelDropRules::Transfer> PanelDropRules::transfer(const PanelState& panel, const Drag& drag,
                                                                 const Spot& spot) {
    if (!panel.writable || panel.resultList) return std::nullopt;
    Transfer taken;
    taken.destination = destination(panel, spot).first;
    taken.allowCopy = drag.sourceOperations.copy;
    // Move alone from another application gives false here and the drop is refused; move alone
    // from a file table passes, and copy with move from another application offers both.
    taken.allowMove = drag.sourceOperations.move && panel.local && (taken.allowCopy || drag.fromTableView);
    if (!taken.allowCopy && !taken.allowMove) return std::nullopt;
    if (pointless(drag.urls, taken.destination)) return std::nullopt;
    return taken;
}

PanelDropRules::Question PanelDropRules::question(const Transfer& transfer, std::size_t count,
                                                  const std::string& shownDestination) {
    Question question;
    question.alert.message = localized("Choose drag and drop action");
    question.alert.informativeText = localizedFormat("%ld items to:\n%@", {static_cast<long>(count), shownDestination});
    // Linux asks no permission to move an application, so the dialog has no note about one.
    if (transfer.allowCopy) {
        // Each button is added together with its kind, because the answer comes back as a button
        // index that is looked up in kinds.
        question.alert.buttons.push_back({localized("Copy"), true, false});
        question.kinds.push_back(DropTransferKind::copy);
    }
    if (transfer.allowMove) {
        question.alert.buttons.push_back({localized("Move"), false, false});
        question.kinds.push_back(DropTransferKind::move);
    }
    // Cancel must stay last and without a kind, so that its index lies just past the end of kinds.
    question.alert.buttons.push_back({localized("Cancel"), !transfer.allowCopy, true});
    return question;
}

}  // namespace skerro
