/*
 * Resolves the active theme's colour texts into QColor values and derives from them the window
 * chrome, the bar backgrounds and the palettes for widgets. A new theme setting runs refresh(), a
 * changed application palette runs reload(), and both fill the same fields; chrome() and
 * widgetPalette() are then worked out from those fields, the theme's name and fixed tables. The
 * application palette is source and target at once: "system:" colours are read from it, while
 * applyAppearance() replaces it. That is why the order reload, apply, reload, notify matters when
 * the theme changes.
 */
#include "settings/ui/ThemePalette.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRectF>
#include <QWidget>

#include "platform/Dispatch.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace {

// Where each desktop colour comes from on Linux. Qt 6.4's palette has no red and no accent role:
// the accent is the selection colour and the red is a fixed one per appearance.
struct PlatformColorSource {
    PlatformColor color;
    QPalette::ColorRole role;  // NoRole: not a palette colour
    double alpha;              // opacity applied to the role's colour
};

// The entries without a role and underPageBackground get their colour in the switch of
// platformColor(), which runs before this table is searched; changing their role or opacity here
// has no effect on the result.
constexpr PlatformColorSource platformColorTable[] = {
    {PlatformColor::controlBackground, QPalette::Base, 1.0},
    {PlatformColor::alternatingContentBackground, QPalette::AlternateBase, 1.0},
    {PlatformColor::label, QPalette::WindowText, 1.0},
    {PlatformColor::secondaryLabel, QPalette::WindowText, 0.55},
    {PlatformColor::tertiaryLabel, QPalette::WindowText, 0.30},
    {PlatformColor::systemRed, QPalette::NoRole, 1.0},
    {PlatformColor::selectedContentBackground, QPalette::Highlight, 1.0},
    {PlatformColor::alternateSelectedControlText, QPalette::HighlightedText, 1.0},
    {PlatformColor::controlAccent, QPalette::Highlight, 1.0},
    {PlatformColor::windowBackground, QPalette::Window, 1.0},
    {PlatformColor::separator, QPalette::WindowText, 0.18},
    {PlatformColor::underPageBackground, QPalette::Window, 1.0},
    {PlatformColor::white, QPalette::NoRole, 1.0},
    {PlatformColor::darkGray, QPalette::NoRole, 1.0},
};

// The "system:" names of the themes and the desktop colours they stand for.
struct SystemColorSource {
    SystemColor name;
    PlatformColor color;
};

// The names do not line up one to one: the theme name "background" leads to controlBackground (the
// list colour, Base), while the theme name "controlBackground" leads to windowBackground (Window).
constexpr SystemColorSource systemColorTable[] = {
    {SystemColor::background, PlatformColor::controlBackground},
    {SystemColor::alternate, PlatformColor::alternatingContentBackground},
    {SystemColor::label, PlatformColor::label},
    {SystemColor::secondaryLabel, PlatformColor::secondaryLabel},
    {SystemColor::tertiaryLabel, PlatformColor::tertiaryLabel},
    {SystemColor::red, PlatformColor::systemRed},
    {SystemColor::selection, PlatformColor::selectedContentBackground},
    {SystemColor::selectionText, PlatformColor::alternateSelectedControlText},
    {SystemColor::accent, PlatformColor::controlAccent},
    {SystemColor::controlBackground, PlatformColor::windowBackground},
};

// Interpolates each channel of the sRGB values linearly: 0 gives `from`, 1 gives `to`. Alpha is
// not carried over, so a translucent input comes out opaque.
QColor mixed(const QColor& from, const QColor& to, double amount) {
    QColor a = from.toRgb();
    QColor b = to.toRgb();
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * amount),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * amount),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * amount));
}

// A weighted sum of the sRGB components as they are stored, without the linearising that
// contrastRatio() does. The thresholds 0.57 and 0.5 used with it belong to this scale: #C0C0C0
// gives 0.75 here, and would give a lower value if it were linearised.
double luminance(const QColor& color) {
    QColor rgb = color.toRgb();
    return 0.2126 * rgb.redF() + 0.7152 * rgb.greenF() + 0.0722 * rgb.blueF();
}

// Fields count as told apart from the window around them from this contrast ratio on.
constexpr double minimumFieldContrast = 1.1;

// Black or white, whichever reads better on `background` (0.57 itself gives white).
QColor textOn(const QColor& background) { return luminance(background) > 0.57 ? QColor(Qt::black) : QColor(Qt::white); }

