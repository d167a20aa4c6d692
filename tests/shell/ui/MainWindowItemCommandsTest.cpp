// The commands on items in the program's own main window: the context menu, the symbolic link, F3 on
// folders, F10's check, and editing a server file.
// The panel model declares a member named like Qt's "emit" keyword: its headers come before Qt's.
#include "panels/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>
#include <tuple>

#include "commands/RemoteEditSession.h"
#include "commands/ui/TextFieldAlertTestAccess.h"
#include "core/LocalListing.h"
#include "engine/SafeCopyPolicy.h"
#include "engine/TransferQueue.h"
#include "engine/ui/TransferUiTesting.h"
#include "panels/ApplicationSizes.h"
#include "platform/Feedback.h"
#include "platform/StandardPaths.h"
#include "platform/UserDefaults.h"
#include "settings/AppSettings.h"
#include "shell/SessionStore.h"
#include "shell/ui/DialogTesting.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/MainWindowController.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// A server over a local folder whose uploads replace the files there.
class FolderServer : public test::TestProvider {
public:
    using TestProvider::upload;
    void upload(const std::vector<fs::path>& files, const fs::path& folder, OperationControl*,
                const ItemHandler&) override {
        // Each file lands directly in the folder under its own file name, whatever folder it came
        // from. Without overwrite_existing, copy_file would throw for a name that is already
        // there, and a save always meets the file it replaces.
        for (const fs::path& each : files)
            fs::copy_file(each, folder / each.filename(), fs::copy_options::overwrite_existing);
    }
};

// Gives each test an empty left and right folder and, once openWindow has run, a real window whose
// panels 0 and 1 show them. Tests build their files before openWindow, so that the first listing
// already contains them.
class MainWindowItemCommandsTest : public test::TransferUiTest {
protected:
    // The stored session goes before any window exists, so no earlier tabs or frame can come back.
    // The parent entry is switched on because one test puts the cursor on the ".." row, and
    // cursorOn fails for a row that isn't listed.
    void SetUp() override {
        TransferUiTest::SetUp();
        forgetSession();
        AppSettings& settings = AppSettings::shared();
        settings.setShowHidden(false);
        settings.setShowParentEntry(true);
        tree.folder("left");
        tree.folder("right");
    }
    // The controller is destroyed first: anything it stores about the session on its way out is
    // then removed too, and it is gone before the base class tears down.
    void TearDown() override {
        controller.reset();
        forgetSession();
        TransferUiTest::TearDown();
    }
    static void forgetSession() {
        UserDefaults& defaults = UserDefaults::standard();
        defaults.remove(SessionStore::tabsKey);
        defaults.remove(SessionStore::splitRatioKey);
        defaults.remove(MainWindowController::frameKey);
    }
    // True once both panels exist and neither is loading. It says nothing about which folder they
    // show, so callers start a navigation first and check the contents afterwards.
    bool listed() const {
        return controller->panels().size() == 2 &&
               std::none_of(controller->panels().begin(), controller->panels().end(),
                            [](const auto& panel) { return panel->isLoadingListing(); });
    }
    // The ASSERT macros return from the function on failure, so this helper and cursorOn have to
    // be void.
    void openWindow() {
        controller = std::make_unique<MainWindowController>();
        ASSERT_TRUE(test::pumpUntil([&] { return controller->isReady(); }, 20));
        controller->window()->resize(1400, 860);
        controller->window()->show();
        // navigateActivePanel acts on the active panel, so each side is activated before it is
        // sent to its folder. The right side goes first, which leaves the left panel active for
        // the tests.
        for (int side : {1, 0}) {
            controller->activatePanel(side, true);
            controller->navigateActivePanel(tree.path(side == 0 ? "left" : "right"), std::nullopt);
            ASSERT_TRUE(test::pumpUntil([&] { return listed(); }, 20));
        }
    }
    PanelController& panel(int side) { return *controller->panels()[static_cast<std::size_t>(side)]; }
    // Turns a name into its row number: with the rows "..", "a.txt", the name "a.txt" moves the
    // cursor to row 1. A missing name fails the test and leaves the cursor where it was.
    void cursorOn(int side, const std::string& name) {
        const Names rows = test::rowNames(panel(side));
        const auto found = std::find(rows.begin(), rows.end(), name);
        ASSERT_NE(found, rows.end()) << name;
        panel(side).moveCursor(static_cast<int>(found - rows.begin()));
    }
    // Returns a copy of the row as it is now, or nothing if the name isn't listed. Sizes can
    // arrive later, so ask again instead of keeping the result.
    std::optional<FileItem> listedItem(int side, const std::string& name) {
        for (const FileItem& item : panel(side).listing().rowItems())
            if (item.name == name) return item;
        return std::nullopt;
    }

