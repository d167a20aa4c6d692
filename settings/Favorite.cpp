#include "settings/Favorite.h"

#include <nlohmann/json.hpp>

#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/Translatable.h"
#include "settings/JsonFields.h"

namespace skerro {

std::vector<Favorite> Favorite::defaultFavorites() {
    auto favorite = [](const char* name, const std::filesystem::path& path) {
        Favorite entry;
        entry.name = localized(name);
        entry.path = path.string();
        return entry;
    };
    return {
        favorite(translatable("Home"), StandardPaths::home()),
        favorite(translatable("Desktop"), StandardPaths::userDirectory("DESKTOP")),
        favorite(translatable("Documents"), StandardPaths::userDirectory("DOCUMENTS")),
        favorite(translatable("Downloads"), StandardPaths::userDirectory("DOWNLOAD")),
        // Where a Linux desktop keeps its applications (their .desktop entries).
        favorite(translatable("Applications"), "/usr/share/applications"),
    };
}

namespace {

template <typename Json>
void encodeFavorite(Json& json, const Favorite& favorite) {
    json = Json::object();
    json["id"] = favorite.id.uuidString();
    json["name"] = favorite.name;
    json["path"] = favorite.path;
    if (favorite.connectionID) json["connectionID"] = favorite.connectionID->uuidString();
}

Uuid decodeUuid(const std::string& text) {
    auto uuid = Uuid::fromString(text);
    if (!uuid) jsonfields::fail("not a UUID: " + text);
    return *uuid;
}

}  // namespace

void to_json(nlohmann::json& json, const Favorite& favorite) { encodeFavorite(json, favorite); }
void to_json(nlohmann::ordered_json& json, const Favorite& favorite) { encodeFavorite(json, favorite); }

void from_json(const nlohmann::json& json, Favorite& favorite) {
    favorite.id = decodeUuid(jsonfields::requireString(json, "id"));
    favorite.name = jsonfields::requireString(json, "name");
    favorite.path = jsonfields::requireString(json, "path");
    favorite.connectionID.reset();
    if (const auto* connection = jsonfields::optionalMember(json, "connectionID")) {
        if (!connection->is_string()) jsonfields::fail("member connectionID is not a string");
        favorite.connectionID = decodeUuid(connection->get<std::string>());
    }
}

}  // namespace skerro
