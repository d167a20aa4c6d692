/*
 * Drops a trailing slash, refuses bytes that are not UTF-8, and takes name and path from what
 * remains.
 */
#include "preferences/FavoriteFolder.h"

#include "platform/TextHelpers.h"

namespace skerro {

std::optional<Favorite> favoriteForFolder(const std::filesystem::path& folder) {
    std::filesystem::path chosen = folder;
    // "/srv/data/" becomes "/srv/data", named "data"; "/" stays whole and serves as its own name.
    if (chosen.has_relative_path() && !chosen.has_filename()) chosen = chosen.parent_path();
    if (!isValidUTF8(chosen.native())) return std::nullopt;
    Favorite favorite;
    favorite.name = chosen.has_filename() ? chosen.filename().native() : chosen.native();
    favorite.path = chosen.native();
    return favorite;
}

}  // namespace skerro
