#pragma once

#include <string>
#include <string_view>

#include <QIcon>

#include "settings/CommandID.h"

namespace skerro {

// The pixel-art icons of the two retro chrome styles: the application's images "Retro95-" (style 7)
// or "Retro31-" (style 10) followed by a base name such as "copy". A null icon in every other style
// and for a name without an image. Found images are kept for the life of the process; a missing one
// is looked up again at the next request. Main thread only.
QIcon retroIcon(std::string_view baseName, int chromeStyle);

// The retro icon of a command, by its base name below.
QIcon retroCommandIcon(CommandID command, int chromeStyle);

// The icon base name of a command: "copy" for copy, copyToClipboard, copyNames and copyFullPaths,
// "list" for commands without an icon of their own.
std::string_view retroIconBaseName(CommandID command);

}  // namespace skerro
