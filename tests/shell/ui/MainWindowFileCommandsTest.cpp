// The file commands in the program's own main window: its panels on real folders, keys pressed in
// them and going through its dispatcher, its dialogs answered as a user would, and the shared
// transfer queue.
// The panel model declares a member named like Qt's "emit" keyword: its headers come before Qt's.
#include "panels/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <algorithm>

#include "commands/ui/TextFieldAlert.h"
#include "engine/TransferQueue.h"
#include "engine/ui/TransferUiTesting.h"
#include "panels/ui/FileTableView.h"
#include "platform/UserDefaults.h"
#include "settings/AppSettings.h"
#include "shell/SessionStore.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/MainWindowController.h"
#include "support/TempTree.h"
#include "tools/ui/CompareWindowController.h"
#include "tools/ui/MultiRenameWindowController.h"
#include "tools/ui/PropertiesWindowController.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class MainWindowFileCommandsTest : public test::TransferUiTest {
protected:
    void SetUp() override {
        TransferUiTest::SetUp();
        forgetSession();
        AppSettings& settings = AppSettings::shared();
        settings.setConfirmCopyDialog(true);
        settings.setShowHidden(false);
        settings.setShowParentEntry(true);
        tree.folder("left");
        tree.folder("right");
    }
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

    bool listed() const {
        return controller->panels().size() == 2 &&
               std::none_of(controller->panels().begin(), controller->panels().end(),
                            [](const auto& panel) { return panel->isLoadingListing(); });
    }
    bool settled() const { return TransferQueue::shared().activeJobCount() == 0 && listed(); }

    // The program's window, shown, its left panel on "left" and its right one on "right", the left
    // one active.
    void openWindow() {
        controller = std::make_unique<MainWindowController>();
        ASSERT_TRUE(test::waitUntil([&] { return controller->isReady(); }));
        controller->window()->resize(1400, 860);
        controller->window()->show();
        for (int side : {1, 0}) {
            controller->activatePanel(side, true);
            controller->navigateActivePanel(tree.path(side == 0 ? "left" : "right"), std::nullopt);
            ASSERT_TRUE(test::waitUntil([&] { return listed(); }));
        }
    }
    PanelController& panel(int side) { return *controller->panels()[static_cast<std::size_t>(side)]; }

    void mark(PanelController& on, const Names& names) {
        const Names rows = test::rowNames(on);
        for (const std::string& name : names) {
            auto found = std::find(rows.begin(), rows.end(), name);
            ASSERT_NE(found, rows.end()) << name;
            on.toggleMark(static_cast<int>(found - rows.begin()));
        }
    }
    test::TempTree tree;
    std::unique_ptr<MainWindowController> controller;
};

TEST_F(MainWindowFileCommandsTest, F5InAPanelCopiesTheMarkedItemsIntoTheOtherPanelThroughTheQueue) {
    tree.build({{"left/a.txt", "alpha"}, {"left/b.txt", "beta"}, {"left/photos/1.jpg", "jpeg"}});
    openWindow();
    mark(panel(0), {"a.txt", "photos"});

    std::vector<std::string> asked;
    test::ModalAnswerer answerer([&](QWidget& modal) {
        asked.push_back(modal.objectName().toStdString());
        auto* dialog = qobject_cast<TextFieldAlert*>(&modal);
        if (dialog == nullptr) {
            modal.close();
            return;
        }
        asked.push_back(dialog->text());
        QTest::keyClick(dialog->field(), Qt::Key_Return);
    });
    QTest::keyClick(controller->fileTable(0), Qt::Key_F5);
    ASSERT_TRUE(test::waitUntil([&] { return !asked.empty() && settled(); }, 30));

    EXPECT_EQ(asked, (Names{"TransferDestinationDialog", tree.path("right").native() + "/"}));
    EXPECT_EQ(tree.read("right/a.txt"), "alpha");
    EXPECT_EQ(tree.read("right/photos/1.jpg"), "jpeg");
    EXPECT_FALSE(tree.exists("right/b.txt")) << "an unmarked file was copied";
    EXPECT_EQ(tree.read("left/a.txt"), "alpha");
    ASSERT_FALSE(TransferQueue::shared().jobs().empty());
    EXPECT_EQ(TransferQueue::shared().jobs().back()->title(), "Copy");
    EXPECT_EQ(test::rowNames(panel(1)), (Names{"..", "photos", "a.txt"})) << "the other panel was not reloaded";
}

