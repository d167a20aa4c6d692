#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/FileProvider.h"
#include "platform/Uuid.h"
#include "settings/Favorite.h"

namespace skerro {

class PanelTab;

// Adding the active folder to the favourites: whether it may be added, and the favourite made from
// the name the user confirms.
struct FavoriteAddition {
    enum class Outcome {
        askForName,          // show the dialog ("Add to Favorites")
        cannotBeSaved,       // "This location cannot be saved as a favorite."
        connectionNotSaved,  // "Save the connection before adding a remote favorite."
        alreadyAFavorite,    // "This folder is already a favorite."
    };
    Outcome outcome = Outcome::cannotBeSaved;
    std::string path;                  // the folder's path
    std::optional<Uuid> connectionID;  // the saved connection of a server folder
    std::string informativeText;       // the provider's display path of the folder
    std::string initialName;           // the tab's title

    // Archives, result lists and other places without a saved connection cannot be favourites; a
    // server folder needs its connection saved unchanged (same id, kind, host, user and effective
    // port); a folder and connection already in the list is not added twice.
    static FavoriteAddition check(const PanelTab& tab, const std::vector<Favorite>& favorites,
                                  const std::vector<ServerConnectionProfile>& savedConnections);

    // The favourite for a confirmed name, appended by the caller; none for a name of white space
    // only. The name is kept as typed.
    std::optional<Favorite> favorite(const std::string& name) const;

    // The port a connection kind uses when its profile names none (0 for an unknown kind).
    static int defaultPort(const std::string& kind);

    // The user-visible message of an outcome that refuses; empty for askForName.
    static std::string message(Outcome outcome);
};

}  // namespace skerro
