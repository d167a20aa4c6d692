#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QColor>
#include <QIcon>
#include <QImage>

class QObject;

namespace skerro {
struct ColorTheme;
}

namespace skerro::test {

// Makes `theme` the `theme` setting (saving the settings, which tells every observer).
void useTheme(const ColorTheme& theme);

// Runs what the event loop and the main queue have waiting, including deferred deletions.
void pumpEvents();
// Pumps events until `condition` holds; false when it still does not after `seconds`.
bool pumpUntil(const std::function<bool()>& condition, double seconds = 10);

// Every name, description and value a screen reader finds in the accessibility tree below `root`
// (the root's own included), in tree order, empty ones left out.
std::vector<std::string> accessibleTexts(QObject* root);

// Puts the application back as a test found it: the System theme, the desktop's palette, every tool
// window closed and released, the background work they started ended (a test fails when it does not
// end), nothing waiting in the event loop.
void resetUi();

// An icon theme of solid-coloured 16 x 16 squares, one per icon name, installed as the current theme
// (under the sandbox). Lets a test tell by colour which icon the code picked.
void installIconTheme(const std::map<std::string, QColor>& icons);
// Back to no icon theme.
void removeIconTheme();

// The colour at the centre of an icon drawn at 16 x 16.
QColor iconColor(const QIcon& icon);

// Whether two colours are the same within `tolerance` per 8-bit component (alpha ignored).
bool sameColor(const QColor& a, const QColor& b, int tolerance = 0);

}  // namespace skerro::test
