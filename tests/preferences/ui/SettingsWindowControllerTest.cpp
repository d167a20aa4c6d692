/*
 * Drives the one settings window through showSettings() and reads back which page its tab widget
 * shows, along with title, window flags, position and colours. The controller is reached through
 * SettingsWindowController::existing(), and the shown tab, the stored theme and the palette are
 * shared objects that carry over from one step to the next. The first case requires that no window
 * exists yet, so it has to run before the second, which opens the window too.
 */
#include <gtest/gtest.h>

#include <QTabBar>
#include <QTabWidget>

#include <QPushButton>

#include "preferences/ui/SettingsWindowController.h"
#include "preferences/ui/SettingsWindowControllerTestAccess.h"
#include "settings/AppSettings.h"
#include "settings/ui/ThemePalette.h"
#include "support/UiTesting.h"

using namespace skerro;

namespace {

class SettingsWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override { test::resetUi(); }
    void TearDown() override { test::resetUi(); }

    // Finds the tab by comparing each page with the tab widget's current widget, so it needs a
    // window: call it after showSettings(). When no page matches it records a failure before
    // returning General, so a check that expects General cannot pass by accident.
    static SettingsTab shownTab() {
        SettingsWindowController* controller = SettingsWindowController::existing();
        for (SettingsTab tab : shownSettingsTabs())
            if (controller->page(tab) == SettingsWindowControllerTestAccess::tabs(*controller)->currentWidget())
                return tab;
        ADD_FAILURE() << "no page shown";
        return SettingsTab::general;
    }
};

}  // namespace

// The window lives for the whole process, so its cases run in order in one test.
TEST_F(SettingsWindowControllerTest, OneWindowFollowsTheRequestedAndLastShownPage) {
    ASSERT_EQ(SettingsWindowController::existing(), nullptr) << "no window before the first call";

    showSettings();
    SettingsWindowController* controller = SettingsWindowController::existing();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(shownTab(), SettingsTab::general) << "the first call without a tab opens General";
    EXPECT_EQ(controller->window()->windowTitle(), "Settings");
    EXPECT_FALSE(controller->window()->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(controller->window()->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(controller->helpTopic(), "overview") << "no help window in this test: the provider is unset";

    QStringList labels;
    for (int index = 0; index < SettingsWindowControllerTestAccess::tabs(*controller)->count(); ++index)
        labels << SettingsWindowControllerTestAccess::tabs(*controller)->tabText(index);
    EXPECT_EQ(labels, (QStringList{"General", "Colors", "Layout", "Operations", "Keyboard", "Commands", "Favorites",
                                   "Software Update", "Legal && Privacy"}))
        << "the ampersand is doubled so it shows, not taken as a mnemonic";
    // QRect::right() is the last pixel inside the rectangle: a tab at x 500 with width 100 ends at
    // 599 and fits a bar 600 wide.
    QTabBar* bar = SettingsWindowControllerTestAccess::tabs(*controller)->tabBar();
    for (int index = 0; index < bar->count(); ++index)
        EXPECT_LE(bar->tabRect(index).right(), bar->width()) << "tab " << index << " is cut off";

    // A position the test picks itself, so that the check below notices if either of the next two
    // calls moves the open window.
    const QPoint placed(40, 30);
    controller->window()->move(placed);
    showSettings(SettingsTab::colors);
    EXPECT_EQ(shownTab(), SettingsTab::colors);
    showSettings(SettingsTab::legalPrivacy);
    EXPECT_EQ(SettingsWindowController::existing(), controller) << "never a second window";
    EXPECT_EQ(shownTab(), SettingsTab::legalPrivacy);
    EXPECT_EQ(controller->window()->pos(), placed) << "centred only when made";

    // The user picks Keyboard, closes the window, and "Change Start Menu…" opens it again there.
    SettingsWindowControllerTestAccess::tabs(*controller)->setCurrentWidget(controller->page(SettingsTab::keyboard));
    // Switching the tab widget directly must also update the shared navigation state. The
    // showSettings() call below names no tab and is expected to come back to this page.
    EXPECT_EQ(SettingsNavigation::shared().tab(), SettingsTab::keyboard);
    controller->window()->close();
    test::pumpEvents();
    EXPECT_FALSE(controller->window()->isVisible());
    showSettings();
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(shownTab(), SettingsTab::keyboard);

    // A tab given while the window is closed opens it straight at that page.
    controller->window()->close();
    test::pumpEvents();
    showSettings(SettingsTab::layout);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(shownTab(), SettingsTab::layout);

    // Every call reloads the palette: a theme stored behind the palette's back shows at the next call.
    AppSettings::shared().setTheme(ColorTheme::nc());
    showSettings();
    EXPECT_EQ(ThemePalette::shared().chromeStyle(), ThemePalette::ncStyle);
    // Compares the window's own palette as well, since a reloaded shared palette alone would not
    // prove that the window took on the new colours.
    EXPECT_EQ(controller->window()->palette().color(QPalette::Window), ThemePalette::shared().chrome().background);
}

TEST_F(SettingsWindowControllerTest, RecoveryCenterButtonRunsTheInstalledOpener) {
    int opened = 0;
    SettingsWindowController::setRecoveryCenterOpener([&] { ++opened; });
    showSettings(SettingsTab::operations);
    // findChild() matches the object name, not the button's caption, so renaming the object breaks
    // this lookup.
    auto* button = SettingsWindowController::existing()
                       ->page(SettingsTab::operations)
                       ->findChild<QPushButton*>("Open Skerro Recovery Center");
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(SettingsWindowController::existing()->window()->isVisible()) << "the settings window stays open";
    // The opener is set through a static function and captures `opened` by reference, so it is
    // cleared before that local goes away.
    SettingsWindowController::setRecoveryCenterOpener({});
}