// `color` mixed step by step towards `fallback` until it reads on both backgrounds (4.5 : 1), or
// `fallback` itself when no mixture does.
QColor readableOnBoth(const QColor& color, const QColor& first, const QColor& second, const QColor& fallback) {
    // Eleven candidates: step 0 is `color` unchanged, so a colour that already reads is kept, and
    // step 10 is `fallback` in full.
    for (int step = 0; step <= 10; ++step) {
        const QColor candidate = mixed(color, fallback, step / 10.0);
        // The same candidate has to pass on both backgrounds, since one palette role is drawn on
        // windows as well as in fields.
        if (contrastRatio(candidate, first) >= 4.5 && contrastRatio(candidate, second) >= 4.5) return candidate;
    }
    // Reached when even the pure fallback missed 4.5 on one of the backgrounds, so callers cannot
    // take the ratio for granted.
    return fallback;
}

// The chrome colour texts of styles 1 to 10, in the order of Chrome's fields.
using ChromeTexts = std::array<const char*, 12>;
// A style's row sits at index style - 1, and chrome() copies the twelve texts by position. Moving
// a row or swapping two columns still compiles but gives a style the wrong colours.
constexpr std::array<ChromeTexts, 10> chromeTable = {{
    // 1 Hell and names of the user's own
    {"#EBEFF5", "#FFFFFF", "#162435", "#576779", "#2875B9", "#B6C4D4", "#E0E9F3", "#C5DCEF", "#A4C6E3", "#172B41",
     "#E3EBF4", "#C0D8F0"},
    // 2 Dunkel
    {"#20242B", "#2A303A", "#E8EDF3", "#A5B2C2", "#5CAAE8", "#435061", "#333B48", "#43556C", "#526C8D", "#F0F5FA",
     "#252B34", "#264F78"},
    // 3 NC
    {"#000078", "#0000A8", "#54FCFC", "#C5E9FF", "#FCFC54", "#54FCFC", "#0000A8", "#005BA8", "#00A8A8", "#FCFC54",
     "#000078", "#00A8A8"},
    // 4 Glacier Hell
    {"#BFCFE2", "#E9F2FC", "#1C3858", "#496A8F", "#2479C7", "#7395B8", "#D1E4F8", "#A8CAEC", "#7AABDE", "#123C6E",
     "#DCE9F7", "#79AAE8"},
    // 5 Glacier Dunkel
    {"#14263C", "#283F5B", "#EBF5FF", "#A3C2DF", "#61C4FF", "#4A7295", "#294866", "#396385", "#457BA5", "#E4F6FF",
     "#192F49", "#397AB3"},
    // 6 Kaleido
    {"#71CCF6", "#E7FBFF", "#12365D", "#355A81", "#B32AC9", "#3EA3D3", "#B9F1FF", "#CFFFE1", "#73D9E7", "#123A62",
     "#B9F3E9", "#76D8FF"},
    // 7 Retro 95
    {"#C0C0C0", "#E0E0E0", "#000000", "#383838", "#000080", "#808080", "#C0C0C0", "#D5D5D5", "#A2A2A2", "#000000",
     "#C0C0C0", "#000080"},
    // 8 Bea
    {"#D8D8D0", "#EFEFE8", "#272727", "#54544F", "#B88B18", "#7D817E", "#E0E0D8", "#F6E6AE", "#C6B16E", "#292929",
     "#E4E4DD", "#E8BD45"},
    // 9 Linux Desktop
    {"#E8EBEF", "#F9FAFC", "#26323D", "#697785", "#268FC3", "#BEC9D1", "#F4F6FA", "#D8EEF9", "#B7DCF0", "#26323D",
     "#EEF1F5", "#61B7E4"},
    // 10 Retro 3.1
    {"#C0C0C0", "#FFFFFF", "#101010", "#404040", "#000080", "#606060", "#C0C0C0", "#DADADA", "#A0A0A0", "#101010",
     "#C0C0C0", "#008080"},
}};

// One role of an application palette. appearancePalette() writes the entries from first to last,
// so a later entry replaces an earlier one for the same group and role.
struct PaletteEntry {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    // With eight digits the first pair is the opacity: "#80000000" is black at 128 of 255, about
    // half opaque.
    const char* color;  // "#RRGGBB" or "#AARRGGBB"
};

