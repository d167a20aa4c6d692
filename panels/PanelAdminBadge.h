#pragma once

#include <string>

namespace skerro {

class FileProvider;

// The "Admin" button of a panel header: hidden unless the provider offers administrative access (an
// SFTP server); there it names the state of that access. Decided here so the view only shows it.
struct PanelAdminBadge {
    bool visible = false;
    std::string title;
    bool administrator = false;  // drawn in the alert colour
    std::string toolTip;

    static PanelAdminBadge of(const FileProvider& provider, bool listingLoads);
    friend bool operator==(const PanelAdminBadge&, const PanelAdminBadge&) = default;
};

}  // namespace skerro
