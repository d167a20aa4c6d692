#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sidebar/SidebarNode.h"

namespace skerro {

// What the five sections are built from, gathered by the caller so the rules can be tested with any.
struct SidebarSources {
    std::filesystem::path home;
    std::filesystem::path desktop;
    std::filesystem::path documents;
    std::filesystem::path downloads;
    std::filesystem::path applications;
    std::filesystem::path trash;
    std::vector<Favorite> favorites;
    std::vector<VolumeInfo> volumes;
    std::vector<ConnectionProfile> connections;

    // The running system's: the XDG user folders (else the home folder's "Desktop", "Documents" and
    // "Downloads"), "/usr/share/applications", the home trash's "files" folder, the settings'
    // favourites, the mounted volumes and the saved connections.
    static SidebarSources current(std::vector<Favorite> favorites, std::vector<ConnectionProfile> connections);
};

// The sidebar's sections in display order, each a header with its rows: "Directory tree" (the file
// system and the home folder as tree rows), "Favorites", "Locations", "Volumes" and "Network". Empty
// sections keep their header. Titles are localized; every call builds fresh rows.
std::vector<std::shared_ptr<SidebarNode>> buildSidebarSections(const SidebarSources& sources);

// A tree row's subfolders: folders only (no links, nothing that cannot be examined), hidden ones only
// with `showHidden`, in the Finder's name order, each a new tree row. Throws when the folder cannot
// be listed.
std::vector<std::shared_ptr<SidebarNode>> listTreeChildren(const std::filesystem::path& folder, bool showHidden);

}  // namespace skerro