// Our own light and dark application palettes, complete so that no role leaks in from the desktop's.
constexpr PaletteEntry lightPalette[] = {
    {QPalette::All, QPalette::Window, "#EFEFEF"},
    {QPalette::All, QPalette::WindowText, "#000000"},
    {QPalette::All, QPalette::Base, "#FFFFFF"},
    {QPalette::All, QPalette::AlternateBase, "#F5F5F5"},
    {QPalette::All, QPalette::ToolTipBase, "#FFFFDC"},
    {QPalette::All, QPalette::ToolTipText, "#000000"},
    {QPalette::All, QPalette::PlaceholderText, "#80000000"},
    {QPalette::All, QPalette::Text, "#000000"},
    {QPalette::All, QPalette::Button, "#EFEFEF"},
    {QPalette::All, QPalette::ButtonText, "#000000"},
    {QPalette::All, QPalette::BrightText, "#FFFFFF"},
    {QPalette::All, QPalette::Light, "#FFFFFF"},
    {QPalette::All, QPalette::Midlight, "#CACACA"},
    {QPalette::All, QPalette::Dark, "#9F9F9F"},
    {QPalette::All, QPalette::Mid, "#B8B8B8"},
    {QPalette::All, QPalette::Shadow, "#767676"},
    {QPalette::All, QPalette::Highlight, "#308CC6"},
    {QPalette::All, QPalette::HighlightedText, "#FFFFFF"},
    {QPalette::All, QPalette::Link, "#0057AE"},
    {QPalette::All, QPalette::LinkVisited, "#7B2D9C"},
    {QPalette::Disabled, QPalette::WindowText, "#A0A0A0"},
    {QPalette::Disabled, QPalette::Text, "#A0A0A0"},
    {QPalette::Disabled, QPalette::ButtonText, "#A0A0A0"},
    {QPalette::Disabled, QPalette::Base, "#EFEFEF"},
    {QPalette::Disabled, QPalette::Highlight, "#919191"},
};

// Covers the same roles as the light table. The Disabled entries have to follow the All entries,
// because All is written to the disabled group too: Base first becomes #1E1E1E in all three
// groups, then #2D2D2D in the disabled one, which equals Window.
constexpr PaletteEntry darkPalette[] = {
    {QPalette::All, QPalette::Window, "#2D2D2D"},
    {QPalette::All, QPalette::WindowText, "#EEEEEE"},
    {QPalette::All, QPalette::Base, "#1E1E1E"},
    {QPalette::All, QPalette::AlternateBase, "#262626"},
    {QPalette::All, QPalette::ToolTipBase, "#3C3C3C"},
    {QPalette::All, QPalette::ToolTipText, "#EEEEEE"},
    {QPalette::All, QPalette::PlaceholderText, "#80EEEEEE"},
    {QPalette::All, QPalette::Text, "#EEEEEE"},
    {QPalette::All, QPalette::Button, "#3A3A3A"},
    {QPalette::All, QPalette::ButtonText, "#EEEEEE"},
    {QPalette::All, QPalette::BrightText, "#FFFFFF"},
    {QPalette::All, QPalette::Light, "#505050"},
    {QPalette::All, QPalette::Midlight, "#404040"},
    {QPalette::All, QPalette::Dark, "#1A1A1A"},
    {QPalette::All, QPalette::Mid, "#2A2A2A"},
    {QPalette::All, QPalette::Shadow, "#000000"},
    {QPalette::All, QPalette::Highlight, "#2F6FB3"},
    {QPalette::All, QPalette::HighlightedText, "#FFFFFF"},
    {QPalette::All, QPalette::Link, "#5CAAE8"},
    {QPalette::All, QPalette::LinkVisited, "#C586C0"},
    {QPalette::Disabled, QPalette::WindowText, "#7A7A7A"},
    {QPalette::Disabled, QPalette::Text, "#7A7A7A"},
    {QPalette::Disabled, QPalette::ButtonText, "#7A7A7A"},
    {QPalette::Disabled, QPalette::Base, "#2D2D2D"},
    {QPalette::Disabled, QPalette::Highlight, "#505050"},
};

// Uses Qt's own colour parser rather than resolveThemeColor(), because the tables above contain
// texts with an opacity in front.
QColor fromText(const char* text) { return QColor(QString::fromLatin1(text)); }

// Reloads the shared palette when the application palette changes, so that "system:" colours follow.
class PaletteChangeWatcher final : public QObject {
public:
    // The application object is the parent and deletes the watcher with itself, so an application
    // must exist by now. The reference stays valid because the shared palette is not destroyed
    // before the process ends.
    explicit PaletteChangeWatcher(ThemePalette& palette) : QObject(QCoreApplication::instance()), palette_(palette) {
        // A filter on the application object sees the events of every object in the program, not
        // just its own, which is why eventFilter() also compares `watched`.
        QCoreApplication::instance()->installEventFilter(this);
    }