    test::TempTree tree;
    std::unique_ptr<MainWindowController> controller;
};

TEST_F(MainWindowItemCommandsTest, TheContextMenuRunsCommandsAndEntersApplicationFolders) {
    tree.build({{"left/a.txt", "text"}, {"left/Tool.app/bin", "x"}});
    openWindow();
    cursorOn(0, "a.txt");
    std::unique_ptr<QMenu> menu(controller->itemContextMenu(panel(0).selectedItems(), panel(0)));
    QStringList titles;
    // Keeps the part of the text before a tab, where Qt menus put the shortcut: "Open\tF4" counts
    // as "Open". Text without a tab stays whole.
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) titles << action->text().section('\t', 0, 0);
    EXPECT_TRUE(titles.contains("Open With")) << titles.join(", ").toStdString();
    EXPECT_TRUE(titles.contains("Add to Skerro Basket")) << "the window's basket is connected";
    // The collector is looked at when the menu is built, so the menu has to be made anew to show
    // the difference.
    controller->basketCollector = nullptr;
    menu.reset(controller->itemContextMenu(panel(0).selectedItems(), panel(0)));
    titles.clear();
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) titles << action->text().section('\t', 0, 0);
    EXPECT_FALSE(titles.contains("Add to Skerro Basket")) << "no basket connected";

    std::vector<std::vector<fs::path>> basket;
    controller->basketCollector = [&](const std::vector<fs::path>& urls) { basket.push_back(urls); };
    // Hidden beforehand, so that the check below proves the basket command itself brings the
    // sidebar back.
    AppSettings::shared().setShowSidebar(false);
    menu.reset(controller->itemContextMenu(panel(0).selectedItems(), panel(0)));
    for (QAction* action : menu->actions())
        if (action->text() == "Add to Skerro Basket") action->trigger();
    EXPECT_EQ(basket, (std::vector<std::vector<fs::path>>{{tree.path("left/a.txt")}}));
    EXPECT_TRUE(AppSettings::shared().showSidebar()) << "the basket lives in the sidebar";

    cursorOn(0, "Tool.app");
    menu.reset(controller->itemContextMenu(panel(0).selectedItems(), panel(0)));
    for (QAction* action : menu->actions())
        if (action->text() == "Show Package Contents") action->trigger();
    ASSERT_TRUE(test::pumpUntil([&] { return listed(); }, 20));
    EXPECT_EQ(panel(0).tabs().current().directory, tree.path("left/Tool.app"));
}

TEST_F(MainWindowItemCommandsTest, MakeLinkResolvesTypedPathsAndReportsAnExistingTarget) {
    tree.build({{"left/a.txt", "text"}, {"right/taken", "x"}});
    openWindow();
    struct Case {
        const char* typed;
        fs::path link;
    };
    // All three start from left/a.txt. A bare name is resolved against the other panel's folder,
    // not the one the file is in, and "~/" against the home folder.
    const Case cases[] = {
        {"", tree.path("right/a.txt")},  // the default path kept
        {"relative-link", tree.path("right/relative-link")},
        {"~/home-link", StandardPaths::home() / "home-link"},
    };
    for (const Case& c : cases) {
        cursorOn(0, "a.txt");
        // Registered before the command runs: the link is read right after perform returns, so the
        // dialog has to be answered inside that call.
        test::whenShown<TextFieldAlert>([&](TextFieldAlert& alert) {
            EXPECT_EQ(TextFieldAlertTestAccess::informativeLabel(alert)->text().toStdString(),
                      "Link to: " + tree.path("left/a.txt").string());
            // Return alone leaves the prefilled text untouched, so this case tests the suggested
            // path itself.
            if (std::string(c.typed).empty())
                QTest::keyClick(TextFieldAlertTestAccess::field(alert), Qt::Key_Return);
            else
                test::typeAndConfirm(alert, QString::fromUtf8(c.typed));
        });
        controller->perform(CommandID::makeSymlink);
        // With an error code, a missing link gives an empty path and a failed check instead of an
        // exception. Removing the link leaves its target alone, so a.txt serves the next case, and
        // nothing stays behind in the home folder.
        std::error_code error;
        EXPECT_EQ(fs::read_symlink(c.link, error), tree.path("left/a.txt")) << c.typed;
        fs::remove(c.link, error);
    }

    cursorOn(0, "a.txt");
    std::string alertText;
    test::whenShown<TextFieldAlert>([](TextFieldAlert& alert) { test::typeAndConfirm(alert, "taken"); });
    // The delay lets the name dialog be answered first. The shot fires once and touches nothing
    // but a message box.
    QTimer::singleShot(300, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            alertText = test::messageBoxText(*box);
            box->accept();
        }
    });
    controller->perform(CommandID::makeSymlink);
    test::pumpUntil([&] { return !alertText.empty(); }, 20);
    // A match at position 0 means "starts with"; the detail after the bar is left open.
    EXPECT_EQ(alertText.rfind("The link could not be created.|", 0), 0u) << alertText;
    EXPECT_EQ(tree.read("right/taken"), "x");

    // Refusals are counted from here, as the counter may already hold earlier beeps.
    const std::uint64_t beeps = Feedback::beepCount();
    cursorOn(0, "..");
    controller->perform(CommandID::makeSymlink);
    EXPECT_EQ(Feedback::beepCount(), beeps + 1) << "the parent entry";
    auto server = std::make_shared<test::TestProvider>(test::TestProvider::Kind::server);
    // The path stays the same and only the provider changes, so the refusal below can come only
    // from the panel being on a server.
    panel(1).navigate(tree.path("right"), server);
    ASSERT_TRUE(test::pumpUntil([&] { return listed(); }, 20));
    controller->activatePanel(0, true);
    cursorOn(0, "a.txt");
    controller->perform(CommandID::makeSymlink);
    EXPECT_EQ(Feedback::beepCount(), beeps + 2) << "the other panel shows a server";
}

