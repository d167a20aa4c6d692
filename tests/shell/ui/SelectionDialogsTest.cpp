/*
 * Drives the mask, go-to-folder and favorites dialogs on a panel listed from a temporary folder,
 * and checks what they do to the panel, the stored mask, the favorites and the clipboard. The test
 * answers each dialog itself: a whenShown handler is registered before the call that opens the
 * dialog, and the checks after the call rely on that answer having been given. Where the panel
 * navigates, waitForListing comes before its folder or cursor is read. Masks are kept in a
 * defaults file inside the temporary folder, while favorites go through the shared settings and
 * are put back by their test.
 */
#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "commands/ui/TextFieldAlertTestAccess.h"
#include "platform/StandardPaths.h"
#include "platform/UserDefaults.h"
#include "settings/AppSettings.h"
#include "shell/GroupMaskMemory.h"
#include "shell/ShellTestSupport.h"
#include "shell/ui/DialogTesting.h"
#include "shell/ui/SelectionDialogs.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

// Member order matters here: the defaults file and the panel take their paths from the tree, and
// the panel is given the host's address. Members are destroyed in reverse, so the panel goes
// before the host and the tree.
class SelectionDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        // Without a remembered mask the first dialog offers "*.*", which the mask test expects.
        defaults.remove(GroupMaskMemory::defaultsKey);
    }
    void TearDown() override { test::resetUi(); }

    // The names are picked to catch loose matching: B.TXT differs in case, notes.txt is a folder,
    // and archive.txt.gz has .txt only in the middle.
    TempTree tree{{"docs/"},           {"docs/a.txt", "a"},          {"docs/B.TXT", "b"}, {"docs/c.doc", "c"},
                  {"docs/notes.txt/"}, {"docs/archive.txt.gz", "z"}, {"other/"}};
    UserDefaults defaults{tree.path("defaults.json")};
    test::FakeHost host;
    std::unique_ptr<PanelController> panel = test::makeListedPanel(tree.path("docs"), &host);
};

