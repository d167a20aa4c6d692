#pragma once

#include <string_view>

#include <QColor>
#include <QIcon>
#include <QStyle>

class QLabel;
class QWidget;

namespace skerro {

// The chrome colours the transfer windows (the conflict and error prompts, the progress window) take
// from the theme: the window background and text, and in every style but System the chrome's tiles
// for buttons and its raised colour for fields and lists, so a prompt reads as part of the theme (blue
// tiles with yellow text in NC, grey tiles in Retro 95). Call it again after a theme change.
void applyTransferChrome(QWidget& window);

// Secondary text (captions, details) in the chrome's secondary colour.
void setSecondaryTextColor(QLabel& label);

// The image of a system symbol, or the style's standard icon where the icon theme has none, so an
// image button is never blank.
QIcon symbolImage(std::string_view symbolName, QStyle::StandardPixmap fallback);

}  // namespace skerro