TEST_F(MainWindowItemCommandsTest, F3MeasuresAFolderAndF10ChecksForLocalFolders) {
    tree.build({{"left/sub/a", std::string(700, 'a')}});
    openWindow();
    cursorOn(0, "sub");
    controller->perform(CommandID::view);
    // The size arrives after the command returns. The first lookup guards the second, since an
    // empty optional must not be dereferenced.
    ASSERT_TRUE(test::pumpUntil([&] { return listedItem(0, "sub") && listedItem(0, "sub")->size == 700; }, 20));

    // Two local folders open the window, the left panel's on the left whichever panel is active.
    std::vector<std::tuple<fs::path, fs::path, bool>> opened;
    // Records the arguments in place of opening a window.
    controller->openSyncWindow = [&](const fs::path& left, const fs::path& right, bool oneWay) {
        opened.emplace_back(left, right, oneWay);
    };
    controller->activatePanel(1, true);
    controller->perform(CommandID::compareDirectories);
    EXPECT_EQ(opened,
              (std::vector<std::tuple<fs::path, fs::path, bool>>{{tree.path("left"), tree.path("right"), false}}));

    opened.clear();
    auto server = std::make_shared<test::TestProvider>(test::TestProvider::Kind::server);
    panel(1).navigate(tree.path("right"), server);
    ASSERT_TRUE(test::pumpUntil([&] { return listed(); }, 20));
    std::string alertText;
    // A zero timer waits for the next event loop, here the alert's own, so it has to be set before
    // the command that blocks on the alert.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            alertText = test::messageBoxText(*box);
            box->accept();
        }
    });
    controller->perform(CommandID::compareDirectories);
    EXPECT_EQ(alertText, "Devu Zazazi requires two local or mounted folders.|");
    EXPECT_TRUE(opened.empty());
}

TEST_F(MainWindowItemCommandsTest, EditingAServerFileWithBackupsOnDownloadsNothing) {
    tree.build({{"right/remote.txt", "server text"}});
    openWindow();
    auto server = std::make_shared<test::TestProvider>(test::TestProvider::Kind::server);
    panel(0).navigate(tree.path("right"), server);
    ASSERT_TRUE(test::pumpUntil([&] { return listed(); }, 20));
    ASSERT_TRUE(SafeCopyPolicy::current().backup) << "backups are on by default";
    cursorOn(0, "remote.txt");
    std::string alertText;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            alertText = test::messageBoxText(*box);
            box->accept();
        }
    });
    controller->perform(CommandID::edit);
    EXPECT_EQ(alertText.rfind("VavoZorev cannot protect remote uploads.|", 0), 0u) << alertText;
    // The refusal has to come before any download, not after it.
    EXPECT_EQ(server->fetched, 0);
}

