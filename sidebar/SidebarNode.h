#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connections/ConnectionProfile.h"
#include "core/DuvaneError.h"
#include "core/VolumeInfo.h"
#include "settings/Favorite.h"

namespace skerro {

// One row of the sidebar's outline. Rows are shared by reference: the outline holds their identity,
// and a tree listing that finishes later finds its row by it.
struct SidebarNode {
    enum class Kind { folder, tree, volume, connection, favorite, header };

    std::string title;
    Kind kind = Kind::header;
    std::string icon;  // the symbol's name; empty for headers
    std::vector<std::shared_ptr<SidebarNode>> children;
    // Tree rows: the subfolders have been listed (or the listing failed).
    bool treeChildrenLoaded = false;
    // Tree rows: a background listing was asked for and has not come back.
    bool treeListingPending = false;
    // Tree rows: why the listing failed, with the system's code; the row is unreadable, not empty.
    std::optional<DuvaneError> treeListingError;
    // Tree rows: the folder holds more entries than a listing reads; only the first were looked at.
    bool treeListingCut = false;

    // The payload of the kind.
    std::filesystem::path url;  // folder, tree and volume rows
    std::optional<VolumeInfo> volume;
    std::optional<ConnectionProfile> connection;
    std::optional<Favorite> favorite;

    static std::shared_ptr<SidebarNode> make(Kind kind, std::string title, std::string icon,
                                             std::filesystem::path url = {});

    // Headers always; tree rows until a listing has said they have no subfolder; other rows never.
    bool isExpandable() const;
    // "Eject “name”" is offered: ejectable, removable or network volumes.
    bool offersEject() const;
};

}  // namespace skerro
