/*
 * Covers the row of 13 function key tiles, from the single tile's press and hold logic to the
 * bar's layout, captions and colours. Hand-made mouse events go straight to a tile; a quick press
 * and release reaches the window's dispatcher, while a long hold or a press on the corner opens a
 * menu whose choices go to the same dispatcher. The looks are checked both through the tile's
 * reported values and by reading pixels from a grabbed image. Theme, icon theme and application
 * palette are shared by the whole process, so the fixture resets the user interface around each
 * test.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include "platform/ui/SystemSymbols.h"
#include "settings/ui/RetroIcons.h"
#include "settings/ui/ThemePalette.h"
#include "shell/FunctionKeyTable.h"
#include "shell/ui/FunctionKeyBar.h"
#include "shell/ui/FunctionKeyTileButton.h"
#include "support/UiTesting.h"
#include "tests/shell/ui/BarsTestWindow.h"

using namespace skerro;
using skerro::test::sameColor;
using C = CommandID;

namespace {

class FunctionKeyBarTest : public ::testing::Test {
protected:
    void SetUp() override { test::resetUi(); }
    void TearDown() override {
        // A menu still open from a failed test would otherwise remain the active popup in the next
        // one.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        test::removeIconTheme();
        test::resetUi();
    }
};

// Qt keeps the button that caused an event apart from the buttons held during it. A move therefore
// has no causing button but Left held, and a release is caused by Left with nothing held. Points
// may lie outside the widget, because the event is sent to it directly.
void send(QWidget* widget, QEvent::Type type, QPointF point, Qt::MouseButtons held) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, widget->mapToGlobal(point), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}
void press(QWidget* widget, QPointF point) { send(widget, QEvent::MouseButtonPress, point, Qt::LeftButton); }
void drag(QWidget* widget, QPointF point) { send(widget, QEvent::MouseMove, point, Qt::LeftButton); }
void release(QWidget* widget, QPointF point) { send(widget, QEvent::MouseButtonRelease, point, Qt::NoButton); }
// Only the x value is centred. The fixed y of 8 keeps the point near the top edge, away from the
// bottom right corner where a press opens the menu.
QPointF centre(QWidget* widget) { return QPointF(widget->width() / 2.0, 8); }

std::vector<std::string> titles(const QMenu* menu) {
    std::vector<std::string> result;
    for (QAction* item : menu->actions()) result.push_back(item->text().toStdString());
    return result;
}

// Each call grabs the widget afresh, so the pixel shows the state at that moment without waiting
// for a paint event.
QColor pixel(QWidget* widget, int x, int y) { return widget->grab().toImage().pixelColor(x, y); }

}  // namespace

TEST_F(FunctionKeyBarTest, TilesStandInKeyOrderWithTheirLabelsCaptionsSymbolsAndTips) {
    test::BarsTestWindow window;
    const auto& tiles = window.functionKeys->buttons();
    ASSERT_EQ(tiles.size(), 13u);
    // An empty entry stands for a tile whose narrow title is the command's full title, as with the
    // first and the last. The array runs in step with the tiles and with functionKeyNumbers().
    const char* captions[] = {"",       "Rename", "View",    "Edit", "Copy",     "Move", "Folder",
                              "Delete", "Menu",   "Compare", "Sync", "Terminal", ""};
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        FunctionKeyTileButton* tile = tiles[i];
        const int key = functionKeyNumbers()[i];
        const FunctionKeyInfo info = functionKeyInfo(key);
        SCOPED_TRACE(info.label);
        EXPECT_EQ(tile->tag(), key);
        EXPECT_EQ(tile->primaryShortcut(), info.label);
        EXPECT_EQ(tile->primaryCommand(), info.command);
        // The command is dereferenced unchecked, so each key in the table must have one.
        EXPECT_EQ(tile->objectName().toStdString(), rawValue(*info.command)) << "the identifier is the raw value";
        EXPECT_TRUE(tile->isEnabled());
        EXPECT_TRUE(tile->hasAlternates());
        EXPECT_EQ(tile->narrowTitle(), *captions[i] ? captions[i] : title(*info.command));
        // Without an icon theme every tile shows our own drawn symbol, a mask the tile tints.
        EXPECT_EQ(tile->symbolImage().cacheKey(), drawnSymbolImage(functionKeySymbol(info.command)).cacheKey());
        EXPECT_TRUE(tile->symbolImage().isMask());
        const std::string tip = std::string(info.label) + " – " + title(*info.command);
        EXPECT_EQ(tile->accessibleName().toStdString(), tip);
        EXPECT_EQ(tile->toolTip().toStdString(),
                  tip + "\nHold mouse button or click the corner arrow for more actions");
        EXPECT_EQ(tile->focusPolicy(), Qt::NoFocus) << "the bar owns no keyboard handling";
    }
    EXPECT_EQ(tiles[0]->primaryShortcut(), "F1");
    EXPECT_EQ(tiles[12]->primaryShortcut(), "Alt+F4");
}

TEST_F(FunctionKeyBarTest, AClickOnEachTileRunsItsCommandOnce) {
    test::BarsTestWindow window;
    test::showAndWait(window);
    std::vector<CommandID> expected;
    for (FunctionKeyTileButton* tile : window.functionKeys->buttons()) {
        // Press and release follow each other without waiting, so the hold time cannot run out and
        // no menu opens.
        press(tile, centre(tile));
        EXPECT_TRUE(tile->isPressed()) << tile->primaryShortcut();
        release(tile, centre(tile));
        EXPECT_FALSE(tile->isPressed()) << tile->primaryShortcut();
        expected.push_back(*tile->primaryCommand());
    }
    EXPECT_EQ(window.dispatcher.performed, expected);
    EXPECT_EQ(window.functionKeys->openAlternatesMenu(), nullptr);
}

TEST_F(FunctionKeyBarTest, HoldingATileOpensMoreActionsWithEveryItemEnabledAndChoicesReachTheDispatcher) {
    test::BarsTestWindow window;
    test::showAndWait(window);
    // One of the two menu items is made unavailable beforehand to show that the menu still offers
    // it as enabled.
    window.dispatcher.unavailable = {C::customizeToolbar};
    FunctionKeyTileButton* help = window.functionKeys->buttons().front();

    QElapsedTimer held;
    // The clock starts before the press, so the measured time cannot be shorter than the tile's
    // own delay. 470 is only a lower bound; a slow machine may take up to the 5000 allowed for the
    // wait.
    held.start();
    press(help, centre(help));
    EXPECT_EQ(window.functionKeys->openAlternatesMenu(), nullptr);
    EXPECT_TRUE(help->isPressed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.functionKeys->openAlternatesMenu() != nullptr; }, 5000));
    EXPECT_GE(held.elapsed(), 470) << "the menu waits for the hold time";
    // Opening the menu ends the pressed state, and so the release that follows does not count as a
    // click.
    EXPECT_FALSE(help->isPressed());
    release(help, centre(help));
    EXPECT_TRUE(window.dispatcher.performed.empty()) << "a hold never runs the primary command";

    QMenu* menu = window.functionKeys->openAlternatesMenu();
    EXPECT_EQ(menu->title().toStdString(), "More actions");
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Settings…", "Customize Toolbar…"}));
    for (QAction* item : menu->actions()) {
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
        EXPECT_FALSE(item->icon().isNull()) << item->text().toStdString();
    }
    // The refused item goes first: it adds a beep and no entry, so the list afterwards holds
    // settings alone.
    menu->actions()[1]->trigger();
    EXPECT_EQ(window.dispatcher.beeps, 1) << "the dispatcher, not the bar, refuses the command";
    menu->actions()[0]->trigger();
    EXPECT_EQ(window.dispatcher.performed, std::vector<CommandID>{C::settings});
    // The bar forgets the menu once events have run, so the pointer must not be used after this
    // point.
    menu->close();
    test::pumpEvents();
    EXPECT_EQ(window.functionKeys->openAlternatesMenu(), nullptr) << "the menu is not kept";
}

TEST_F(FunctionKeyBarTest, ThePressOnTheCornerArrowOpensTheMenuAtOnce) {
    test::BarsTestWindow window;
    test::showAndWait(window);
    window.move(0, 0);
    window.resize(700, 300);  // so the menu fits on the screen where it is asked to open
    test::pumpEvents();
    FunctionKeyTileButton* help = window.functionKeys->buttons().front();
    // Six pixels in from the right and bottom edges lies inside the corner that opens the menu
    // without a hold.
    const QPointF helpCorner(help->width() - 6, help->height() - 6);
    press(help, helpCorner);
    QMenu* menu = window.functionKeys->openAlternatesMenu();
    ASSERT_NE(menu, nullptr);
    // It opens by the corner arrow, in the tile's coordinates.
    const QPoint expected = help->mapToGlobal(QPoint(std::max(help->width() - 18, 8), 16));
    EXPECT_LE((menu->pos() - expected).manhattanLength(), 1) << menu->pos().x() << "," << menu->pos().y();
    release(help, helpCorner);
    menu->close();
    test::pumpEvents();

    FunctionKeyTileButton* quit = window.functionKeys->buttons().back();
    const QPointF corner(quit->width() - 6, quit->height() - 6);
    press(quit, corner);
    menu = window.functionKeys->openAlternatesMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(quit->isPressed()) << "no pressed look";
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Settings…", "Help"}));
    release(quit, corner);
    menu->actions()[1]->trigger();
    // Exactly one entry is expected, so a release that also ran its tile's own command would show
    // up here as a second one.
    EXPECT_EQ(window.dispatcher.performed, std::vector<CommandID>{C::help}) << "the item, not the tile's own command";
}

TEST_F(FunctionKeyBarTest, LeavingTheTileDuringThePressCancelsTheHold) {
    test::BarsTestWindow window;
    test::showAndWait(window);
    FunctionKeyTileButton* copy = window.functionKeys->buttons()[4];
    press(copy, centre(copy));
    // Leaving the tile ends the pressed look and cancels the hold. Coming back restores the look
    // but does not start the hold again.
    drag(copy, QPointF(-20, -20));
    EXPECT_FALSE(copy->isPressed());
    drag(copy, centre(copy));
    EXPECT_TRUE(copy->isPressed());
    // The wait is longer than the hold time, so a timer that was still running would have opened
    // the menu by now.
    QTest::qWait(700);
    EXPECT_EQ(window.functionKeys->openAlternatesMenu(), nullptr) << "the hold stays off once the pointer left";
    release(copy, centre(copy));
    EXPECT_EQ(window.dispatcher.performed, std::vector<CommandID>{C::copy});

    press(copy, centre(copy));
    // The pointer leaves to the right and does not return, so the list keeps the single copy from
    // the first press.
    drag(copy, QPointF(copy->width() + 30, 10));
    release(copy, QPointF(copy->width() + 30, 10));
    EXPECT_EQ(window.dispatcher.performed.size(), 1u) << "a release outside runs nothing";
}

TEST_F(FunctionKeyBarTest, ATileWithoutAlternatesIsAPlainButton) {
    // This tile belongs to no bar and is given no alternates, so its click and its request
    // callback can be counted directly.
    FunctionKeyTileButton tile;
    tile.setTag(5);
    tile.configure("F5", C::copy, "Copy");
    tile.resize(100, 56);
    int clicks = 0, requests = 0;
    QObject::connect(&tile, &QAbstractButton::clicked, [&] { ++clicks; });
    tile.onAlternatesRequested = [&](FunctionKeyTileButton*) { ++requests; };
    test::showAndWait(tile);
    EXPECT_EQ(tile.toolTip().toStdString(), "F5 – Copy") << "no hint without alternates";

    // In a tile of 100 by 56 this is 6 pixels from both edges, the spot that opens the menu when
    // alternates exist. Here it must count as an ordinary click.
    const QPointF corner(94, 50);
    press(&tile, corner);
    release(&tile, corner);
    EXPECT_EQ(clicks, 1) << "no corner square";
    press(&tile, QPointF(50, 20));
    // The press outlasts the hold time and still ends as a normal click, which brings the count to
    // 2.
    QTest::qWait(600);
    release(&tile, QPointF(50, 20));
    EXPECT_EQ(clicks, 2) << "no hold timer";
    EXPECT_EQ(requests, 0);
}

TEST_F(FunctionKeyBarTest, AKeyOutsideTheTableGivesADisabledTileWithMinusAndNoMenu) {
    test::BarsTestWindow window;
    test::showAndWait(window);
    FunctionKeyTileButton* tile = window.functionKeys->buttons().front();
    // The tile's tag selects its key, and refresh() reads it again. No entry exists for 13, so the
    // tile loses its command, name and caption.
    tile->setTag(13);
    window.functionKeys->refresh();
    EXPECT_FALSE(tile->isEnabled());
    EXPECT_TRUE(tile->objectName().isEmpty());
    EXPECT_EQ(tile->symbolImage().cacheKey(), drawnSymbolImage("minus").cacheKey());
    EXPECT_EQ(tile->caption().text, "");

    // The bar is asked directly as well, because the disabled tile would not pass on a press and
    // so could not show that the bar itself opens no menu.
    window.functionKeys->showAlternates(tile);
    EXPECT_EQ(window.functionKeys->openAlternatesMenu(), nullptr);
    press(tile, centre(tile));
    release(tile, centre(tile));
    EXPECT_TRUE(window.dispatcher.performed.empty());

    // A disabled tile ignores hover and press for its colours.
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    QEnterEvent enter(centre(tile), centre(tile), tile->mapToGlobal(centre(tile)));
    QCoreApplication::sendEvent(tile, &enter);
    EXPECT_EQ(tile->look().fill, chrome.tile);
    EXPECT_EQ(tile->look().border, chrome.border);
    EXPECT_EQ(tile->look().arrowColor, platformColor(PlatformColor::tertiaryLabel));
    // Hover would widen the border to 2, so 1 confirms that the enter event had no effect on the
    // look.
    EXPECT_EQ(tile->look().shape.borderWidth, 1);
}

TEST_F(FunctionKeyBarTest, HeightSpacingAndSymbolSizesFollowTheChromeStyleLive) {
    test::BarsTestWindow window;
    test::showAndWait(window);
    struct Case {
        const ColorTheme* theme;
        int height, spacing, symbolSize;
    };
    // One window goes through all styles in turn, so sizes left over from the style before would
    // show up as a mismatch.
    for (const Case& c : {Case{&ColorTheme::retro31(), 48, 1, 16}, Case{&ColorTheme::retro95(), 60, 2, 24},
                          Case{&ColorTheme::nc(), 66, 5, 22}, Case{&ColorTheme::system(), 66, 5, 22}}) {
        SCOPED_TRACE(c.theme->name);
        test::useTheme(*c.theme);
        test::pumpEvents();
        const auto& tiles = window.functionKeys->buttons();
        EXPECT_EQ(window.functionKeys->height(), c.height);
        // The gap is the second tile's left edge minus the first one's left edge and width.
        EXPECT_EQ(tiles[1]->x() - (tiles[0]->x() + tiles[0]->width()), c.spacing);
        EXPECT_EQ(tiles[0]->x(), 5) << "the row keeps its inset";
        EXPECT_EQ(tiles[0]->y(), 5);
        // The inset of 5 applies above and below, so a bar of 66 leaves tiles of 56.
        EXPECT_EQ(tiles[0]->height(), c.height - 10);
        EXPECT_EQ(tiles[0]->metrics().symbolSize, c.symbolSize);
        // The row's width need not divide evenly by 13, so tiles may differ by the one pixel left
        // over from rounding.
        const int widthSpread = tiles[1]->width() - tiles[12]->width();
        EXPECT_LE(std::abs(widthSpread), 1) << "the tiles share the width";
    }
}

TEST_F(FunctionKeyBarTest, TheRetroStylesShowTheirPixelArtIcons) {
    test::BarsTestWindow window;
    for (const ColorTheme* theme : {&ColorTheme::retro95(), &ColorTheme::retro31()}) {
        test::useTheme(*theme);
        const int style = ThemePalette::shared().chromeStyle();
        for (FunctionKeyTileButton* tile : window.functionKeys->buttons()) {
            // The cache key identifies the very icon made for this command and style, so an icon
            // left over from the other retro style would not match.
            EXPECT_EQ(tile->symbolImage().cacheKey(), retroCommandIcon(*tile->primaryCommand(), style).cacheKey())
                << theme->name << " " << tile->primaryShortcut();
        }
    }
}

TEST_F(FunctionKeyBarTest, CaptionsFollowTheTileWidth) {
    test::BarsTestWindow window;
    test::showAndWait(window);
    struct Case {
        int tileWidth;
        FunctionKeyCaption copy, quit;
    };
    // At 80 pixels the copy tile drops its title and shows only "F5", while the last tile keeps
    // key and title. From 100 on both show the title, and at 140 two spaces separate it from the
    // key.
    for (const Case& c :
         {Case{80, {"F5", 11}, {"Alt+F4 Quit", 10}}, Case{100, {"F5 Copy", 10}, {"Alt+F4 Quit", 10}},
          Case{120, {"F5 Copy", 11}, {"Alt+F4 Quit", 11}}, Case{140, {"F5  Copy", 12}, {"Alt+F4  Quit", 12}}}) {
        // The window width is worked back from the tile width: 13 tiles, 12 gaps of 5 and an inset
        // of 5 on both sides. For 80 that is 1040 + 60 + 10 = 1110.
        window.resize(c.tileWidth * 13 + 12 * 5 + 10, 400);
        test::pumpEvents();
        const auto& tiles = window.functionKeys->buttons();
        // If the window did not get the requested width, the captions below would be compared for
        // the wrong size, so the test stops here.
        ASSERT_EQ(tiles[4]->width(), c.tileWidth);
        EXPECT_EQ(tiles[4]->caption(), c.copy) << "width " << c.tileWidth;
        EXPECT_EQ(tiles[12]->caption(), c.quit) << "width " << c.tileWidth;
    }
}

TEST_F(FunctionKeyBarTest, HoverCountsOnlyInTheActiveWindowAndHoverAndPressedLooksDiffer) {
    test::BarsTestWindow window;
    QWidget other;
    other.resize(100, 100);
    test::showAndWait(window);
    test::showAndWait(other);
    FunctionKeyTileButton* tile = window.functionKeys->buttons()[4];
    const QPoint spot(8, 6);  // clear of symbol and caption

    other.activateWindow();
    // Activation is up to the window system and takes time, so sending the enter event without
    // this wait could still find the old window active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QEnterEvent enter(centre(tile), centre(tile), tile->mapToGlobal(centre(tile)));
    QCoreApplication::sendEvent(tile, &enter);
    EXPECT_FALSE(tile->isHovered()) << "the window is not active";

    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QEvent leave(QEvent::Leave);
    // A leave event puts the tile into a known state before the normal colour is read, whatever
    // the activation did to its hover.
    QCoreApplication::sendEvent(tile, &leave);
    ASSERT_FALSE(tile->isHovered());
    const QColor normal = pixel(tile, spot.x(), spot.y());
    QCoreApplication::sendEvent(tile, &enter);
    EXPECT_TRUE(tile->isHovered());
    const QColor hovered = pixel(tile, spot.x(), spot.y());
    EXPECT_EQ(tile->look().shape.borderWidth, 2);
    EXPECT_EQ(tile->look().border, tile->look().accent);
    // The tile is still hovered during this press, so the third colour shows the pressed look
    // taking precedence over the hover look.
    press(tile, centre(tile));
    const QColor pressed = pixel(tile, spot.x(), spot.y());
    release(tile, centre(tile));
    EXPECT_FALSE(sameColor(normal, hovered)) << normal.name().toStdString();
    EXPECT_FALSE(sameColor(hovered, pressed)) << hovered.name().toStdString();
    EXPECT_FALSE(sameColor(normal, pressed));

    // No leave event is sent this time: losing the active window must be enough to end the hover.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(tile->isHovered()) << "hover ends when the window is no longer active";
}

TEST_F(FunctionKeyBarTest, EveryChromeStylePaintsItsOwnTileColours) {
    test::BarsTestWindow window;
    test::showAndWait(window);
    for (const ColorTheme* theme : {&ColorTheme::hell(), &ColorTheme::dunkel(), &ColorTheme::nc(),
                                    &ColorTheme::glacierHell(), &ColorTheme::glacierDunkel(), &ColorTheme::retro95(),
                                    &ColorTheme::bea(), &ColorTheme::linuxDesktop(), &ColorTheme::retro31()}) {
        test::useTheme(*theme);
        test::pumpEvents();
        const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
        FunctionKeyTileButton* tile = window.functionKeys->buttons()[4];
        const QImage image = tile->grab().toImage();
        // The point (8, 6) is clear of the border, the symbol and the caption, so it shows the
        // plain fill.
        EXPECT_TRUE(sameColor(image.pixelColor(8, 6), chrome.tile)) << theme->name << ": fill";
        const bool flat =
            theme == &ColorTheme::retro95() || theme == &ColorTheme::bea() || theme == &ColorTheme::retro31();
        if (flat) {
            // Square, with a light bevel at the top left and a dark one at the bottom right.
            EXPECT_TRUE(sameColor(image.pixelColor(2, image.height() / 2), Qt::white)) << theme->name;
            // Index width - 3 is the third pixel from the right, matching index 2 on the left, so
            // both samples fall on the bevel and not on the outermost edge.
            EXPECT_TRUE(sameColor(image.pixelColor(image.width() - 3, image.height() / 2), QColor(0x55, 0x55, 0x55)))
                << theme->name;
        } else {
            EXPECT_TRUE(sameColor(image.pixelColor(0, image.height() / 2), chrome.border, 2))
                << theme->name << ": border";
            // The corner pixel lies outside the rounded outline, so it must differ from the border
            // colour found halfway down the same edge.
            EXPECT_FALSE(sameColor(image.pixelColor(0, 0), image.pixelColor(0, image.height() / 2)))
                << theme->name << ": rounded corners";
        }
        // The bar: its background, and its border line along the top edge only.
        const QImage bar = window.functionKeys->grab().toImage();
        EXPECT_TRUE(sameColor(bar.pixelColor(bar.width() / 2, 0), chrome.border)) << theme->name << ": top line";
        // After the flat, Glacier and Linux desktop themes are taken out, the bottom edge is
        // compared for hell, dunkel and nc only.
        const bool plainBackground = !flat && theme != &ColorTheme::glacierHell() &&
                                     theme != &ColorTheme::glacierDunkel() && theme != &ColorTheme::linuxDesktop();
        if (plainBackground) {
            EXPECT_TRUE(sameColor(bar.pixelColor(bar.width() / 2, bar.height() - 1), chrome.background))
                << theme->name << ": no line at the bottom";
        }
    }
}

TEST_F(FunctionKeyBarTest, KaleidoGivesEveryKeyItsColourAGradientAndASoftGlow) {
    test::BarsTestWindow window;
    test::useTheme(ColorTheme::kaleido());
    const auto& tiles = window.functionKeys->buttons();
    EXPECT_EQ(hexColorString(tiles[3]->look().accent), "#FF8D2C");
    EXPECT_EQ(hexColorString(tiles[12]->look().accent), "#3089A0");
    const FunctionKeyTileButton::Look& look = tiles[3]->look();
    EXPECT_EQ(look.shape.cornerRadius, 9);
    EXPECT_EQ(look.shape.glowRadius, 4);
    EXPECT_DOUBLE_EQ(look.shape.glowOpacity, 0.16);
    // The three colours below are read by index, so a shorter gradient has to stop the test here.
    ASSERT_EQ(look.gradient.size(), 3u);
    // #FF8D2C blended 87 %, 65 % and 33 % towards white.
    EXPECT_EQ(hexColorString(look.gradient[0]), "#FFF0E4");
    // The accent's green is 141 and its blue 44. At 65 % green becomes 141 + 0.65 * 114 = 215 (D7)
    // and blue 44 + 0.65 * 211 = 181 (B5), while red is already 255.
    EXPECT_EQ(hexColorString(look.gradient[1]), "#FFD7B5");
    EXPECT_EQ(hexColorString(look.gradient[2]), "#FFB372");
    EXPECT_EQ(tiles[3]->look().symbolTint, tiles[3]->look().accent);
}

TEST_F(FunctionKeyBarTest, ThemeImagesKeepTheirColoursAndDrawnSymbolsTakeTheAccent) {
    // Only this one image is in the icon theme, so the first tile uses it and the copy tile keeps
    // its drawn symbol.
    test::installIconTheme({{"help-contents", Qt::red}});
    test::BarsTestWindow window;
    test::showAndWait(window);
    const auto& tiles = window.functionKeys->buttons();
    EXPECT_FALSE(tiles[0]->symbolImage().isMask());
    EXPECT_TRUE(sameColor(test::iconColor(tiles[0]->symbolImage()), Qt::red));

    const QColor accent = ThemePalette::shared().chrome().accent;
    // Searches the square the symbol occupies, centred across the tile, and succeeds at the first
    // matching pixel. A symbol of 22 in a tile of 100 starts at x = 39. Caption and border are
    // outside the search, so their colours cannot cause a match.
    auto symbolShows = [](FunctionKeyTileButton* tile, const QColor& color) {
        const QImage image = tile->grab().toImage();
        const int side = tile->metrics().symbolSize;
        const int left = (tile->width() - side) / 2, top = tile->metrics().symbolTop;
        for (int y = top; y < top + side; ++y)
            for (int x = left; x < left + side; ++x)
                if (sameColor(image.pixelColor(x, y), color, 6)) return true;
        return false;
    };
    EXPECT_TRUE(symbolShows(tiles[0], Qt::red)) << "the theme's image, untinted";
    EXPECT_FALSE(symbolShows(tiles[0], accent));
    EXPECT_TRUE(symbolShows(tiles[4], accent)) << "our drawn symbol in the accent colour";
}

TEST_F(FunctionKeyBarTest, TilesFollowTheDesktopPaletteInTheSystemStyle) {
    test::BarsTestWindow window;
    test::showAndWait(window);
    FunctionKeyTileButton* tile = window.functionKeys->buttons()[4];
    // The palette is copied and only its Base colour replaced, so a change in the tile's fill can
    // come from nothing else.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Base, QColor(0x12, 0x34, 0x56));
    QApplication::setPalette(palette);
    // Palette changes reach widgets as events, so these are handled before the look is read.
    test::pumpEvents();
    EXPECT_EQ(tile->look().fill, QColor(0x12, 0x34, 0x56)) << "the tile colour of the System style";
    EXPECT_TRUE(sameColor(tile->grab().toImage().pixelColor(8, 6), QColor(0x12, 0x34, 0x56)));
}
