#pragma once

#include <cstddef>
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

// The most entries of one folder a tree row's listing reads (folders or not, hidden ones included):
// a folder of millions of files costs no more than this many looks.
inline constexpr std::size_t treeListingLimit = 5000;

struct TreeListing {
    std::vector<std::shared_ptr<SidebarNode>> children;
    // The folder holds more than treeListingLimit entries: those past it were not read.
    bool more = false;
};

// A tree row's subfolders among the first treeListingLimit entries of the folder: folders only (no
// links, nothing that cannot be examined), hidden ones only with `showHidden`, in the Finder's name
// order, each a new tree row. Throws DuvaneError with the system's code when the folder cannot be
// opened or its listing fails part way.
TreeListing listTreeChildren(const std::filesystem::path& folder, bool showHidden);

}  // namespace skerro
