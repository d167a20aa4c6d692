// The preview column and Quick Look in the program's own main window, on real folders.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "panels/PanelController.h"
#include "panels/PanelTestSupport.h"
#include "panels/ui/PreviewController.h"
#include "panels/ui/PreviewControllerTestAccess.h"
#include "platform/Feedback.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Preview.h"
#include "platform/ui/PreviewPanel.h"
#include "settings/AppSettings.h"
#include "shell/SessionStore.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/MainWindowController.h"
#include "shell/ui/MainWindowControllerTestAccess.h"
#include "shell/ui/MainWindowTestSupport.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

namespace skerro {
namespace {

using Names = std::vector<std::string>;

// Both tests run on a real controller and a temporary folder. The steps in SetUp and TearDown keep
// settings and stored session values from passing between tests.
class MainWindowPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        forgetSession();
        // Both tests go to the ".." row as the row without a file, so the parent entry has to be
        // listed.
        AppSettings::shared().setShowParentEntry(true);
        AppSettings::shared().setShowHidden(false);
    }
    void TearDown() override {
        // exists() is asked first, so a test that never used Quick Look does not call shared()
        // just to close it.
        if (PreviewPanel::exists()) PreviewPanel::shared().closePanel();
        // The controller goes before the setting is switched off and the session keys are removed,
        // so no window reacts to the change and anything it stored up to then is cleared as well.
        controller.reset();
        AppSettings::shared().setShowPreview(false);
        forgetSession();
        test::resetUi();
    }
    static void forgetSession() {
        UserDefaults& defaults = UserDefaults::standard();
        defaults.remove(SessionStore::tabsKey);
        defaults.remove(SessionStore::splitRatioKey);
        defaults.remove(MainWindowController::frameKey);
    }
    void openWindow() {
        controller = std::make_unique<MainWindowController>();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isReady(); }, 20000));
        controller->window()->resize(1400, 860);
        controller->window()->show();
        controller->activatePanel(0, true);
        controller->navigateActivePanel(tree.root(), std::nullopt);
        // The listing arrives after navigateActivePanel returns. row() reads the listed names, so
        // it gives usable numbers only after this wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel().isLoadingListing(); }, 20000));
    }
    PanelController& panel() { return controller->activePanel(); }
    int row(const std::string& name) {
        const Names names = test::rowNames(panel());
        // A name that is not listed gives the number of rows, one past the last row, and not -1.
        return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    }

    test::TempTree tree;
    std::unique_ptr<MainWindowController> controller;
};

TEST_F(MainWindowPreviewTest, ThePreviewColumnFollowsTheCursorOfTheActivePanel) {
    tree.build({{"a.txt", "alpha"}, {"b.txt", "beta"}});
    // Set before openWindow, so the controller is already made with the preview column on.
    AppSettings::shared().setShowPreview(true);
    openWindow();
    auto* pane = dynamic_cast<PreviewController*>(MainWindowControllerTestAccess::preview(*controller));
    ASSERT_NE(pane, nullptr);
    panel().moveCursor(row("b.txt"));
    test::pumpEvents();
    EXPECT_EQ(PreviewControllerTestAccess::titleLabel(*pane)->text(), "b.txt");
    EXPECT_EQ(pane->currentURL(), tree.path("b.txt"));
    // The parent entry has no preview: moving there from b.txt must empty the title and not leave
    // the old name standing.
    panel().moveCursor(row(".."));
    test::pumpEvents();
    EXPECT_TRUE(PreviewControllerTestAccess::titleLabel(*pane)->text().isEmpty());
}

TEST_F(MainWindowPreviewTest, QuickLookShowsTheSelectionAndBeepsWithoutOne) {
    tree.build({{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}});
    openWindow();
    // Marking two of the three files tells the marked rows from the whole folder: the panel must
    // hold 2 items and start with a.txt, the first marked one.
    panel().toggleMark(row("a.txt"));
    panel().toggleMark(row("c.txt"));
    controller->perform(CommandID::quickLook);
    PreviewPanel& quickLook = PreviewPanel::shared();
    ASSERT_TRUE(quickLook.isVisible());
    EXPECT_EQ(quickLook.itemCount(), 2);
    EXPECT_EQ(quickLook.view()->file(), tree.path("a.txt"));
    controller->perform(CommandID::quickLook);
    EXPECT_FALSE(quickLook.isVisible()) << "the next use hides it";

    panel().moveCursor(row(".."));
    // Toggling a second time takes both marks off. With the cursor already on "..", neither marks
    // nor cursor offer a file to show.
    panel().toggleMark(row("a.txt"));
    panel().toggleMark(row("c.txt"));
    // The count runs on across tests, so only the difference is checked: exactly one more beep.
    const std::uint64_t beeps = Feedback::beepCount();
    controller->perform(CommandID::quickLook);
    EXPECT_FALSE(quickLook.isVisible());
    EXPECT_EQ(Feedback::beepCount(), beeps + 1) << "nothing selected beeps";
}

}  // namespace
}  // namespace skerro
