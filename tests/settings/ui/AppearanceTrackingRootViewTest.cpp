/*
 * Checks when the root view reports a change of the desktop's light or dark appearance.
 * switchDesktopTo() sets the application palette and lets Qt deliver it; the view's callback then
 * comes through the main queue, so a test has to drain that queue before `calls` goes up. Colours
 * set on the window, a fixed theme and a deleted view must leave the count as it was.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/Dispatch.h"
#include "settings/ui/AppearanceTrackingRootView.h"
#include "settings/ui/ThemePalette.h"
#include "support/UiTesting.h"

using namespace skerro;

namespace {

class AppearanceTrackingRootViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        window.resize(200, 100);
        root = new AppearanceTrackingRootView(&window);
        root->onSystemAppearanceChanged = [this] { ++calls; };
        window.show();
        test::pumpEvents();
    }
    void TearDown() override { test::resetUi(); }

    void switchDesktopTo(Appearance appearance) {
        QApplication::setPalette(ThemePalette::appearancePalette(appearance));
        QCoreApplication::processEvents();  // palette changes reach widgets through the event loop
    }

    QWidget window;
    AppearanceTrackingRootView* root = nullptr;
    int calls = 0;
};

}  // namespace

TEST_F(AppearanceTrackingRootViewTest, UnderTheSystemThemeADesktopChangeCallsBackOneTurnLater) {
    switchDesktopTo(Appearance::dark);
    EXPECT_EQ(calls, 0) << "the callback comes on the main queue, not at once";
    Dispatch::main().drain();
    EXPECT_EQ(calls, 1);

    switchDesktopTo(Appearance::light);
    test::pumpEvents();
    EXPECT_EQ(calls, 2);

    // Re-colouring the window is no appearance change.
    QPalette own = window.palette();
    own.setColor(QPalette::Window, Qt::darkBlue);
    // The view inherits this palette from its window, so it sees a palette change here too, but
    // not one of the application.
    window.setPalette(own);
    test::pumpEvents();
    EXPECT_EQ(calls, 2);
}

TEST_F(AppearanceTrackingRootViewTest, OtherThemesAndGoneViewsCallNothing) {
    test::useTheme(ColorTheme::hell());
    switchDesktopTo(Appearance::dark);
    test::pumpEvents();
    EXPECT_EQ(calls, 0) << "with the Hell theme the desktop's appearance does not matter";

    test::useTheme(ColorTheme::system());
    switchDesktopTo(Appearance::light);
    // The palette change has been delivered by now, so a callback may already be queued; it must
    // not reach the deleted view.
    delete root;  // before the main queue's turn
    test::pumpEvents();
    EXPECT_EQ(calls, 0);
}
