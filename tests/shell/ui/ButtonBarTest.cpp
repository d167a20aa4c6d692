/*
 * Checks the button bar from outside: a test stores a list of toolbar items, opens a
 * BarsTestWindow and reads back the bar's widgets, their geometry, their pixels or what the
 * window's dispatcher recorded. The helpers walk the bar's items in order and identify a button by
 * its object name, which is the raw value of its command. Settings, theme and icon theme are
 * shared by the whole process, so the fixture puts them back after each test. Where the stored
 * items change while a window is open, events are pumped before the bar is read again.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QMenu>
#include <QTest>

#include "platform/ui/SystemSymbols.h"
#include "settings/ui/RetroIcons.h"
#include "settings/ui/RetroToolbarButton.h"
#include "settings/ui/ThemePalette.h"
#include "shell/ButtonBarItems.h"
#include "shell/ui/ButtonBar.h"
#include "support/UiTesting.h"
#include "tests/shell/ui/BarsTestWindow.h"

using namespace skerro;
using skerro::test::sameColor;
using C = CommandID;

namespace {

class ButtonBarTest : public ::testing::Test {
protected:
    void SetUp() override { test::resetUi(); }
    void TearDown() override {
        // A popup that outlives its test would still be the active one when the next test starts.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        // The stored items must be the defaults again, because the first test compares a fresh
        // window with them without storing anything itself.
        AppSettings::shared().setToolbarItems(AppSettings::defaultToolbarItems());
        AppSettings::shared().setKeyBindings({});
        test::removeIconTheme();
        test::resetUi();
    }
};

// What the bar shows: a command's raw value per button, "-" per separator.
std::vector<std::string> shown(const ButtonBar& bar) {
    std::vector<std::string> result;
    for (QWidget* item : bar.items()) {
        // An item that is not a RetroToolbarButton gives null here and is reported as "-", so
        // another kind of widget in the bar would also read as a separator.
        auto* button = qobject_cast<RetroToolbarButton*>(item);
        result.push_back(button ? button->objectName().toStdString() : "-");
    }
    return result;
}

RetroToolbarButton* button(const ButtonBar& bar, std::string_view rawValue) {
    // With a repeated command the first button wins. The result is null when the command is not
    // shown, and several tests dereference it directly, so they must store the command first.
    for (QWidget* item : bar.items())
        if (auto* b = qobject_cast<RetroToolbarButton*>(item); b && b->objectName().toStdString() == rawValue) return b;
    return nullptr;
}

// The colour of the most opaque pixel of a button's image.
QColor imageColor(const RetroToolbarButton* b) {
    const QImage image = b->icon().pixmap(b->iconSize()).toImage();
    QColor best;
    // The strict comparison keeps the first of equally opaque pixels in row order, which avoids
    // the blended edges of a drawn shape. An empty image returns an invalid colour.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!best.isValid() || image.pixelColor(x, y).alpha() > best.alpha()) best = image.pixelColor(x, y);
    return best;
}

}  // namespace

TEST_F(ButtonBarTest, ShowsExactlyTheStoredToolbarItemsInOrderAndRebuildsWhenTheyChange) {
    test::BarsTestWindow window;
    test::showAndWait(window);
    std::vector<std::string> expected = AppSettings::defaultToolbarItems();
    EXPECT_EQ(shown(*window.buttonBar), expected);

    struct Case {
        const char* name;
        std::vector<std::string> stored, shown;
    };
    // In the first case "Copy" and "bogus" vanish: matching is case-sensitive and unknown values
    // are skipped. The repeated "copy", the two neighbouring separators and those at either end
    // all stay. One window serves all cases, so each is a live change from the case before.
    for (const Case& c : std::vector<Case>{
             {"repeats, unknown values and separators",
              {"-", "copy", "Copy", "copy", "-", "-", "bogus", "delete", "-"},
              {"-", "copy", "copy", "-", "-", "delete", "-"}},
             {"empty", {}, {}},
             {"one", {"search"}, {"search"}},
         }) {
        AppSettings::shared().setToolbarItems(c.stored);
        test::pumpEvents();
        EXPECT_EQ(shown(*window.buttonBar), c.shown) << c.name;
        // findChildren also finds buttons that are still children of the bar but no longer among
        // its items, so a leftover from the previous case raises the count. The first case expects
        // 3: copy, copy and delete.
        EXPECT_EQ(window.buttonBar->findChildren<RetroToolbarButton*>().size(),
                  std::count_if(c.shown.begin(), c.shown.end(), [](const std::string& s) { return s != "-"; }))
            << c.name << ": the old buttons are gone";
    }
}

TEST_F(ButtonBarTest, ButtonsNameTheirCommandAndFirstShortcutAndStayLeftAligned) {
    // Two shortcuts are bound so that the tip can prove it names just the first, Ctrl+R and not
    // F5. Both texts must parse, since the results are dereferenced unchecked.
    AppSettings::shared().setKeyBindings(
        {{"refresh", {*KeyShortcut::fromText("ctrl+r"), *KeyShortcut::fromText("F5")}}});
    AppSettings::shared().setToolbarItems({"refresh", "-", "customizeToolbar"});
    test::BarsTestWindow window;
    test::showAndWait(window);
    RetroToolbarButton* refresh = button(*window.buttonBar, "refresh");
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->toolTip().toStdString(), "Refresh (Ctrl+R)");
    EXPECT_EQ(refresh->accessibleName().toStdString(), "Refresh");
    EXPECT_TRUE(refresh->text().isEmpty()) << "image only";
    // No shortcut is bound to this command here, so its tip has no brackets.
    EXPECT_EQ(button(*window.buttonBar, "customizeToolbar")->toolTip().toStdString(), "Customize Toolbar…");
    EXPECT_EQ(refresh->x(), 4);
    EXPECT_EQ(refresh->size(), QSize(36, 36));
    EXPECT_EQ(refresh->y(), (46 - 36) / 2) << "centred vertically";
    // The inset of 4 and two buttons of 36 take 76 pixels, and the separator and gaps add little.
    // A bar that spread its items over the window would put the last button further right.
    EXPECT_LT(button(*window.buttonBar, "customizeToolbar")->geometry().right(), 200);
    EXPECT_EQ(window.buttonBar->items()[1]->height(), 28) << "the separator";
}

TEST_F(ButtonBarTest, AClickPassesTheCommandToTheDispatcherWhichDecides) {
    AppSettings::shared().setToolbarItems({"refresh", "back"});
    test::BarsTestWindow window;
    test::showAndWait(window);
    // Only the dispatcher knows that back is unavailable. The one beep shows that the click on it
    // got through, which a disabled button would have prevented.
    window.dispatcher.unavailable = {C::back};
    QTest::mouseClick(button(*window.buttonBar, "refresh"), Qt::LeftButton);
    QTest::mouseClick(button(*window.buttonBar, "back"), Qt::LeftButton);
    EXPECT_EQ(window.dispatcher.performed, std::vector<CommandID>{C::refresh});
    EXPECT_EQ(window.dispatcher.beeps, 1);
    EXPECT_TRUE(button(*window.buttonBar, "back")->isEnabled()) << "the bar never disables a button";
}

TEST_F(ButtonBarTest, AnEmptyBarKeepsItsHeightLineAndCustomizeMenu) {
    AppSettings::shared().setToolbarItems({});
    test::useTheme(ColorTheme::nc());
    test::BarsTestWindow window;
    test::showAndWait(window);
    ButtonBar* bar = window.buttonBar;
    EXPECT_TRUE(bar->items().empty());
    EXPECT_EQ(bar->height(), 46);
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    const QImage image = bar->grab().toImage();
    EXPECT_TRUE(sameColor(image.pixelColor(image.width() / 2, image.height() - 1), chrome.border)) << "bottom line";
    EXPECT_FALSE(sameColor(image.pixelColor(image.width() / 2, 0), chrome.border)) << "no line at the top";

    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(50, 20), bar->mapToGlobal(QPoint(50, 20)));
    // sendEvent delivers at once, so the menu must already be open when the call returns. A menu
    // that ran its own event loop would block the test here.
    QCoreApplication::sendEvent(bar, &event);
    QMenu* menu = bar->openContextMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), "Customize Toolbar…");
    // Customizing is a request to the window and does not pass through the dispatcher, whose list
    // must stay empty.
    menu->actions()[0]->trigger();
    EXPECT_EQ(window.customizeRequests, 1);
    EXPECT_TRUE(window.dispatcher.performed.empty());
}

TEST_F(ButtonBarTest, SizesIconsAndBordersFollowTheChromeStyleLive) {
    AppSettings::shared().setToolbarItems({"refresh", "copy", "sortByName"});
    test::BarsTestWindow window;
    test::showAndWait(window);
    struct Case {
        const ColorTheme* theme;
        int buttonSize, barHeight, spacing;
        bool retroIcons;
    };
    for (const Case& c : {Case{&ColorTheme::retro31(), 26, 32, 2, true}, Case{&ColorTheme::retro95(), 34, 40, 4, true},
                          Case{&ColorTheme::nc(), 36, 46, 4, false}, Case{&ColorTheme::kaleido(), 36, 46, 4, false}}) {
        SCOPED_TRACE(c.theme->name);
        test::useTheme(*c.theme);
        test::pumpEvents();
        const int style = ThemePalette::shared().chromeStyle();
        ButtonBar* bar = window.buttonBar;
        EXPECT_EQ(bar->height(), c.barHeight);
        // Both buttons are looked up anew in each round, so the test does not depend on whether a
        // theme change keeps or replaces them.
        RetroToolbarButton* refresh = button(*bar, "refresh");
        RetroToolbarButton* copy = button(*bar, "copy");
        EXPECT_EQ(refresh->size(), QSize(c.buttonSize, c.buttonSize));
        // QRect's right() is x + width - 1, hence the extra 1. A button at 4 with width 26 has
        // right() 29, and a neighbour at 32 gives 32 - 29 - 1 = 2.
        EXPECT_EQ(copy->x() - refresh->geometry().right() - 1, c.spacing);
        const QIcon retro = retroCommandIcon(C::refresh, style);
        // Equal cache keys mean the button holds that very icon and not a lookalike. The null
        // check keeps a style without a retro icon from counting as a match.
        EXPECT_EQ(!retro.isNull() && refresh->icon().cacheKey() == retro.cacheKey(), c.retroIcons);
        if (c.retroIcons) {
            EXPECT_EQ(refresh->iconSize(), retro.availableSizes().front()) << "unscaled";
        }
    }

    // Flat buttons outside the retro styles show a border only while the mouse is inside.
    test::useTheme(ColorTheme::nc());
    RetroToolbarButton* refresh = button(*window.buttonBar, "refresh");
    EXPECT_FALSE(refresh->tile());
    // The enter and leave events are made by hand, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), refresh->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(refresh, &enter);
    ASSERT_TRUE(refresh->tile());
    EXPECT_EQ(refresh->tile()->borderWidth, 1);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(refresh, &leave);
    EXPECT_FALSE(refresh->tile());
    // Bea: a square frame at all times.
    test::useTheme(ColorTheme::bea());
    refresh = button(*window.buttonBar, "refresh");
    ASSERT_TRUE(refresh->tile());
    EXPECT_EQ(refresh->tile()->cornerRadius, 0);
}

TEST_F(ButtonBarTest, DrawnSymbolsTakeTheAccentOrInKaleidoTheKindsTintAndThemeImagesTheirOwnColours) {
    AppSettings::shared().setToolbarItems({"refresh", "disconnect", "search"});
    // Only the image for search comes from the icon theme. The other two commands have none there
    // and fall back to drawn symbols.
    test::installIconTheme({{"edit-find", Qt::yellow}});
    test::BarsTestWindow window;
    test::useTheme(ColorTheme::nc());
    const QColor accent = ThemePalette::shared().chrome().accent;
    EXPECT_TRUE(sameColor(imageColor(button(*window.buttonBar, "refresh")), accent, 2));
    EXPECT_TRUE(sameColor(imageColor(button(*window.buttonBar, "disconnect")), accent, 2));
    EXPECT_TRUE(sameColor(imageColor(button(*window.buttonBar, "search")), Qt::yellow)) << "the theme's own image";

    test::useTheme(ColorTheme::kaleido());
    const QColor green = imageColor(button(*window.buttonBar, "refresh"));
    const QColor red = imageColor(button(*window.buttonBar, "disconnect"));
    // Just the leading channel is compared, so the exact shade of either tint may change without
    // breaking the test.
    EXPECT_GT(green.green(), green.red()) << green.name().toStdString();
    EXPECT_GT(red.red(), red.green()) << red.name().toStdString();
}

TEST_F(ButtonBarTest, TheBarPaintsTheBackgroundOfEachChromeStyle) {
    AppSettings::shared().setToolbarItems({"refresh"});
    test::BarsTestWindow window;
    test::showAndWait(window);
    for (const ColorTheme* theme : {&ColorTheme::hell(), &ColorTheme::dunkel(), &ColorTheme::nc(),
                                    &ColorTheme::retro95(), &ColorTheme::bea(), &ColorTheme::retro31()}) {
        test::useTheme(*theme);
        test::pumpEvents();
        const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
        const QImage image = window.buttonBar->grab().toImage();
        // The single button sits at the left, so a point 40 pixels from the right edge at half
        // height shows bare background.
        EXPECT_TRUE(sameColor(image.pixelColor(image.width() - 40, image.height() / 2), chrome.background))
            << theme->name;
        EXPECT_TRUE(sameColor(image.pixelColor(image.width() / 2, image.height() - 1), chrome.border)) << theme->name;
    }
}
