#pragma once

#include <string>

#include "settings/Favorite.h"

namespace skerro {

// The name to show for a favourite: a default one the user never renamed (its default name, in any
// language the program speaks, at its default path) is named in the current language, so it follows a
// switch of language; any other keeps the name it was given.
std::string shownFavoriteName(const Favorite& favorite);

}  // namespace skerro
