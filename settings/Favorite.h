#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/Uuid.h"

namespace skerro {

// A favourite folder of the hotlist menu and the sidebar.
struct Favorite {
    Uuid id = Uuid::random();
    std::string name;
    // An absolute local path, or the path on the server of `connectionID`.
    std::string path;
    // The saved server connection to open at `path`; none for a local folder.
    std::optional<Uuid> connectionID;

    friend bool operator==(const Favorite&, const Favorite&) = default;

    // Home, Desktop, Documents, Downloads (the XDG user folders) and the applications folder, each with
    // a new id; names localized, paths not.
    static std::vector<Favorite> defaultFavorites();
};

// "connectionID" is written only when there is one.
void to_json(nlohmann::json& json, const Favorite& favorite);
void to_json(nlohmann::ordered_json& json, const Favorite& favorite);
// Requires "id" (a UUID text), "name" and "path"; "connectionID" is optional. Throws
// nlohmann::json::exception otherwise.
void from_json(const nlohmann::json& json, Favorite& favorite);

}  // namespace skerro
