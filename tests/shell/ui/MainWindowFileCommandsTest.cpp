// The file commands in the program's own main window: its panels on real folders, keys pressed in
// them and going through its dispatcher, its dialogs answered as a user would, and the shared
// transfer queue.
// The panel model declares a member named like Qt's "emit" keyword: its headers come before Qt's.
#include "panels/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>

#include "archives/ui/ArchiveInspectorView.h"
#include "commands/ui/TextFieldAlert.h"
#include "commands/ui/TextFieldAlertTestAccess.h"
#include "engine/TransferPrompts.h"
#include "engine/TransferQueue.h"
#include "engine/ui/TransferQueueServices.h"
#include "engine/ui/TransferUiTesting.h"
#include "hexeditor/HexEditorModel.h"
#include "hexeditor/ui/HexEditorWindowController.h"
#include "panels/ui/FileTableView.h"
#include "platform/Feedback.h"
#include "platform/UserDefaults.h"
#include "search/ui/DuplicatesWindowController.h"
#include "search/ui/DuplicatesWindowControllerTestAccess.h"
#include "search/ui/SearchWindowController.h"
#include "search/ui/SearchWindowControllerTestAccess.h"
#include "settings/AppSettings.h"
#include "shell/SessionStore.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/MainWindowController.h"
#include "shell/ui/MainWindowControllerTestAccess.h"
#include "support/QueueJobRecorder.h"
#include "support/TempTree.h"
#include "sync/ui/SyncWindowController.h"
#include "sync/ui/SyncWindowControllerTestAccess.h"
#include "tools/ui/CompareWindowController.h"
#include "tools/ui/MultiRenameWindowController.h"
#include "tools/ui/PropertiesWindowController.h"
#include "tools/ui/PropertiesWindowControllerTestAccess.h"
#include "viewers/ui/EditorWindowController.h"
#include "viewers/ui/EditorWindowTestAccess.h"
#include "viewers/ui/TextReportWindow.h"
#include "viewers/ui/TextReportWindowTestAccess.h"
#include "viewers/ui/ViewerWindowController.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

}  // namespace

namespace test {
// Finds the first open tool window whose dynamic type is Window, or null when there is none, so
// tests also use it to prove that nothing opened. With two windows of one kind the earlier in the
// list wins. The pointer does not keep the window alive.
template <typename Window>
Window* openToolWindowOf() {
    for (const auto& window : ToolWindowController::openWindows())
        if (auto* found = dynamic_cast<Window*>(window.get())) return found;
    return nullptr;
}
}  // namespace test

namespace {

// Each test gets its own temporary tree with the folders "left" and "right". The usual order is to
// build the files, call openWindow(), then mark items or press keys; files built after the window
// is open need a new navigation before a test can rely on their rows.
class MainWindowFileCommandsTest : public test::TransferUiTest {
protected:
    // The settings object is shared by the whole process, so the values the tests depend on are
    // set each time: the copy dialog must appear for F5, and the parent entry accounts for the
    // ".." in the expected row names.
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
        // The controller goes first, so that anything it may store while closing is wiped by the
        // next line, and it is gone before the base class tears down.
        controller.reset();
        forgetSession();
        TransferUiTest::TearDown();
    }

    // Removes the saved tabs, split ratio and window frame. It runs before and after each test, so
    // a window neither starts from an earlier session nor leaves one behind.
    static void forgetSession() {
        UserDefaults& defaults = UserDefaults::standard();
        defaults.remove(SessionStore::tabsKey);
        defaults.remove(SessionStore::splitRatioKey);
        defaults.remove(MainWindowController::frameKey);
    }

    // The panel count is checked as well because none_of is true for an empty range: a window
    // without panels would otherwise count as listed.
    bool listed() const {
        return controller->panels().size() == 2 &&
               std::none_of(controller->panels().begin(), controller->panels().end(),
                            [](const auto& panel) { return panel->isLoadingListing(); });
    }
    // Waits for the listings too, since a finished job can still be followed by a panel reload. It
    // is also true before a command has started any work, so tests often pair it with a sign that
    // the command took effect.
    bool settled() const { return TransferQueue::shared().activeJobCount() == 0 && listed(); }

