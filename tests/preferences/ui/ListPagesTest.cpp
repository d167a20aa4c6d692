/*
 * Covers three settings pages that edit ordered lists: user commands, favourites and the button
 * bar. An edit in a page is written to the settings, and a change in the settings shows in the
 * page's rows, so the tests act on one side and read the other. Rows are addressed by position,
 * while commands carry ids. The last test stands apart from the fixture, as it needs a broken list
 * in the defaults before the settings are built.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "preferences/ui/CommandSettingsPage.h"
#include "preferences/ui/CommandSettingsPageTestAccess.h"
#include "preferences/ui/FavoriteSettingsPage.h"
#include "preferences/ui/FavoriteSettingsPageTestAccess.h"
#include "preferences/ui/LayoutSettingsPage.h"
#include "preferences/ui/LayoutSettingsPageTestAccess.h"
#include "preferences/ui/SettingsUiTesting.h"

using namespace skerro;
using Setting = AppSettings::Setting;

namespace {

class ListPagesTest : public ::testing::Test {
protected:
    void SetUp() override { test::resetUi(); }
    void TearDown() override { test::resetUi(); }
    test::CountedSettings counted;
    AppSettings& settings = counted.settings;
};

// Joins the non-empty label texts of one row's widget. The row must exist, as neither the item nor
// its widget is checked.
QString rowText(QListWidget* list, int row) {
    QStringList texts;
    for (QLabel* label : list->itemWidget(list->item(row))->findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts << label->text();
    return texts.join(" ");
}

}  // namespace

TEST_F(ListPagesTest, CommandsAreAddedEditedAndRemovedLast) {
    CommandSettingsPage page(settings);
    ASSERT_EQ(page.rows().size(), 2u);
    EXPECT_EQ(page.rows()[0].title->text(), "Open Terminal Here");
    EXPECT_EQ(page.rows()[1].command->text(), "du -sh %S");

    page.addCommand();
    page.addCommand();
    const auto& commands = settings.userCommands();
    ASSERT_EQ(commands.size(), 4u);
    // The settings start with two commands, so the two added ones are at 2 and 3. They have the
    // same content but different ids.
    for (std::size_t i : {2u, 3u}) {
        EXPECT_EQ(commands[i].title, "New command");
        EXPECT_EQ(commands[i].command, "echo %S");
        EXPECT_FALSE(commands[i].runInTerminal);
    }
    EXPECT_NE(commands[2].id, commands[3].id);

    QLineEdit* title = page.rows()[3].title;
    // With the old title selected, the first key replaces it and the saves are P, Pa, Pac and
    // Pack.
    title->selectAll();
    const int saves = counted.saves;
    QTest::keyClicks(title, "Pack");
    EXPECT_EQ(counted.saves, saves + 4) << "each intermediate text is stored";
    EXPECT_EQ(settings.userCommands()[3].title, "Pack");
    EXPECT_EQ(page.rows()[3].title, title) << "the row keeps its field while typing";

    // Deleting the first of the rows keeps the order of the others.
    CommandSettingsPageTestAccess::list(page)->setCurrentRow(0);
    QTest::keyClick(CommandSettingsPageTestAccess::list(page), Qt::Key_Delete);
    ASSERT_EQ(settings.userCommands().size(), 3u);
    EXPECT_EQ(settings.userCommands()[0].title, "Show disk usage");
    EXPECT_EQ(settings.userCommands()[2].title, "Pack");

    for (int i = 0; i < 3; ++i) page.removeLast();
    EXPECT_TRUE(settings.userCommands().empty());
    const int emptied = counted.saves;
    const std::string stored = counted.stored(Setting::userCommands);
    page.removeLast();
    EXPECT_EQ(counted.saves, emptied) << "Remove Last on an empty list stores nothing";
    EXPECT_EQ(counted.stored(Setting::userCommands), stored);
}

TEST_F(ListPagesTest, FavoritesAreAddedThroughTheChooserAndMovedByPosition) {
    FavoriteSettingsPage page(settings);
    ASSERT_EQ(page.rows().size(), 5u);
    EXPECT_EQ(page.rows()[0].name->text(), "Home");
    for (const auto& row : page.rows()) EXPECT_EQ(row.network, nullptr);

    test::TempTree tree;
    const std::filesystem::path projects = tree.folder("Projects");
    // Must be registered before addFolder, which does not return until the dialog is closed.
    test::whenShown<QFileDialog>([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Add to Favorites");
        // The name typed below is relative, so the dialog has to be in the folder that holds
        // Projects.
        dialog.setDirectory(QString::fromStdString(tree.root().string()));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QStringLiteral("Projects"));
        QTest::keyClick(name, Qt::Key_Return);
        // A dialog that did not accept the name is closed here; otherwise the test would hang in
        // it. The size check after addFolder then fails instead.
        if (dialog.isVisible()) dialog.reject();
    });
    page.addFolder();
    ASSERT_EQ(settings.favorites().size(), 6u);
    EXPECT_EQ(settings.favorites().back().name, "Projects");
    EXPECT_EQ(settings.favorites().back().path, projects.string());

    const int saves = counted.saves;
    test::whenShown<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    page.addFolder();
    EXPECT_EQ(counted.saves, saves) << "cancelling stores nothing";

    FavoriteSettingsPageTestAccess::list(page)->onMove({5}, 0);
    EXPECT_EQ(settings.favorites().front().name, "Projects") << "the last row dragged to the top";
    EXPECT_EQ(page.rows()[0].name->text(), "Projects");

    std::vector<Favorite> favorites = settings.favorites();
    // After the move this is Home, and a connection id makes it a favourite on a server.
    favorites[1].connectionID = Uuid::random();
    settings.setFavorites(favorites);
    EXPECT_NE(page.rows()[1].network, nullptr) << "a favourite on a server shows the network symbol";
    EXPECT_EQ(page.rows()[2].network, nullptr);
}

TEST_F(ListPagesTest, ButtonBarEditorAppendsRemovesMovesAndKeepsUnknownEntries) {
    LayoutSettingsPage page(settings);
    EXPECT_EQ(LayoutSettingsPageTestAccess::list(page)->count(), 29);
    EXPECT_EQ(rowText(LayoutSettingsPageTestAccess::list(page), 1), "\u2014 Separator \u2014");

    // Adding twice gives copy twice: repeats are allowed. With 29 entries to begin with, the three
    // new ones are at 29 to 31, the separator stored as a dash.
    page.add();
    page.add();
    page.addSeparator();
    std::vector<std::string> items = settings.toolbarItems();
    ASSERT_EQ(items.size(), 32u);
    EXPECT_EQ(items[29], "copy");
    EXPECT_EQ(items[30], "copy");
    EXPECT_EQ(items[31], "-");

    // The separator was at row 1 and comes first once row 0 has moved past it.
    page.move({0}, 2);
    EXPECT_EQ(std::vector<std::string>(settings.toolbarItems().begin(), settings.toolbarItems().begin() + 3),
              (std::vector<std::string>{"-", "refresh", "viewBrief"}));

    // Copy differs from the known copy by its capital, so it is shown as a separator but stays
    // stored as it is.
    settings.setToolbarItems({"Copy", "refresh"});
    EXPECT_EQ(rowText(LayoutSettingsPageTestAccess::list(page), 0), "\u2014 Separator \u2014")
        << "raw values are compared with their case";
    page.removeButton(1)->click();
    EXPECT_EQ(settings.toolbarItems(), std::vector<std::string>{"Copy"}) << "the unknown entry is kept";
    // No row 5 exists, so the call must change nothing.
    page.remove(5);
    EXPECT_EQ(settings.toolbarItems(), std::vector<std::string>{"Copy"});
    page.removeButton(0)->click();
    // An emptied bar stays empty; the defaults return only on request.
    EXPECT_TRUE(settings.toolbarItems().empty());
    page.restoreDefaults();
    EXPECT_EQ(settings.toolbarItems(), AppSettings::defaultToolbarItems());
}

// A favourites list that does not decode at all shows the defaults, and saving other settings leaves
// the stored list as it was until the user edits the favourites.
TEST(ListPagesUnreadableTest, AnUndecodableFavouritesListShowsTheDefaultsAndStaysStored) {
    test::resetUi();
    test::TempTree tree;
    UserDefaults defaults{tree.path("defaults.json")};
    const std::string stored = R"({"favorites":"not a list"})";
    // The broken value has to be in place before AppSettings reads the defaults. It is valid JSON,
    // but a string where a list belongs.
    defaults.setData("settings.favorites", std::vector<std::uint8_t>(stored.begin(), stored.end()));
    AppSettings settings(defaults);
    FavoriteSettingsPage page(settings);
    ASSERT_EQ(page.rows().size(), 5u);
    EXPECT_EQ(page.rows()[0].name->text(), "Home");

    settings.setShowHidden(true);
    auto before = defaults.data("settings.favorites");
    ASSERT_TRUE(before);
    EXPECT_EQ(std::string(before->begin(), before->end()), stored) << "byte for byte after another setting's save";
    page.removeLast();  // this edit is the user's own: now the list is stored
    const auto data = defaults.data("settings.favorites");
    ASSERT_TRUE(data);
    EXPECT_NE(std::string(data->begin(), data->end()), stored);
    EXPECT_TRUE(defaults.hasKey("unreadable.settings.favorites")) << "what could not be read is kept aside";
}
