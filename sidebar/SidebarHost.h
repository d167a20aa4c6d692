#pragma once

#include <filesystem>

namespace skerro {

struct ConnectionProfile;
struct Favorite;

// What the sidebar asks of the main window, which implements it. Main thread.
class SidebarHost {
public:
    virtual ~SidebarHost() = default;
    // The active panel shows the local folder (history recorded) and its table takes the focus.
    virtual void openFolderInActivePanel(const std::filesystem::path& folder) = 0;
    // A local favourite opens like a folder; a server favourite connects its saved profile.
    virtual void openFavorite(const Favorite& favorite) = 0;
    // Connects the saved profile in this window.
    virtual void openConnection(const ConnectionProfile& profile) = 0;
};

}  // namespace skerro
