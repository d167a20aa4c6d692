/*
 * Supplies the starting favorites, chooses the name each favorite is shown under and converts
 * favorites to and from JSON. One table of English names and folders serves both to create the
 * defaults and to recognise them later. Encoding and decoding must agree on the member names and
 * on the optional connection.
 */
#include "settings/Favorite.h"

#include <nlohmann/json.hpp>

#include "platform/Localizer.h"
#include "platform/LocalizerOtherTables.h"
#include "platform/StandardPaths.h"
#include "platform/Translatable.h"
#include "settings/FavoriteName.h"
#include "settings/JsonFields.h"

namespace skerro {

namespace {

struct DefaultFavorite {
    const char* name;  // English
    std::filesystem::path path;
};

// The names stay English here and are translated where a row is used. The table is built anew on
// each call.
std::vector<DefaultFavorite> defaultFavoriteRows() {
    return {
        {translatable("Home"), StandardPaths::home()},
        {translatable("Desktop"), StandardPaths::userDirectory("DESKTOP")},
        {translatable("Documents"), StandardPaths::userDirectory("DOCUMENTS")},
        {translatable("Downloads"), StandardPaths::userDirectory("DOWNLOAD")},
        // Where a Linux desktop keeps its applications (their .desktop entries).
        {translatable("Applications"), "/usr/share/applications"},
    };
}

}  // namespace

std::vector<Favorite> Favorite::defaultFavorites() {
    std::vector<Favorite> favorites;
    for (const DefaultFavorite& row : defaultFavoriteRows()) {
        Favorite entry;
        entry.name = localized(row.name);
        entry.path = row.path.string();
        favorites.push_back(std::move(entry));
    }
    return favorites;
}

std::string shownFavoriteName(const Favorite& favorite) {
    if (favorite.connectionID) return favorite.name;
    // A default counts as such only while both its path and a translation of its name match, so it
    // follows a change of language, whereas an entry the user renamed keeps that name.
    for (const DefaultFavorite& row : defaultFavoriteRows())
        if (row.path.string() == favorite.path && isTranslationOf(row.name, favorite.name)) return localized(row.name);
    return favorite.name;
}

namespace {

// One template serves both JSON types; the ordered one keeps the members in the order written
// here. Without a connection the member is left out, not written as null.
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
    // The dereference below relies on fail() not returning.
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
    // The target may hold an earlier value; without the reset its old connection would survive
    // when the JSON has none.
    favorite.connectionID.reset();
    if (const auto* connection = jsonfields::optionalMember(json, "connectionID")) {
        if (!connection->is_string()) jsonfields::fail("member connectionID is not a string");
        favorite.connectionID = decodeUuid(connection->get<std::string>());
    }
}

}  // namespace skerro
