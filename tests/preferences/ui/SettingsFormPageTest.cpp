/*
 * Tests a page that builds its controls from a set of row descriptions, here the general,
 * operations and layout ones. Controls are found by object name, which matches the setting they
 * edit, and a button by its title. An edit is stored at once, with a save for each keystroke or
 * step, and a change made on the settings refreshes the controls without saving again. The tests
 * compare save counts and the stored text, which is JSON and so has quotes around strings.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "preferences/ui/SettingsFormPage.h"
#include "preferences/ui/SettingsUiTesting.h"
#include "settings/Formatters.h"

using namespace skerro;
using Setting = AppSettings::Setting;

namespace {

class SettingsFormPageTest : public ::testing::Test {
protected:
    void SetUp() override { test::resetUi(); }
    void TearDown() override { test::resetUi(); }
    test::CountedSettings counted;
    AppSettings& settings = counted.settings;
};

// Returns null when the control is missing. EXPECT is used because gtest's ASSERT needs a function
// returning void, so callers have to check the pointer themselves.
template <typename Widget>
Widget* control(QWidget& page, const char* name) {
    auto* found = page.findChild<Widget*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

}  // namespace

TEST_F(SettingsFormPageTest, GeneralSavesEveryKeystrokeAndFollowsChangesMadeElsewhere) {
    SettingsFormPage page(settings, SettingsPageRows::general(), {});
    auto* php = control<QLineEdit>(page, "webPHPPath");
    ASSERT_NE(php, nullptr);
    EXPECT_EQ(counted.saves, 0) << "showing the page saves nothing";

    const std::string path = "/usr/local/bin/php82";  // twenty characters
    ASSERT_EQ(path.size(), 20u);
    QTest::keyClicks(php, QString::fromStdString(path));
    EXPECT_EQ(counted.saves, 20) << "one save per keystroke";
    EXPECT_EQ(counted.stored(Setting::webPHPPath), "\"" + path + "\"");

    // Turning the PHP server off keeps the path, and the field stays editable.
    auto* allowPHP = control<QCheckBox>(page, "webPHPAllowed");
    // Two clicks pass through on and off and end where they began, whichever state came first.
    allowPHP->click();
    allowPHP->click();
    EXPECT_EQ(settings.webPHPPath(), path);
    EXPECT_TRUE(php->isEnabled());

    auto* hidden = control<QCheckBox>(page, "showHidden");
    ASSERT_FALSE(hidden->isChecked());
    // One save is due for the setter itself; the switch changing in response must not write back.
    const int before = counted.saves;
    settings.setShowHidden(true);
    EXPECT_TRUE(hidden->isChecked()) << "the switch follows a change made elsewhere";
    EXPECT_EQ(counted.saves, before + 1) << "and the refresh saves nothing more";
}

TEST_F(SettingsFormPageTest, GeneralPickersStoreTheirValues) {
    SettingsFormPage page(settings, SettingsPageRows::general(), {});
    auto* language = control<QComboBox>(page, "languageOverride");
    auto* typing = control<QComboBox>(page, "quickSearchMode");
    ASSERT_TRUE(language && typing);
    EXPECT_EQ(language->currentText(), "System");

    struct Case {
        const char* choice;
        const char* stored;
        std::optional<nlohmann::json> languages;
    };
    // System follows English, so it has to remove the language list that case left; nullopt stands
    // for no stored value.
    for (const Case& c : std::initializer_list<Case>{{"Deutsch", "\"de\"", nlohmann::json::array({"de"})},
                                                     {"English", "\"en\"", nlohmann::json::array({"en"})},
                                                     {"System", "\"\"", std::nullopt}}) {
        const int index = language->findText(QString::fromUtf8(c.choice));
        language->setCurrentIndex(index);
        // Choosing by index in code does not emit activated, which is the signal of a user's
        // choice.
        emit language->activated(index);
        EXPECT_EQ(counted.stored(Setting::languageOverride), c.stored) << c.choice;
        EXPECT_EQ(counted.defaults.object(AppSettings::languagesKey), c.languages) << c.choice;
    }

    const int commandLine = typing->findText("Type into the command line (classic two-panel default)");
    ASSERT_GE(commandLine, 0);
    typing->setCurrentIndex(commandLine);
    emit typing->activated(commandLine);
    EXPECT_EQ(counted.stored(Setting::quickSearchMode), "\"commandLine\"");

    settings.setLanguageOverride("fr");
    EXPECT_EQ(language->currentIndex(), -1) << "a value no choice stands for selects nothing";
}

TEST_F(SettingsFormPageTest, OperationsSteppersStayInTheirRangeAndTheEditorRowFollowsItsSwitch) {
    // The action is keyed by the title of the button that runs it, the same text that finds the
    // button further down.
    SettingsFormPage page(settings, SettingsPageRows::operations(),
                          {{"Choose\u2026", [this] { chooseEditorApplication(settings); }}});
    auto* parallel = control<QSpinBox>(page, "parallelTransfers");
    auto* parallelLabel = control<QLabel>(page, "parallelTransfers.label");
    auto* vault = control<QSpinBox>(page, "vavoZorevLimitGB");
    auto* vaultLabel = control<QLabel>(page, "vavoZorevLimitGB.label");
    ASSERT_TRUE(parallel && parallelLabel && vault && vaultLabel);
    EXPECT_EQ(vaultLabel->text(), "VavoZorev limit: 10 GiB");
    EXPECT_EQ(vault->minimum(), 1);
    EXPECT_EQ(vault->maximum(), 10000);

    // 4 is the top of the range, so the step up has nowhere to go.
    settings.setParallelTransfers(4);
    parallel->stepUp();
    EXPECT_EQ(settings.parallelTransfers(), 4) << "no step above 4";
    EXPECT_EQ(parallelLabel->text(), "Parallel transfers: 4");
    const int before = counted.saves;
    // From 4 the steps give 3, 2 and 1; the fourth finds the minimum and saves nothing.
    parallel->stepDown();
    parallel->stepDown();
    parallel->stepDown();
    parallel->stepDown();
    EXPECT_EQ(settings.parallelTransfers(), 1);
    EXPECT_EQ(counted.saves, before + 3) << "a save at each step, none past the end";
    EXPECT_EQ(parallelLabel->text(), "Parallel transfers: 1");

    auto* path = control<QLineEdit>(page, "externalEditorPath");
    auto* choose = control<QPushButton>(page, "Choose\u2026");
    ASSERT_TRUE(path && choose);
    // The switch is still off, and both the path field and its button are disabled with it.
    EXPECT_FALSE(path->isEnabled());
    EXPECT_FALSE(choose->isEnabled());
    control<QCheckBox>(page, "useExternalEditor")->click();
    EXPECT_TRUE(path->isEnabled());
    EXPECT_TRUE(choose->isEnabled());

    // The chooser takes a desktop entry; cancelling changes nothing.
    test::TempTree tree;
    const std::filesystem::path entry = tree.file("editor.desktop", "[Desktop Entry]\n");
    test::whenShown<QFileDialog>([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.directory().absolutePath(), "/usr/bin");
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // A full path is typed, so the folder the dialog opened in does not matter.
        name->setText(QString::fromStdString(entry.string()));
        QTest::keyClick(name, Qt::Key_Return);
        // Closes a dialog that refused the entry, so a failure shows in the checks below and not
        // as a hang.
        if (dialog.isVisible()) dialog.reject();
    });
    choose->click();
    EXPECT_EQ(settings.externalEditorPath(), entry.string());
    EXPECT_EQ(path->text().toStdString(), entry.string());
    // The second click gets a handler of its own; this one cancels, and the path from the first
    // choice must remain.
    test::whenShown<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    choose->click();
    EXPECT_EQ(settings.externalEditorPath(), entry.string());

    control<QCheckBox>(page, "useExternalEditor")->click();
    EXPECT_FALSE(path->isEnabled());
    EXPECT_EQ(settings.externalEditorPath(), entry.string()) << "switching off keeps the path";
}

TEST_F(SettingsFormPageTest, LayoutDateFormatIsAppliedAtEachKeystroke) {
    SettingsFormPage page(settings, SettingsPageRows::layout(), {});
    auto* format = control<QLineEdit>(page, "dateFormat");
    ASSERT_NE(format, nullptr);
    format->selectAll();
    // One key press clears the selected format and stores the empty string. Four more for yyyy
    // bring the total to five saves.
    QTest::keyClick(format, Qt::Key_Backspace);
    EXPECT_EQ(counted.stored(Setting::dateFormat), "\"\"");
    QTest::keyClicks(format, "yyyy");
    EXPECT_EQ(settings.dateFormat(), "yyyy");
    EXPECT_EQ(counted.saves, 5);

    auto* sizes = control<QComboBox>(page, "sizeDisplay");
    // The choice is found by its full label, example included, while the stored value is a short
    // name.
    const int human = sizes->findText("Short (1,2 MB)");
    sizes->setCurrentIndex(human);
    emit sizes->activated(human);
    EXPECT_EQ(counted.stored(Setting::sizeDisplay), "\"human\"");
}