    // Resolves the fields again and does nothing more: no palette is set and no notification
    // posted from here. The palette change that applyAppearance() causes therefore cannot start a
    // loop.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
            palette_.reload();
        // The event is passed on, so the application and its widgets still react to the new
        // palette.
        return false;
    }

private:
    ThemePalette& palette_;
};

}  // namespace

// Reads the application palette anew at each call, from its Active group, so a caller that keeps
// the result has to ask again after a palette change.
QColor platformColor(PlatformColor color) {
    const QPalette palette = QGuiApplication::palette();
    // These colours need more than a role with an opacity, so they are settled before the table is
    // searched.
    switch (color) {
        case PlatformColor::systemRed:
            return currentAppearance() == Appearance::dark ? QColor(0xFF, 0x5C, 0x55) : QColor(0xD9, 0x2B, 0x26);
        case PlatformColor::white: return QColor(Qt::white);
        case PlatformColor::darkGray: return QColor(0x55, 0x55, 0x55);
        case PlatformColor::underPageBackground:
            // With a window of #EFEFEF and black text, 6 % towards the text gives about #E1E1E1.
            return mixed(palette.color(QPalette::Active, QPalette::Window),
                         palette.color(QPalette::Active, QPalette::WindowText), 0.06);
        default: break;
    }
    for (const PlatformColorSource& source : platformColorTable) {
        if (source.color != color) continue;
        QColor result = palette.color(QPalette::Active, source.role);
        // Multiplies the role's own opacity instead of replacing it: opaque text at 0.30 becomes
        // 30 % opaque, text that is already half opaque becomes 15 %. The result is translucent,
        // and mixed() and contrastRatio() ignore that.
        if (source.alpha < 1.0) result.setAlphaF(static_cast<float>(result.alphaF() * source.alpha));
        return result;
    }
    // For a value that has no entry in the table: plain text colour.
    return palette.color(QPalette::Active, QPalette::WindowText);
}

PlatformColor platformColor(SystemColor color) {
    for (const SystemColorSource& source : systemColorTable)
        if (source.name == color) return source.color;
    // A name added to SystemColor without a table entry shows in the label colour.
    return PlatformColor::label;
}

// Takes one of three ways: text that cannot be parsed gives `fallback` untouched, an RGB value
// becomes an opaque colour, and a system name is looked up in the palette.
QColor resolveThemeColor(std::string_view text, const QColor& fallback) {
    auto parsed = parseThemeColor(text);
    if (!parsed) return fallback;
    if (const auto* rgb = std::get_if<RGBColor>(&*parsed))
        return QColor::fromRgbF(static_cast<float>(rgb->red), static_cast<float>(rgb->green),
                                static_cast<float>(rgb->blue));
    // Two different overloads: the inner one turns the theme's name into a platform colour, the
    // outer one reads that colour from the application palette.
    return platformColor(platformColor(std::get<SystemColor>(*parsed)));
}

// Opacity is lost on the way, since RGBColor is filled with three components: the label and the
// secondary label give the same text.
std::string hexColorString(const QColor& color) {
    QColor rgb = color.toRgb();
    return hexColorString(RGBColor{rgb.redF(), rgb.greenF(), rgb.blueF()});
}

QColor contrastingSelectionTextColor() {
    QColor selection = ThemePalette::shared().chrome().selection;
    if (!selection.isValid()) return platformColor(PlatformColor::alternateSelectedControlText);
    return textOn(selection);
}

// Symmetric in its arguments, because the lighter colour goes on top of the fraction whichever
// comes first. Opacity is ignored, so a translucent colour is measured as if it were opaque.
double contrastRatio(const QColor& a, const QColor& b) {
    auto relative = [](const QColor& color) {
        const QColor rgb = color.toRgb();
        // Undoes the sRGB transfer curve before weighting; a stored 0.5 is only about 0.21 of full
        // light.
        auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
    };
    const double first = relative(a);
    const double second = relative(b);
    // The 0.05 added to both sides keeps the divisor above zero when the darker colour is black.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor readableOn(const QColor& color, const QColor& background, double ratio) {
    const QColor target = contrastRatio(background, Qt::black) >= contrastRatio(background, Qt::white)
                              ? QColor(Qt::black)
                              : QColor(Qt::white);
    // Stops at the first step that suffices, so the result stays as close to `color` as the tenths
    // allow. #C0C0C0 on white at 4.5 goes towards black: step 3 reaches about 3.6, step 4 about
    // 4.7, and that grey, about #737373, is returned.
    for (int step = 0; step <= 10; ++step) {
        const QColor candidate = mixed(color, target, step / 10.0);
        if (contrastRatio(candidate, background) >= ratio) return candidate;
    }
    // Reached when `ratio` is more than black or white can give on this background. At 4.5 that
    // does not happen, since the better of the two has at least about 4.58 on any colour.
    return target;
}