// "*.txt" marks exactly the names that end in .txt, whatever their case, and never "..".
TEST_F(SelectionDialogsTest, MarkByMaskMarksExactlyTheMatchingNames) {
    std::string initial;
    test::whenShown<TextFieldAlert>([&](TextFieldAlert& alert) {
        initial = TextFieldAlertTestAccess::field(alert)->text().toStdString();
        EXPECT_EQ(TextFieldAlertTestAccess::field(alert)->selectedText(),
                  TextFieldAlertTestAccess::field(alert)->text())
            << "the whole text is selected";
        test::typeAndConfirm(alert, "*.txt");
    });
    SelectionDialogs::markGroup(*panel, true, defaults);
    EXPECT_EQ(initial, "*.*");
    // The folder notes.txt counts like a file and stands ahead of them. archive.txt.gz is missing
    // because the mask has to match up to the end of the name.
    EXPECT_EQ(test::markedNames(*panel), (std::vector<std::string>{"notes.txt", "a.txt", "B.TXT"}));
    EXPECT_FALSE(panel->selection().isMarked(test::rowNamed(*panel, "..")));
    EXPECT_EQ(GroupMaskMemory::lastMask(defaults), "*.txt");

    // Deselecting with an exclusion keeps the excluded names; the dialog offers the last mask.
    test::whenShown<TextFieldAlert>([&](TextFieldAlert& alert) {
        initial = TextFieldAlertTestAccess::field(alert)->text().toStdString();
        // The part after the bar is the exclusion, so this unmarks every name that does not start
        // with "a". Of notes.txt, a.txt and B.TXT only a.txt stays marked; archive.txt.gz is
        // excluded too but was not marked before.
        test::typeAndConfirm(alert, "* | a*");
    });
    SelectionDialogs::markGroup(*panel, false, defaults);
    EXPECT_EQ(initial, "*.txt");
    EXPECT_EQ(test::markedNames(*panel), std::vector<std::string>{"a.txt"});

    // Cancel changes nothing and keeps the mask.
    test::whenShown<TextFieldAlert>([](TextFieldAlert& alert) {
        // Something is typed before Escape so that a cancel that still applied the text would
        // show, both in the marks and in the stored mask.
        QTest::keyClicks(TextFieldAlertTestAccess::field(alert), "*");
        QTest::keyClick(TextFieldAlertTestAccess::field(alert), Qt::Key_Escape);
    });
    SelectionDialogs::markGroup(*panel, true, defaults);
    EXPECT_EQ(test::markedNames(*panel), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(GroupMaskMemory::lastMask(defaults), "* | a*");

    // An empty mask is stored as typed and matches every name but the parent entry.
    test::whenShown<TextFieldAlert>([](TextFieldAlert& alert) {
        TextFieldAlertTestAccess::field(alert)->clear();
        TextFieldAlertTestAccess::confirmButton(alert)->click();
    });
    SelectionDialogs::markGroup(*panel, true, defaults);
    // rowCount includes the ".." row: docs has five entries and so six rows, of which five are
    // marked.
    EXPECT_EQ(panel->selection().markedCount(), panel->selection().rowCount() - 1);
    EXPECT_EQ(GroupMaskMemory::lastMask(defaults), "");
}

TEST_F(SelectionDialogsTest, GoToFolderOpensFoldersAndFilesAndReportsWhatIsMissing) {
    std::string initial;
    test::whenShown<TextFieldAlert>([&](TextFieldAlert& alert) {
        initial = TextFieldAlertTestAccess::field(alert)->text().toStdString();
        // The path takes a detour through "other" and ends at a file. The panel must show the
        // plain docs path, with the cursor on c.doc.
        test::typeAndConfirm(alert, QString::fromStdString(tree.path("other/../docs/c.doc").string()));
    });
    SelectionDialogs::goToFolder(*panel);
    test::waitForListing(*panel);
    EXPECT_EQ(initial, tree.path("docs").string());
    EXPECT_EQ(panel->tabs().current().directory, tree.path("docs"));
    ASSERT_TRUE(panel->cursorItem());
    EXPECT_EQ(panel->cursorItem()->name, "c.doc");

    test::whenShown<TextFieldAlert>([](TextFieldAlert& alert) { test::typeAndConfirm(alert, "~"); });
    SelectionDialogs::goToFolder(*panel);
    test::waitForListing(*panel);
    EXPECT_EQ(panel->tabs().current().directory, StandardPaths::home());

    std::string message;
    test::whenShown<TextFieldAlert>([&](TextFieldAlert& alert) {
        // The message box opens as a result of confirming the text dialog, so its handler is
        // registered from inside the first one, before the text is confirmed.
        test::whenShown<QMessageBox>([&](QMessageBox& box) {
            message = test::messageBoxText(box);
            box.accept();
        });
        test::typeAndConfirm(alert, "~/no such folder");
    });
    SelectionDialogs::goToFolder(*panel);
    // The bar separates the two parts of the message. The path is reported with "~" already
    // replaced by the home folder.
    EXPECT_EQ(message,
              "The folder cannot be opened.|Item not found: " + (StandardPaths::home() / "no such folder").string());
    // The failed attempt leaves the panel in the folder it showed before.
    EXPECT_EQ(panel->tabs().current().directory, StandardPaths::home());
}

TEST_F(SelectionDialogsTest, GoToFolderInAServerTabStaysOnThatServer) {
    auto server = std::make_shared<test::SFTPTestProvider>();
    test::showOnProvider(*panel, server, tree.path("docs"));
    test::whenShown<TextFieldAlert>([&](TextFieldAlert& alert) {
        test::typeAndConfirm(alert, QString::fromStdString(tree.path("other").string()));
    });
    SelectionDialogs::goToFolder(*panel);
    test::waitForListing(*panel);
    // The folder "other" exists on the local disk too, so the directory alone would not reveal a
    // switch to the local provider. Comparing the provider does.
    EXPECT_EQ(panel->tabs().current().provider, server);
    EXPECT_EQ(panel->tabs().current().directory, tree.path("other"));
}

TEST_F(SelectionDialogsTest, AddsTheFolderToTheFavoritesOnce) {
    AppSettings& settings = AppSettings::shared();
    // The shared settings outlive this test, so the list is kept here and restored at the end.
    const std::vector<Favorite> before = settings.favorites();
    std::string initial;
    test::whenShown<TextFieldAlert>([&](TextFieldAlert& alert) {
        initial = TextFieldAlertTestAccess::field(alert)->text().toStdString();
        test::typeAndConfirm(alert, " My docs ");
    });
    SelectionDialogs::addCurrentFolderToFavorites(*panel, settings, {});
    EXPECT_EQ(initial, "docs");
    ASSERT_EQ(settings.favorites().size(), before.size() + 1);
    // The name is stored as typed, with the spaces at both ends.
    EXPECT_EQ(settings.favorites().back().name, " My docs ");
    EXPECT_EQ(settings.favorites().back().path, tree.path("docs").string());

    std::string message;
    // Only a message box is expected this time: the folder is recognized by its path, although the
    // favorite was given another name than "docs".
    test::whenShown<QMessageBox>([&](QMessageBox& box) {
        message = test::messageBoxText(box);
        box.accept();
    });
    SelectionDialogs::addCurrentFolderToFavorites(*panel, settings, {});
    EXPECT_EQ(message, "This folder is already a favorite.|");
    EXPECT_EQ(settings.favorites().size(), before.size() + 1);
    settings.setFavorites(before);
}

TEST_F(SelectionDialogsTest, CopiesLinesAsOnePlainText) {
    // Known text on the clipboard makes it visible that an empty list leaves it alone and does not
    // clear it.
    QGuiApplication::clipboard()->setText("before");
    SelectionDialogs::copyLinesToPasteboard({});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    SelectionDialogs::copyLinesToPasteboard({"a.txt", "B.TXT", "c.doc"});
    // Line breaks stand between the names only, with none after the last.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "a.txt\nB.TXT\nc.doc");
}

}  // namespace
}  // namespace skerro
