/*
 * Runs the program's start-up language choice and checks the German texts that result. start()
 * stores an override, resolves the language from it and the environment, loads the built-in
 * catalogue and Qt's own translation, and sets Qt's default locale. The tests then read titles,
 * menus, key tiles, alerts and tool tips back. What start() changes belongs to the whole process,
 * so TearDown() has to undo it before another test builds its widgets.
 */
#include <gtest/gtest.h>

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <map>
#include <set>

#include "platform/Localizer.h"
#include "platform/ui/ApplicationResources.h"
#include "settings/AppSettings.h"
#include "settings/CommandID.h"
#include "settings/InterfaceLanguage.h"
#include "settings/ui/QtKeyShortcut.h"
#include "shell/ButtonBarItems.h"
#include "shell/MainMenuModel.h"
#include "shell/ui/DialogTesting.h"
#include "shell/ui/FunctionKeyBar.h"
#include "shell/ui/FunctionKeyTileButton.h"
#include "shell/ui/MainWindowControllerTestAccess.h"
#include "shell/ui/MainWindowTestSupport.h"
#include "support/LocaleEnvironment.h"
#include "support/TempTree.h"

using namespace skerro;

namespace {

// Starts the interface as the program does: the language by the rule, the built-in catalogue and
// Qt's own; puts English back afterwards.
class GermanInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        test::forgetSession();
    }
    void TearDown() override {
        // The installed translators are found as children of the application object.
        // findChildren() returns a list of its own, so deleting a translator does not disturb the
        // loop, and each one is removed from the application before it is deleted.
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        // The table, the menu text formatter, the override and the default locale are
        // process-wide. A German value left in one of them would show up in the next test's
        // widgets.
        Localizer::shared().setTable("en", {});
        KeyShortcut::setMenuTextFormatter({});
        AppSettings::shared().setLanguageOverride("");
        QLocale::setDefault(systemLocale);
        test::resetUi();
    }

    // Read when the fixture is built, before start() can replace the default locale, so TearDown()
    // has the system's value to put back.
    const QLocale systemLocale = QLocale::system();

    // The override must be stored before the language is resolved, because the rule reads it.
    // English skips Qt's translation but still sets Qt's locale. The returned code, such as "de",
    // lets a test check the choice before it looks at texts.
    std::string start(const char* languageOverride) {
        AppSettings::shared().setLanguageOverride(languageOverride);
        const std::string language = applyPreferredLanguage(UserDefaults::standard(), builtInTranslationTable);
        if (language != "en") installQtTranslation(language);
        applyQtLocale(language);
        return language;
    }
};

}  // namespace

TEST_F(GermanInterfaceTest, TheStartPicksTheLanguageByTheRuleAndLoadsItsCatalogue) {
    struct Case {
        const char* languageOverride;
        const char* language;  // LANGUAGE
        const char* lang;      // LANG
        const char* expected;
    };
    // The rounds cover an empty override that follows a German environment, a "de" override that
    // beats LANG en_US, and an "en" override that beats a German environment.
    for (const Case& c : std::initializer_list<Case>{
             {"", "de_DE.UTF-8", "de_DE.UTF-8", "de"},
             {"de", nullptr, "en_US.UTF-8", "de"},
             {"en", "de_DE.UTF-8", "de_DE.UTF-8", "en"},
         }) {
        // The variables are in force for this round alone; the object goes at the end of the loop
        // body, after TearDown() has run.
        test::LocaleEnvironment environment(c.language, nullptr, nullptr, c.lang);
        const std::string context = std::string("override '") + c.languageOverride + "', LANG " + c.lang;
        EXPECT_EQ(start(c.languageOverride), c.expected) << context;
        const bool german = std::string(c.expected) == "de";
        EXPECT_EQ(title(CommandID::copy), german ? "Kopieren" : "Copy") << context;
        // The German sentence moves the file name to its front, so this also shows that the
        // placeholder is filled wherever the translation puts it.
        EXPECT_EQ(localizedFormat("Copy %@ to:", {"a.txt"}), german ? "a.txt kopieren nach:" : "Copy a.txt to:")
            << context;
        // Qt's own buttons follow.
        QDialogButtonBox buttons(QDialogButtonBox::Cancel);
        // The mnemonic marker is stripped because Qt may place an & inside the button's text.
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove('&').toStdString(),
                  german ? "Abbrechen" : "Cancel")
            << context;
        // And what Qt writes itself: a date picker's calendar names its months in the window's language.
        QDateEdit picker(QDate(2025, 3, 15));
        // Both month forms are compared, the one used inside a date and the one standing alone,
        // since a locale may spell them differently.
        EXPECT_EQ(picker.locale().monthName(3).toStdString(), german ? "März" : "March") << context;
        EXPECT_EQ(picker.locale().standaloneMonthName(3).toStdString(), german ? "März" : "March") << context;
        // Called by hand so that one round's translators and table do not reach the next. The
        // fixture calls it once more after the test, when no translator is left to remove.
        TearDown();
    }
}

