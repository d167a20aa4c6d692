/*
 * Decides whether a command can run and whether its menu item is ticked, from a snapshot instead
 * of the live panels. CommandState::of copies the settings, the active tab and its selection into
 * plain values; canPerform weighs them against the command's descriptor row, and checkMark reads
 * the view mode and the show flags. An answer is only as fresh as the snapshot, which has to be
 * taken anew after a change.
 */
#include "shell/CommandAvailability.h"

#include "core/FileProvider.h"
#include "core/PathRoutines.h"
#include "core/ProviderCapabilities.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelController.h"
#include "platform/TextHelpers.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace {

using C = CommandID;

// One plain file, or one folder named like an application bundle; never the parent entry.
bool isHexEditable(const CommandState& state) {
    if (!state.providerIsLocal || state.selectionCount != 1 || !state.selectedItem) return false;
    const FileItem& item = *state.selectedItem;
    if (item.isParentLink) return false;
    // A folder is judged by its name alone; `isPackage` counts only for entries that are not
    // directories.
    if (item.isDirectory) return isApplicationBundleName(item.name);
    return !item.isPackage;
}

}  // namespace

CommandState CommandState::of(const std::vector<PanelController*>& panels, int activeIndex,
                              const AppSettings& settings) {
    CommandState state;
    // The settings are copied before the panel check, so the show and hide check marks reflect
    // them even without panels.
    state.showHidden = settings.showHidden();
    state.showPreview = settings.showPreview();
    state.showSidebar = settings.showSidebar();
    state.showQueue = settings.showQueue();
    state.showCommandLine = settings.showCommandLine();
    // A negative index is ruled out before the casts to std::size_t, where -1 would become a huge
    // subscript. Leaving here keeps `hasPanels` false, which makes canPerform refuse everything.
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
    state.providerHasRemotePermissions = tab.provider->remotePermissions() != nullptr;
    state.tabCount = panel.tabs().size();
    state.hasBack = !tab.back.empty();
    state.hasForward = !tab.forward.empty();
    state.viewMode = tab.viewMode;
    std::vector<FileItem> selection = panel.selectedItems();
    state.selectionCount = selection.size();
    // The item is kept only for a selection of one; with several, just the count survives.
    if (selection.size() == 1) state.selectedItem = std::move(selection.front());
    return state;
}

bool canPerform(CommandID command, const CommandState& state) {
    using Available = CommandDescriptor::Availability;
    if (!state.hasPanels) return false;
    const CommandDescriptor& row = descriptor(command);
    // Tested ahead of the availability, so a listing in progress can also stop a row marked
    // `always`.
    if (state.isLoadingListing && row.refusedWhileListing) return false;
    switch (row.availability) {
        case Available::always: return true;
        case Available::writable: return state.providerIsWritable;
        case Available::writableFolder: return state.providerIsWritable && !state.providerIsSearchResults;
        case Available::localSelection: return state.providerIsSharedLocal && state.selectionCount > 0;
        case Available::back: return state.hasBack;
        case Available::forward: return state.hasForward;
        case Available::severalTabs: return state.tabCount >= 2;
        case Available::local: return state.providerIsLocal;
        case Available::hexEditable: return isHexEditable(state);
        case Available::attributes: return state.providerIsWritable || state.providerHasRemotePermissions;
        // A provider that is not local may still be an archive, so both flags are tested.
        case Available::remote: return !state.providerIsLocal && !state.providerIsArchive;
    }
    // Reached only by a value outside the cases above, which is refused.
    return false;
}

std::optional<bool> checkMark(CommandID command, const CommandState& state) {
    switch (command) {
        // Without panels `viewMode` keeps its default, so `viewFull` is the view mode shown as on.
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