// Judges the palette in use, not the theme: #2D2D2D gives 0.18 and counts as dark, #EFEFEF gives
// 0.94 and counts as light. Once applyAppearance() has set a style's palette, the answer follows
// that style.
Appearance currentAppearance() {
    return luminance(QGuiApplication::palette().color(QPalette::Active, QPalette::Window)) < 0.5 ? Appearance::dark
                                                                                                 : Appearance::light;
}

// A rule whose colour cannot be parsed is kept: its mask still takes part in matching, and the
// name it matches is drawn in the label colour.
ThemePalette::Rule compileFileColorRule(const FileColorRule& rule) {
    return {WildcardMask(rule.mask), resolveThemeColor(rule.color, platformColor(PlatformColor::label))};
}

// The first call builds the palette. It should come after the application object exists, because
// the constructor sets up the palette watcher just once.
ThemePalette& ThemePalette::shared() {
    static ThemePalette* palette = new ThemePalette();  // lives until the process ends
    return *palette;
}

// Runs inside the initialisation of the static in shared(), so nothing called from here may go
// through shared() again, as contrastingSelectionTextColor() does.
ThemePalette::ThemePalette() {
    reload();
    // Only the theme setting changes what the palette holds.
    observer_ = AppSettings::shared().observe(AppSettings::Setting::theme, [this] {
        // The observer may be called on another thread, while views read the fields on the main
        // thread as they draw. The refresh is therefore handed over to the main thread, and done
        // at once if this already is it.
        if (Dispatch::isMainThread())
            refresh();
        else
            Dispatch::main().async([this] { refresh(); });
    });
    // Without an application there is no object to filter, and "system:" colours then change at
    // the next theme change rather than with the palette.
    if (QCoreApplication::instance() != nullptr) paletteWatcher_ = new PaletteChangeWatcher(*this);
}

void ThemePalette::refresh() {
    // Has to come first: applyAppearance() picks the style from theme.name and builds the palette
    // from the resolved list colours, so both must already belong to the new theme.
    reload();
    if (managesApplicationPalette_) {
        // The System style's colours come from the application palette, which the old style may still
        // hold: set the new one, then read the colours again.
        applyAppearance();
        reload();
    }
    // Posted last and in either case, so that observers find the final colours in the fields.
    NotificationCenter::shared().post(didReloadNotification, this);
}

// Compares cache keys, not colours: a palette that merely looks the same but was built elsewhere
// has another key and counts as foreign.
bool ThemePalette::isOwnApplicationPalette() const { return QGuiApplication::palette().cacheKey() == ownPaletteKey_; }

// Each colour has its own fallback from the desktop, so a theme with a missing or unreadable text
// still gives a full set. Posts nothing; refresh() does that.
void ThemePalette::reload() {
    theme = AppSettings::shared().theme();
    background = resolveThemeColor(theme.background, platformColor(PlatformColor::controlBackground));
    // Falls back to the list background resolved just above, so that line must stay first. When
    // both end up equal, widgetPalette() makes up a shade for the alternate rows.
    background2 = resolveThemeColor(theme.background2, background);
    text = resolveThemeColor(theme.text, platformColor(PlatformColor::label));
    marked = resolveThemeColor(theme.markedText, platformColor(PlatformColor::systemRed));
    cursorBackground =
        resolveThemeColor(theme.cursorBackground, platformColor(PlatformColor::selectedContentBackground));
    cursorText = resolveThemeColor(theme.cursorText, platformColor(PlatformColor::white));
    inactiveCursor = resolveThemeColor(theme.inactiveCursor, platformColor(PlatformColor::tertiaryLabel));
    headerActiveBackground =
        resolveThemeColor(theme.headerActiveBackground, platformColor(PlatformColor::controlAccent));
    headerActiveText = resolveThemeColor(theme.headerActiveText, platformColor(PlatformColor::white));
    headerInactiveBackground =
        resolveThemeColor(theme.headerInactiveBackground, platformColor(PlatformColor::windowBackground));
    headerInactiveText = resolveThemeColor(theme.headerInactiveText, platformColor(PlatformColor::label));
    hidden = resolveThemeColor(theme.hiddenText, platformColor(PlatformColor::secondaryLabel));
    // Emptied before the new rules are added, and filled in the theme's order, on which the choice
    // between several matching masks depends.
    rules.clear();
    rules.reserve(theme.fileColors.size());
    for (const FileColorRule& rule : theme.fileColors) rules.push_back(compileFileColorRule(rule));
}

