// Administrative access on SFTP panels: switching a tab's server connection to the server's own
// administrator rights (through a passwordless sudo) and back, and emptying what such access listed
// once it has ended.
#include "connections/SFTPFileProvider.h"
#include "panels/PanelController.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

SFTPFileProvider* sftpProvider(const PanelTab& tab) { return dynamic_cast<SFTPFileProvider*>(tab.provider.get()); }

}  // namespace

bool PanelController::showsSFTPServer() const { return sftpProvider(tabs_.current()) != nullptr; }

bool PanelController::hasAdministrativeAccess() const {
    SFTPFileProvider* sftp = sftpProvider(tabs_.current());
    return sftp != nullptr && sftp->accessMode() != SFTPFileProvider::AccessMode::standard;
}

fs::path PanelController::administrativeTarget() const {
    if (std::optional<FileItem> item = cursorItem())
        if (item->isDirectory && !item->isParentLink && !item->isSymlink) return item->url;
    return tabs_.current().directory;
}

void PanelController::startAdministrativeAccess(bool readWrite, const fs::path& target) {
    SFTPFileProvider* sftp = sftpProvider(tabs_.current());
    if (sftp == nullptr || isLoadingListing()) return;
    PanelTab& tab = tabs_.current();
    tab.back.clear();
    tab.forward.clear();
    auto provider = SFTPFileProvider::make(sftp->profile(), sftp->password(),
                                           readWrite ? SFTPFileProvider::AccessMode::administratorReadWrite
                                                     : SFTPFileProvider::AccessMode::administratorReadOnly,
                                           sftp->commandRunner());
    navigate(target, std::move(provider), std::nullopt, false);
}

void PanelController::endAdministrativeAccess() {
    SFTPFileProvider* sftp = sftpProvider(tabs_.current());
    if (sftp == nullptr || sftp->accessMode() == SFTPFileProvider::AccessMode::standard) return;
    sftp->close();
    PanelTab& tab = tabs_.current();
    tab.back.clear();
    tab.forward.clear();
    auto standard = SFTPFileProvider::make(sftp->profile(), sftp->password(), SFTPFileProvider::AccessMode::standard,
                                           sftp->commandRunner());
    tab.directory = standard->rootURL();
    tab.provider = std::move(standard);
    clearDisplay();
    announce(PanelChange::Kind::header);
    reloadListing(std::nullopt, false, false);
}

bool PanelController::dropExpiredAdministrativeListing() {
    SFTPFileProvider* sftp = sftpProvider(tabs_.current());
    if (sftp == nullptr || sftp->accessMode() == SFTPFileProvider::AccessMode::standard) return false;
    if (sftp->adminSessionIsValid() || isLoadingListing() || listing_.allItems().empty()) return false;
    // Nothing read with access that has ended stays on screen.
    listing_.clear();
    applyListing(std::nullopt, {});
    return true;
}

}  // namespace skerro