TEST_F(GermanInterfaceTest, TheMainWindowShowsGermanMenusFunctionKeysAndAlerts) {
    ASSERT_EQ(start("de"), "de");
    test::TempTree tree;  // empty: nothing to compare
    auto controller = test::readyMainWindow();
    for (auto& panel : controller->panels()) panel->navigate(tree.root());
    ASSERT_TRUE(test::pumpUntil([&] { return test::listingsDone(*controller); }, 10));

    std::set<std::string> menus;
    // Top-level entries without a submenu are skipped. Collecting into a set means the check is
    // for presence and says nothing about the order of the menus.
    for (QAction* top : controller->window()->menuBar()->actions())
        if (top->menu()) menus.insert(top->text().remove('&').toStdString());
    for (const char* expected :
         {"Dateien", "Markieren", "Befehle", "Netz", "Anzeigen", "Konfiguration", "Fenster", "Hilfe"})
        EXPECT_TRUE(menus.contains(expected)) << "menu " << expected;

    // The tiles show the key and the German caption, whole words whatever the width allows.
    std::map<std::string, std::string> captions;
    // Tiles are keyed by object name, which holds the command's name, so the check below does not
    // depend on their order in the bar.
    for (FunctionKeyTileButton* tile : MainWindowControllerTestAccess::functionBar(*controller)->buttons())
        captions[tile->objectName().toStdString()] = tile->caption().text;
    // Looking up a command without a tile inserts an empty caption, so the comparison then fails
    // with the command's name instead of crashing.
    for (const auto& [command, german] :
         std::initializer_list<std::pair<const char*, const char*>>{{"copy", "F5 Kopieren"},
                                                                    {"move", "F6 Verschieben"},
                                                                    {"makeDirectory", "F7 Ordner"},
                                                                    {"delete", "F8 Papierkorb"},
                                                                    {"menuBar", "F9 Menü"}})
        EXPECT_EQ(captions[command], german) << command;

    std::string alert;
    // The handler is set before the command runs so that it can answer the alert as it appears. It
    // copies the text before closing the box, and the non-empty string then tells the wait below
    // that the alert was seen.
    test::whenShown<QMessageBox>([&](QMessageBox& box) {
        alert = box.text().toStdString();
        box.close();
    });
    controller->perform(CommandID::compareByContent);
    ASSERT_TRUE(test::pumpUntil([&] { return !alert.empty(); }));
    EXPECT_EQ(alert, "Wählen Sie zwei Dateien zum Vergleichen aus.");
}

// One German name for the basket wherever it shows (sidebar, buttons, settings, alerts), the one the
// German help uses.
TEST_F(GermanInterfaceTest, TheBasketIsTheSkerrokorbInEveryGermanText) {
    const std::optional<std::map<std::string, std::string>> table = builtInTranslationTable("de");
    ASSERT_TRUE(table);
    int basketTexts = 0;
    for (const auto& [english, german] : *table) {
        // Searching without the first letter finds both "Basket" and "basket".
        if (english.find("asket") == std::string::npos) continue;
        ++basketTexts;
        EXPECT_EQ(german.find("Basket"), std::string::npos) << english << " → " << german;
        EXPECT_NE(german.find("korb"), std::string::npos) << english << " → " << german;
    }
    // Without this lower bound the test would pass on a table in which the loop found no basket
    // text at all.
    EXPECT_GE(basketTexts, 10);
    start("de");
    EXPECT_EQ(localized("Skerro Basket"), "Skerrokorb");
}

// Tool tips name keys as the menus do: Qt's German key names, not the English ones.
TEST_F(GermanInterfaceTest, ToolTipsNameKeysInTheMenusGermanKeyText) {
    ASSERT_EQ(start("de"), "de");
    // start() does not set up key names for menus, so the test does it here, before it asks for
    // any tool tip.
    installMenuKeyText();
    for (const auto& [command, keys] : std::initializer_list<std::pair<CommandID, const char*>>{
             {CommandID::toggleHidden, "Strg+Umschalt+."}, {CommandID::back, "Alt+Links"}}) {
        const std::string tip = buttonBarToolTip(command, AppSettings::shared());
        EXPECT_EQ(tip, title(command) + " (" + keys + ")");
        const KeyShortcut shortcut = AppSettings::shared().shortcuts(command).front();
        // The expected words come from three sides: the literal above, Qt's native text for the
        // same sequence, and the menu model's tool tip. For back, the button's tip ends in "
        // (Alt+Links)" while the menu item's tip is just "Alt+Links".
        EXPECT_EQ(shortcut.menuText(), keySequence(shortcut).toString(QKeySequence::NativeText).toStdString())
            << "the same words as the menu's shortcut column";
        EXPECT_EQ(MainMenuModel::commandItem(command, AppSettings::shared()).toolTip, keys);
    }
}