    // The program's window, shown, its left panel on "left" and its right one on "right", the left
    // one active.
    void openWindow() {
        controller = std::make_unique<MainWindowController>();
        ASSERT_TRUE(test::pumpUntil([&] { return controller->isReady(); }, 20));
        controller->window()->resize(1400, 860);
        controller->window()->show();
        // The right panel is handled first so that the left one ends up active. Navigation acts on
        // the active panel, so each side is activated before it is sent to its folder, and its
        // listing is awaited before the next switch.
        for (int side : {1, 0}) {
            controller->activatePanel(side, true);
            controller->navigateActivePanel(tree.path(side == 0 ? "left" : "right"), std::nullopt);
            ASSERT_TRUE(test::pumpUntil([&] { return listed(); }, 20));
        }
    }
    // Side 0 is the left panel and side 1 the right. Call it only after openWindow(), as there is
    // no controller before that.
    PanelController& panel(int side) { return *controller->panels()[static_cast<std::size_t>(side)]; }

    // Marks rows by name through their index: with the rows "..", "photos", "a.txt", the name
    // "a.txt" toggles row 2. Because it toggles, naming an item that is already marked unmarks it:
    // after {"a.txt", "b.txt"}, a second call with {"b.txt"} leaves only a.txt marked. It returns
    // void because ASSERT_NE needs that.
    void mark(PanelController& on, const Names& names) {
        const Names rows = test::rowNames(on);
        for (const std::string& name : names) {
            auto found = std::find(rows.begin(), rows.end(), name);
            ASSERT_NE(found, rows.end()) << name;
            on.toggleMark(static_cast<int>(found - rows.begin()));
        }
    }
    // Declared before the controller, so it is destroyed after it and the folders outlive the
    // window that shows them.
    test::TempTree tree;
    std::unique_ptr<MainWindowController> controller;
};

// b.txt stays unmarked as the control: it must not arrive on the right. The marked folder shows
// that a copy takes the contents along.
TEST_F(MainWindowFileCommandsTest, F5InAPanelCopiesTheMarkedItemsIntoTheOtherPanelThroughTheQueue) {
    // Created before the key press so that it is already listening when the copy job enters the
    // queue.
    test::QueueJobRecorder recorded;
    tree.build({{"left/a.txt", "alpha"}, {"left/b.txt", "beta"}, {"left/photos/1.jpg", "jpeg"}});
    openWindow();
    mark(panel(0), {"a.txt", "photos"});

    std::vector<std::string> asked;
    // Records the name of each dialog and the text it proposes, then accepts that text with
    // Return. A dialog of another kind is closed, but its name stays in the list, so the exact
    // comparison below fails instead of the test waiting on it.
    test::ModalAnswerer answerer([&](QWidget& modal) {
        asked.push_back(modal.objectName().toStdString());
        auto* dialog = qobject_cast<TextFieldAlert*>(&modal);
        if (dialog == nullptr) {
            modal.close();
            return;
        }
        asked.push_back(dialog->text());
        QTest::keyClick(TextFieldAlertTestAccess::field(*dialog), Qt::Key_Return);
    });
    QTest::keyClick(controller->fileTable(0), Qt::Key_F5);
    // settled() alone could hold before the copy has begun; a non-empty list shows that the dialog
    // was reached.
    ASSERT_TRUE(test::pumpUntil([&] { return !asked.empty() && settled(); }, 30));

    // Two entries mean exactly one dialog. The proposed destination is the other panel's folder
    // with a slash at the end.
    EXPECT_EQ(asked, (Names{"TransferDestinationDialog", tree.path("right").native() + "/"}));
    EXPECT_EQ(tree.read("right/a.txt"), "alpha");
    EXPECT_EQ(tree.read("right/photos/1.jpg"), "jpeg");
    EXPECT_FALSE(tree.exists("right/b.txt")) << "an unmarked file was copied";
    EXPECT_EQ(tree.read("left/a.txt"), "alpha");
    ASSERT_TRUE(recorded.last());
    EXPECT_EQ(recorded.last()->title(), "Copy");
    // The row order is the parent entry, then folders, then files, so photos precedes a.txt.
    EXPECT_EQ(test::rowNames(panel(1)), (Names{"..", "photos", "a.txt"})) << "the other panel was not reloaded";
}

