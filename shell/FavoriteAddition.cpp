/*
 * Decides whether a tab's folder can join the favourites and builds the entry once a name is
 * confirmed. check() tests the kind of place first, then the connection, then the existing list,
 * and stops at the first refusal. When all pass it leaves the path, connection id and dialog texts
 * in the returned value, and favorite() builds from those same fields, so it gives nothing on a
 * value whose outcome is a refusal.
 */
#include "shell/FavoriteAddition.h"

#include <algorithm>

#include "connections/ConnectionProfile.h"
#include "panels/PanelTab.h"
#include "platform/Localizer.h"

namespace skerro {

namespace {

// A profile without a port equals one that spells out its kind's default, because both sides of
// the comparison in isSaved() pass through here.
int effectivePort(const ServerConnectionProfile& profile) {
    return profile.port.value_or(FavoriteAddition::defaultPort(profile.kind));
}

// A matching id alone is not enough: a profile whose host or user was edited after saving counts
// as not saved.
bool isSaved(const ServerConnectionProfile& profile, const std::vector<ServerConnectionProfile>& saved) {
    return std::any_of(saved.begin(), saved.end(), [&](const ServerConnectionProfile& other) {
        return other.id == profile.id && other.kind == profile.kind && other.host == profile.host &&
               other.user == profile.user && effectivePort(other) == effectivePort(profile);
    });
}

// An empty text is blank too, since all_of holds for no characters. Single bytes are compared, so
// a non-breaking space in UTF-8 counts as content.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    });
}

}  // namespace

int FavoriteAddition::defaultPort(const std::string& kind) {
    // The ports come from the connection kinds' rows; a kind this build does not know has none.
    const std::optional<ConnectionProfile::Kind> known = fromRawValue<ConnectionProfile::Kind>(kind);
    return known ? ConnectionProfile::defaultPort(*known) : 0;
}

FavoriteAddition FavoriteAddition::check(const PanelTab& tab, const std::vector<Favorite>& favorites,
                                         const std::vector<ServerConnectionProfile>& savedConnections) {
    FavoriteAddition addition;
    const FileProvider& provider = *tab.provider;
    const std::optional<ServerConnectionProfile> profile = provider.connectionProfile();
    // A result list is refused even with a local provider, because its directory alone does not
    // describe it. A connection profile lifts this refusal and leads to the saved-connection test
    // instead.
    if ((!provider.isLocal() || tab.isResultList()) && !profile) {
        addition.outcome = Outcome::cannotBeSaved;
        return addition;
    }
    if (profile) {
        if (!isSaved(*profile, savedConnections)) {
            addition.outcome = Outcome::connectionNotSaved;
            return addition;
        }
        addition.connectionID = profile->id;
    }
    addition.path = tab.directory.string();
    for (const Favorite& favorite : favorites) {
        // A local folder has no connection id, so /srv/data here and /srv/data on a server are two
        // different favourites.
        if (favorite.path == addition.path && favorite.connectionID == addition.connectionID) {
            addition.outcome = Outcome::alreadyAFavorite;
            return addition;
        }
    }
    addition.outcome = Outcome::askForName;
    addition.informativeText = provider.displayPath(tab.directory);
    addition.initialName = tab.title();
    return addition;
}

std::optional<Favorite> FavoriteAddition::favorite(const std::string& name) const {
    if (outcome != Outcome::askForName || isBlank(name)) return std::nullopt;
    Favorite favorite;
    favorite.id = Uuid::random();
    favorite.name = name;
    favorite.path = path;
    favorite.connectionID = connectionID;
    return favorite;
}

std::string FavoriteAddition::message(Outcome outcome) {
    switch (outcome) {
        case Outcome::askForName: return {};
        case Outcome::cannotBeSaved: return localized("This location cannot be saved as a favorite.");
        case Outcome::connectionNotSaved: return localized("Save the connection before adding a remote favorite.");
        case Outcome::alreadyAFavorite: return localized("This folder is already a favorite.");
    }
    return {};
}

}  // namespace skerro