// Compares the whole name exactly; the theme's colours play no part. A renamed built-in theme
// therefore gets the light chrome, whatever its list colours are.
int ThemePalette::chromeStyle(std::string_view name) {
    if (name == ColorTheme::system().name) return systemStyle;
    if (name == ColorTheme::dunkel().name) return darkStyle;
    if (name == ColorTheme::nc().name) return ncStyle;
    // The bare name "Glacier" is accepted as well and means the light variant.
    if (name == ColorTheme::glacierHell().name || name == "Glacier") return glacierLightStyle;
    if (name == ColorTheme::glacierDunkel().name) return glacierDarkStyle;
    if (name == ColorTheme::kaleido().name) return kaleidoStyle;
    if (name == ColorTheme::retro95().name) return retro95Style;
    if (name == ColorTheme::retro31().name) return retro31Style;
    if (name == ColorTheme::bea().name) return beaStyle;
    if (name == ColorTheme::linuxDesktop().name) return linuxDesktopStyle;
    return lightStyle;
}

ThemePalette::Chrome ThemePalette::chrome(int style) {
    // Numbers outside the table are treated like the System style, which also keeps the index
    // below within the ten rows.
    if (style <= systemStyle || style > retro31Style) {
        QColor hover = platformColor(PlatformColor::selectedContentBackground);
        // The hover shade is the selection colour at 36 % opacity, so the background shows through
        // it.
        hover.setAlphaF(0.36f);
        return Chrome{
            platformColor(PlatformColor::windowBackground),
            platformColor(PlatformColor::controlBackground),
            platformColor(PlatformColor::label),
            platformColor(PlatformColor::secondaryLabel),
            platformColor(PlatformColor::controlAccent),
            platformColor(PlatformColor::separator),
            platformColor(PlatformColor::controlBackground),
            hover,
            platformColor(PlatformColor::selectedContentBackground),
            platformColor(PlatformColor::label),
            platformColor(PlatformColor::underPageBackground),
            platformColor(PlatformColor::selectedContentBackground),
        };
    }
    // Style 1 is row 0 and style 10 is row 9.
    const ChromeTexts& texts = chromeTable[static_cast<std::size_t>(style - 1)];
    const QColor fallback = platformColor(PlatformColor::label);
    auto at = [&](std::size_t index) { return resolveThemeColor(texts[index], fallback); };
    // Filled by position: all the fields have the same type, so a changed field order in Chrome
    // would go unnoticed by the compiler.
    return Chrome{at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9), at(10), at(11)};
}

// Fills the whole rectangle first, flat or with a gradient, and then lays the bevel of the retro
// styles over its outermost pixels.
void ThemePalette::drawBarBackground(QPainter& painter, const QRectF& rect, bool raised) const {
    const int style = chromeStyle();
    const Chrome colors = chrome(style);
    const QColor base = raised ? colors.raised : colors.background;

    std::vector<const char*> stops;  // nullptr stands for the base colour
    // In the Glacier styles `raised` changes the middle stop alone, through the base colour.
    // Kaleido and Linux Desktop have a separate list for raised bars and do not use the base.
    switch (style) {
        case glacierLightStyle: stops = {"#F9FDFF", nullptr, "#B9D3ED"}; break;
        case glacierDarkStyle: stops = {"#365573", nullptr, "#102238"}; break;
        case kaleidoStyle:
            stops = raised ? std::vector<const char*>{"#FFFFFF", "#D1FFF0", "#B0E6FF", "#E5C4FB"}
                           : std::vector<const char*>{"#F8FDFF", "#B3F8EC", "#7BC8FA", "#9CCDFD", "#DBA4F2"};
            break;
        case linuxDesktopStyle:
            stops = raised ? std::vector<const char*>{"#FFFFFF", "#F2F5F8"}
                           : std::vector<const char*>{"#F3F5F7", "#E3E7EC"};
            break;
        default: break;
    }
    if (stops.empty()) {
        painter.fillRect(rect, base);
    } else {
        // Equally spaced stops from the top edge to the bottom edge.
        QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
        const QColor fallback = platformColor(PlatformColor::label);
        for (std::size_t i = 0; i < stops.size(); ++i) {
            QColor color = stops[i] ? resolveThemeColor(stops[i], fallback) : base;
            // Three stops land at 0, 0.5 and 1, five at 0, 0.25, 0.5, 0.75 and 1. A list needs two
            // stops or more, as a single one would divide zero by zero.
            gradient.setColorAt(static_cast<double>(i) / static_cast<double>(stops.size() - 1), color);
        }
        painter.fillRect(rect, gradient);
    }

    if (style == retro95Style || style == retro31Style || style == beaStyle) {
        const QColor light(Qt::white);
        const QColor dark(0x77, 0x77, 0x77);
        const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
        // The dark edges are painted after the light ones, so the top right and bottom left corner
        // pixels, which belong to both, end up dark.
        painter.fillRect(QRectF(x, y, w, 1), light);         // top
        painter.fillRect(QRectF(x, y, 1, h), light);         // left
        painter.fillRect(QRectF(x, y + h - 1, w, 1), dark);  // bottom
        painter.fillRect(QRectF(x + w - 1, y, 1, h), dark);  // right
    }
}

