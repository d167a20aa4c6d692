/*
 * Checks the life of a tool window: presenting puts its controller on a static list that keeps it
 * alive, and closing takes it off and lets it go. A theme change reaches the open windows through
 * the main queue, so the tests drain the queue or pump events before they look at colours. Minimum
 * sizes, the help strip and the help callbacks are checked last. A small subclass with its own
 * content and counters stands for a real tool window.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "platform/Dispatch.h"
#include "settings/AppSettings.h"
#include "settings/ui/ThemePalette.h"
#include "settings/ui/ToolWindowController.h"
#include "support/UiTesting.h"

using namespace skerro;

namespace {

// A tool window as the later windows build one: its own content, its own theming.
class ViewerWindowController : public ToolWindowController {
public:
    ViewerWindowController() : ToolWindowController(QStringLiteral("Viewer"), QSize(500, 300)) {
        label = new QLabel(QStringLiteral("contents"));
        installRootView(label);
    }
    void applyTheme() override {
        // The base must run first, because labelColour below reads the window palette that the
        // base sets. The other way round it would record the colour of the previous theme.
        ToolWindowController::applyTheme();
        ++themed;
        labelColour = window()->palette().color(QPalette::Window);
    }
    bool windowShouldClose(EscapeClosingWindow&) override { return mayClose; }

    QLabel* label = nullptr;
    // Counts theme passes; present() is expected to add one per call, and so is a theme change.
    int themed = 0;
    QColor labelColour;
    bool mayClose = true;
};

class ToolWindowControllerTest : public ::testing::Test {
protected:
    void SetUp() override { test::resetUi(); }
    void TearDown() override {
        // The callbacks are static and one of them captures a local vector by reference, so they
        // must be gone before another test clicks a help button.
        ToolWindowController::setContextHelp(nullptr, nullptr);
        test::resetUi();
    }

    // Counts instead of searching, because a controller presented twice is on the list twice.
    static std::size_t entriesOf(const ToolWindowController* controller) {
        std::size_t count = 0;
        for (const auto& entry : ToolWindowController::openWindows()) count += entry.get() == controller ? 1 : 0;
        return count;
    }
};

}  // namespace

TEST_F(ToolWindowControllerTest, EscapeClosesTheWindowAndReleasesTheController) {
    // A weak pointer and a QPointer let the test watch the controller and its window without
    // keeping either alive; the QPointer turns null when the window is destroyed.
    std::weak_ptr<ViewerWindowController> weak;
    QPointer<EscapeClosingWindow> window;
    {
        // The test's only strong reference ends with this block, so whatever keeps the controller
        // afterwards is the list.
        auto controller = std::make_shared<ViewerWindowController>();
        weak = controller;
        window = controller->window();
        controller->present();
        EXPECT_TRUE(controller->observesTheme());
    }
    ASSERT_EQ(ToolWindowController::openWindows().size(), 1u) << "the list alone keeps a presented window";
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle().toStdString(), "Viewer");

    QTest::keyClick(weak.lock()->label, Qt::Key_Escape);  // Escape reaches the window through its content
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(ToolWindowController::openWindows().empty());
    // The close takes the controller off the list at once, but its destruction is checked only
    // after pending events have been handled.
    test::pumpEvents();
    EXPECT_TRUE(weak.expired()) << "nothing else held the controller";
    EXPECT_TRUE(window.isNull()) << "the window goes with its controller";

    // A settings change after the release reaches no one.
    test::useTheme(ColorTheme::nc());
    test::pumpEvents();
}

TEST_F(ToolWindowControllerTest, PresentingTwiceListsTwiceObservesOnceAndClosingRemovesBoth) {
    auto controller = std::make_shared<ViewerWindowController>();
    auto other = std::make_shared<ViewerWindowController>();
    // Presented first and left alone, so that the later close can be seen to remove only the
    // entries of its own controller.
    other->present();
    controller->present();
    controller->present();
    EXPECT_EQ(entriesOf(controller.get()), 2u);
    EXPECT_EQ(controller->themed, 2);

    // Clears the two passes made by present(), so that the next count comes from the theme change
    // alone.
    controller->themed = 0;
    test::useTheme(ColorTheme::retro95());
    test::pumpEvents();
    EXPECT_EQ(controller->themed, 1) << "one observation, however often it was presented";

    // One close takes this controller from 2 entries to 0, while the other keeps its 1.
    controller->window()->close();
    EXPECT_EQ(entriesOf(controller.get()), 0u);
    EXPECT_EQ(entriesOf(other.get()), 1u) << "other windows stay listed";

    // A window that refuses to close stays open and listed.
    other->mayClose = false;
    // Escape leads to the same question as any other close, and windowShouldClose answers it with
    // mayClose.
    QTest::keyClick(other->window(), Qt::Key_Escape);
    EXPECT_TRUE(other->window()->isVisible());
    EXPECT_EQ(entriesOf(other.get()), 1u);
}

TEST_F(ToolWindowControllerTest, ThemeChangesRecolourEveryOpenWindowOneMainQueueTurnLater) {
    auto first = std::make_shared<ViewerWindowController>();
    auto second = std::make_shared<ViewerWindowController>();
    first->present();
    second->present();
    // Kept as text before the switch, because the shared palette changes at once and could no
    // longer supply the old colour.
    const std::string systemBackground = hexColorString(ThemePalette::shared().chrome().background);
    EXPECT_EQ(hexColorString(first->window()->palette().color(QPalette::Window)), systemBackground);

    // The queue does not run between this call and drain(), which makes the state in between
    // visible: new palette, old windows.
    AppSettings::shared().setTheme(ColorTheme::nc());
    EXPECT_EQ(hexColorString(ThemePalette::shared().background), "#0000A8") << "the palette reloads at once";
    EXPECT_EQ(hexColorString(first->window()->palette().color(QPalette::Window)), systemBackground)
        << "the windows follow on the main queue";
    Dispatch::main().drain();
    for (const auto& controller : {first, second}) {
        EXPECT_EQ(hexColorString(controller->window()->palette().color(QPalette::Window)), "#000078");
        EXPECT_EQ(hexColorString(controller->window()->palette().color(QPalette::WindowText)), "#54FCFC");
        EXPECT_EQ(hexColorString(controller->contentView()->palette().color(QPalette::Window)), "#000078");
        EXPECT_TRUE(controller->contentView()->autoFillBackground());
        EXPECT_EQ(hexColorString(controller->labelColour), "#000078") << "the subclass colours after the base";
    }

    // Under the System theme a change of the desktop's palette re-colours too.
    test::useTheme(ColorTheme::system());
    // Lets the recolouring for the System theme finish first, so that #303A40 below can only come
    // from the change of the desktop palette.
    test::pumpEvents();
    QPalette desktop = ThemePalette::appearancePalette(Appearance::dark);
    desktop.setColor(QPalette::Window, QColor("#303A40"));
    QApplication::setPalette(desktop);
    test::pumpEvents();
    EXPECT_EQ(hexColorString(first->window()->palette().color(QPalette::Window)), "#303A40");
}

TEST_F(ToolWindowControllerTest, WindowsKeepTheirMinimumSizeAndShowTheHelpButton) {
    auto controller = std::make_shared<ViewerWindowController>();
    controller->present();
    EscapeClosingWindow* window = controller->window();
    // Smaller than the minimum in both directions, so width and height must both be held.
    window->resize(100, 100);
    EXPECT_GE(window->width(), 420);
    EXPECT_GE(window->height(), 260);
    ToolWindowController small(QStringLiteral("Small"), QSize(200, 100));
    EXPECT_EQ(small.window()->size(), QSize(420, 260));

    // The window gets the size asked for; the help strip's height comes off the content, so a help
    // window asked at 1180 x 780 is 1180 x 780 on the screen.
    for (const QSize asked : {QSize(600, 400), QSize(1180, 780), QSize(980, 720)}) {
        auto sized = std::make_shared<ToolWindowController>(QStringLiteral("Sized"), asked);
        sized->installRootView(new QWidget);
        sized->present();
        test::pumpEvents();
        EXPECT_EQ(sized->window()->size(), asked);
        // The height of the strip is measured and not assumed. A window asked for at 600 x 400
        // with a strip of s pixels must leave 600 x (400 - s) for the content.
        const int strip = sized->contentView()->geometry().top();
        EXPECT_GT(strip, 0) << "the content starts below the help strip";
        EXPECT_EQ(sized->contentView()->size(), QSize(asked.width(), asked.height() - strip));
        // present() put this controller on the static list, which would otherwise keep it and its
        // window beyond this pass.
        sized->window()->close();
    }

    QAbstractButton* help = controller->helpButton();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->size(), QSize(28, 26));
    EXPECT_TRUE(help->isVisible());
    // Mapped to window coordinates. The point lies just past the button's right edge, so at most
    // 10 pixels may remain between the button and the window's edge.
    const QPoint helpCorner = help->mapTo(window, QPoint(help->width(), 0));
    EXPECT_GE(helpCorner.x(), window->width() - 10) << "at the right edge";
    EXPECT_LE(helpCorner.y(), 4) << "at the top";
    EXPECT_GE(controller->contentView()->geometry().top(), help->mapTo(window, QPoint(0, help->height())).y())
        << "the content starts below the help strip";

    // Without a help window installed the button does nothing; with one, it opens the topic of the
    // concrete class, asked at the click.
    QTest::mouseClick(help, Qt::LeftButton);
    std::vector<std::string> opened;
    // The first callback turns a controller into a topic and the second opens that topic. The
    // first gets a base class reference, so it tells the concrete class by className().
    ToolWindowController::setContextHelp(
        [](const ToolWindowController& c) {
            return c.className().find("ViewerWindowController") != std::string::npos ? "viewer" : "overview";
        },
        [&](const std::string& topic) { opened.push_back(topic); });
    QTest::mouseClick(help, Qt::LeftButton);
    // This is a plain ToolWindowController, so its class name lacks the text searched for and the
    // topic is "overview".
    QTest::mouseClick(small.helpButton(), Qt::LeftButton);
    EXPECT_EQ(opened, (std::vector<std::string>{"viewer", "overview"}));
    // The name includes its namespace, which is why the callback above searches within it and does
    // not compare for equality.
    EXPECT_EQ(controller->className(), "(anonymous namespace)::ViewerWindowController");
}
