// The panels inside the real main window: keys reach the panel of the focused table, the header
// buttons run once, and a drop asks before it hands the items to the window.
#include <set>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTest>

#include "engine/LocalFileProvider.h"
#include "panels/PanelTestSupport.h"
#include "panels/ui/FileTableView.h"
#include "panels/ui/PanelAlertPresenter.h"
#include "panels/ui/PanelView.h"
#include "settings/AppSettings.h"
#include "settings/CommandID.h"
#include "settings/ui/ThemePalette.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/MainWindowTestSupport.h"
#include "support/DragEvents.h"
#include "support/PanelControllerTestAccess.h"
#include "support/PanelViewTestAccess.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

using namespace skerro;
namespace fs = std::filesystem;

namespace {

QMessageBox* openAlert() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

int openPanelMenus() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget);
            menu && menu->isVisible() && menu->objectName() == QStringLiteral("PanelMenu"))
            ++count;
    return count;
}

class PanelsInMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        test::forgetSession();
        AppSettings::shared().setShowHidden(false);
        AppSettings::shared().setShowParentEntry(true);
        AppSettings::shared().setActionSounds(false);
        PanelAlertPresenter::install();
        tree.build(
            {{"left/", ""}, {"left/notes.txt", "n"}, {"left/readme.md", "r"}, {"left/zeta.log", "z"}, {"right/", ""}});
        controller = test::readyMainWindow();
        ASSERT_EQ(controller->panels().size(), 2u);
        for (int side : {0, 1}) {
            panel(side).navigate(tree.path(side == 0 ? "left" : "right"), LocalFileProvider::shared(), std::nullopt,
                                 false);
            ASSERT_TRUE(test::waitForListing(panel(side)));
        }
        controller->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        test::pumpEvents();
    }
    void TearDown() override {
        if (QMessageBox* box = openAlert()) box->close();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(widget)) menu->close();
        controller.reset();
        PanelPresenter::setCurrent(nullptr);
        test::resetUi();
    }

    PanelController& panel(int side) { return *controller->panels()[static_cast<std::size_t>(side)]; }
    PanelView& view(int side) { return *controller->panelView(side); }
    int rowNamed(int side, const std::string& name) {
        const std::optional<std::size_t> row = panel(side).listing().rowNamed(name);
        return row ? static_cast<int>(*row) : -1;
    }

    test::TempTree tree;
    std::unique_ptr<MainWindowController> controller;
};

}  // namespace

TEST_F(PanelsInMainWindowTest, KeysReachThePanelOfTheFocusedTableAndHeaderButtonsRunOnce) {
    FileTableView& left = view(0).table();
    left.setFocus();
    test::pumpEvents();
    EXPECT_EQ(controller->activeIndex(), 0);

    panel(0).moveCursor(0);
    QTest::keyClick(&left, Qt::Key_Down);
    EXPECT_EQ(panel(0).selection().cursor(), 1);
    QTest::keyClick(&left, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_TRUE(panel(0).selection().isMarked(1));
    QTest::keyClicks(&left, "rea");
    EXPECT_EQ(panel(0).selection().cursor(), rowNamed(0, "readme.md"));

    // The in-place rename's editor opens over the row in the window; Escape leaves the name.
    QTest::keyClick(&left, Qt::Key_F2, Qt::ShiftModifier);
    test::pumpEvents();
    QLineEdit& editor = view(0).renameEditor();
    ASSERT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.window(), controller->window());
    EXPECT_EQ(editor.selectedText().toStdString(), "readme.md");
    QTest::keyClick(&editor, Qt::Key_Escape);
    test::pumpEvents();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_TRUE(fs::exists(tree.path("left/readme.md")));

    // A header button of the other panel makes it active and runs its navigation once.
    const std::size_t backBefore = panel(1).tabs().current().back.size();
    QTest::mouseClick(&view(1).parentButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitForListing(panel(1)));
    EXPECT_EQ(controller->activeIndex(), 1);
    EXPECT_EQ(panel(1).tabs().current().directory, tree.root());
    EXPECT_EQ(panel(1).tabs().current().back.size(), backBefore + 1) << "one step, not two";
    QTest::mouseClick(&view(1).historyButton(), Qt::LeftButton);
    test::pumpEvents();
    EXPECT_EQ(openPanelMenus(), 1);
}

