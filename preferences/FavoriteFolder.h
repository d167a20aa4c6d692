#pragma once

#include <filesystem>
#include <optional>

#include "settings/Favorite.h"

namespace skerro {

// The favourite "Add Folder…" appends for a chosen folder: a new id, the last path component as its
// name, the path's own bytes without a trailing slash, no server. Nothing for a path that is not valid
// UTF-8: the settings are stored as JSON text, so such a path could not be saved, and with it no
// later change of the favourites.
std::optional<Favorite> favoriteForFolder(const std::filesystem::path& folder);

}  // namespace skerro
