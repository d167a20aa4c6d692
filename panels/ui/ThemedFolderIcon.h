#pragma once

#include <QIcon>

namespace skerro {

// The folder icon that four chrome styles draw for plain folders: Retro 95 and Retro 3.1 (their pixel
// art when the application has it), Bea and Linux Desktop (a drawn folder in the style's colours).
// A null icon in every other style. Drawn at most once per style. Main thread only.
QIcon themedFolderIcon(int chromeStyle);

}  // namespace skerro