TEST_F(PanelsInMainWindowTest, ADropOnAPanelAsksOnceTheDragHasEndedAndMakesThatPanelActive) {
    ASSERT_EQ(controller->activeIndex(), 0);
    const test::Drag drag = test::Drag::ofFiles({tree.path("left/notes.txt"), tree.path("left/zeta.log")});
    QWidget* list = view(1).table().viewport();
    EXPECT_TRUE(drag.drop(list, QPoint(60, list->height() - 10)));
    EXPECT_EQ(openAlert(), nullptr);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = openAlert()) != nullptr; }, 5000));
    EXPECT_EQ(box->text().toStdString(), "Choose drag and drop action");
    EXPECT_EQ(box->informativeText().toStdString(), "2 items to:\n" + tree.path("right").string());
    EXPECT_EQ(controller->activeIndex(), 1);
    QTest::keyClick(box, Qt::Key_Escape);
    test::pumpEvents();
    EXPECT_EQ(openAlert(), nullptr);
    EXPECT_FALSE(fs::exists(tree.path("right/notes.txt")));
}

// With the window's menu keys bound: the command keys of a panel run through the dispatcher on that
// panel, and the keys the panel and its fields take themselves stay theirs.
TEST_F(PanelsInMainWindowTest, CommandKeysRunThroughTheDispatcherAndThePanelsOwnKeysStayTheirs) {
    std::set<QKeySequence> bound;
    for (QShortcut* shortcut : controller->window()->findChildren<QShortcut*>()) bound.insert(shortcut->key());
    ASSERT_TRUE(bound.count(QKeySequence(Qt::Key_F2)) && bound.count(QKeySequence(Qt::CTRL | Qt::Key_W)))
        << "the window binds keys the panel takes too";
    FileTableView& left = view(0).table();
    left.setFocus();
    test::pumpEvents();

    // Insert marks and moves down.
    panel(0).moveCursor(rowNamed(0, "notes.txt"));
    QTest::keyClick(&left, Qt::Key_Insert);
    EXPECT_TRUE(panel(0).selection().isMarked(rowNamed(0, "notes.txt")));
    EXPECT_EQ(panel(0).selection().cursor(), rowNamed(0, "readme.md"));

    // F2 opens the rename editor; Return in it commits, whatever the window binds Return to.
    QTest::keyClick(&left, Qt::Key_F2);
    test::pumpEvents();
    QLineEdit& editor = view(0).renameEditor();
    ASSERT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.selectedText().toStdString(), "readme");
    QTest::keyClicks(&editor, "guide");
    QTest::keyClick(&editor, Qt::Key_Return);
    // The rename's own relist puts the cursor on the new name; the next keys come after it.
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            const auto item = panel(0).cursorItem();
            return !panel(0).rename().isRunning() && !panel(0).isLoadingListing() && item && item->name == "guide.md";
        },
        10));
    EXPECT_EQ(panel(0).tabs().current().directory, tree.path("left"));

    // Backspace shortens a quick search; without one it goes to the parent folder, and Return goes
    // back in.
    QTest::keyClicks(&left, "ze");
    QTest::keyClick(&left, Qt::Key_Backspace);
    EXPECT_EQ(PanelControllerTestAccess::quickSearch(panel(0)).text(), "z");
    EXPECT_EQ(panel(0).tabs().current().directory, tree.path("left"));
    QTest::keyClick(&left, Qt::Key_Escape);
    QTest::keyClick(&left, Qt::Key_Backspace);
    ASSERT_TRUE(test::waitForListing(panel(0)));
    EXPECT_EQ(panel(0).tabs().current().directory, tree.root());
    ASSERT_EQ(panel(0).cursorItem().value().name, "left");
    QTest::keyClick(&left, Qt::Key_Return);
    ASSERT_TRUE(test::waitForListing(panel(0)));
    EXPECT_EQ(panel(0).tabs().current().directory, tree.path("left"));

    // Tabs open and close from the keyboard; Tab goes to the other panel.
    QTest::keyClick(&left, Qt::Key_T, Qt::ControlModifier);
    test::pumpEvents();
    EXPECT_EQ(panel(0).tabs().size(), 2u);
    QTest::keyClick(&view(0).table(), Qt::Key_W, Qt::ControlModifier);
    test::pumpEvents();
    EXPECT_EQ(panel(0).tabs().size(), 1u);
    QTest::keyClick(&view(0).table(), Qt::Key_Tab);
    test::pumpEvents();
    EXPECT_EQ(controller->activeIndex(), 1);
    EXPECT_TRUE(view(1).table().hasFocus());
}

