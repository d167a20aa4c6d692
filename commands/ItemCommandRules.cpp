/*
 * Turns snapshots of one or two panels into decisions, without opening a tool or changing a panel.
 * Each rule first rejects missing or unsuitable items, then lets the kind of provider and item
 * pick the result. An empty optional, or an action such as beep or nothing, tells the caller that
 * there is nothing to work on. The order of the checks matters, because the first match decides.
 */
#include "commands/ItemCommandRules.h"

#include "core/PathRoutines.h"
#include "platform/StandardPaths.h"

namespace skerro::ItemCommandRules {

namespace fs = std::filesystem;

namespace {

bool isFile(const FileItem& item) { return !item.isDirectory && !item.isParentLink; }

// The first marked file wins even if another listed file has the same name as the item; folders
// and the parent entry are passed over at each step.
std::optional<FileItem> partnerIn(const PanelFacts& other, const FileItem& item) {
    for (const FileItem& marked : other.markedItems)
        if (isFile(marked)) return marked;
    for (const FileItem& listed : other.items)
        if (isFile(listed) && listed.name == item.name) return listed;
    if (other.cursorItem && isFile(*other.cursorItem)) return other.cursorItem;
    return std::nullopt;
}

}  // namespace

std::optional<LinkSource> linkSource(const PanelFacts& active, const PanelFacts& other) {
    if (!active.cursorItem || active.cursorItem->isParentLink) return std::nullopt;
    if (!active.providerIsLocal || !other.providerIsLocal) return std::nullopt;
    return LinkSource{*active.cursorItem, other.directory / active.cursorItem->name};
}

fs::path typedLinkPath(std::string_view text, const fs::path& otherFolder) {
    const fs::path typed = StandardPaths::expandTilde(text);
    if (typed.is_absolute()) return typed;
    return otherFolder / typed;
}

std::optional<std::pair<fs::path, fs::path>> comparePair(const PanelFacts& active, const PanelFacts& other) {
    std::vector<FileItem> markedFiles;
    for (const FileItem& item : active.markedItems)
        if (isFile(item)) markedFiles.push_back(item);
    // Marked folders are not counted, so two files and a folder still give the two files. With one
    // or three marked files the marks are ignored and the cursor file is used.
    if (markedFiles.size() == 2) {
        if (!active.providerIsLocal) return std::nullopt;
        return std::make_pair(markedFiles[0].url, markedFiles[1].url);
    }
    if (!active.cursorItem || !isFile(*active.cursorItem)) return std::nullopt;
    const std::optional<FileItem> partner = partnerIn(other, *active.cursorItem);
    if (!partner || !active.providerIsLocal || !other.providerIsLocal) return std::nullopt;
    return std::make_pair(active.cursorItem->url, partner->url);
}

ViewDecision viewDecision(const PanelFacts& active,
                          const std::function<std::optional<fs::path>(const fs::path&)>& volumeRoot) {
    const std::optional<FileItem>& item = active.cursorItem;
    if (!item || item->isParentLink) return {};
    // Asked before the folder check, since a volume's entry may itself be a folder and would
    // otherwise be measured instead of entered.
    if (active.providerIsLocal && volumeRoot) {
        if (std::optional<fs::path> root = volumeRoot(item->url)) return {ViewAction::enterVolume, *root};
    }
    if (!item->isDirectory || item->isPackage)
        return {active.providerIsLocal ? ViewAction::showLocal : ViewAction::fetchAndShow, item->url};
    return {ViewAction::measureFolder, item->url};
}

EditAction editDecision(const PanelFacts& active, bool backupPolicyOn) {
    const std::optional<FileItem>& item = active.cursorItem;
    if (!item || item->isParentLink || item->isDirectory || item->isPackage) return EditAction::beep;
    // Local panels are settled here, so the writable flag and the backup policy matter only for
    // the others.
    if (active.providerIsLocal) return EditAction::openLocal;
    if (!active.providerIsWritable) return EditAction::readOnly;
    if (backupPolicyOn) return EditAction::backupRefused;
    return EditAction::fetchAndEdit;
}

HexAction hexDecision(const PanelFacts& active) {
    if (!active.providerIsLocal || active.selectedItems.size() != 1) return HexAction::beep;
    const FileItem& item = active.selectedItems.front();
    if (item.isParentLink) return HexAction::beep;
    // A folder qualifies by its application name alone; whether it is flagged as a package is not
    // looked at.
    if (item.isDirectory) return isApplicationBundleName(item.name) ? HexAction::openApplicationMain : HexAction::beep;
    return item.isPackage ? HexAction::beep : HexAction::openFile;
}

}  // namespace skerro::ItemCommandRules