// The target is a subfolder of the folder the right panel shows, so the test tells the explicit
// destination apart from the panel's own folder. The source lies in a separate tree that neither
// panel has open.
TEST_F(MainWindowFileCommandsTest, ItemsDroppedOnAPanelAreMovedIntoItsFolder) {
    test::TempTree outside{{"dropped.txt", "D"}};
    tree.build({{"right/in/keep.txt", "K"}});
    openWindow();
    controller->transferDroppedItems({outside.path("dropped.txt")}, panel(1), tree.path("right/in"),
                                     DropTransferKind::move);
    ASSERT_TRUE(test::pumpUntil([&] { return settled(); }, 30));
    EXPECT_EQ(tree.read("right/in/dropped.txt"), "D");
    // This is what tells a move from a copy: the source must be gone.
    EXPECT_FALSE(outside.exists("dropped.txt"));
}

TEST_F(MainWindowFileCommandsTest, NewFileCreatesTheFileAndOpensItInTheInternalEditor) {
    openWindow();
    std::vector<std::string> asked;
    test::ModalAnswerer answerer([&](QWidget& modal) {
        // A message box is recorded by its text and accepted, so an unexpected message shows up in
        // the comparison with "NewFileDialog" below rather than blocking the test.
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
        // Whatever name the dialog proposes is selected first, so the typed one replaces it
        // instead of being added to it.
        TextFieldAlertTestAccess::field(*dialog)->selectAll();
        QTest::keyClicks(TextFieldAlertTestAccess::field(*dialog), QStringLiteral("notes.md"));
        QTest::keyClick(TextFieldAlertTestAccess::field(*dialog), Qt::Key_Return);
    });
    controller->perform(CommandID::newFile);
    // Compares the path as well as the window type, so an editor on some other file does not
    // count.
    auto editorOpen = [&] {
        for (const auto& window : ToolWindowController::openWindows()) {
            auto* editor = dynamic_cast<EditorWindowController*>(window.get());
            if (editor && editor->url() == tree.path("left/notes.md")) return true;
        }
        return false;
    };
    ASSERT_TRUE(test::pumpUntil([&] { return editorOpen() && settled(); }, 20));
    EXPECT_EQ(asked, (Names{"NewFileDialog"}));
    EXPECT_EQ(tree.read("left/notes.md"), "");
    // Iterates over a copy of the list, because a closed window leaves openWindows() and would
    // invalidate the iterators of a loop over the list itself.
    for (const auto& window : std::vector(ToolWindowController::openWindows())) window->window()->close();
}

// The viewer and editor are looked up straight after each key press, without pumping events, so
// they must be open by the time the key click returns.
TEST_F(MainWindowFileCommandsTest, F3ViewsAndF4EditsTheLocalFileUnderTheCursor) {
    tree.build({{"left/notes.txt", "some notes"}, {"left/sub/", ""}});
    openWindow();
    const Names rows = test::rowNames(panel(0));
    // Turns a name into its row in the snapshot taken above. A name that is not listed gives
    // rows.size(), one past the last row.
    const auto row = [&](const std::string& name) {
        return static_cast<int>(std::find(rows.begin(), rows.end(), name) - rows.begin());
    };
    panel(0).moveCursor(row("notes.txt"));
    QTest::keyClick(controller->fileTable(0), Qt::Key_F3);
    auto* viewer = test::openToolWindowOf<ViewerWindowController>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->url(), tree.path("left/notes.txt"));
    viewer->window()->close();

    QTest::keyClick(controller->fileTable(0), Qt::Key_F4);
    auto* editor = test::openToolWindowOf<EditorWindowController>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(EditorWindowTestAccess::shownText(*editor), "some notes");
    // The editor has to be closed here, or the last check could find it and not prove that F4 on a
    // folder opens nothing.
    editor->window()->close();

    // The count is a running total, so only the difference from this point says anything about the
    // key press.
    const std::uint64_t beeps = Feedback::beepCount();
    panel(0).moveCursor(row("sub"));
    QTest::keyClick(controller->fileTable(0), Qt::Key_F4);
    EXPECT_EQ(Feedback::beepCount(), beeps + 1) << "a folder is not edited";
    EXPECT_EQ(test::openToolWindowOf<EditorWindowController>(), nullptr);
}