TEST_F(MainWindowItemCommandsTest, SavesOfAServerFileUploadAfterAskingAndNeverOverAForeignChange) {
    tree.build({{"right/remote.txt", "server text"}, {"copy/remote.txt", "edited text"}});
    openWindow();
    auto server = std::make_shared<FolderServer>();
    // Hides the fixture's listed() for the rest of this test. It holds the file's state before any
    // upload, which the session starts from.
    FileItem listed;
    for (const FileItem& item : listLocalDirectory(tree.path("right"), true))
        if (item.name == "remote.txt") listed = item;
    auto session = std::make_shared<RemoteEditSession>(listed, server, tree.path("right"));
    // Server files are edited only while the protected copy keeps no backups.
    const std::string off = "false";
    UserDefaults::standard().setData("settings.safeCopyBackup", std::vector<std::uint8_t>(off.begin(), off.end()));
    // A destructor puts the default back even when an ASSERT leaves the test early.
    struct BackupsBackOn {
        ~BackupsBackOn() { UserDefaults::standard().remove("settings.safeCopyBackup"); }
    } backupsBackOn;
    // Answers the question through the default or the escape button, which also checks that Return
    // means Upload and Escape means Cancel. The text is returned as soon as uploadEditedFile is
    // back, so the question must be asked within that call; the copying itself may finish later.
    auto upload = [&](bool confirm) {
        std::string question;
        test::whenShown<QMessageBox>([&](QMessageBox& box) {
            question = test::messageBoxText(box);
            QAbstractButton* button = confirm ? box.defaultButton() : box.escapeButton();
            EXPECT_EQ(button->text().remove('&'), confirm ? "Upload" : "Cancel");
            button->click();
        });
        controller->uploadEditedFile(tree.path("copy/remote.txt"), session);
        return question;
    };
    EXPECT_EQ(upload(false), "Upload the changed file?|“remote.txt” will be replaced on sftp://user@host.");
    EXPECT_EQ(tree.read("right/remote.txt"), "server text") << "cancelled";

    upload(true);
    ASSERT_TRUE(test::pumpUntil([&] { return tree.read("right/remote.txt") == "edited text"; }, 20));
    // The first upload changed the server file too. The same session has to accept that as its own
    // doing, or this save would be refused like the foreign change below.
    test::writeFile(tree.path("copy/remote.txt"), "edited again, longer");
    upload(true);
    ASSERT_TRUE(test::pumpUntil([&] { return tree.read("right/remote.txt") == "edited again, longer"; }, 20))
        << "the second save uploads too";

    test::writeFile(tree.path("right/remote.txt"), "someone else's change");
    // The refusal comes from the background as an alert, whose own event loop the timer answers in.
    std::string failure;
    // Repeats, because the moment of the alert isn't known and a single shot could fire too early.
    // It is declared after the string it writes to, so it is destroyed first.
    QTimer answering;
    QObject::connect(&answering, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            failure = test::messageBoxText(*box);
            box->accept();
        }
    });
    answering.start(20);
    upload(true);
    ASSERT_TRUE(test::pumpUntil([&] { return !failure.empty(); }, 20));
    EXPECT_EQ(failure, "The operation could not be completed.|The source changed or the copy is incomplete.");
    EXPECT_EQ(tree.read("right/remote.txt"), "someone else's change");
}

TEST_F(MainWindowItemCommandsTest, TheStartupScanFillsBothPanelsWithoutMeasuringAgain) {
    tree.build({{"left/Tool.app/bin", std::string(900, 'x')}, {"right/Other.app/bin", std::string(300, 'y')}});
    // Set before the window opens, so that the very first listings already find a scan running and
    // leave the application folders unmeasured.
    ApplicationSizes::startupApplicationScanRunning = true;
    openWindow();
    const StartupApplicationScan scan =
        ApplicationSizes::scanApplications({tree.path("left"), tree.path("right")}, nullptr);
    EXPECT_EQ(scan.total, 2);
    // A negative size stands for "not measured yet".
    EXPECT_LT(listedItem(0, "Tool.app")->size, 0) << "nothing measured while the scan runs";
    ApplicationSizes::startupApplicationScanRunning = false;
    controller->installStartupScan(scan);
    // No events are pumped since the scan was installed, so 900 and 300 can come only from its
    // result. The last check makes sure that no measurement of the same folder is still waiting.
    EXPECT_EQ(listedItem(0, "Tool.app")->size, 900);
    EXPECT_EQ(listedItem(1, "Other.app")->size, 300);
    EXPECT_FALSE(panel(0).sizes().isApplicationPending(tree.path("left/Tool.app")));
}

}  // namespace
}  // namespace skerro
