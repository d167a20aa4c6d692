#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QColor>
#include <QPalette>

#include "core/WildcardMask.h"
#include "platform/NotificationCenter.h"
#include "settings/ChromeStyle.h"
#include "settings/ColorTheme.h"
#include "settings/ThemeColor.h"

class QObject;
class QPainter;
class QRectF;

namespace skerro {

// The desktop's named colours that themes fall back to and the System chrome is made of. Each is a
// role of the application's QPalette, so it follows the light or dark palette in use (the table is in
// ThemePalette.cpp).
enum class PlatformColor {
    controlBackground,             // lists and text fields: QPalette::Base
    alternatingContentBackground,  // every other list row: QPalette::AlternateBase
    label,                         // QPalette::WindowText
    secondaryLabel,                // WindowText, 55 % opaque
    tertiaryLabel,                 // WindowText, 30 % opaque
    systemRed,                     // no palette role: a red chosen for the light or dark palette
    selectedContentBackground,     // QPalette::Highlight
    alternateSelectedControlText,  // QPalette::HighlightedText
    controlAccent,                 // QPalette::Highlight (Qt 6.4 has no accent role)
    windowBackground,              // QPalette::Window
    separator,                     // WindowText, 18 % opaque
    underPageBackground,           // Window shaded 6 % towards WindowText
    white,
    darkGray,  // #555555
};

// Light or dark, as the application palette shows it.
enum class Appearance { light, dark };

// The colour of a platform colour in the current application palette.
QColor platformColor(PlatformColor color);

// The platform colour behind a "system:" name.
PlatformColor platformColor(SystemColor color);

// A colour text resolved: "#RGB" or "#RRGGBB" as an opaque sRGB colour, a "system:" name as its
// platform colour in the current palette, anything else the fallback.
QColor resolveThemeColor(std::string_view text, const QColor& fallback);

// "#RRGGBB" in upper case, each component rounded half away from zero.
std::string hexColorString(const QColor& color);

// Black or white, whichever reads better on the chrome's selection colour.
QColor contrastingSelectionTextColor();

// Light when the application palette's window colour is light (relative luminance 0.5 or more).
// Qt 6.4 has no colour-scheme query, so the palette is what tells.
Appearance currentAppearance();

// The one palette every view takes its colours from: the active theme (the `theme` setting) with every
// colour resolved and every file-colour rule compiled, and the window chrome that follows the theme's
// name. Reloads itself when the settings are saved and when the application palette changes (the
// "system:" colours follow it). Main thread only.
class ThemePalette {
public:
    // The chrome styles, from the theme's name.
    static constexpr int systemStyle = ChromeStyle::system;
    static constexpr int lightStyle = ChromeStyle::light;  // Hell and every name of the user's own
    static constexpr int darkStyle = ChromeStyle::dark;
    static constexpr int ncStyle = ChromeStyle::nc;
    static constexpr int glacierLightStyle = ChromeStyle::glacierLight;
    static constexpr int glacierDarkStyle = ChromeStyle::glacierDark;
    static constexpr int kaleidoStyle = ChromeStyle::kaleido;
    static constexpr int retro95Style = ChromeStyle::retro95;
    static constexpr int beaStyle = ChromeStyle::bea;
    static constexpr int linuxDesktopStyle = ChromeStyle::linuxDesktop;
    static constexpr int retro31Style = ChromeStyle::retro31;

    // The twelve window-chrome colours of a style.
    struct Chrome {
        QColor background;  // windows and bars
        QColor raised;      // raised bars, striped table rows
        QColor text;        // chrome text
        QColor secondary;   // secondary text such as table column headers
        QColor accent;
        QColor border;       // borders, grid lines, tab outlines
        QColor tile;         // face of tab and toolbar buttons
        QColor tileHover;    // tile under the pointer
        QColor tilePressed;  // tile pressed
        QColor tileText;     // text on a tile
        QColor sidebar;      // sidebar background
        QColor selection;    // selection in chrome-coloured tables and tab strips
    };

    // A file-colour rule with its mask compiled.
    struct Rule {
        WildcardMask mask;
        QColor color;
    };

    // Posted after the palette reloaded for a new theme or a new desktop appearance; views that draw
    // with it re-theme themselves then.
    static constexpr const char* didReloadNotification = "SkerroThemePaletteDidReload";