TEST_F(MainWindowFileCommandsTest, ItemsDroppedOnAPanelAreMovedIntoItsFolder) {
    test::TempTree outside{{"dropped.txt", "D"}};
    tree.build({{"right/in/keep.txt", "K"}});
    openWindow();
    controller->transferDroppedItems({outside.path("dropped.txt")}, panel(1), tree.path("right/in"),
                                     DropTransferKind::move);
    ASSERT_TRUE(test::waitUntil([&] { return settled(); }, 30));
    EXPECT_EQ(tree.read("right/in/dropped.txt"), "D");
    EXPECT_FALSE(outside.exists("dropped.txt"));
}

TEST_F(MainWindowFileCommandsTest, NewFileCreatesTheFileAndSaysTheEditorIsStillToCome) {
    openWindow();
    std::vector<std::string> asked;
    test::ModalAnswerer answerer([&](QWidget& modal) {
        if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
            asked.push_back(box->text().toStdString());
            box->accept();
            return;
        }
        asked.push_back(modal.objectName().toStdString());
        auto* dialog = qobject_cast<TextFieldAlert*>(&modal);
        if (dialog == nullptr) {
            modal.close();
            return;
        }
        dialog->field()->selectAll();
        QTest::keyClicks(dialog->field(), QStringLiteral("notes.md"));
        QTest::keyClick(dialog->field(), Qt::Key_Return);
    });
    controller->perform(CommandID::newFile);
    ASSERT_TRUE(test::waitUntil([&] { return asked.size() == 2 && settled(); }));
    EXPECT_EQ(asked, (Names{"NewFileDialog", "\u201CEdit\u201D is not available yet."}));
    EXPECT_EQ(tree.read("left/notes.md"), "");
}

TEST_F(MainWindowFileCommandsTest, CompareRenameAndPropertiesOpenTheirWindowsForTheMarkedFiles) {
    tree.file("left/a.txt", "a\n");
    tree.file("left/b.txt", "b\n");
    openWindow();
    mark(panel(0), {"a.txt", "b.txt"});
    auto openCount = [](auto* kind) {
        using Window = std::remove_pointer_t<decltype(kind)>;
        return std::count_if(ToolWindowController::openWindows().begin(), ToolWindowController::openWindows().end(),
                             [](const auto& window) { return dynamic_cast<Window*>(window.get()) != nullptr; });
    };
    controller->perform(CommandID::compareByContent);
    controller->perform(CommandID::multiRename);
    controller->perform(CommandID::properties);
    controller->perform(CommandID::changeAttributes);
    EXPECT_EQ(openCount(static_cast<CompareWindowController*>(nullptr)), 1);
    EXPECT_EQ(openCount(static_cast<MultiRenameWindowController*>(nullptr)), 1);
    EXPECT_EQ(openCount(static_cast<PropertiesWindowController*>(nullptr)), 2);

    // One marked file is no pair to compare.
    mark(panel(0), {"b.txt"});
    std::vector<std::string> asked;
    test::ModalAnswerer answerer([&](QWidget& modal) {
        if (auto* box = qobject_cast<QMessageBox*>(&modal)) asked.push_back(box->text().toStdString());
        modal.close();
    });
    controller->perform(CommandID::compareByContent);
    ASSERT_TRUE(test::waitUntil([&] { return !asked.empty(); }));
    EXPECT_EQ(asked, (Names{"Select two files to compare."}));
    EXPECT_EQ(openCount(static_cast<CompareWindowController*>(nullptr)), 1);
}

}  // namespace
}  // namespace skerro
