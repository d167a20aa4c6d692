/*
 * Drives a colour settings page through its own widgets and checks it in both directions: a click
 * or a choice has to reach the settings object, and a value set on that object has to show in the
 * widgets. The fixture builds a page over counting settings for each test, so saves and stored
 * text can be compared before and after a step. A step that opens a colour dialog registers its
 * handler before the click. The last test reads drawn pixels from the preview instead.
 */
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "preferences/ui/ColorSettingsPage.h"
#include "preferences/ui/ColorSettingsPageTestAccess.h"
#include "preferences/ui/SettingsUiTesting.h"
#include "preferences/ui/ThemePreview.h"
#include "settings/ui/ThemePalette.h"

using namespace skerro;

namespace {

class ColorSettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override { test::resetUi(); }
    void TearDown() override { test::resetUi(); }

    // Acts like a user picking an entry: Qt emits activated only for user interaction, so
    // setCurrentIndex alone would not send it, and it is emitted by hand. A missing text ends this
    // helper but not the calling test.
    void choose(QComboBox* picker, const QString& text) {
        const int index = picker->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    }
    // Samples the middle of the icon at the button's icon size, so an outline drawn at the edge
    // does not affect the result.
    static QColor wellColour(QPushButton* well) {
        return well->icon()
            .pixmap(well->iconSize())
            .toImage()
            .pixelColor(well->iconSize().width() / 2, well->iconSize().height() / 2);
    }

    test::CountedSettings counted;
    AppSettings& settings = counted.settings;
    // Declared after the settings it refers to, so it is built after them and destroyed before
    // them.
    ColorSettingsPage page{settings};
};

}  // namespace

TEST_F(ColorSettingsPageTest, ThemeChoiceStoresTheBuiltInThemeByItsStoredName) {
    // The picker shows an English title while the theme is stored under another name: Light is
    // kept as Hell, Dark as Dunkel.
    choose(ColorSettingsPageTestAccess::themePicker(page), "Light");
    EXPECT_EQ(settings.theme().name, "Hell");
    EXPECT_EQ(ColorSettingsPageTestAccess::themePicker(page)->currentText(), "Light");

    choose(ColorSettingsPageTestAccess::themePicker(page), "Dark");
    test::whenShown<QColorDialog>([](QColorDialog& dialog) {
        dialog.setCurrentColor(QColor(0x12, 0x34, 0x56));
        dialog.accept();
    });
    page.well("text")->click();
    EXPECT_EQ(settings.theme().text, "#123456");
    EXPECT_EQ(settings.theme().name, "Dunkel") << "an edited theme keeps its name";
    EXPECT_EQ(ColorSettingsPageTestAccess::themePicker(page)->currentText(), "Dark");

    const std::size_t darkRules = settings.theme().fileColors.size();
    page.findChild<QPushButton*>("Add File Type Color")->click();
    ASSERT_EQ(settings.theme().fileColors.size(), darkRules + 1);
    choose(ColorSettingsPageTestAccess::themePicker(page), "System");
    EXPECT_TRUE(settings.theme().fileColors.empty()) << "a chosen theme brings its own rules";

    ColorTheme unknown = settings.theme();
    unknown.name = "Mine";
    settings.setTheme(unknown);
    EXPECT_EQ(ColorSettingsPageTestAccess::themePicker(page)->currentIndex(), -1);
}

TEST_F(ColorSettingsPageTest, WellsShowResolvedColoursAndWriteUpperCaseHex) {
    ColorTheme theme = ColorTheme::system();
    theme.background = "system:background";
    theme.markedText = "not a colour";
    settings.setTheme(theme);
    EXPECT_TRUE(test::sameColor(wellColour(page.well("markedText")), platformColor(PlatformColor::label)))
        << "an unreadable colour shows the label colour";

    test::whenShown<QColorDialog>([](QColorDialog& dialog) {
        EXPECT_FALSE(dialog.testOption(QColorDialog::ShowAlphaChannel));
        // The half-transparent alpha of 0x80 is dropped on storing, leaving six hex digits.
        dialog.setCurrentColor(QColor(0xab, 0xcd, 0xef, 0x80));
        dialog.accept();
    });
    page.well("background")->click();
    EXPECT_EQ(settings.theme().background, "#ABCDEF") << "a system colour becomes its fixed hex form, no alpha";

    const std::string before = counted.stored(AppSettings::Setting::theme);
    test::whenShown<QColorDialog>([](QColorDialog& dialog) { dialog.reject(); });
    page.well("background")->click();
    EXPECT_EQ(counted.stored(AppSettings::Setting::theme), before) << "cancelling stores nothing";
}