    static ThemePalette& shared();
    ThemePalette(const ThemePalette&) = delete;
    ThemePalette& operator=(const ThemePalette&) = delete;

    // Copies the `theme` setting and resolves every colour and rule anew; nothing of the previous
    // theme survives.
    void reload();
    // reload(), then posts didReloadNotification. Where a window has handed the application palette to
    // the palette (managesApplicationPalette), the new style's palette is applied first, so the views
    // re-theme once, with the colours they end up showing.
    void refresh();
    // The main window hands the application palette over; windows of tests without it keep theirs.
    void setManagesApplicationPalette(bool manages) { managesApplicationPalette_ = manages; }
    // Whether the application palette is still the one applyAppearance() set last: such a change is
    // no news from the desktop.
    bool isOwnApplicationPalette() const;

    int chromeStyle() const { return chromeStyle(theme.name); }
    static int chromeStyle(std::string_view themeName);

    // Built at every call from the style's colour texts, or for the System style from the current
    // application palette; never cached.
    Chrome chrome() const { return chrome(chromeStyle()); }
    static Chrome chrome(int style);

    // Paints a bar's background: flat, or a vertical gradient in the Glacier, Kaleido and Linux
    // Desktop styles, with a one-pixel bevel (light top and left, dark bottom and right) in the Retro
    // and Bea styles. `raised` starts from the raised colour instead of the background.
    void drawBarBackground(QPainter& painter, const QRectF& rect, bool raised) const;

    // The palette widgets take their colours from under the active theme, complete in all three colour
    // groups: the chrome's colours for windows, window text and buttons; the theme's list colours for
    // fields, lists and tables (Base, AlternateBase, Text) with a placeholder colour between them; the
    // chrome's selection with black or white on it; tool tips in the raised chrome colour; links in the
    // accent colour, darkened or lightened until they read on the window and the fields. In the
    // disabled group fields take the window colour and text is dimmed, so an editable field never
    // looks like a disabled one. The System style starts from the application palette (the desktop's)
    // and only makes its disabled fields differ. Built at every call.
    QPalette widgetPalette() const;

    // Sets the application palette for the style (widgetPalette(), or for the System style the
    // desktop's), so that every window, dialog, sheet and popup menu takes the theme's colours, and
    // gives every open window with a frame the chrome background. Windows without a frame (popups,
    // tool tips, frameless windows) keep their background.
    void applyAppearance();

    // The appearance a style asks for; nothing for the System style (the desktop decides).
    static std::optional<Appearance> appearance(int style);
    // The application palette of our light or dark appearance.
    static QPalette appearancePalette(Appearance appearance);

    // Corner radius of tab buttons and sidebar selections in a style, in pixels.
    static double cornerRadius(int style);

    // The active theme, resolved. The file list reads these fields while it draws.
    ColorTheme theme;
    QColor background;
    QColor background2;
    QColor text;
    QColor marked;
    QColor cursorBackground;
    QColor cursorText;
    QColor inactiveCursor;
    QColor headerActiveBackground;
    QColor headerActiveText;
    QColor headerInactiveBackground;
    QColor headerInactiveText;
    QColor hidden;
    std::vector<Rule> rules;  // in the theme's order; the first whose mask matches a name wins

private:
    ThemePalette();

    NotificationCenter::Observation observer_;
    QObject* paletteWatcher_ = nullptr;  // reloads on application palette changes
    bool managesApplicationPalette_ = false;
    qint64 ownPaletteKey_ = -1;  // cache key of the application palette applyAppearance() set last
};

// One file-colour rule as the palette keeps it: its mask compiled, its colour resolved with the
// label colour as fallback.
ThemePalette::Rule compileFileColorRule(const FileColorRule& rule);

// Gives a button drawn by the style (a push button, a drive button) the chrome's tile colours, so it
// takes the theme's colours instead of the application's grey.
void applyTileColors(QWidget& widget, const ThemePalette::Chrome& chrome);

// The WCAG contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white).
double contrastRatio(const QColor& a, const QColor& b);

// `color` mixed step by step towards black or white (whichever `background` contrasts with more) until
// it has at least `ratio` contrast with `background`; `color` itself when it already has.
QColor readableOn(const QColor& color, const QColor& background, double ratio);

}  // namespace skerro
