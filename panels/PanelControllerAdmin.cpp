// Administrative access on server panels: switching a tab's server connection to the server's own
// administrator rights (through a passwordless sudo) and back, and emptying what such access listed
// once it has ended.
#include "core/ProviderCapabilities.h"
#include "panels/PanelController.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

using AdminAccessMode = AdministrativeAccess::AccessMode;

// Null stands for both a tab without a provider and a provider that offers no such access, so
// callers need only one test.
const AdministrativeAccess* administrativeAccessOf(const PanelTab& tab) {
    return tab.provider ? tab.provider->administrativeAccess() : nullptr;
}

}  // namespace

bool PanelController::showsSFTPServer() const { return administrativeAccessOf(tabs_.current()) != nullptr; }

bool PanelController::hasAdministrativeAccess() const {
    const AdministrativeAccess* access = administrativeAccessOf(tabs_.current());
    return access != nullptr && access->accessMode() != AdminAccessMode::standard;
}

fs::path PanelController::administrativeTarget() const {
    // Only a real folder under the cursor is taken. A file, the ".." row or a symbolic link falls
    // back to the folder the tab shows.
    if (std::optional<FileItem> item = cursorItem())
        if (item->isDirectory && !item->isParentLink && !item->isSymlink) return item->url;
    return tabs_.current().directory;
}

void PanelController::startAdministrativeAccess(bool readWrite, const fs::path& target) {
    const AdministrativeAccess* access = administrativeAccessOf(tabs_.current());
    if (access == nullptr || isLoadingListing()) return;
    PanelTab& tab = tabs_.current();
    // Both history lists are emptied, and the last argument of navigate() keeps this step itself
    // out of the history.
    tab.back.clear();
    tab.forward.clear();
    auto provider = access->makeProvider(readWrite ? AdminAccessMode::administratorReadWrite
                                                   : AdminAccessMode::administratorReadOnly);
    navigate(target, std::move(provider), std::nullopt, false);
}

void PanelController::endAdministrativeAccess() {
    PanelTab& tab = tabs_.current();
    const AdministrativeAccess* access = administrativeAccessOf(tab);
    if (access == nullptr || access->accessMode() == AdminAccessMode::standard) return;
    tab.provider->close();
    tab.back.clear();
    tab.forward.clear();
    // Made while tab.provider still holds the provider that access was obtained from; that one is
    // replaced only after the new root has been read.
    std::shared_ptr<FileProvider> standard = access->makeProvider(AdminAccessMode::standard);
    tab.directory = standard->rootURL();
    tab.provider = std::move(standard);
    // The administrator's rows go at once instead of staying until the standard listing arrives.
    clearDisplay();
    announce(PanelChange::Kind::header);
    reloadListing(std::nullopt, false, false);
}

bool PanelController::dropExpiredAdministrativeListing() {
    const AdministrativeAccess* access = administrativeAccessOf(tabs_.current());
    if (access == nullptr || access->accessMode() == AdminAccessMode::standard) return false;
    // An already empty list answers false, so repeated calls report one drop only once. A listing
    // still under way is left to deliver its own result.
    if (access->adminSessionIsValid() || isLoadingListing() || listing_.allItems().empty()) return false;
    // Nothing read with access that has ended stays on screen.
    listing_.clear();
    // Arranges the emptied listing again, which resets cursor and marks and may still add a ".."
    // row.
    applyListing(std::nullopt, {});
    return true;
}

}  // namespace skerro
