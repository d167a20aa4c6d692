#include "panels/PanelAdminBadge.h"

#include "connections/SFTPFileProvider.h"
#include "platform/Localizer.h"
#include "platform/Translatable.h"

namespace skerro {

PanelAdminBadge PanelAdminBadge::of(const FileProvider& provider, bool listingLoads) {
    const auto* sftp = dynamic_cast<const SFTPFileProvider*>(&provider);
    if (sftp == nullptr) return {};
    PanelAdminBadge badge;
    badge.visible = true;
    if (sftp->accessMode() == SFTPFileProvider::AccessMode::standard) {
        badge.title = localized("Admin");
        badge.toolTip = localized("Administrative access");
        return badge;
    }
    badge.administrator = true;
    badge.toolTip = localized("End administrative access");
    if (!sftp->adminSessionIsValid())
        badge.title = localized("Admin expired");
    else if (listingLoads)
        badge.title = localized("Admin connecting");
    else
        badge.title = localized(sftp->isWritable() ? "Admin R/W" : translatable("Admin R/O"));
    return badge;
}

}  // namespace skerro
