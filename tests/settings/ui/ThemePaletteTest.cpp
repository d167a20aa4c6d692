/*
 * Checks how the selected theme turns into chrome colours, resolved list colours, file colour
 * rules, bar fills and Qt palettes. Most tests switch the theme through test::useTheme and then
 * read the shared ThemePalette, which reloads as part of that switch. A reference to the palette
 * taken earlier therefore shows the new theme, while a Chrome copied earlier keeps the old
 * colours. Colours are compared as hex strings, or with a tolerance where a gradient is sampled.
 * Applying a theme to Qt is a separate step, applyAppearance, which the last two tests call after
 * each switch.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QWidget>

#include "settings/AppSettings.h"
#include "settings/ui/ThemePalette.h"
#include "support/UiTesting.h"

using namespace skerro;
using skerro::test::sameColor;

namespace {

class ThemePaletteTest : public ::testing::Test {
protected:
    // The theme and the application palette belong to the whole process, so the reset runs on both
    // sides of a test: before it, because some tests rely on starting under the System theme, and
    // after it, so that a custom palette does not reach the next test.
    void SetUp() override { test::resetUi(); }
    void TearDown() override { test::resetUi(); }
};

// Paints one bar into an off-screen image so that single pixels can be read back. The magenta fill
// makes an unpainted pixel stand out, since none of the expected colours is near it.
QImage barImage(bool raised, int width = 40, int height = 20) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    // The rectangle covers the image exactly, so the edges of the bar fall on the outermost
    // pixels: at 40 by 20 the right edge is x = 39 and the bottom edge is y = 19.
    ThemePalette::shared().drawBarBackground(painter, QRectF(0, 0, width, height), raised);
    return image;
}

}  // namespace

TEST_F(ThemePaletteTest, ChromeStyleAndAppearanceFollowTheThemeNameOnly) {
    // An empty appearance means that the style settles on neither light nor dark; in the table
    // only style 0 has none.
    struct Case {
        std::string name;
        int style;
        std::optional<Appearance> appearance;
    };
    // Names are matched exactly and with their case: "NC" is style 3, but "nc" falls through to
    // style 1 like any unknown name. Two names share style 4, so a style number cannot be turned
    // back into one name.
    for (const Case& c : std::initializer_list<Case>{
             {"System", 0, std::nullopt},
             {"Hell", 1, Appearance::light},
             {"Dunkel", 2, Appearance::dark},
             {"NC", 3, Appearance::dark},
             {"Glacier Hell", 4, Appearance::light},
             {"Glacier", 4, Appearance::light},
             {"Glacier Dunkel", 5, Appearance::dark},
             {"Kaleido", 6, Appearance::light},
             {"Retro 95", 7, Appearance::light},
             {"Bea", 8, Appearance::light},
             {"Linux Desktop", 9, Appearance::light},
             {"Retro 3.1", 10, Appearance::light},
             {"My Night Theme", 1, Appearance::light},
             {"nc", 1, Appearance::light},
             {"", 1, Appearance::light},
         }) {
        EXPECT_EQ(ThemePalette::chromeStyle(c.name), c.style) << "'" << c.name << "'";
        // The appearance is asked of the style number and not of the name, so a wrong style
        // usually fails here a second time.
        EXPECT_EQ(ThemePalette::appearance(ThemePalette::chromeStyle(c.name)), c.appearance) << "'" << c.name << "'";
    }

    // A user's theme with dark list colours still gets the light chrome of style 1.
    ColorTheme mine = ColorTheme::dunkel();
    // Only the name changes and dunkel's colours stay. That separates what the name decides, the
    // chrome, from what the theme's own fields decide, the list background.
    mine.name = "Mine";
    test::useTheme(mine);
    EXPECT_EQ(ThemePalette::shared().chromeStyle(), 1);
    EXPECT_EQ(hexColorString(ThemePalette::shared().chrome().background), "#EBEFF5");
    EXPECT_EQ(hexColorString(ThemePalette::shared().background), "#1E1E1E") << "the list colours are the theme's own";
}

TEST_F(ThemePaletteTest, EachBuiltInThemeGetsTheChromeOfItsStyle) {
    // Holds a reference, so each case is bound to the built-in theme that the accessor returns and
    // not to a copy.
    struct Case {
        const ColorTheme& theme;
        const char* background;
        const char* tile;
        const char* selection;
        const char* text;
    };
    // The System theme is left out because its chrome has no fixed colours; it is derived from the
    // application palette and has a test of its own below.
    for (const Case& c : std::initializer_list<Case>{
             {ColorTheme::hell(), "#EBEFF5", "#E0E9F3", "#C0D8F0", "#162435"},
             {ColorTheme::dunkel(), "#20242B", "#333B48", "#264F78", "#E8EDF3"},
             {ColorTheme::nc(), "#000078", "#0000A8", "#00A8A8", "#54FCFC"},
             {ColorTheme::glacierHell(), "#BFCFE2", "#D1E4F8", "#79AAE8", "#1C3858"},
             {ColorTheme::glacierDunkel(), "#14263C", "#294866", "#397AB3", "#EBF5FF"},
             {ColorTheme::kaleido(), "#71CCF6", "#B9F1FF", "#76D8FF", "#12365D"},
             {ColorTheme::retro95(), "#C0C0C0", "#C0C0C0", "#000080", "#000000"},
             {ColorTheme::bea(), "#D8D8D0", "#E0E0D8", "#E8BD45", "#272727"},
             {ColorTheme::linuxDesktop(), "#E8EBEF", "#F4F6FA", "#61B7E4", "#26323D"},
             {ColorTheme::retro31(), "#C0C0C0", "#C0C0C0", "#008080", "#101010"},
         }) {
        test::useTheme(c.theme);
        const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
        EXPECT_EQ(hexColorString(chrome.background), c.background) << c.theme.name;
        EXPECT_EQ(hexColorString(chrome.tile), c.tile) << c.theme.name;
        EXPECT_EQ(hexColorString(chrome.selection), c.selection) << c.theme.name;
        EXPECT_EQ(hexColorString(chrome.text), c.text) << c.theme.name;
    }
    // The full record of one style, in field order.
    test::useTheme(ColorTheme::bea());
    const ThemePalette::Chrome bea = ThemePalette::shared().chrome();
    std::vector<std::string> fields;
    // Putting the fields in one list lets a failure print the whole record, and two swapped
    // colours show as two differing positions. A colour added to Chrome must be added by hand both
    // here and in the expected list.
    for (const QColor* color :
         {&bea.background, &bea.raised, &bea.text, &bea.secondary, &bea.accent, &bea.border, &bea.tile, &bea.tileHover,
          &bea.tilePressed, &bea.tileText, &bea.sidebar, &bea.selection})
        fields.push_back(hexColorString(*color));
    EXPECT_EQ(fields, (std::vector<std::string>{"#D8D8D0", "#EFEFE8", "#272727", "#54544F", "#B88B18", "#7D817E",
                                                "#E0E0D8", "#F6E6AE", "#C6B16E", "#292929", "#E4E4DD", "#E8BD45"}));
}

TEST_F(ThemePaletteTest, SystemChromeAndSystemColoursFollowTheApplicationPalette) {
    // Starts from a complete light palette and overrides four roles with distinct colours, so each
    // chrome field can be traced to its source: Window gives background, Base gives raised,
    // Highlight gives selection and WindowText gives text.
    QPalette custom = ThemePalette::appearancePalette(Appearance::light);
    custom.setColor(QPalette::Window, QColor("#102030"));
    custom.setColor(QPalette::Base, QColor("#405060"));
    custom.setColor(QPalette::Highlight, QColor("#708090"));
    custom.setColor(QPalette::WindowText, QColor("#F0F0F0"));
    QApplication::setPalette(custom);
    ThemePalette& palette = ThemePalette::shared();
    // No theme is selected in this test, so it stops here if the System theme is not active; every
    // colour below would then come from another style.
    ASSERT_EQ(palette.chromeStyle(), 0);
    const ThemePalette::Chrome chrome = palette.chrome();
    EXPECT_EQ(hexColorString(chrome.background), "#102030");
    EXPECT_EQ(hexColorString(chrome.raised), "#405060");
    EXPECT_EQ(hexColorString(chrome.selection), "#708090");
    EXPECT_EQ(hexColorString(chrome.text), "#F0F0F0");
    // QColor keeps alpha as an integer, so 0.36 comes back only approximately and needs the
    // tolerance.
    EXPECT_NEAR(chrome.tileHover.alphaF(), 0.36, 0.01);
    // The result follows from Window being #102030, although the palette was built from the light
    // one.
    EXPECT_EQ(currentAppearance(), Appearance::dark) << "a dark window colour means a dark appearance";
    // The System theme's list colours are "system:" names; the palette reloaded when the application
    // palette changed.
    EXPECT_EQ(hexColorString(palette.background), "#405060");
    EXPECT_EQ(hexColorString(palette.headerInactiveBackground), "#102030")
        << "system:controlBackground is the window colour";
    EXPECT_EQ(hexColorString(palette.cursorBackground), "#708090");
}

TEST_F(ThemePaletteTest, ReloadResolvesEveryColourWithItsFallbackAndCompilesTheRules) {
    ThemePalette& palette = ThemePalette::shared();
    // A copy of a valid theme, so that untouched fields such as marked still resolve and show that
    // one bad colour does not spoil the others.
    ColorTheme broken = ColorTheme::hell();
    broken.name = "Broken";
    broken.background = "#12";
    broken.background2 = "nonsense";
    broken.text = "System:label";
    broken.cursorText = "";
    // The order of the rules matters. "*.zip" occurs in the first rule in green and again in the
    // last one in red, so the colour of a zip name tells which rule was tried first. The middle
    // rule joins a valid mask to a colour that cannot be read.
    broken.fileColors = {{Uuid::random(), "*.zip;*.tar", "#00FF00"},
                         {Uuid::random(), "a*", "not a colour"},
                         {Uuid::random(), "*.zip", "#FF0000"}};
    test::useTheme(broken);  // saving the settings reloads the palette

    // The fallbacks are system colours without a fixed hex value, so they are asked for at run
    // time and compared with what the palette resolved.
    const QColor controlBackground = platformColor(PlatformColor::controlBackground);
    const QColor label = platformColor(PlatformColor::label);
    EXPECT_EQ(hexColorString(palette.background), hexColorString(controlBackground));
    EXPECT_EQ(hexColorString(palette.background2), hexColorString(controlBackground))
        << "falls back to the background just resolved";
    EXPECT_EQ(hexColorString(palette.text), hexColorString(label));
    EXPECT_EQ(hexColorString(palette.cursorText), "#FFFFFF");
    EXPECT_EQ(hexColorString(palette.marked), "#FF0000") << "a valid colour of the theme";
    // The theme is kept as it was given. Fallbacks go into the resolved colours only, so the
    // unreadable texts are still in palette.theme.
    EXPECT_EQ(palette.theme, broken);

    // A rule with an unreadable colour is kept, not dropped, so the count stays at three.
    ASSERT_EQ(palette.rules.size(), 3u);
    // Looks a name up as the rules are meant to be used: in order, stopping at the first mask that
    // matches. "none" cannot be mistaken for a colour, because the hex strings start with #.
    auto colourOf = [&](const std::string& name) -> std::string {
        for (const ThemePalette::Rule& rule : palette.rules)
            if (rule.mask.matches(name)) return hexColorString(rule.color);
        return "none";
    };
    // The upper-case extension still matches "*.zip", so masks ignore case. Both the first and the
    // third rule match, and green comes from the first.
    EXPECT_EQ(colourOf("backup.ZIP"), "#00FF00") << "the first matching rule wins";
    // This name also matches "a*", so it too depends on the first rule being tried before the
    // second.
    EXPECT_EQ(colourOf("archive.tar"), "#00FF00");
    EXPECT_EQ(colourOf("alpha.txt"), hexColorString(label)) << "an unreadable rule colour is the label colour";
    EXPECT_EQ(colourOf("notes.txt"), "none");

    // Nothing of the previous theme survives a reload.
    test::useTheme(ColorTheme::nc());
    EXPECT_EQ(hexColorString(palette.background), "#0000A8");
    // The nc theme has one rule of its own. A reload that appended to the old list would give 4
    // here instead of 1.
    EXPECT_EQ(palette.rules.size(), 1u);
    test::useTheme(ColorTheme::system());
    EXPECT_TRUE(palette.rules.empty());
}

TEST_F(ThemePaletteTest, SelectionTextContrastsAndColourTextsRound) {
    test::useTheme(ColorTheme::hell());  // selection #C0D8F0
    // The first two themes are clear cases, light and dark. The next two have mid-tone selections
    // and close in on the switching point from either side.
    EXPECT_EQ(contrastingSelectionTextColor(), QColor(Qt::black));
    test::useTheme(ColorTheme::retro95());  // selection #000080
    EXPECT_EQ(contrastingSelectionTextColor(), QColor(Qt::white));
    test::useTheme(ColorTheme::bea());  // selection #E8BD45, luminance about 0.73
    EXPECT_EQ(contrastingSelectionTextColor(), QColor(Qt::black));
    test::useTheme(ColorTheme::retro31());  // selection #008080, luminance about 0.43
    EXPECT_EQ(contrastingSelectionTextColor(), QColor(Qt::white));

    // Half of 255 is 127.5, and the expected 80 is 128, so the value is rounded up and not cut to
    // 7F.
    EXPECT_EQ(hexColorString(QColor::fromRgbF(0.5f, 0.0f, 1.0f)), "#8000FF");
    // In the short form each digit is doubled: 0 becomes 00, a becomes AA and 8 becomes 88.
    EXPECT_EQ(hexColorString(QColor("#0a8")), "#00AA88");
    EXPECT_EQ(hexColorString(QColor::fromHsv(0, 255, 255)), "#FF0000") << "converted to RGB first";
}

TEST_F(ThemePaletteTest, BarBackgroundsAreFlatGradientOrBevelledByStyle) {
    // Flat: the base colour, raised or not.
    test::useTheme(ColorTheme::hell());
    // (20, 10) is the centre of the default 40 by 20 image, well away from any edge line.
    EXPECT_EQ(hexColorString(barImage(false).pixelColor(20, 10)), "#EBEFF5");
    EXPECT_EQ(hexColorString(barImage(true).pixelColor(20, 10)), "#FFFFFF");
    EXPECT_EQ(hexColorString(barImage(false).pixelColor(0, 0)), "#EBEFF5") << "no bevel in style 1";

    // Gradient: the first colour at the top, the base colour in the middle, the last at the bottom.
    test::useTheme(ColorTheme::glacierHell());
    // With 101 rows, numbered 0 to 100, row 50 is the exact middle, so top, centre and bottom can
    // each be sampled at one row.
    QImage glacier = barImage(false, 10, 101);
    // A row is coloured for its centre, half a pixel inside the gradient, so the end colours are
    // only nearly reached. The tolerance of 3 allows for that.
    EXPECT_TRUE(sameColor(glacier.pixelColor(5, 0), QColor("#F9FDFF"), 3)) << hexColorString(glacier.pixelColor(5, 0));
    EXPECT_TRUE(sameColor(glacier.pixelColor(5, 50), QColor("#BFCFE2"), 3))
        << hexColorString(glacier.pixelColor(5, 50));
    EXPECT_TRUE(sameColor(glacier.pixelColor(5, 100), QColor("#B9D3ED"), 3))
        << hexColorString(glacier.pixelColor(5, 100));
    test::useTheme(ColorTheme::linuxDesktop());
    QImage raisedLinux = barImage(true, 10, 101);
    EXPECT_TRUE(sameColor(raisedLinux.pixelColor(5, 0), QColor("#FFFFFF"), 3));
    EXPECT_TRUE(sameColor(raisedLinux.pixelColor(5, 100), QColor("#F2F5F8"), 3));

    // Bevel: light top and left, dark bottom and right, drawn in that order over the fill.
    for (const ColorTheme* theme : {&ColorTheme::retro95(), &ColorTheme::retro31(), &ColorTheme::bea()}) {
        test::useTheme(*theme);
        QImage bar = barImage(false);
        // Read from the chrome because the themes differ: bea has #D8D8D0 and the two retro themes
        // have #C0C0C0.
        const std::string fill = hexColorString(ThemePalette::shared().chrome().background);
        EXPECT_EQ(hexColorString(bar.pixelColor(20, 0)), "#FFFFFF") << theme->name << " top";
        EXPECT_EQ(hexColorString(bar.pixelColor(0, 10)), "#FFFFFF") << theme->name << " left";
        EXPECT_EQ(hexColorString(bar.pixelColor(20, 19)), "#777777") << theme->name << " bottom";
        EXPECT_EQ(hexColorString(bar.pixelColor(39, 10)), "#777777") << theme->name << " right";
        EXPECT_EQ(hexColorString(bar.pixelColor(39, 0)), "#777777") << theme->name << " the right edge is drawn last";
        EXPECT_EQ(hexColorString(bar.pixelColor(20, 10)), fill) << theme->name << " face";
    }
}

TEST_F(ThemePaletteTest, ApplyAppearanceSetsThePaletteAndRecoloursFramedWindowsOnly) {
    // Taken before a theme is applied, because applyAppearance replaces the application palette
    // and the last step needs the original colour for comparison.
    const QColor desktopWindow = QGuiApplication::palette().color(QPalette::Window);
    QWidget framed;
    framed.show();
    QWidget frameless(nullptr, Qt::FramelessWindowHint);
    // palette() gives read-only access, so a copy is changed and set back. That makes Window a
    // colour the widget itself has set, which the theme must not overwrite.
    QPalette own = frameless.palette();
    own.setColor(QPalette::Window, QColor("#123456"));
    frameless.setPalette(own);
    frameless.show();

    test::useTheme(ColorTheme::nc());
    ThemePalette::shared().applyAppearance();
    EXPECT_EQ(currentAppearance(), Appearance::dark);
    EXPECT_EQ(hexColorString(framed.palette().color(QPalette::Window)), "#000078");
    EXPECT_EQ(hexColorString(frameless.palette().color(QPalette::Window)), "#123456")
        << "a frameless window keeps its own";
    // Remembered from nc so that the check after the switch to retro95 can show that the framed
    // window did not hold on to the old text colour.
    const QColor darkText = QGuiApplication::palette().color(QPalette::WindowText);
    EXPECT_EQ(framed.palette().color(QPalette::WindowText), darkText);

    test::useTheme(ColorTheme::retro95());
    ThemePalette::shared().applyAppearance();
    EXPECT_EQ(currentAppearance(), Appearance::light);
    EXPECT_EQ(hexColorString(framed.palette().color(QPalette::Window)), "#C0C0C0");
    EXPECT_NE(framed.palette().color(QPalette::WindowText), darkText)
        << "the window's other colours still follow the application palette";

    test::useTheme(ColorTheme::system());
    ThemePalette::shared().applyAppearance();
    // Two themes have been applied by now, so going back must bring up the colour from before the
    // first one and not that of the previous theme.
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), desktopWindow) << "the desktop's palette is back";
    EXPECT_EQ(framed.palette().color(QPalette::Window), desktopWindow);
}

// The application palette is the theme's widget palette, so windows that are not tool windows (dialogs,
// sheets) and popup menus, which take the application palette, follow the theme too.
TEST_F(ThemePaletteTest, ApplyAppearanceGivesMenusAndDialogsTheThemesColours) {
    // The light theme stands between two dark ones, so each pass changes the appearance and
    // colours left from the pass before would show.
    for (const ColorTheme* theme : {&ColorTheme::nc(), &ColorTheme::retro95(), &ColorTheme::dunkel()}) {
        SCOPED_TRACE(theme->name);
        test::useTheme(*theme);
        ThemePalette::shared().applyAppearance();
        const QPalette expected = ThemePalette::shared().widgetPalette();
        // The owner is declared first and so destroyed last. The menu and the dialog then leave
        // their parent before it goes; in another order it would delete children that live on the
        // stack.
        QWidget owner;
        QMenu menu(&owner);
        menu.addAction(QStringLiteral("Open"));
        QDialog dialog(&owner);
        // The casts give both pointers one type, without which the braced list has no common
        // element type.
        for (const QWidget* widget : {static_cast<const QWidget*>(&menu), static_cast<const QWidget*>(&dialog)}) {
            for (auto role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text, QPalette::Button,
                              QPalette::ButtonText, QPalette::Highlight, QPalette::Link})
                EXPECT_EQ(hexColorString(widget->palette().color(QPalette::Active, role)),
                          hexColorString(expected.color(QPalette::Active, role)))
                    << widget->metaObject()->className() << " role " << role;
        }
        // The comparisons above only show agreement with widgetPalette(); this one ties the window
        // colour to the chrome itself.
        EXPECT_EQ(hexColorString(menu.palette().color(QPalette::Window)),
                  hexColorString(ThemePalette::shared().chrome().background));
    }
    // The loop leaves dunkel's palette on the application, so System is applied once more to bring
    // back the desktop's colours.
    test::useTheme(ColorTheme::system());
    ThemePalette::shared().applyAppearance();
}