TEST_F(ColorSettingsPageTest, RulesAreAddedEditedAndRemovedById) {
    auto* add = page.findChild<QPushButton*>("Add File Type Color");
    add->click();
    add->click();
    const auto& rules = settings.theme().fileColors;
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].mask, "*.pdf");
    EXPECT_EQ(rules[1].color, "#C00000");
    // Both new rules start with the same mask, so the id is what tells them apart.
    EXPECT_NE(rules[0].id, rules[1].id);
    ASSERT_EQ(page.ruleRows().size(), 2u);

    const int saves = counted.saves;
    QLineEdit* mask = page.ruleRows()[1].mask;
    // Moves the cursor to the end without selecting, so typing appends. The six characters of
    // ;*.txt then make six saves.
    mask->end(false);
    QTest::keyClicks(mask, ";*.txt");
    EXPECT_EQ(counted.saves, saves + 6);
    EXPECT_EQ(settings.theme().fileColors[1].mask, "*.pdf;*.txt");
    EXPECT_EQ(page.ruleRows()[1].mask, mask) << "typing keeps the row";

    // Rule 0 goes, so the surviving rule moves from index 1 to 0 and is recognised by its id.
    const Uuid kept = settings.theme().fileColors[1].id;
    page.ruleRows()[0].remove->click();
    ASSERT_EQ(settings.theme().fileColors.size(), 1u);
    EXPECT_EQ(settings.theme().fileColors[0].id, kept);
}

TEST_F(ColorSettingsPageTest, FontSizeShowsItsWholePointsAndTheSliderStepsInWholePoints) {
    settings.setFontSize(12.5);
    EXPECT_EQ(ColorSettingsPageTestAccess::fontSizeLabel(page)->text(), "12 pt");
    EXPECT_EQ(ColorSettingsPageTestAccess::fontSizeSlider(page)->value(), 12);
    EXPECT_EQ(ColorSettingsPageTestAccess::fontSizeSlider(page)->minimum(), 9);
    EXPECT_EQ(ColorSettingsPageTestAccess::fontSizeSlider(page)->maximum(), 20);
    // The step starts from the slider's 12, not the stored 12.5, and so gives 13 rather than 13.5.
    ColorSettingsPageTestAccess::fontSizeSlider(page)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(settings.fontSize(), 13);
    EXPECT_EQ(ColorSettingsPageTestAccess::fontSizeLabel(page)->text(), "13 pt");

    settings.setFontName("");
    EXPECT_EQ(ColorSettingsPageTestAccess::fontPicker(page)->currentIndex(), 0) << "an empty name selects System";
    settings.setFontName("No Such Family 42");
    EXPECT_EQ(ColorSettingsPageTestAccess::fontPicker(page)->currentIndex(), -1);
}

TEST_F(ColorSettingsPageTest, PreviewDrawsTheCursorRowFilledOrFramed) {
    ColorTheme theme = ColorTheme::system();
    theme.background = "#102030";
    theme.cursorBackground = "#F0E000";
    theme.cursorAsFrame = false;
    settings.setTheme(theme);
    ThemePreview* preview = ColorSettingsPageTestAccess::preview(page);
    preview->resize(260, 300);
    // Grabs the widget anew at each call, so a theme set in between is in the picture.
    auto pixel = [&](int x, int y) { return preview->grab().toImage().pixelColor(x, y); };
    const QRect cursorRow = preview->rowRect(2);
    EXPECT_TRUE(test::sameColor(pixel(1, cursorRow.center().y()), QColor("#F0E000"))) << "a filled cursor bar";

    theme.cursorAsFrame = true;
    settings.setTheme(theme);
    EXPECT_TRUE(test::sameColor(pixel(0, cursorRow.center().y()), QColor("#F0E000"))) << "the frame's left edge";
    // x = 0 lies on the frame and x = 2 already inside it, so the two samples bound the frame to
    // less than three pixels.
    EXPECT_TRUE(test::sameColor(pixel(2, cursorRow.center().y()), QColor("#102030"))) << "inside: the background";
    EXPECT_TRUE(test::sameColor(pixel(1, preview->rowRect(4).center().y()), QColor("#102030")));
}
