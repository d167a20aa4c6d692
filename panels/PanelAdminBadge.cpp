/*
 * Derives the badge from the provider's administrative access: without one the default, hidden
 * badge is returned. Outside standard mode an expired session outranks a loading listing, which in
 * turn outranks the read-write state.
 */
#include "panels/PanelAdminBadge.h"

#include "core/ProviderCapabilities.h"
#include "platform/Localizer.h"
#include "platform/Translatable.h"

namespace skerro {

PanelAdminBadge PanelAdminBadge::of(const FileProvider& provider, bool listingLoads) {
    const AdministrativeAccess* access = provider.administrativeAccess();
    if (access == nullptr) return {};
    PanelAdminBadge badge;
    badge.visible = true;
    if (access->accessMode() == AdministrativeAccess::AccessMode::standard) {
        badge.title = localized("Admin");
        badge.toolTip = localized("Administrative access");
        return badge;
    }
    // Set before the session is checked, so the alert colour also stays on for an expired session.
    badge.administrator = true;
    badge.toolTip = localized("End administrative access");
    if (!access->adminSessionIsValid())
        badge.title = localized("Admin expired");
    else if (listingLoads)
        badge.title = localized("Admin connecting");
    else
        badge.title = localized(provider.isWritable() ? "Admin R/W" : translatable("Admin R/O"));
    return badge;
}

}  // namespace skerro
