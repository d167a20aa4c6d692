#pragma once

#include <string_view>

#include <QIcon>

namespace skerro {

// The images the program names by system symbol ("doc.on.doc", "trash", "house" ...), taken from the
// desktop's icon theme under their freedesktop.org names ("edit-copy", "user-trash", "go-home").
// A name without an entry is looked up in the icon theme as it is, so a freedesktop.org name works
// too. A null icon when the theme has no such image (and in every case without an icon theme).
QIcon systemSymbolImage(std::string_view symbolName);

}  // namespace skerro
