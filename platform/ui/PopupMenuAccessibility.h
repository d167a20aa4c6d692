#pragma once

namespace skerro {

// Qt leaves a context menu out of the accessibility tree: the application lists its windows but no
// popups, and a window lists no menus among its children, so only menus reached through the menu bar
// can be read. Once this is installed the application also lists every open menu that no menu bar or
// menu holds (an item's context menu, a table's row menu), so a screen reader finds it and its entries
// while it is open. Idempotent; main thread; called where such menus are made, before they open.
void makeContextMenusAccessible();

}  // namespace skerro
