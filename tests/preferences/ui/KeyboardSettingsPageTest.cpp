/*
 * Checks a page that lists commands with their shortcuts as editable text. Text typed into a row
 * reaches the settings only on Return, when it is parsed as a whole: good text is stored and shown
 * again in normal form, bad text is kept in the row and marked. The conflict label and the other
 * rows follow the stored bindings, whether they were changed in the page, by its restore button or
 * directly on the settings.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "preferences/ui/KeyboardSettingsPage.h"
#include "preferences/ui/KeyboardSettingsPageTestAccess.h"
#include "preferences/ui/SettingsUiTesting.h"

using namespace skerro;
using Mods = KeyShortcut::Modifiers;

namespace {

class KeyboardSettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override { test::resetUi(); }
    void TearDown() override { test::resetUi(); }

    // Types `text` into the command's row over what it showed and presses Return.
    void commit(CommandID command, const QString& text) {
        QLineEdit* field = page.field(command);
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    test::CountedSettings counted;
    AppSettings& settings = counted.settings;
    KeyboardSettingsPage page{settings};
};

}  // namespace

TEST_F(KeyboardSettingsPageTest, RowsStoreParsedShortcutsOnReturnOnly) {
    EXPECT_EQ(page.field(CommandID::copy)->text(), "F5");
    EXPECT_EQ(page.field(CommandID::settings)->text(), "Ctrl+Comma");

    page.field(CommandID::view)->setText("ctrl+m, F5");
    EXPECT_EQ(counted.saves, 0) << "typing alone stores nothing";
    QTest::keyClick(page.field(CommandID::view), Qt::Key_Return);
    EXPECT_EQ(settings.keyBindings().at("view"),
              (std::vector<KeyShortcut>{{"m", Mods::command()}, {"F5", Mods::none()}}));
    // The row is rewritten from the parsed shortcuts: ctrl+m comes back as Ctrl+M.
    EXPECT_EQ(page.field(CommandID::view)->text(), "Ctrl+M, F5");
    EXPECT_EQ(counted.saves, 1);
    EXPECT_FALSE(KeyboardSettingsPageTestAccess::conflictLabel(page)->isHidden());
    // F5 is already copy's shortcut, so giving it to view as well makes the conflict.
    EXPECT_EQ(KeyboardSettingsPageTestAccess::conflictLabel(page)->text(), "Conflicting shortcuts: F5");

    // A piece that does not parse turns the row red and stores nothing.
    commit(CommandID::view, "F5, cmd+");
    EXPECT_TRUE(page.isInvalid(CommandID::view));
    EXPECT_EQ(page.field(CommandID::view)->text(), "F5, cmd+") << "the text stays as typed";
    // One bad piece rejects the whole row: F5 alone would parse, yet the two shortcuts stored
    // before remain.
    EXPECT_EQ(settings.keyBindings().at("view").size(), 2u);
    EXPECT_EQ(counted.saves, 1);

    // An empty text stores an empty list: the command then has no shortcut, not its defaults.
    commit(CommandID::copy, "");
    EXPECT_FALSE(page.isInvalid(CommandID::copy));
    ASSERT_TRUE(settings.keyBindings().contains("copy"));
    EXPECT_TRUE(settings.keyBindings().at("copy").empty());
    EXPECT_TRUE(settings.shortcuts(CommandID::copy).empty());
    // The saved text must hold the empty array, since a command missing from the bindings falls
    // back to its defaults.
    EXPECT_EQ(counted.stored(AppSettings::Setting::keyBindings).find("\"copy\":[]") != std::string::npos, true)
        << counted.stored(AppSettings::Setting::keyBindings);
}

TEST_F(KeyboardSettingsPageTest, ConflictsWithinOneRowAndRestoreRefreshesShownRows) {
    // Both pieces parse to the same shortcut whatever their case, and the label names F5 once
    // although three uses of it clash.
    commit(CommandID::help, "F5, f5");
    EXPECT_EQ(KeyboardSettingsPageTestAccess::conflictLabel(page)->text(), "Conflicting shortcuts: F5")
        << "copy's F5 and the repeat both count";
    // Moves copy off F5, which leaves the repeat inside help's row as the conflict.
    commit(CommandID::copy, "ctrl+F20");
    EXPECT_EQ(KeyboardSettingsPageTestAccess::conflictLabel(page)->text(), "Conflicting shortcuts: F5")
        << "a command listing one shortcut twice";
    EXPECT_EQ(page.field(CommandID::help)->text(), "F5, F5");

    // An invalid row stores nothing, so restoring has to reset its text and its mark as well as
    // the stored bindings.
    commit(CommandID::edit, "cmd+");
    ASSERT_TRUE(page.isInvalid(CommandID::edit));
    KeyboardSettingsPageTestAccess::restoreButton(page)->click();
    EXPECT_TRUE(settings.keyBindings().empty());
    EXPECT_TRUE(KeyboardSettingsPageTestAccess::conflictLabel(page)->isHidden()) << "the defaults have no conflicts";
    EXPECT_EQ(page.field(CommandID::help)->text(), "F1");
    EXPECT_EQ(page.field(CommandID::copy)->text(), "F5");
    EXPECT_FALSE(page.isInvalid(CommandID::edit));
    EXPECT_EQ(page.field(CommandID::edit)->text(), "F4");

    // A commit elsewhere reloads other rows, and a change made outside the page shows too.
    KeyBindings bindings;
    bindings["view"] = {{"v", Mods::command()}};
    // Replaces the whole map without touching the page; view's row must follow.
    settings.setKeyBindings(bindings);
    EXPECT_EQ(page.field(CommandID::view)->text(), "Ctrl+V");
}

TEST_F(KeyboardSettingsPageTest, FilterListsTitlesContainingTheTextInAnyCase) {
    KeyboardSettingsPageTestAccess::filterField(page)->setText("COPY");
    EXPECT_TRUE(page.isListed(CommandID::copy));
    EXPECT_FALSE(page.isListed(CommandID::help));
    KeyboardSettingsPageTestAccess::filterField(page)->setText("no title has this");
    for (CommandID command : allCommands()) EXPECT_FALSE(page.isListed(command)) << rawValue(command);
    KeyboardSettingsPageTestAccess::filterField(page)->clear();
    for (CommandID command : allCommands()) EXPECT_TRUE(page.isListed(command)) << rawValue(command);
}