// A new dark style has to be listed here; whatever is not named counts as light.
std::optional<Appearance> ThemePalette::appearance(int style) {
    switch (style) {
        case systemStyle: return std::nullopt;
        case darkStyle:
        case ncStyle:
        case glacierDarkStyle: return Appearance::dark;
        default: return Appearance::light;
    }
}

QPalette ThemePalette::appearancePalette(Appearance appearance) {
    // The default palette is just the starting point: the table overwrites the roles it lists in
    // all three groups.
    QPalette palette;
    auto fill = [&palette](const auto& entries) {
        for (const PaletteEntry& entry : entries) {
            QColor color = fromText(entry.color);
            if (entry.group == QPalette::All) {
                for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                    palette.setColor(group, entry.role, color);
            } else {
                palette.setColor(entry.group, entry.role, color);
            }
        }
    };
    if (appearance == Appearance::dark)
        fill(darkPalette);
    else
        fill(lightPalette);
    return palette;
}

QPalette ThemePalette::widgetPalette() const {
    const int style = chromeStyle();
    const auto wanted = appearance(style);
    if (!wanted) {
        // The desktop's palette, with its disabled fields told apart from the editable ones.
        QPalette palette = QGuiApplication::palette();
        const QColor base = palette.color(QPalette::Active, QPalette::Base);
        const QColor window = palette.color(QPalette::Active, QPalette::Window);
        // Changes the desktop's palette just where it draws both kinds of field alike. The window
        // colour serves if it differs enough from the fields: #EFEFEF against white has about 1.15
        // and passes, #F5F5F5 has about 1.09 and does not, and then the field colour moves 10 %
        // towards the text.
        if (palette.color(QPalette::Disabled, QPalette::Base) == base)
            palette.setColor(QPalette::Disabled, QPalette::Base,
                             contrastRatio(window, base) >= minimumFieldContrast
                                 ? window
                                 : mixed(base, palette.color(QPalette::Active, QPalette::Text), 0.1));
        const QColor text = palette.color(QPalette::Active, QPalette::Text);
        // A text colour the desktop already dims is left as it is.
        if (palette.color(QPalette::Disabled, QPalette::Text) == text)
            palette.setColor(QPalette::Disabled, QPalette::Text, mixed(text, base, 0.5));
        return palette;
    }

    // Two sources meet from here on: `colors` holds the chrome chosen by the theme's name, while
    // the members `background`, `background2` and `text` hold the theme's own list colours.
    const Chrome colors = chrome(style);
    // Supplies the roles not set below, such as BrightText.
    QPalette palette = appearancePalette(*wanted);
    // Writes the disabled group too, so every setDisabled() call has to come after the setAll()
    // call for the same role.
    auto setAll = [&palette](QPalette::ColorRole role, const QColor& color) {
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, role, color);
    };
    auto setDisabled = [&palette](QPalette::ColorRole role, const QColor& color) {
        palette.setColor(QPalette::Disabled, role, color);
    };

    setAll(QPalette::Window, colors.background);
    setAll(QPalette::WindowText, colors.text);
    setAll(QPalette::Base, background);
    // A theme without a second background still gets visible stripes: white with black text gives
    // about #F5F5F5.
    setAll(QPalette::AlternateBase, background2 == background ? mixed(background, text, 0.04) : background2);
    setAll(QPalette::Text, text);
    setAll(QPalette::PlaceholderText, mixed(text, background, 0.4));
    setAll(QPalette::Button, colors.tile);
    setAll(QPalette::ButtonText, colors.tileText);
    // The bevel shades of the button colour, as Qt derives them.
    const QPalette shades(colors.tile, colors.background);
    for (auto role : {QPalette::Light, QPalette::Midlight, QPalette::Dark, QPalette::Mid, QPalette::Shadow})
        setAll(role, shades.color(QPalette::Active, role));
    setAll(QPalette::Highlight, colors.selection);
    // Decided by contrast ratio: on #000080 black reaches about 1.3 and white about 16, so white
    // is taken.
    setAll(QPalette::HighlightedText,
           contrastRatio(colors.selection, Qt::black) >= contrastRatio(colors.selection, Qt::white)
               ? QColor(Qt::black)
               : QColor(Qt::white));
    setAll(QPalette::ToolTipBase, colors.raised);
    setAll(QPalette::ToolTipText, readableOn(colors.text, colors.raised, 4.5));
    const QColor link = readableOnBoth(colors.accent, colors.background, background, colors.text);
    setAll(QPalette::Link, link);
    // Starts from the link colour already adjusted and moves it 40 % towards the chrome text. The
    // mixture is a new colour, so it is tested on both backgrounds again.
    setAll(QPalette::LinkVisited,
           readableOnBoth(mixed(link, colors.text, 0.4), colors.background, background, colors.text));

    // Disabled: fields in the window colour (or a shade of the list colour when both are alike),
    // text half-way to its background.
    const QColor disabledBase = contrastRatio(colors.background, background) >= minimumFieldContrast
                                    ? colors.background
                                    : mixed(background, text, 0.1);
    setDisabled(QPalette::Base, disabledBase);
    // Same colour as Base, so disabled lists show no stripes.
    setDisabled(QPalette::AlternateBase, disabledBase);
    setDisabled(QPalette::Text, mixed(text, disabledBase, 0.5));
    // Further towards the background than the disabled text, so that the two can still be told
    // apart.
    setDisabled(QPalette::PlaceholderText, mixed(text, disabledBase, 0.65));
    setDisabled(QPalette::WindowText, mixed(colors.text, colors.background, 0.5));
    setDisabled(QPalette::ButtonText, mixed(colors.tileText, colors.tile, 0.5));
    setDisabled(QPalette::Highlight, mixed(colors.selection, colors.background, 0.5));
    return palette;
}

