/*
 * Collects the folders, favourites, volumes and connections of the running system, turns them into
 * the sidebar's sections, and lists the subfolders of one tree row. Gathering and building are
 * separate, so buildSidebarSections() depends only on the sources it is given and on the localized
 * titles. It leaves the tree rows without children; listTreeChildren() supplies those later, one
 * folder at a time, and holds no shared state of its own.
 */
#include "sidebar/SidebarSections.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "core/DuvaneError.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/TextHelpers.h"
#include "platform/Trash.h"
#include "settings/FavoriteName.h"

namespace skerro {

namespace fs = std::filesystem;
using NodeKind = SidebarNode::Kind;

SidebarSources SidebarSources::current(std::vector<Favorite> favorites, std::vector<ConnectionProfile> connections) {
    SidebarSources sources;
    sources.home = StandardPaths::home();
    sources.desktop = StandardPaths::userDirectory("DESKTOP");
    sources.documents = StandardPaths::userDirectory("DOCUMENTS");
    sources.downloads = StandardPaths::userDirectory("DOWNLOAD");
    sources.applications = "/usr/share/applications";
    sources.trash = Trash::homeTrash() / "files";
    sources.favorites = std::move(favorites);
    sources.volumes = VolumeInfo::mountedVolumes();
    sources.connections = std::move(connections);
    return sources;
}

std::vector<std::shared_ptr<SidebarNode>> buildSidebarSections(const SidebarSources& sources) {
    auto header = [](const char* title) { return SidebarNode::make(NodeKind::header, localized(title), {}); };

    auto tree = header("Directory tree");
    tree->children = {SidebarNode::make(NodeKind::tree, localized("File system") + " /", "internaldrive", "/"),
                      SidebarNode::make(NodeKind::tree, localized("Home"), "house", sources.home)};

    auto favorites = header("Favorites");
    for (const Favorite& favorite : sources.favorites) {
        // A favourite with a connection ID points to a server and gets the network symbol; the
        // others get the star.
        auto node = SidebarNode::make(NodeKind::favorite, shownFavoriteName(favorite),
                                      favorite.connectionID ? "network" : "star");
        node->favorite = favorite;
        favorites->children.push_back(node);
    }

    auto locations = header("Locations");
    locations->children = {
        SidebarNode::make(NodeKind::folder, localized("Home"), "house", sources.home),
        SidebarNode::make(NodeKind::folder, localized("Desktop"), "menubar.dock.rectangle", sources.desktop),
        SidebarNode::make(NodeKind::folder, localized("Documents"), "doc", sources.documents),
        SidebarNode::make(NodeKind::folder, localized("Downloads"), "arrow.down.circle", sources.downloads),
        SidebarNode::make(NodeKind::folder, localized("Applications"), "square.grid.3x3", sources.applications),
        SidebarNode::make(NodeKind::folder, localized("Computer"), "desktopcomputer", "/"),
        SidebarNode::make(NodeKind::folder, localized("Trash"), "trash", sources.trash),
    };

    auto volumes = header("Volumes");
    for (const VolumeInfo& volume : sources.volumes) {
        // The order decides: an internal volume gets the internal drive even before isLocal is
        // looked at, then come network volumes, and what is left is an external drive.
        const char* icon = volume.isInternal ? "internaldrive" : !volume.isLocal ? "server.rack" : "externaldrive";
        auto node = SidebarNode::make(NodeKind::volume, volume.name, icon, volume.url);
        node->volume = volume;
        volumes->children.push_back(node);
    }

    auto network = header("Network");
    for (const ConnectionProfile& profile : sources.connections) {
        // A profile saved without a name shows its host, so the row is not blank.
        auto node =
            SidebarNode::make(NodeKind::connection, profile.name.empty() ? profile.host : profile.name, "network");
        node->connection = profile;
        network->children.push_back(node);
    }
    return {tree, favorites, locations, volumes, network};
}

TreeListing listTreeChildren(const fs::path& folder, bool showHidden) {
    // O_DIRECTORY makes the open fail for anything but a folder, and O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) throw DuvaneError::fromErrno(folder, errno);
    DIR* directory = ::fdopendir(descriptor);
    if (directory == nullptr) {
        // Kept before close(), which may overwrite errno. A failed fdopendir() has not taken the
        // descriptor over, so it is closed here; after success it belongs to the stream and
        // closedir() closes it.
        const int error = errno;
        ::close(descriptor);
        throw DuvaneError::fromErrno(folder, error);
    }
    // Closed however the listing ends, a throw from a sort key included.
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(directory, ::closedir);
    TreeListing listing;
    std::vector<std::pair<std::string, std::string>> names;  // sort key, name
    std::size_t read = 0;
    int error = 0;
    for (;;) {
        // readdir() returns null both at the end and on an error, and leaves errno alone at the
        // end. Clearing it before each call tells the two apart, whatever fstatat() left there in
        // the last round.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            error = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Tested before counting, so `more` needs a further entry: a folder of exactly 5000 ends
        // normally with it false, and entry 5001 sets it. "." and ".." do not count.
        if (read == treeListingLimit) {
            listing.more = true;
            break;
        }
        ++read;
        // Skipped only after being counted, so hidden entries use up the limit too.
        if (!showHidden && name.starts_with(".")) continue;
        struct stat status {};
        // Looked up relative to the open folder, so the path is not resolved again for each entry.
        // Without following links, a link to a folder is not S_ISDIR and is left out; an entry
        // deleted since it was read fails here and is skipped, and the listing goes on.
        if (::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode))
            continue;
        names.emplace_back(localizedStandardSortKey(name), name);
    }
    // A listing that failed part way is no listing: its missing rows would look like missing folders.
    if (error != 0) throw DuvaneError::fromErrno(folder, error);
    // Pairs compare by key first and then by name, so names with equal keys still get a fixed
    // order.
    std::sort(names.begin(), names.end());
    listing.children.reserve(names.size());
    for (const auto& [key, name] : names)
        listing.children.push_back(SidebarNode::make(NodeKind::tree, sanitizedUTF8(name), "folder", folder / name));
    return listing;
}

}  // namespace skerro