// The upper-case extension checks that .ZIP is recognised regardless of case, while .tar.gz stands
// for an archive that goes to the ordinary viewer.
TEST_F(MainWindowFileCommandsTest, F3ShowsAZipInTheArchiveInspectorAndOtherArchivesInTheViewer) {
    tree.build({{"left/archive.ZIP", "PK"}, {"left/archive.tar.gz", "gz"}});
    openWindow();
    const Names rows = test::rowNames(panel(0));
    const auto row = [&](const std::string& name) {
        return static_cast<int>(std::find(rows.begin(), rows.end(), name) - rows.begin());
    };
    panel(0).moveCursor(row("archive.ZIP"));
    QTest::keyClick(controller->fileTable(0), Qt::Key_F3);
    auto* inspector =
        dynamic_cast<ArchiveInspectorView*>(MainWindowControllerTestAccess::archiveInspector(*controller));
    ASSERT_NE(inspector, nullptr);
    EXPECT_TRUE(inspector->isVisible()) << "the inspector pane opens below the panels";
    EXPECT_EQ(test::openToolWindowOf<ViewerWindowController>(), nullptr);
    // Closing the inspector hides a pane of the main window and does not destroy it, so the
    // pointer can still be asked for its visibility.
    inspector->closeInspector();
    EXPECT_FALSE(inspector->isVisible());

    panel(0).moveCursor(row("archive.tar.gz"));
    QTest::keyClick(controller->fileTable(0), Qt::Key_F3);
    auto* viewer = test::openToolWindowOf<ViewerWindowController>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->url(), tree.path("left/archive.tar.gz"));
    viewer->window()->close();
}

// a.txt and sub/b.txt have equal contents and c.txt differs, so the search has exactly one pair to
// find, across two folder levels.
TEST_F(MainWindowFileCommandsTest, DuplicatesFeedTheActivePanelAndChecksumsAreMadeAndVerified) {
    tree.build({{"left/a.txt", "same"}, {"left/sub/b.txt", "same"}, {"left/c.txt", "other"}});
    openWindow();

    controller->perform(CommandID::findDuplicates);
    ASSERT_EQ(ToolWindowController::openWindows().size(), 1u);
    auto duplicates =
        std::dynamic_pointer_cast<DuplicatesWindowController>(ToolWindowController::openWindows().front());
    ASSERT_NE(duplicates, nullptr);
    EXPECT_EQ(DuplicatesWindowControllerTestAccess::rootField(*duplicates)->text().toStdString(),
              tree.path("left").string());
    // The test files are only 4 and 5 bytes long, so the minimum is set to 1 to be sure that none
    // is left out for its size.
    DuplicatesWindowControllerTestAccess::minimumSizeField(*duplicates)->setText("1");
    duplicates->toggle();
    ASSERT_TRUE(test::pumpUntil([&] { return !duplicates->isSearching(); }, 20));
    duplicates->feedCopies();
    ASSERT_TRUE(test::pumpUntil([&] { return listed(); }, 20));
    EXPECT_EQ(panel(0).tabs().current().provider->title(), "Duplicate copies");
    // Of the equal pair only b.txt is fed to the panel: one file of a group is kept back, and the
    // rest count as copies.
    EXPECT_EQ(test::rowNames(panel(0)), (Names{"..", "b.txt"}));
    duplicates->window()->close();
    // Drops the test's own reference, so that it does not keep the closed window alive.
    duplicates.reset();

    // The panel still shows the fed results, so it goes back to the real folder before items there
    // are marked.
    controller->navigateActivePanel(tree.path("left"), std::nullopt);
    ASSERT_TRUE(test::pumpUntil([&] { return listed(); }, 20));
    mark(panel(0), {"a.txt", "c.txt"});
    controller->perform(CommandID::createChecksums);
    // The list is named after the folder, "left" giving left.sha256. The file can exist while the
    // job still runs, so settled() is required as well, which also makes the new row available to
    // the lookup below.
    ASSERT_TRUE(test::pumpUntil([&] { return settled() && tree.exists("left/left.sha256"); }, 30));

    const Names rows = test::rowNames(panel(0));
    const auto list = std::find(rows.begin(), rows.end(), "left.sha256");
    ASSERT_NE(list, rows.end());
    panel(0).moveCursor(static_cast<int>(list - rows.begin()));
    controller->perform(CommandID::verifyChecksums);
    // Filled in by the polling lambda: the assignment inside its condition is intended, and the
    // loop stops at the first report window.
    TextReportWindow* report = nullptr;
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            for (const auto& window : ToolWindowController::openWindows())
                if ((report = dynamic_cast<TextReportWindow*>(window.get()))) return true;
            return false;
        },
        30));
    // The two files are the marked a.txt and c.txt; the unmarked sub folder adds nothing to the
    // list.
    EXPECT_EQ(TextReportWindowTestAccess::headingLabel(*report)->text(), "All 2 files are OK.");
    report->window()->close();
}

