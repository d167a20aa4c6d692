/*
 * Drives the complete main window, from its start with a stored session to its closing. Tests
 * write settings or session data first, because the controller reads them while it starts, then
 * get a ready window and act on it through panels, keys, bars, the command field or the settings
 * window. Changes to the shared settings reach the window as notifications, so most checks handle
 * pending events or wait for listings before they look. The fixture clears the user interface and
 * the session between tests.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <nlohmann/json.hpp>

#include "engine/LocalFileProvider.h"
#include "panels/PanelColumns.h"
#include "panels/PanelTestSupport.h"
#include "panels/ui/DriveButtonBar.h"
#include "panels/ui/FileTableView.h"
#include "panels/ui/PanelView.h"
#include "panels/ui/TintView.h"
#include "platform/Clock.h"
#include "platform/Feedback.h"
#include "platform/MountWatcher.h"
#include "platform/NotificationCenter.h"
#include "platform/StandardPaths.h"
#include "preferences/ui/LegalPrivacyPage.h"
#include "preferences/ui/LegalPrivacyPageTestAccess.h"
#include "preferences/ui/SettingsWindowController.h"
#include "settings/AppSettings.h"
#include "settings/CommandHistoryStore.h"
#include "settings/ui/ThemePalette.h"
#include "shell/MainMenuModel.h"
#include "shell/MainWindowGeometry.h"
#include "shell/ui/ButtonBar.h"
#include "shell/ui/DialogTesting.h"
#include "shell/ui/FunctionKeyBar.h"
#include "shell/ui/FunctionKeyTileButton.h"
#include "shell/ui/MainAreaView.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/MainWindowCommands.h"
#include "shell/ui/MainWindowControllerTestAccess.h"
#include "shell/ui/MainWindowTestSupport.h"
#include "shell/ui/PanelWorkspaceView.h"
#include "shell/ui/SkerroPanelSplitView.h"
#include "support/TempTree.h"

using namespace skerro;
namespace fs = std::filesystem;

namespace {

class MainWindowControllerTest : public ::testing::Test {
protected:
    // Without a stored session the window starts from its default folders, so a test sees just the
    // session it writes itself.
    void SetUp() override {
        test::resetUi();
        test::forgetSession();
    }
    void TearDown() override {
        // Tests switch the saving of the command history on and off in the shared settings; this
        // puts it back on.
        AppSettings::shared().setPersistCommandHistory(true);
        test::resetUi();
    }

    // Writes the session's bytes as given, which also allows a malformed one. It must run before
    // the controller is created, because the session is read at the start.
    void storeSession(const std::string& json) {
        UserDefaults::standard().setData(SessionStore::tabsKey, {json.begin(), json.end()});
    }
};

// Gives the JSON of one tab. A session is an outer array with one array per panel, and each of
// those holds such tabs in order.
std::string snapshotJSON(const fs::path& path, const char* column, bool ascending, const char* mode, bool locked) {
    return nlohmann::json{{"path", path.string()},
                          {"sort", {{"column", column}, {"ascending", ascending}}},
                          {"viewMode", mode},
                          {"locked", locked}}
        .dump();
}

}  // namespace

TEST_F(MainWindowControllerTest, UntilSetUpTheWindowShowsPreparingAndOnReadyRunsOnceAfterwards) {
    // Built directly and not through readyMainWindow(), so the state before the set-up can still
    // be seen.
    MainWindowController controller;
    int ready = 0;
    controller.onReady = [&] {
        // Counts the calls and checks that the panels and the split already exist at that moment,
        // which is what code hooked to onReady relies on.
        ++ready;
        EXPECT_EQ(controller.panels().size(), 2u);
        EXPECT_NE(MainWindowControllerTestAccess::panelSplit(controller), nullptr);
    };
    EXPECT_FALSE(controller.isReady());
    EXPECT_TRUE(controller.panels().empty());
    // Before the set-up the central widget holds a single label; a second one would mean that part
    // of the real window was built early.
    const auto labels = controller.window()->centralWidget()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), QStringLiteral("Preparing…"));
    EXPECT_FALSE(controller.window()->isVisible()) << "the delegate shows it";

    ASSERT_TRUE(test::pumpUntil([&] { return controller.isReady(); }, 10));
    // The set-up has already run from the event loop. Calling it again must change nothing, so the
    // counter stays at 1.
    controller.finishSetup();
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(controller.window()->centralWidget(), MainWindowControllerTestAccess::rootView(controller));
}

TEST_F(MainWindowControllerTest, TheSessionComesBackWithVanishedFoldersAtTheirNearestParentAndTheLeftPanelActive) {
    test::TempTree tree;
    const fs::path work = tree.folder("work");
    // Neither "removed" nor "inner" is created, so the search for an existing folder has to climb
    // two levels to reach "work".
    const fs::path gone = work / "removed" / "inner";
    tree.folder("other");
    // The left panel gets two tabs, the vanished folder sorted by size downwards in a locked brief
    // view, and "other"; the right panel gets one tab at the root in thumbnail view.
    storeSession("[[" + snapshotJSON(gone, "size", false, "brief", true) + "," +
                 snapshotJSON(tree.path("other"), "name", true, "full", false) + "], [" +
                 snapshotJSON(tree.root(), "date", true, "thumbnails", false) + "]]");
    auto controller = test::readyMainWindow();
    ASSERT_EQ(controller->panels().size(), 2u);
    const PanelController& left = *controller->panels()[0];
    ASSERT_EQ(left.tabs().size(), 2u);
    EXPECT_EQ(left.tabs().index(), 0);
    EXPECT_EQ(left.tabs().current().directory, work);
    // Sort order, view mode and lock belong to the tab and survive although its folder had to be
    // replaced.
    EXPECT_EQ(left.tabs().current().sort, (SortDescriptorSpec{SortColumn::size, false}));
    EXPECT_EQ(left.tabs().current().viewMode, PanelViewMode::brief);
    EXPECT_TRUE(left.tabs().current().locked);
    EXPECT_EQ(controller->panels()[1]->tabs().current().viewMode, PanelViewMode::thumbnails);
    EXPECT_EQ(controller->activeIndex(), 0);
    EXPECT_TRUE(left.isActive());
    EXPECT_FALSE(controller->panels()[1]->isActive());
    // The command prompt shows the active panel's folder followed by ">", so it must name the
    // replacement and not the stored path.
    EXPECT_EQ(MainWindowControllerTestAccess::commandPrompt(*controller)->text().toStdString(), work.string() + ">");
    EXPECT_EQ(controller->windowSubtitle(), work.string());
}

TEST_F(MainWindowControllerTest, AMalformedSessionGivesTheDefaultFoldersAndIsNotOverwrittenByStarting) {
    // The path is a number where a string belongs, so the stored session cannot be used.
    storeSession("[[{\"path\": 12}], []]");
    auto controller = test::readyMainWindow();
    EXPECT_EQ(controller->panels()[0]->tabs().current().directory, StandardPaths::home());
    // The download folder does not exist in the test's home: its first listing fails and the panel
    // falls back to the home folder, without recording history.
    EXPECT_EQ(controller->panels()[1]->tabs().current().directory, StandardPaths::home());
    // The fallback must not leave the failed folder in the history, or going back would lead
    // straight to the same failure.
    EXPECT_TRUE(controller->panels()[1]->tabs().current().back.empty());
    const auto data = UserDefaults::standard().data(SessionStore::tabsKey);
    // The stored bytes are compared unchanged: starting alone must not replace a session that
    // could not be read.
    EXPECT_EQ(std::string(data->begin(), data->end()), "[[{\"path\": 12}], []]");
}

TEST_F(MainWindowControllerTest, ClosingTheWindowSavesTabsRatioAndFrameAndServerTabsAreLeftOut) {
    test::TempTree tree;
    tree.folder("here");
    auto controller = test::readyMainWindow();
    controller->panels()[0]->navigate(tree.path("here"));
    controller->panels()[1]->tabs().openNew(false);
    // The right panel now has three tabs: the first, the new one and one on a provider that is not
    // the local disk. Two of them are expected in the stored session.
    controller->panels()[1]->tabs().append(std::make_shared<PanelTab>(std::make_shared<test::TestProvider>(), "/srv"));
    controller->window()->close();  // no quit path set: the window closes
    // A fresh store reads the session back, so the check covers what was written and not what the
    // window still holds in memory.
    const auto stored = SessionStore(UserDefaults::standard()).load();
    ASSERT_EQ(stored.size(), 2u);
    ASSERT_EQ(stored[0].size(), 1u);
    EXPECT_EQ(stored[0][0].path, tree.path("here"));
    EXPECT_EQ(stored[1].size(), 2u) << "the server tab is not saved";
    // The divider was not moved, so the even ratio is what gets stored.
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleValue(SessionStore::splitRatioKey), 0.5);
    EXPECT_TRUE(UserDefaults::standard().data(MainWindowController::frameKey));
    // The monitor for double clicks near the divider has to end with the window, or it would go on
    // watching clicks after the close.
    EXPECT_FALSE(controller->hasDividerDoubleClickMonitor());
}

TEST_F(MainWindowControllerTest, TheSplitRatioIsStoredAfterADragAndUsedAtTheNextStart) {
    {
        // The first window lives in a block of its own, so it is gone before the second one starts
        // and reads the stored ratio.
        auto controller = test::readyMainWindow();
        SkerroPanelSplitView* split = MainWindowControllerTestAccess::panelSplit(*controller);
        const double available = split->availableWidth();
        EXPECT_NEAR(split->leftPane()->width(), available / 2, 1);
        // A drag ends with the left panel at 30 %.
        split->setDividerPosition(available * 0.3);
        split->onDividerPositionChanged(available * 0.3);
        split->onDividerDragEnded();
        EXPECT_NEAR(UserDefaults::standard().doubleValue(SessionStore::splitRatioKey), 0.3, 0.01);
    }
    auto controller = test::readyMainWindow();
    EXPECT_NEAR(MainWindowControllerTestAccess::workspace(*controller)->preferredSplitRatio, 0.3, 0.01);
    const SkerroPanelSplitView* split = MainWindowControllerTestAccess::panelSplit(*controller);
    // The tolerance covers the rounding of the pane to whole pixels.
    EXPECT_NEAR(split->leftPane()->width(), split->availableWidth() * 0.3, 1.5);

    // A double click within 13 points of the divider resets it even over a panel row; 14 points away
    // the click reaches the panel.
    QWidget* row = controller->panelView(0);
    const double centre = split->dividerRect().center().x();
    // The centre is cut to a whole number first, so the click lies 14 to just under 15 points
    // away. For a centre at 300.5 it lands at 286, which is 14.5 away and outside the limit.
    const QPoint far = row->mapFrom(split, QPoint(int(centre) - 14, 200));
    // The click goes to the child widget under the point, as a real one would, or to the panel
    // view itself where there is no child. Its position is mapped into that widget's coordinates.
    QTest::mouseDClick(row->childAt(far) ? row->childAt(far) : row, Qt::LeftButton, {},
                       (row->childAt(far) ? row->childAt(far) : row)->mapFrom(row, far));
    EXPECT_NEAR(MainWindowControllerTestAccess::workspace(*controller)->preferredSplitRatio, 0.3, 0.01);
    // By the same rounding this click is 12 to just under 13 points away: for 300.5 it lands at
    // 288, which is 12.5 away and within the limit.
    const QPoint near = row->mapFrom(split, QPoint(int(centre) - 12, 200));
    QWidget* target = row->childAt(near) ? row->childAt(near) : row;
    QTest::mouseDClick(target, Qt::LeftButton, {}, target->mapFrom(row, near));
    EXPECT_DOUBLE_EQ(MainWindowControllerTestAccess::workspace(*controller)->preferredSplitRatio, 0.5);
    // The reset is stored at once, without waiting for the window to close.
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleValue(SessionStore::splitRatioKey), 0.5);
    EXPECT_NEAR(split->leftPane()->width(), split->availableWidth() * 0.5, 1);
}

TEST_F(MainWindowControllerTest, StoredRatiosOutsideTheLimitsStartEven) {
    // 0.1 and 0.95 are replaced by the even split, not moved to the nearest limit, while 0.12 is
    // still accepted as it is.
    for (double stored : {0.1, 0.95, 0.12}) {
        SCOPED_TRACE(stored);
        UserDefaults::standard().setDouble(SessionStore::splitRatioKey, stored);
        // A new window for each value, because the stored ratio is read at the start.
        auto controller = test::readyMainWindow();
        EXPECT_DOUBLE_EQ(MainWindowControllerTestAccess::workspace(*controller)->preferredSplitRatio,
                         stored == 0.12 ? 0.12 : 0.5);
    }
}

TEST_F(MainWindowControllerTest, SwitchingPanelsMovesThePromptTheSubtitleAndTheActiveLook) {
    test::TempTree tree;
    tree.folder("left");
    tree.folder("right");
    auto controller = test::readyMainWindow();
    controller->panels()[0]->navigate(tree.path("left"));
    controller->panels()[1]->navigate(tree.path("right"));
    // The prompt and the title are compared with the new folders, so both listings are given time
    // to finish first.
    test::pumpUntil([&] { return test::listingsDone(*controller); }, 10);

    controller->activatePanel(1, true);
    EXPECT_EQ(controller->activeIndex(), 1);
    EXPECT_FALSE(controller->panels()[0]->isActive());
    EXPECT_TRUE(controller->panels()[1]->isActive());
    EXPECT_EQ(MainWindowControllerTestAccess::commandPrompt(*controller)->text().toStdString(),
              tree.path("right").string() + ">");
    // The window title is the active panel's folder followed by the program's name.
    EXPECT_EQ(controller->window()->windowTitle().toStdString(), tree.path("right").string() + " — Skerro Duvane");

    // A panel that reports itself active takes over without the focus being moved.
    controller->panelDidBecomeActive(*controller->panels()[0]);
    // The call comes from the panel's side, as when the user clicks into it, and the index, the
    // prompt's folder and the subtitle have to follow it.
    EXPECT_EQ(controller->activeIndex(), 0);
    EXPECT_EQ(controller->windowSubtitle(), tree.path("left").string());
    // A selection change of the inactive panel changes nothing.
    controller->panelSelectionDidChange(*controller->panels()[1]);
    EXPECT_EQ(controller->windowSubtitle(), tree.path("left").string());
}

TEST_F(MainWindowControllerTest, AFolderOrAFileOpensInTheActivePanel) {
    test::TempTree tree({{"docs/readme.txt", "hi"}});
    auto controller = test::readyMainWindow();
    // Makes the right panel active without the focus, so the test shows that the target follows
    // the active index and not the default left panel.
    controller->activatePanel(1, false);
    // The second argument names the entry the cursor should stand on once the folder is listed.
    controller->navigateActivePanel(tree.path("docs"), std::string("readme.txt"));
    test::pumpUntil([&] { return test::listingsDone(*controller); }, 10);
    const PanelController& right = *controller->panels()[1];
    EXPECT_EQ(right.tabs().current().directory, tree.path("docs"));
    // Checked before the next line reads through it, since an empty panel has no cursor item.
    ASSERT_TRUE(right.cursorItem());
    EXPECT_EQ(right.cursorItem()->name, "readme.txt");
    // The left panel still shows the default home folder, so the call touched the active panel
    // alone.
    EXPECT_EQ(controller->panels()[0]->tabs().current().directory, StandardPaths::home());
}

TEST_F(MainWindowControllerTest, UpAndDownStepThroughTheHistoryAndClearingItEmptiesTheField) {
    AppSettings::shared().setPersistCommandHistory(true);
    // The history is stored newest first, so index 0 is the newest entry and -1 means that no
    // entry is chosen.
    saveCommandHistory({"newest", "middle", "oldest"}, true, UserDefaults::standard());
    auto controller = test::readyMainWindow();
    QLineEdit* field = MainWindowControllerTestAccess::commandField(*controller);
    controller->stepCommandHistory(-1);  // Down before any Up
    EXPECT_EQ(controller->commandHistoryIndex(), -1);
    EXPECT_TRUE(field->text().isEmpty());
    // Four steps up over three entries: the index goes 0, 1, 2 and then stays at 2, so "oldest"
    // appears twice. One step down then gives index 1, "middle".
    for (const char* expected : {"newest", "middle", "oldest", "oldest"}) {
        controller->stepCommandHistory(+1);
        EXPECT_EQ(field->text().toStdString(), expected);
    }
    controller->stepCommandHistory(-1);
    EXPECT_EQ(field->text().toStdString(), "middle");

    // This clears the stored history from outside the window. The window learns of it through a
    // notification, so events are handled before the field is checked.
    clearCommandHistory(UserDefaults::standard());
    test::pumpEvents();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(controller->commandHistoryIndex(), -1);
    controller->stepCommandHistory(+1);
    EXPECT_TRUE(field->text().isEmpty()) << "no entry is left";
}

// The Legal & Privacy page opened from the main window's menu, its "local" sheet, and the clearing
// there: the open main window's command field and its history empty too, saved or not.
TEST_F(MainWindowControllerTest, ClearingInTheLegalSheetEmptiesTheMainWindowsCommandFieldAndHistory) {
    struct Case {
        const char* name;
        bool persist;
        std::vector<std::string> saved;  // from an earlier launch
        const char* draft;               // typed but not run; empty: stepped back to the newest entry
    };
    for (const Case& c : {Case{"history saved", true, {"ls -l", "du -sh"}, ""},
                          Case{"history not saved", false, {"ls -l"}, "echo draft"}}) {
        SCOPED_TRACE(c.name);
        AppSettings::shared().setPersistCommandHistory(c.persist);
        // Written straight to the store, so the entry from an earlier launch exists even in the
        // round where saving is switched off.
        UserDefaults::standard().setObject(commandHistoryKey, nlohmann::json(c.saved));
        auto controller = test::readyMainWindow();
        QLineEdit* field = MainWindowControllerTestAccess::commandField(*controller);
        field->setFocus();
        // Changing to the current folder is a real command that enters the history but leaves the
        // panel where it is.
        QTest::keyClicks(field, "cd .");
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(test::pumpUntil([&] { return test::listingsDone(*controller); }, 10));
        ASSERT_FALSE(controller->commandHistory().empty());
        EXPECT_EQ(controller->commandHistory().front(), "cd .");
        // An empty draft means the field is filled by stepping back to the newest entry, here "cd
        // ."; otherwise the draft is typed and left without running it.
        if (*c.draft) {
            field->setFocus();
            QTest::keyClicks(field, c.draft);
        } else {
            controller->stepCommandHistory(+1);
        }
        // Makes sure there is something to clear; with an empty field the later check would pass
        // without proving anything.
        ASSERT_FALSE(field->text().isEmpty());

        MenuItem legal;
        legal.action = MenuAction::showLegalPrivacy;
        controller->commands()->menuItemChosen(legal);
        ASSERT_NE(SettingsWindowController::existing(), nullptr);
        auto* page =
            qobject_cast<LegalPrivacyPage*>(SettingsWindowController::existing()->page(SettingsTab::legalPrivacy));
        ASSERT_NE(page, nullptr);
        // The page's texts are loaded after it opens, and the row for the local document is looked
        // up once they are there.
        ASSERT_TRUE(test::pumpUntil([&] { return page->isVisible() && page->edition(); }, 10)) << "built-in texts";
        auto* row = page->findChild<QAbstractButton*>(QStringLiteral("legalDocument-local"));
        ASSERT_NE(row, nullptr);
        row->click();
        LegalDocumentSheet* sheet = LegalPrivacyPageTestAccess::shownSheet(*page);
        ASSERT_NE(sheet, nullptr);
        QAbstractButton* clear = nullptr;
        QAbstractButton* done = nullptr;
        for (QAbstractButton* button : sheet->findChildren<QAbstractButton*>()) {
            // The sheet's buttons are told apart by their full texts, so a change of wording has
            // to be repeated here.
            if (button->text() == QStringLiteral("Clear saved and session command history…")) clear = button;
            if (button->text() == QStringLiteral("Done")) done = button;
        }
        ASSERT_NE(clear, nullptr);
        // The handler is set before the click, because the click is what brings up the question.
        // It presses Delete, found by its text.
        test::whenShown<QMessageBox>([](QMessageBox& box) {
            for (QAbstractButton* button : box.buttons())
                if (button->text() == QStringLiteral("Delete")) button->click();
        });
        clear->click();
        EXPECT_TRUE(sheet->cleared());

        // The window hears of the clearing through a notification, so the field may empty a little
        // later than the sheet reports success.
        EXPECT_TRUE(test::pumpUntil([&] { return field->text().isEmpty(); }, 10)) << field->text().toStdString();
        EXPECT_TRUE(controller->commandHistory().empty());
        EXPECT_EQ(controller->commandHistoryIndex(), -1);
        // The key has to go in both rounds, including the one where saving is off but an older
        // entry was still stored.
        EXPECT_FALSE(UserDefaults::standard().hasKey(commandHistoryKey));
        controller->stepCommandHistory(+1);
        EXPECT_TRUE(field->text().isEmpty()) << "no entry is left";

        // Closes the sheet and the settings window, so the next round opens them anew for its own
        // main window.
        if (done) done->click();
        SettingsWindowController::existing()->window()->close();
        test::pumpEvents();
    }
}

TEST_F(MainWindowControllerTest, OnlyTheAwaitedShareOpensWhenItIsMounted) {
    test::TempTree tree;
    const fs::path share = tree.folder("gvfs/smb-share:server=nas,share=media");
    const fs::path stick = tree.folder("media/STICK");
    auto controller = test::readyMainWindow();
    // Taken as a copy, because the panel's folder changes below and the first value is needed
    // again.
    const fs::path before = controller->activePanel().tabs().current().directory;

    controller->awaitMount("smb://nas/media");
    auto post = [](const MountedVolume& volume) {
        // Posts the message that a newly mounted volume would cause, then handles events so that
        // the window has reacted before the next check.
        NotificationCenter::shared().post(VolumeNotifications::didMount, nullptr, volume);
        test::pumpEvents();
    };
    // The folder of the stick exists, so the panel could go there; it stays because the volume
    // does not match the awaited share.
    post({stick, "vfat", "/dev/sdb1"});
    EXPECT_EQ(controller->activePanel().tabs().current().directory, before) << "a USB disk is not the share";
    // A mount that does not match must not use up the request, or the share itself would no longer
    // open when it arrives.
    EXPECT_TRUE(controller->pendingMountNavigation);
    post({share, "gvfs", "smb-share:server=nas,share=media"});
    EXPECT_EQ(controller->activePanel().tabs().current().directory, share);
    // The request is used up by the match, so a later mount of the same share does not move the
    // panel again.
    EXPECT_FALSE(controller->pendingMountNavigation);

    // Three minutes after asking, even the share itself no longer opens.
    controller->awaitMount("smb://nas/media");
    // Sets the start of the wait 180 seconds back instead of letting three minutes pass.
    controller->pendingMountNavigation->startedAt = monotonicSeconds() - 180;
    // Leaves the share first, because the panel still shows it and the last check could not tell a
    // refused request from a fulfilled one.
    controller->navigateActivePanel(before, std::nullopt);
    post({share, "gvfs", "smb-share:server=nas,share=media"});
    EXPECT_EQ(controller->activePanel().tabs().current().directory, before);
}

TEST_F(MainWindowControllerTest, SettingsShowAndHideTheColumnsBarsAndQueueLive) {
    AppSettings& settings = AppSettings::shared();
    auto controller = test::readyMainWindow();
    settings.setShowSidebar(true);
    settings.setShowPreview(true);
    settings.setShowQueue(true);
    // The settings announce their changes, and the layout is up to date once these events are
    // handled.
    test::pumpEvents();
    EXPECT_FALSE(MainWindowControllerTestAccess::sidebarContainer(*controller)->isHidden());
    EXPECT_FALSE(MainWindowControllerTestAccess::preview(*controller)->isHidden());
    EXPECT_EQ(MainWindowControllerTestAccess::preview(*controller)->width(), 320);
    // Room for more than two jobs before the pane scrolls (46 points a row below its header).
    EXPECT_GT(MainWindowControllerTestAccess::queueView(*controller)->height(), 2 * 46 + 30);
    // Together with the check above, the height has to lie over 122 (2 × 46 + 30) and at most at
    // the fixed queue height.
    EXPECT_LE(MainWindowControllerTestAccess::queueView(*controller)->height(), MainWindowGeometry::queueHeight);
    EXPECT_EQ(MainWindowControllerTestAccess::functionBar(*controller)->height(), 66);

    settings.setShowSidebar(false);
    settings.setShowPreview(false);
    settings.setShowQueue(false);
    settings.setShowCommandLine(false);
    settings.setShowFunctionKeys(false);
    settings.setShowToolbar(false);
    test::pumpEvents();
    EXPECT_TRUE(MainWindowControllerTestAccess::sidebarContainer(*controller)->isHidden());
    EXPECT_TRUE(MainWindowControllerTestAccess::preview(*controller)->isHidden());
    EXPECT_TRUE(MainWindowControllerTestAccess::queueView(*controller)->isHidden());
    EXPECT_TRUE(MainWindowControllerTestAccess::commandBar(*controller)->isHidden());
    EXPECT_TRUE(MainWindowControllerTestAccess::functionBar(*controller)->isHidden());
    EXPECT_TRUE(MainWindowControllerTestAccess::buttonBar(*controller)->isHidden());
    // With both side columns hidden, the panels have to take the full width and leave no gap where
    // the columns were.
    EXPECT_EQ(MainWindowControllerTestAccess::workspace(*controller)->width(),
              MainWindowControllerTestAccess::mainArea(*controller)->width());

    settings.setShowCommandLine(true);
    settings.setShowFunctionKeys(true);
    settings.setShowToolbar(true);
    // The theme changes the bars' heights as well as their colours: the function-key bar was 66
    // high above and is 60 under this theme.
    test::useTheme(ColorTheme::retro95());
    test::pumpEvents();
    EXPECT_EQ(MainWindowControllerTestAccess::functionBar(*controller)->height(), 60);
    EXPECT_EQ(MainWindowControllerTestAccess::buttonBar(*controller)->height(), 40);
}

TEST_F(MainWindowControllerTest, AThemeOrFontChangeReachesBothPanelsLiveAndTheActiveHeaderFollowsActivation) {
    AppSettings& settings = AppSettings::shared();
    // The font size is a shared setting, so it is remembered here and put back at the end.
    const double fontSize = settings.fontSize();
    auto controller = test::readyMainWindow();
    auto headerFill = [&](int side) { return controller->panelView(side)->headerBox().fillColor(); };
    auto rowPitch = [&](int side) { return controller->fileTable(side)->verticalHeader()->defaultSectionSize(); };

    test::useTheme(ColorTheme::retro95());
    test::pumpEvents();
    // Read after the theme was changed, so the expected colours are those of the new theme and not
    // written out here.
    const ThemePalette& palette = ThemePalette::shared();
    EXPECT_EQ(headerFill(0), palette.headerActiveBackground);
    EXPECT_EQ(headerFill(1), palette.headerInactiveBackground);
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        EXPECT_EQ(controller->fileTable(side)->palette().color(QPalette::Base), palette.background);
    }

    // The pitch is taken from the inactive panel. After the change the left one must exceed it and
    // both must agree, which shows that the font reached both panels.
    const int pitchBefore = rowPitch(1);
    settings.setFontSize(fontSize + 8);
    test::pumpEvents();
    EXPECT_GT(rowPitch(0), pitchBefore);
    EXPECT_EQ(rowPitch(1), rowPitch(0));

    controller->activatePanel(1, true);
    // The headers are read straight after the call, without handling events, so the active look
    // has to change during activation itself.
    EXPECT_EQ(headerFill(0), palette.headerInactiveBackground);
    EXPECT_EQ(headerFill(1), palette.headerActiveBackground);
    EXPECT_TRUE(controller->fileTable(1)->isActivePanel());
    EXPECT_FALSE(controller->fileTable(0)->isActivePanel());
    settings.setFontSize(fontSize);
}

// The window's own menu bar, a key in a panel, a menu key, both bars and the command field all run
// their commands through the one dispatcher.
TEST_F(MainWindowControllerTest, TheMenuBarKeysBarsAndCommandFieldRunCommandsThroughTheDispatcher) {
    // Two files and a folder, which makes 3 marked entries for Select All.
    test::TempTree tree({{"a.txt", "a"}, {"b.txt", "b"}, {"sub/", ""}});
    AppSettings& settings = AppSettings::shared();
    settings.setShowToolbar(true);
    settings.setShowFunctionKeys(true);
    settings.setShowCommandLine(true);
    auto controller = test::readyMainWindow();
    ASSERT_NE(controller->commands(), nullptr);
    std::vector<CommandID> performed;
    // The observer returns this flag: while it is true commands run for real, and once it is false
    // they are just recorded.
    bool run = true;
    controller->commands()->setPerformObserver([&](CommandID command) {
        performed.push_back(command);
        return run;
    });
    PanelController& left = *controller->panels()[0];
    left.navigate(tree.root());
    ASSERT_TRUE(test::pumpUntil([&] { return test::listingsDone(*controller); }, 10));
    // Key clicks and focus checks need an active window, so the test waits for it before it
    // presses anything.
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));

    // Mark > Select All, found on the window's menu bar.
    QAction* markAll = nullptr;
    std::vector<QMenu*> menus;
    for (QAction* top : controller->window()->menuBar()->actions())
        if (top->menu()) menus.push_back(top->menu());
    // Counted before the search below adds submenus to the same list.
    EXPECT_EQ(menus.size(), 12u);
    // The list grows while it is searched, so the outer loop goes by index: submenus found on the
    // way are appended and searched in their turn. An iterator could become invalid when the
    // vector grows.
    for (std::size_t n = 0; n < menus.size() && !markAll; ++n)
        for (QAction* action : menus[n]->actions()) {
            if (action->menu()) menus.push_back(action->menu());
            if (action->data().toString() == QStringLiteral("markAll")) markAll = action;
        }
    ASSERT_NE(markAll, nullptr);
    markAll->trigger();
    EXPECT_EQ(performed, std::vector<CommandID>{CommandID::markAll});
    EXPECT_EQ(left.selection().markedCount(), 3);

    // Tab in the left file table makes the right panel the active one.
    FileTableView* table = controller->fileTable(0);
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_EQ(performed.back(), CommandID::switchPanel);
    EXPECT_EQ(controller->activeIndex(), 1);
    // The focus has to move with the active panel, or the next key would still go to the left
    // table.
    EXPECT_EQ(QApplication::focusWidget(), controller->fileTable(1));

    // The menu's Ctrl+W with a single tab: refused with one beep.
    const auto beeps = Feedback::beepCount();
    // The beep counter keeps running through the whole process, so the test compares it with the
    // value taken just before the key.
    QTest::keyClick(controller->fileTable(1), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(performed.back(), CommandID::closeTab);
    EXPECT_EQ(Feedback::beepCount(), beeps + 1);
    EXPECT_EQ(controller->panels()[1]->tabs().size(), 1u);

    // The bars only record here: what their commands open is not this test's.
    run = false;
    FunctionKeyTileButton* viewTile = nullptr;
    // The tile is found by its object name, which is the command's name and does not change with
    // the caption's language.
    for (FunctionKeyTileButton* tile : MainWindowControllerTestAccess::functionBar(*controller)->buttons())
        if (tile->objectName() == QStringLiteral("view")) viewTile = tile;
    ASSERT_NE(viewTile, nullptr);
    viewTile->click();
    EXPECT_EQ(performed.back(), CommandID::view);
    QAbstractButton* firstButton = nullptr;
    // The bar may hold items that are not buttons. The cast gives null for those, so the first
    // real button is the one kept.
    for (QWidget* item : MainWindowControllerTestAccess::buttonBar(*controller)->items())
        if (!firstButton) firstButton = qobject_cast<QAbstractButton*>(item);
    ASSERT_NE(firstButton, nullptr);
    firstButton->click();
    // A button's object name is its command's raw value, so the check holds whichever command
    // stands first in the bar.
    EXPECT_EQ(rawValue(performed.back()), firstButton->objectName().toStdString());

    // "cd sub" in the command field moves the active panel, then the focus goes back to it.
    run = true;
    // The Tab key above left the right panel active; "cd sub" needs the left one, which shows the
    // folder that contains "sub".
    controller->activatePanel(0, true);
    QLineEdit* field = MainWindowControllerTestAccess::commandField(*controller);
    field->setFocus();
    QTest::keyClicks(field, "cd sub");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(test::pumpUntil([&] { return test::listingsDone(*controller); }, 10));
    EXPECT_EQ(left.tabs().current().directory, tree.path("sub"));
    // After a command has run the keyboard belongs to the panel again, so the user can go on
    // without a click.
    EXPECT_EQ(QApplication::focusWidget(), controller->fileTable(0));
    EXPECT_EQ(controller->commandHistory().front(), "cd sub");

    // Focusing a hidden command line shows it first and then gives it the keyboard.
    settings.setShowCommandLine(false);
    // The bar must really be hidden before the command is given, or the test would not cover
    // bringing it back.
    ASSERT_TRUE(
        test::pumpUntil([&] { return MainWindowControllerTestAccess::commandBar(*controller)->isHidden(); }, 10));
    controller->perform(CommandID::focusCommandLine);
    EXPECT_TRUE(test::pumpUntil([&] { return QApplication::focusWidget() == field; }, 10));
    // The command switches the setting itself on, so the bar stays visible afterwards and the
    // settings agree with the window.
    EXPECT_TRUE(settings.showCommandLine());
    EXPECT_TRUE(field->isVisible());
}

// Each switch and field of the settings window that changes what a window shows does so at once in
// both panels, as the View menu's items do, without a restart.
TEST_F(MainWindowControllerTest, TheSettingsWindowsControlsShowTheirEffectAtOnceInBothPanels) {
    AppSettings& settings = AppSettings::shared();
    test::TempTree tree;
    // Both folders hold a hidden file, so one name can be looked for on both sides. The 1500 bytes
    // of big.bin are chosen for the size check further down.
    tree.build(
        {{"left/.dot", "d"}, {"left/big.bin", std::string(1500, 'b')}, {"right/.dot", "d"}, {"right/r.txt", "r"}});
    // Sets known starting values before the window is built, because the clicks below toggle from
    // whatever state they find.
    settings.setShowHidden(false);
    settings.setShowParentEntry(true);
    settings.setShowDriveButtons(true);
    settings.setSizeDisplay(SizeDisplay::human);
    settings.setDateFormat("");
    auto controller = test::readyMainWindow();
    // The right side goes first, so the left panel is the active one when the settings are tried.
    for (int side : {1, 0}) {
        controller->activatePanel(side, true);
        controller->navigateActivePanel(tree.path(side == 0 ? "left" : "right"), std::nullopt);
        ASSERT_TRUE(test::pumpUntil([&] { return test::listingsDone(*controller); }));
    }
    const auto shows = [&](int side, const std::string& name) {
        const std::vector<std::string> rows = test::rowNames(*controller->panels()[static_cast<std::size_t>(side)]);
        return std::find(rows.begin(), rows.end(), name) != rows.end();
    };
    // Waits until both panels agree with the wanted state and returns false if they do not get
    // there in time. One panel that lags behind or ignores the setting is enough to fail.
    const auto bothShow = [&](const std::string& name, bool shown) {
        return test::pumpUntil([&] { return shows(0, name) == shown && shows(1, name) == shown; });
    };
    // These two checks confirm the starting state, without which the first click could prove
    // nothing.
    ASSERT_TRUE(bothShow(".dot", false));
    ASSERT_TRUE(bothShow("..", true));

    showSettings(SettingsTab::general);
    QWidget* general = SettingsWindowController::existing()->page(SettingsTab::general);
    auto* hidden = general->findChild<QCheckBox*>(QStringLiteral("showHidden"));
    auto* parentEntry = general->findChild<QCheckBox*>(QStringLiteral("showParentEntry"));
    ASSERT_NE(hidden, nullptr);
    ASSERT_NE(parentEntry, nullptr);
    // Each box is clicked twice, which tests both directions and leaves the setting as it was for
    // the next control.
    hidden->click();
    EXPECT_TRUE(bothShow(".dot", true)) << "Show hidden files";
    hidden->click();
    EXPECT_TRUE(bothShow(".dot", false)) << "Show hidden files, off again";
    parentEntry->click();
    EXPECT_TRUE(bothShow("..", false)) << "the parent entry";
    parentEntry->click();
    EXPECT_TRUE(bothShow("..", true)) << "the parent entry, on again";

    QWidget* layout = SettingsWindowController::existing()->page(SettingsTab::layout);
    auto* driveButtons = layout->findChild<QCheckBox*>(QStringLiteral("showDriveButtons"));
    ASSERT_NE(driveButtons, nullptr);
    // The drive buttons were switched on at the start, so this first click has to hide them in
    // both panels.
    driveButtons->click();
    test::pumpEvents();
    for (int side : {0, 1})
        EXPECT_TRUE(controller->panelView(side)->findChild<DriveButtonBar*>()->isHidden()) << "drive buttons " << side;
    driveButtons->click();
    test::pumpEvents();
    for (int side : {0, 1})
        EXPECT_FALSE(controller->panelView(side)->findChild<DriveButtonBar*>()->isHidden()) << "drive buttons " << side;

    struct Bar {
        const char* control;
        QWidget* shown;
    };
    // Pairs each box's object name on the Layout page with the part of the main window it
    // controls.
    for (const Bar& bar : std::initializer_list<Bar>{
             {"showToolbar", MainWindowControllerTestAccess::buttonBar(*controller)},
             {"showCommandLine", MainWindowControllerTestAccess::commandBar(*controller)},
             {"showFunctionKeys", MainWindowControllerTestAccess::functionBar(*controller)},
             {"showSidebar", MainWindowControllerTestAccess::sidebarContainer(*controller)},
             {"showPreview", MainWindowControllerTestAccess::preview(*controller)},
             {"showQueue", MainWindowControllerTestAccess::queueView(*controller)},
         }) {
        auto* box = layout->findChild<QCheckBox*>(QString::fromUtf8(bar.control));
        ASSERT_NE(box, nullptr) << bar.control;
        // Each part is compared with the box's own state, so the starting value does not matter.
        // Two clicks cover showing and hiding and end where they began.
        for (int flip = 0; flip < 2; ++flip) {
            box->click();
            test::pumpEvents();
            EXPECT_EQ(bar.shown->isHidden(), !box->isChecked()) << bar.control;
        }
    }

    // The size and date cells of the file under the cursor's panel.
    PanelController& left = *controller->panels()[0];
    const std::vector<std::string> rows = test::rowNames(left);
    // The file's position among the row names serves as its row in the table's model.
    const int big = static_cast<int>(std::find(rows.begin(), rows.end(), "big.bin") - rows.begin());
    const auto cell = [&](const char* column) {
        QAbstractItemModel* model = controller->fileTable(0)->model();
        // The column is looked up by its name, so the test does not depend on where the size or
        // date column stands.
        return model->data(model->index(big, static_cast<int>(*PanelColumns::indexOf(column)))).toString();
    };
    auto* sizes = layout->findChild<QComboBox*>(QStringLiteral("sizeDisplay"));
    auto* dateFormat = layout->findChild<QLineEdit*>(QStringLiteral("dateFormat"));
    ASSERT_NE(sizes, nullptr);
    ASSERT_NE(dateFormat, nullptr);
    const QString humanSize = cell("size");
    // One press of Down moves to the next choice, so "exact" has to stand right after the current
    // one. This check fails first if the order of the choices changes.
    ASSERT_EQ(sizes->findData(QStringLiteral("exact")), sizes->currentIndex() + 1);
    QTest::keyClick(sizes, Qt::Key_Down);  // the next choice, as a user picks it
    test::pumpEvents();
    EXPECT_NE(cell("size"), humanSize);
    // The exact size contains "500" whether it is written 1500, 1,500 or 1.500, so the check does
    // not depend on the thousands separator.
    EXPECT_TRUE(cell("size").contains(QStringLiteral("500"))) << cell("size").toStdString();
    // The format field starts empty because the date format was cleared above, so the typed
    // letters are the complete format.
    QTest::keyClicks(dateFormat, QStringLiteral("yyyy"));
    test::pumpEvents();
    EXPECT_EQ(cell("date").size(), 4) << "the year alone: " << cell("date").toStdString();

    // Puts the size display and the date format back to the values set at the start of the test,
    // since the settings are shared by the process.
    settings.setSizeDisplay(SizeDisplay::human);
    settings.setDateFormat("");
}