// Each panel follows its own settings: the shell relays none of them, so one change reaches each
// panel once, and a setting a panel does not show leaves it alone.
TEST_F(PanelsInMainWindowTest, EachPanelFollowsItsOwnSettingsOnce) {
    tree.file("left/.hidden", "h");
    auto listings = [&](int side) { return PanelControllerTestAccess::listingsStarted(panel(side)); };
    auto themings = [&](int side) { return PanelViewTestAccess::themeApplications(view(side)); };
    const std::uint64_t listedBefore[] = {listings(0), listings(1)};
    const int themedBefore[] = {themings(0), themings(1)};

    AppSettings::shared().setShowHidden(true);
    for (int side : {0, 1}) {
        ASSERT_TRUE(test::waitForListing(panel(side)));
        EXPECT_EQ(listings(side), listedBefore[side] + 1) << "panel " << side << " lists once";
        EXPECT_EQ(themings(side), themedBefore[side]) << "panel " << side << " keeps its theme";
    }
    EXPECT_GE(rowNamed(0, ".hidden"), 0);

    test::useTheme(ColorTheme::nc());
    test::pumpEvents();
    for (int side : {0, 1}) {
        EXPECT_EQ(themings(side), themedBefore[side] + 1) << "panel " << side << " re-themes once";
        EXPECT_EQ(listings(side), listedBefore[side] + 1) << "panel " << side << " does not list again";
    }
    EXPECT_EQ(view(0).table().palette().color(QPalette::Base), ThemePalette::shared().background);

    // The System theme takes its colours from the desktop's palette, which the window sets: the views
    // still re-theme once, and already with the desktop's colours.
    test::useTheme(ColorTheme::system());
    test::pumpEvents();
    for (int side : {0, 1})
        EXPECT_EQ(themings(side), themedBefore[side] + 2) << "panel " << side << " re-themes once for System";
    EXPECT_EQ(ThemePalette::shared().background, platformColor(PlatformColor::controlBackground));
    EXPECT_EQ(view(0).table().palette().color(QPalette::Base), ThemePalette::shared().background);

    AppSettings::shared().setShowHidden(false);
    ASSERT_TRUE(test::waitForListing(panel(0)));
    test::pumpEvents();
    for (int side : {0, 1})
        EXPECT_EQ(themings(side), themedBefore[side] + 2) << "panel " << side << " keeps its System theme";
}

// The Show Hidden Files command only changes the setting: each panel lists once, through its own
// observer, whichever way the setting goes.
TEST_F(PanelsInMainWindowTest, TheShowHiddenCommandListsEachPanelOnce) {
    tree.file("left/.hidden", "h");
    auto listings = [&](int side) { return PanelControllerTestAccess::listingsStarted(panel(side)); };
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "showing" : "hiding");
        const std::uint64_t listedBefore[] = {listings(0), listings(1)};
        controller->perform(CommandID::toggleHidden);
        EXPECT_EQ(AppSettings::shared().showHidden(), shown);
        for (int side : {0, 1}) {
            ASSERT_TRUE(test::waitForListing(panel(side)));
            test::pumpEvents();
            EXPECT_EQ(listings(side), listedBefore[side] + 1) << "panel " << side << " lists once";
        }
        EXPECT_EQ(rowNamed(0, ".hidden") >= 0, shown);
    }
}