void ThemePalette::applyAppearance() {
    // An empty palette gives the application the desktop's palette back.
    QApplication::setPalette(chromeStyle() == systemStyle ? QPalette() : widgetPalette());
    // Read back from the application, not from the palette passed in: for the System style that
    // one is empty, and the application holds the desktop's palette instead.
    ownPaletteKey_ = QGuiApplication::palette().cacheKey();
    // Asked for after the palette is set, because the System chrome is read from it. The local
    // name hides the member `background`, which is the list colour.
    const QColor background = chrome().background;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (window->windowFlags().testFlag(Qt::FramelessWindowHint) || type == Qt::Popup || type == Qt::ToolTip ||
            type == Qt::SplashScreen || type == Qt::Desktop)
            continue;
        // Starts from the window's own palette and changes one role, so other colours set on that
        // window survive. Windows opened later are not reached by this loop and take the
        // application palette.
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, background);
        window->setPalette(palette);
    }
}

// The System style and numbers without a case of their own get 9 as well.
double ThemePalette::cornerRadius(int style) {
    switch (style) {
        case ncStyle:
        case beaStyle: return 2;
        case retro95Style:
        case retro31Style: return 0;
        default: return 9;
    }
}

// The colours are copied into the widget's palette, so this has to be called again after a theme
// change.
void applyTileColors(QWidget& widget, const ThemePalette::Chrome& chrome) {
    QPalette colors = widget.palette();
    // The disabled group is left out, so a disabled button keeps the dimmed colours its palette
    // already has.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        colors.setColor(group, QPalette::Button, chrome.tile);
        colors.setColor(group, QPalette::ButtonText, chrome.tileText);
        colors.setColor(group, QPalette::Window, chrome.background);
    }
    widget.setPalette(colors);
}

}  // namespace skerro
