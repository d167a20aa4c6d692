#include "shell/CommandAvailability.h"

#include "core/FileProvider.h"
#include "core/PathRoutines.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelController.h"
#include "platform/TextHelpers.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace {

using C = CommandID;

bool isBusyRefused(CommandID command) {
    switch (command) {
        case C::renameInPlace:
        case C::view:
        case C::edit:
        case C::newFile:
        case C::copy:
        case C::move:
        case C::makeDirectory:
        case C::delete_:
        case C::deletePermanently:
        case C::changeAttributes:
        case C::multiRename: return true;
        default: return false;
    }
}

// One plain file, or one folder named like an application bundle; never the parent entry.
bool isHexEditable(const CommandState& state) {
    if (!state.providerIsLocal || state.selectionCount != 1 || !state.selectedItem) return false;
    const FileItem& item = *state.selectedItem;
    if (item.isParentLink) return false;
    if (item.isDirectory) return isApplicationBundleName(item.name);
    return !item.isPackage;
}

}  // namespace

CommandState CommandState::of(const std::vector<PanelController*>& panels, int activeIndex,
                              const AppSettings& settings) {
    CommandState state;
    state.showHidden = settings.showHidden();
    state.showPreview = settings.showPreview();
    state.showSidebar = settings.showSidebar();
    state.showQueue = settings.showQueue();
    state.showCommandLine = settings.showCommandLine();
    if (panels.empty() || activeIndex < 0 || activeIndex >= static_cast<int>(panels.size()) ||
        panels[static_cast<std::size_t>(activeIndex)] == nullptr)
        return state;

    const PanelController& panel = *panels[static_cast<std::size_t>(activeIndex)];
    const PanelTab& tab = panel.tabs().current();
    const FileProvider& provider = *tab.provider;
    state.hasPanels = true;
    state.isLoadingListing = panel.isLoadingListing();
    state.providerIsLocal = provider.isLocal();
    state.providerIsWritable = provider.isWritable();
    state.providerIsSharedLocal = tab.provider == LocalFileProvider::shared();
    state.providerIsSearchResults = tab.isResultList();
    state.providerIsArchive = provider.archiveURL().has_value();
    const auto profile = provider.connectionProfile();
    state.providerIsSFTP = profile && profile->kind == "sftp";
    state.tabCount = panel.tabs().size();
    state.hasBack = !tab.back.empty();
    state.hasForward = !tab.forward.empty();
    state.viewMode = tab.viewMode;
    std::vector<FileItem> selection = panel.selectedItems();
    state.selectionCount = selection.size();
    if (selection.size() == 1) state.selectedItem = std::move(selection.front());
    return state;
}

bool canPerform(CommandID command, const CommandState& state) {
    if (!state.hasPanels) return false;
    if (state.isLoadingListing && isBusyRefused(command)) return false;
    switch (command) {
        case C::renameInPlace:
        case C::newFile:
        case C::move:
        case C::delete_:
        case C::deletePermanently:
        case C::cutToClipboard:
        case C::multiRename: return state.providerIsWritable;
        case C::makeDirectory: return state.providerIsWritable && !state.providerIsSearchResults;
        case C::duplicate: return state.providerIsSharedLocal && state.selectionCount > 0;
        case C::back: return state.hasBack;
        case C::forward: return state.hasForward;
        case C::closeTab: return state.tabCount >= 2;
        case C::showInFinder:
        case C::openTerminal:
        case C::calculateSizes:
        case C::makeSymlink:
        case C::pack:
        case C::unpack:
        case C::testArchive:
        case C::createChecksums:
        case C::verifyChecksums:
        case C::synchronizeDirectories:
        case C::findDuplicates: return state.providerIsLocal;
        case C::hexEditor: return isHexEditable(state);
        case C::changeAttributes: return state.providerIsWritable || state.providerIsSFTP;
        case C::disconnect: return !state.providerIsLocal && !state.providerIsArchive;
        default: return true;
    }
}

std::optional<bool> checkMark(CommandID command, const CommandState& state) {
    switch (command) {
        case C::viewBrief: return state.viewMode == PanelViewMode::brief;
        case C::viewFull: return state.viewMode == PanelViewMode::full;
        case C::viewThumbnails: return state.viewMode == PanelViewMode::thumbnails;
        case C::toggleHidden: return state.showHidden;
        case C::quickView:
        case C::togglePreview: return state.showPreview;
        case C::toggleSidebar: return state.showSidebar;
        case C::toggleQueue: return state.showQueue;
        case C::toggleCommandLine: return state.showCommandLine;
        default: return std::nullopt;
    }
}

}  // namespace skerro
