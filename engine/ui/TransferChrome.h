#pragma once

#include <string_view>

#include <QColor>
#include <QIcon>

class QLabel;
class QWidget;

namespace skerro {

// The chrome colours the transfer windows (the conflict and error prompts, the queue pane, the progress
// window) take from the theme: the window background and text, and in every style but System the
// chrome's tiles for buttons and its raised colour for fields and lists, so a prompt reads as part of
// the theme (blue tiles with yellow text in NC, grey tiles in Retro 95). Call it again after a theme
// change.
void applyTransferChrome(QWidget& window);

// Once the question's own event loop shows it: raises it above every window (its parent included, also
// where no window manager keeps it there) and gives it the keyboard focus.
void bringQuestionToFront(QWidget& question);

// Text in a colour of its own, whether the label sits on a window or inside a list (where Qt draws
// text in the Text role rather than WindowText).
void setTextColor(QWidget& label, const QColor& color);
// Secondary text (captions, details) in the chrome's secondary colour; applyTransferChrome renews it.
void setSecondaryTextColor(QLabel& label);

// The image of a system symbol from the desktop's icon theme, or, where the theme has none, a small
// drawing of it in `color`, so an image button is never blank and reads on every chrome. Drawn
// symbols: "pause.fill", "play.fill", "xmark.circle.fill", "macwindow".
QIcon symbolImage(std::string_view symbolName, const QColor& color);

}  // namespace skerro
