#pragma once

#include <string_view>

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace skerro {

// The images the program names by system symbol ("doc.on.doc", "trash", "house" ...). The desktop's
// icon theme gives the image where it has a fitting one, under its freedesktop.org name ("edit-copy",
// "user-trash", "go-home"); a name without an entry is looked up in the icon theme as it is, so a
// freedesktop.org name works too. Where the theme has none (and on a machine without an icon theme)
// the program's own drawn icon of that symbol stands in, compiled into the program; those are masks
// (QIcon::isMask), drawn in one colour for the caller to tint. A null icon when neither exists.
QIcon systemSymbolImage(std::string_view symbolName);

// The program's own drawn icon of a symbol, or a null icon for a symbol it has none of. It is a mask,
// shown as it is in the application palette's button text colour (selected and disabled text in those
// modes), so menus and buttons can show it on light and dark palettes alike.
QIcon drawnSymbolImage(std::string_view symbolName);

// The icon at a size, filled with `tint` where the icon is a mask; an image of the theme keeps its own
// colours. The pixmap carries `devicePixelRatio`.
QPixmap symbolPixmap(const QIcon& icon, QSize size, qreal devicePixelRatio, const QColor& tint,
                     QIcon::Mode mode = QIcon::Normal);

// Qt takes the icon theme from the desktop; a session without a desktop (or one Qt does not know)
// names none, and Qt then finds no images at all. There the program uses Adwaita, the theme GTK uses
// by default, when it is installed. Call once after the application object exists.
void useDefaultIconThemeWhenTheDesktopNamesNone();

}  // namespace skerro