TEST_F(MainWindowFileCommandsTest, EachSearchOpensANewWindowWhoseHitsGoToTheActivePanel) {
    tree.build({{"left/a.txt", "x"}, {"left/sub/b.txt", "x"}, {"left/sub/c.txt", "x"}, {"left/d.md", "x"}});
    openWindow();

    controller->perform(CommandID::search);
    controller->perform(CommandID::search);
    ASSERT_EQ(ToolWindowController::openWindows().size(), 2u) << "every use opens a new window";
    // The newest window is at the back of the list. The shared pointer keeps it usable while the
    // older one is closed.
    auto search = std::dynamic_pointer_cast<SearchWindowController>(ToolWindowController::openWindows().back());
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(SearchWindowControllerTestAccess::rootField(*search)->text().toStdString(), tree.path("left").string());
    ToolWindowController::openWindows().front()->window()->close();

    // The pattern matches three of the four files and leaves out d.md, hence the 3 in the size
    // check and in the title.
    SearchWindowControllerTestAccess::nameField(*search)->setText("*.txt");
    search->toggleSearch();
    ASSERT_TRUE(test::pumpUntil([&] { return !search->isSearching(); }, 20));
    ASSERT_EQ(search->results().size(), 3u);
    search->feedToPanel();
    ASSERT_TRUE(test::pumpUntil([&] { return listed(); }, 20));
    EXPECT_EQ(panel(0).tabs().current().provider->title(), "Search results (3)");
    EXPECT_EQ(panel(0).tabs().current().provider->identifier(), "results");
    EXPECT_EQ(test::rowNames(panel(0)), (Names{"..", "a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(controller->window()->windowTitle(), "Search results (3) — Skerro Duvane") << "the results, not \"/\"";

    // Rows count from 0, so row 2 is the third hit, c.txt in left/sub.
    SearchWindowControllerTestAccess::table(*search)->selectRow(2);
    search->goToFile();
    // The result list is already fully loaded, so listed() would hold before the panel moves; the
    // directory check makes the wait cover the navigation.
    ASSERT_TRUE(
        test::pumpUntil([&] { return listed() && panel(0).tabs().current().directory == tree.path("left/sub"); }, 20));
    ASSERT_TRUE(panel(0).cursorItem());
    EXPECT_EQ(panel(0).cursorItem()->name, "c.txt");
    search->window()->close();
}

TEST_F(MainWindowFileCommandsTest, TheHexEditorOpensOneFileOrAnApplicationsExecutable) {
    tree.build({{"left/data.bin", "bytes"},
                {"left/other.bin", "more"},
                {"left/Tool.app/Contents/Info.plist",
                 "<plist><dict><key>CFBundleExecutable</key><string>tool</string></dict></plist>"},
                {"left/Tool.app/Contents/MacOS/tool", "ELF"},
                {"left/plain/", ""}});
    openWindow();
    // A reference to the live list, so the checks below see windows come and go without fetching
    // it again.
    auto& windows = HexEditorWindowController::openHexEditorWindows();
    const auto opened = [&] {
        std::vector<fs::path> files;
        for (const auto& window : windows) files.push_back(window->model()->url());
        return files;
    };
    mark(panel(0), {"data.bin", "other.bin"});
    controller->perform(CommandID::hexEditor);
    EXPECT_TRUE(windows.empty()) << "two marked files";
    // mark() adds to what is already marked, so each step clears the marks first to test its own
    // selection alone.
    panel(0).unmarkAll();
    mark(panel(0), {"plain"});
    controller->perform(CommandID::hexEditor);
    EXPECT_TRUE(windows.empty()) << "an ordinary folder";
    panel(0).unmarkAll();
    mark(panel(0), {"data.bin"});
    controller->perform(CommandID::hexEditor);
    panel(0).unmarkAll();
    // The bundle is a folder, but its Info.plist names "tool" as the executable, so the editor
    // opens Contents/MacOS/tool, unlike the plain folder, which was refused.
    mark(panel(0), {"Tool.app"});
    controller->perform(CommandID::hexEditor);
    EXPECT_EQ(opened(),
              (std::vector<fs::path>{tree.path("left/data.bin"), tree.path("left/Tool.app/Contents/MacOS/tool")}));
    for (const auto& window : std::vector(windows)) window->window()->close();
    EXPECT_TRUE(windows.empty());
}

TEST_F(MainWindowFileCommandsTest, CompareRenameAndPropertiesOpenTheirWindowsForTheMarkedFiles) {
    tree.file("left/a.txt", "a\n");
    tree.file("left/b.txt", "b\n");
    openWindow();
    mark(panel(0), {"a.txt", "b.txt"});
    // The argument only carries a type: callers pass a null pointer of the wanted class, and its
    // value is never read.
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
    // properties and changeAttributes each open a window of this same class, hence 2.
    EXPECT_EQ(openCount(static_cast<PropertiesWindowController*>(nullptr)), 2);

    // One marked file is no pair to compare.
    mark(panel(0), {"b.txt"});
    std::vector<std::string> asked;
    test::ModalAnswerer answerer([&](QWidget& modal) {
        if (auto* box = qobject_cast<QMessageBox*>(&modal)) asked.push_back(box->text().toStdString());
        modal.close();
    });
    controller->perform(CommandID::compareByContent);
    ASSERT_TRUE(test::pumpUntil([&] { return !asked.empty(); }, 20));
    EXPECT_EQ(asked, (Names{"Select two files to compare."}));
    // The count is still 1 from the first comparison, so the refused one opened nothing.
    EXPECT_EQ(openCount(static_cast<CompareWindowController*>(nullptr)), 1);
}

// Another user swaps the folder of the listed items, or one above it, for a link to a tree of the same
// shape after the panel listed them and before the Properties window opens: Apply, a recursive permission
// change, is refused as "source changed" and neither tree changes. Left alone, the same change goes through.
TEST_F(MainWindowFileCommandsTest, PropertiesChangeItemsOnlyInTheFolderThePanelListed) {
    // In the case "above", mine/a is renamed to mine/a.moved and mine/a becomes a link to other/a.
    // The listed path mine/a/b/item then leads to the other tree's item, while the real one is at
    // mine/a.moved/b/item.
    struct Case {
        const char* root;     // the case's folder, under "left"
        const char* swapped;  // under "mine" and "other"; none: nothing is swapped
        const char* item;     // where the listed item is afterwards, under "mine"
    };
    openWindow();
    for (const Case& c : std::initializer_list<Case>{
             {"untouched", nullptr, "a/b/item"},
             {"above", "a", "a.moved/b/item"},
             {"listed", "a/b", "a/b.moved/item"},
         }) {
        SCOPED_TRACE(c.root);
        const std::string mine = std::string("left/") + c.root + "/mine/";
        const std::string other = std::string("left/") + c.root + "/other/";
        tree.build({{mine + "a/b/item/inner.txt", "mine"}, {other + "a/b/item/secret.txt", "not mine"}});
        // The modes are set explicitly so that the umask plays no part. The two trees get
        // different ones, 0750 and 0640 against 0755 and 0644, and none equals what 700 would
        // produce, so a change in either tree shows.
        for (const std::string& folder : {other + "a/b", other + "a/b/item"}) ::chmod(tree.path(folder).c_str(), 0750);
        ::chmod(tree.path(other + "a/b/item/secret.txt").c_str(), 0640);
        ::chmod(tree.path(mine + "a/b/item").c_str(), 0755);
        ::chmod(tree.path(mine + "a/b/item/inner.txt").c_str(), 0644);

        controller->navigateActivePanel(tree.path(mine + "a/b"), std::nullopt);
        ASSERT_TRUE(test::pumpUntil([&] { return listed(); }, 20));
        mark(panel(0), {"item"});
        // The swap has to come after the listing and the marking and before the command, so that
        // the panel's knowledge of the folder is out of date when the window opens.
        if (c.swapped) {
            fs::rename(tree.path(mine + c.swapped), tree.path(mine + c.swapped + ".moved"));
            fs::create_directory_symlink(tree.path(other + c.swapped), tree.path(mine + c.swapped));
        }
        controller->perform(CommandID::changeAttributes);
        // Held here: a clean Apply closes the window, which then leaves the open windows.
        std::shared_ptr<PropertiesWindowController> window;
        for (const auto& open : ToolWindowController::openWindows())
            if (auto properties = std::dynamic_pointer_cast<PropertiesWindowController>(open)) window = properties;
        ASSERT_NE(window, nullptr);
        std::vector<TransferFailure> failures;
        window->setFailurePresenter([&](const std::vector<TransferFailure>& list) { failures = list; });
        std::vector<fs::path> asked;
        // Skips every failed item and records its path. It refers to this case's local list.
        setErrorPresenter([&](const std::exception_ptr&, const fs::path& item) -> std::optional<ErrorAnswer> {
            asked.push_back(item);
            return ErrorAnswer::skip;
        });
        // Qt reports text set from code as changed but not as edited by the user, so
        // octalChanged() is called directly to take the value over.
        PropertiesWindowControllerTestAccess::octalField(*window)->setText(QStringLiteral("700"));
        window->octalChanged();
        PropertiesWindowControllerTestAccess::recursiveBox(*window)->setChecked(true);
        PropertiesWindowControllerTestAccess::applyButton(*window)->click();
        ASSERT_TRUE(test::pumpUntil([&] { return !window->isApplying() && settled(); }, 20));
        // The error presenter set above refers to a list that ends with this pass of the loop, so
        // the queue's services are installed anew before then.
        installTransferQueueServices();

        // lstat does not follow a link in the last part of the path. The mask drops the file type
        // and keeps the permission bits, so 0100644 becomes 0644.
        const auto modeOf = [&](const std::string& path) { return test::lstatOf(tree.path(path)).st_mode & 07777; };
        const fs::path selected = tree.path(mine + "a/b/item");
        if (c.swapped) {
            // The refusal is reported once, under the path the panel listed, not the place the
            // item was moved to.
            EXPECT_EQ(asked, (std::vector<fs::path>{selected}));
            EXPECT_EQ(failures.size(), 1u);
            // A loop instead of an index: EXPECT_EQ goes on after a wrong count, and an empty list
            // must not be indexed.
            for (const TransferFailure& failure : failures) {
                EXPECT_EQ(failure.path, selected.string());
                EXPECT_EQ(failure.kind, DuvaneError::Kind::sourceChanged);
                EXPECT_EQ(failure.message, "The source changed or the copy is incomplete.");
            }
            EXPECT_EQ(modeOf(mine + c.item), 0755u) << "the listed item, moved aside, changed";
            EXPECT_EQ(modeOf(mine + c.item + "/inner.txt"), 0644u) << "the listed item, moved aside, changed";
            // After a failure the window stays open. It is closed here so that the next case finds
            // only its own.
            window->window()->close();
        } else {
            EXPECT_TRUE(asked.empty());
            EXPECT_TRUE(failures.empty());
            // The folder takes 0700 in full, but inner.txt goes from 0644 to 0600: the recursive
            // change does not give this file an execute bit it did not have.
            EXPECT_EQ(modeOf(mine + c.item), 0700u);
            EXPECT_EQ(modeOf(mine + c.item + "/inner.txt"), 0600u);
        }
        // Checked in all three cases, since the other tree must keep its modes whether or not a
        // link leads to it.
        for (const std::string& path : {other + "a/b", other + "a/b/item"}) EXPECT_EQ(modeOf(path), 0750u) << path;
        EXPECT_EQ(modeOf(other + "a/b/item/secret.txt"), 0640u);
        test::pumpEvents();
    }
}

// ---- Folder synchronisation (F10, F11) ----
TEST_F(MainWindowFileCommandsTest, F10AndF11OpenTheSyncWindowForBothPanelFolders) {
    openWindow();
    for (const auto& [command, mode] : {std::pair{CommandID::compareDirectories, "Compare only"},
                                        std::pair{CommandID::synchronizeDirectories, "One-way sync"}}) {
        SCOPED_TRACE(mode);
        // The right panel is made active on purpose: the left field must still show the left
        // folder, so the fields follow the sides and not the active panel.
        controller->activatePanel(1, true);
        controller->perform(command);
        auto* sync = test::openToolWindowOf<SyncWindowController>();
        ASSERT_NE(sync, nullptr);
        EXPECT_EQ(SyncWindowControllerTestAccess::leftField(*sync)->text().toStdString(), tree.path("left").string());
        EXPECT_EQ(SyncWindowControllerTestAccess::rightField(*sync)->text().toStdString(), tree.path("right").string());
        EXPECT_EQ(sync->modeMenu()->currentText().toStdString(), mode);
        EXPECT_EQ(SyncWindowControllerTestAccess::directionGroup(*sync)->checkedId(), 0);
        // Closing and pumping events clears this window away, so that the second pass finds the
        // one opened by its own command.
        sync->window()->close();
        test::pumpEvents();
    }
}
// ---- end of folder synchronisation ----

}  // namespace
}  // namespace skerro
