/*
 * Drives the start-up splash and the About window, which one controller class shows depending on
 * its mode, and checks status updates, focus, closing, accessible texts and layout. Each test
 * builds its controllers as locals, shows them, and pumps events or waits for activation before it
 * reads what needs a shown window. Buttons and layout numbers that the controller does not hand
 * out are read from its view through a small access struct. The UI is reset on both sides of each
 * test, so no window or focus carries over to the next.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include "shell/ui/SplashView.h"
#include "shell/ui/SplashWindowController.h"
#include "support/UiTesting.h"

using namespace skerro;

namespace skerro {

// Hands out the view's own pointers and layout unchecked. A button pointer can be null: in
// start-up mode there is no Close button, so dereference the result in About mode only.
struct SplashViewTestAccess {
    static SplashView::AboutLayout layout(const SplashView& view) { return view.aboutLayout(); }
    static QAbstractButton* closeButton(const SplashView& view) { return view.closeButton_; }
    static QAbstractButton* cornerCloseButton(const SplashView& view) { return view.cornerCloseButton_; }
    static QAbstractButton* legalPrivacyButton(const SplashView& view) { return view.legalButton_; }
};

}  // namespace skerro

namespace {

class SplashWindowControllerTest : public ::testing::Test {
protected:
    // Reset here as well as in TearDown, so a test does not depend on the state in which earlier
    // code left the UI.
    void SetUp() override { test::resetUi(); }
    void TearDown() override { test::resetUi(); }
};

}  // namespace

TEST_F(SplashWindowControllerTest, OnlyAChangedStatusReachesTheScene) {
    SplashWindowController splash(SplashWindowController::Mode::startup, 620, false);
    // The constructor already sets a status text, without a fraction, before the first update.
    EXPECT_EQ(splash.statusText(), "Starting Skerro Duvane …");
    EXPECT_FALSE(splash.statusFraction());
    struct Step {
        std::string text;
        std::optional<double> fraction;
        bool changes;
    };
    // The steps run in order on one controller, so each expected result depends on the state left
    // by the step before. The fourth changes the text alone at fraction 0, the fifth the fraction
    // alone, from 0 back to none.
    const std::vector<Step> steps = {
        {"Starting Skerro Duvane …", std::nullopt, false},
        {"Starting Skerro Duvane …", 0.0, true},  // from none to 0 is a change
        {"Starting Skerro Duvane …", 0.0, false},
        {"Finding applications…", 0.0, true},
        {"Finding applications…", std::nullopt, true},
        {"Finding applications…", std::nullopt, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text + (step.fraction ? " " + std::to_string(*step.fraction) : " none"));
        EXPECT_EQ(splash.update(step.text, step.fraction), step.changes);
        // Checked after refused updates too: whatever update returns, the getters must give the
        // values last passed in.
        EXPECT_EQ(splash.statusText(), step.text);
        EXPECT_EQ(splash.statusFraction(), step.fraction);
    }
}

TEST_F(SplashWindowControllerTest, TheSplashLeavesTheFocusWhereItIsAndAnimatesUnlessMotionIsReduced) {
    QMainWindow front;
    front.resize(400, 300);
    front.show();
    front.activateWindow();
    // An assertion, because the later check that the splash took no focus means nothing unless
    // this window had it first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&front));

    SplashWindowController splash(SplashWindowController::Mode::startup, 620, false);
    splash.showWindow();
    test::pumpEvents();
    ASSERT_TRUE(splash.isVisible());
    // The offscreen platform activates every window it shows; a desktop's window manager honours these.
    EXPECT_TRUE(splash.window()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(splash.window()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
        EXPECT_EQ(QApplication::activeWindow(), &front) << "the splash takes no focus";
    }
    EXPECT_TRUE(splash.window()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash.window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(splash.window()->isAnimating());
    const QSize size = splash.window()->size();
    // One pixel of slack covers rounding: a width of 620 gives 298.7, so a height of 298 or 299
    // passes.
    EXPECT_NEAR(size.height(), size.width() * 740.0 / 1536.0, 1) << "the scene's proportions";
    EXPECT_GE(size.width(), 400);

    // With reduced motion nothing repaints on a timer, and nothing in the start-up splash closes it.
    SplashWindowController still(SplashWindowController::Mode::startup, 620, true);
    still.showWindow();
    test::pumpEvents();
    EXPECT_FALSE(still.window()->isAnimating());
    // These two inputs close the About window in the next test; here the window must still be
    // visible after both.
    QTest::keyClick(still.window(), Qt::Key_Escape);
    QTest::mouseClick(still.window(), Qt::LeftButton);
    EXPECT_TRUE(still.isVisible());
    EXPECT_EQ(SplashViewTestAccess::closeButton(*still.window()), nullptr);
}

TEST_F(SplashWindowControllerTest, TheAboutWindowTakesTheFocusAndReturnEscapeAClickOrLegalCloseIt) {
    // Counted across all the ways, not per window, so the final check also shows that the other
    // five ways never call the legal handler.
    int legal = 0;
    struct Way {
        const char* name;
        // Takes the controller as an argument because the loop builds a new one for each way,
        // after this list is made.
        std::function<void(SplashWindowController&)> act;
    };
    const std::vector<Way> ways = {
        {"Return", [](SplashWindowController& about) { QTest::keyClick(about.window(), Qt::Key_Return); }},
        {"Escape", [](SplashWindowController& about) { QTest::keyClick(about.window(), Qt::Key_Escape); }},
        {"click", [](SplashWindowController& about) { QTest::mouseClick(about.window(), Qt::LeftButton); }},
        {"Close", [](SplashWindowController& about) { SplashViewTestAccess::closeButton(*about.window())->click(); }},
        {"corner",
         [](SplashWindowController& about) { SplashViewTestAccess::cornerCloseButton(*about.window())->click(); }},
        {"Legal & Privacy",
         [](SplashWindowController& about) { SplashViewTestAccess::legalPrivacyButton(*about.window())->click(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        SplashWindowController about(SplashWindowController::Mode::about, 620, true);
        // Set before the window is acted on. The visibility check sits inside the handler because
        // the order matters: a check after the click could not tell whether the window closed
        // before or after the call.
        about.onLegalPrivacy = [&] {
            EXPECT_FALSE(about.isVisible()) << "About closes before the settings open";
            ++legal;
        };
        about.showWindow();
        // Key presses need the window to be active, so the test stops here if it does not become
        // so.
        ASSERT_TRUE(QTest::qWaitForWindowActive(about.window()));
        EXPECT_EQ(SplashViewTestAccess::closeButton(*about.window())->text().toStdString(), "Close");
        EXPECT_GE(SplashViewTestAccess::closeButton(*about.window())->width(), 112);
        way.act(about);
        // No events are pumped after the action, so the window has to be hidden by the time the
        // key press or click returns.
        EXPECT_FALSE(about.isVisible());
    }
    EXPECT_EQ(legal, 1);
}

// What the scene paints is there for a screen reader too: the subtitle and the start-up status as it
// changes, the About window's version line and description.
TEST_F(SplashWindowControllerTest, ThePaintedTextsReachTheAccessibilityTree) {
    // Matches a part of a text, so a wanted string may stand inside a longer accessible text.
    const auto holds = [](const std::vector<std::string>& texts, const std::string& wanted) {
        for (const std::string& text : texts)
            if (text.find(wanted) != std::string::npos) return true;
        return false;
    };
    SplashWindowController splash(SplashWindowController::Mode::startup, 620, true);
    splash.showWindow();
    // Sent after the window is shown, so the test covers a change to a live window and not just
    // the texts it was built with.
    splash.update("Finding applications…", 0.5);
    test::pumpEvents();
    std::vector<std::string> texts = test::accessibleTexts(splash.window());
    EXPECT_TRUE(holds(texts, "Dual-Pane File Manager for Linux"));
    EXPECT_TRUE(holds(texts, "Finding applications…"));
    EXPECT_FALSE(holds(texts, "Starting Skerro Duvane …")) << "the status that was replaced";

    SplashWindowController about(SplashWindowController::Mode::about, 620, true);
    about.showWindow();
    test::pumpEvents();
    texts = test::accessibleTexts(about.window());
    // The prefix alone is matched, so the test holds for any version number; a failure prints all
    // the texts found.
    EXPECT_TRUE(holds(texts, "Version ")) << ::testing::PrintToString(texts);
    EXPECT_TRUE(holds(texts,
                      "Skerro Duvane is a dual-pane file manager for organizing, comparing and "
                      "transferring files."));
}

// The About window's lines stand apart: the version line below the title with a gap, the description
// and the copyright between it and Close, and Close clear of the bottom edge.
TEST_F(SplashWindowControllerTest, TheAboutTextsStandApartAndCloseClearOfTheBottomEdge) {
    // Three widths, because positions that follow the window's size can collide at one width and
    // not at another.
    for (const int width : {620, 800, 1100}) {
        SCOPED_TRACE(width);
        SplashWindowController about(SplashWindowController::Mode::about, width, true);
        about.showWindow();
        test::pumpEvents();
        const SplashView& view = *about.window();
        const auto layout = SplashViewTestAccess::layout(view);
        // The layout gives a centre and a height, so the edges lie half a height away: centre 100
        // and height 20 give 90 and 110.
        const double versionTop = layout.versionCentre - layout.versionHeight / 2;
        const double versionBottom = layout.versionCentre + layout.versionHeight / 2;
        // This measured gap is the yardstick for the spacing below, so the checks adapt to the
        // width instead of naming a distance for each.
        const double gap = versionTop - layout.titleBottom;
        EXPECT_GE(gap, 3.0) << "the version line stands below the title";
        // Half a unit of slack, so fractional positions do not fail a gap that is equal in effect.
        EXPECT_GE(layout.description.top() - versionBottom, gap - 0.5) << "the description below the version";
        EXPECT_GT(layout.description.height(), 0.0);
        // A button's geometry is in its parent's coordinates; comparing it with the view's layout
        // and height relies on the view being that parent.
        const QRect close = SplashViewTestAccess::closeButton(view)->geometry();
        EXPECT_GE(layout.copyrightCentre - layout.description.bottom(), gap) << "the copyright below the description";
        EXPECT_LT(layout.copyrightCentre, close.top()) << "the copyright above Close";
        // QRect::bottom() is the last row inside the rectangle. In a view 299 high it may be at
        // most 290, which leaves rows 291 to 298, eight of them, free below the button.
        EXPECT_LE(close.bottom(), view.height() - 9) << "Close stands clear of the bottom edge";
    }
}
