/*
 * Checks the button strip that ToolTabs puts in front of a QTabBar. The tab bar holds the
 * selection: a click on a button sets its current index and then runs the action, and a change of
 * the index updates the buttons, also when it comes from elsewhere. The later tests build a strip
 * for each theme and check its sizes, colours and painted border.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QTabBar>
#include <QTest>

#include "settings/ui/Controls.h"
#include "settings/ui/RetroToolbarButton.h"
#include "settings/ui/ThemePalette.h"
#include "settings/ui/ToolTabs.h"
#include "support/UiTesting.h"

using namespace skerro;

namespace {

class ToolTabsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        // Three tabs, the middle one without a label, so the tests have a first, an untitled and a
        // last button to work with.
        control.addTab(QStringLiteral("General"));
        control.addTab(QString());
        control.addTab(QStringLiteral("Permissions"));
    }
    void TearDown() override { test::resetUi(); }

    // A member of the fixture, so it outlives the ToolTabs objects in the test bodies, which are
    // given a pointer to it.
    QTabBar control;
};

}  // namespace

TEST_F(ToolTabsTest, OneButtonPerTabAndPickingOneSelectsItsTab) {
    int calls = 0;
    // -1 is not the index of a tab, so the value shows if the action never ran.
    int indexSeenByAction = -1;
    // The action reads the tab bar itself and so records the state a caller would find at that
    // moment.
    ToolTabs tabs(&control, [&] {
        ++calls;
        indexSeenByAction = control.currentIndex();
    });
    tabs.show();
    ASSERT_EQ(tabs.buttons().size(), 3u);
    EXPECT_EQ(tabs.buttons()[0]->text().toStdString(), "General");
    EXPECT_TRUE(tabs.buttons()[1]->text().isEmpty()) << "a tab without a label gives an untitled button";
    EXPECT_TRUE(tabs.buttons()[0]->isChecked());
    EXPECT_GE(tabs.buttons()[1]->minimumWidth(), 46);

    QTest::mouseClick(tabs.buttons()[2], Qt::LeftButton);
    EXPECT_EQ(control.currentIndex(), 2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(indexSeenByAction, 2) << "the tab is selected before the action runs";
    std::vector<bool> checked;
    for (RetroToolbarButton* button : tabs.buttons()) checked.push_back(button->isChecked());
    EXPECT_EQ(checked, (std::vector<bool>{false, false, true}));

    // Clicking the selected tab again keeps it selected.
    QTest::mouseClick(tabs.buttons()[2], Qt::LeftButton);
    EXPECT_TRUE(tabs.buttons()[2]->isChecked());
    // The second click does not change the index, yet the action runs again. The tab bar's
    // currentChanged signal could not do this alone, as it is sent only on a change.
    EXPECT_EQ(calls, 2);

    // The strip follows the tab bar when the owner switches tabs.
    control.setCurrentIndex(0);
    EXPECT_TRUE(tabs.buttons()[0]->isChecked());
    EXPECT_FALSE(tabs.buttons()[2]->isChecked());

    // With no tabs there are no buttons, so the null action is never asked for.
    QTabBar empty;
    ToolTabs none(&empty, nullptr);
    EXPECT_TRUE(none.buttons().empty());
}

TEST_F(ToolTabsTest, SizesCornersAndColoursFollowTheChromeStyle) {
    // pointSize is the size handed to systemFont; the button is compared with that font's result
    // and not with the bare number.
    struct Case {
        const ColorTheme* theme;
        int height;
        int spacing;
        double radius;
        double border;
        double pointSize;
        const char* selectedText;
    };
    for (const Case& c : std::initializer_list<Case>{
             {&ColorTheme::retro31(), 24, 2, 0, 1, 12, "#FFFFFF"},
             {&ColorTheme::retro95(), 28, 3, 0, 1, 13, "#FFFFFF"},
             {&ColorTheme::hell(), 34, 5, 9, 0, 13, "#000000"},
             {&ColorTheme::nc(), 34, 5, 2, 0, 13, "#FFFFFF"},
         }) {
        test::useTheme(*c.theme);
        ToolTabs tabs(&control, nullptr);
        // Selected after the strip was built, so the colours below must have followed the change.
        // Button 1 then shows the selected look and button 0 the other one.
        control.setCurrentIndex(1);
        const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
        RetroToolbarButton* selected = tabs.buttons()[1];
        RetroToolbarButton* other = tabs.buttons()[0];
        EXPECT_EQ(selected->height(), c.height) << c.theme->name;
        EXPECT_EQ(tabs.layout()->spacing(), c.spacing) << c.theme->name;
        // An assert, because the next lines dereference the tile.
        ASSERT_TRUE(selected->tile()) << c.theme->name;
        EXPECT_EQ(selected->tile()->cornerRadius, c.radius) << c.theme->name;
        EXPECT_EQ(selected->tile()->borderWidth, c.border) << c.theme->name;
        EXPECT_EQ(hexColorString(selected->tile()->background), hexColorString(chrome.selection)) << c.theme->name;
        EXPECT_EQ(hexColorString(other->tile()->background), hexColorString(chrome.tile)) << c.theme->name;
        EXPECT_EQ(selected->font().pointSizeF(), systemFont(c.pointSize).pointSizeF()) << c.theme->name;
        EXPECT_EQ(hexColorString(*selected->titleColor()), c.selectedText) << c.theme->name;
        EXPECT_EQ(hexColorString(*other->titleColor()), hexColorString(chrome.tileText)) << c.theme->name;
        // The tab bar outlives this pass's strip. Going back to 0 makes the setCurrentIndex(1) of
        // the next pass a real change again.
        control.setCurrentIndex(0);
    }
}

// A tab's border lies over the retro face and bevel, as a layer's border would: Retro 95 shows the
// outline with the bevel inside it, Retro 3.1's one-point bevel is covered by it.
TEST_F(ToolTabsTest, RetroTabsDrawTheirBorderOverTheBevel) {
    for (const ColorTheme* theme : {&ColorTheme::retro95(), &ColorTheme::retro31()}) {
        test::useTheme(*theme);
        ToolTabs tabs(&control, nullptr);
        control.setCurrentIndex(0);
        const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
        // Button 0 is selected and button 2 is not, so both states are checked under the same
        // border.
        for (RetroToolbarButton* button : {tabs.buttons()[0], tabs.buttons()[2]}) {
            const bool selected = button == tabs.buttons()[0];
            const QImage image = button->grab().toImage();
            // The samples are taken at the middle of each side, away from the corners, and w - 1
            // and h - 1 are the last column and row.
            const int w = image.width(), h = image.height();
            const std::string where = theme->name + (selected ? ", selected" : ", other");
            EXPECT_EQ(hexColorString(image.pixelColor(w / 2, 0)), hexColorString(chrome.border)) << where << ": top";
            EXPECT_EQ(hexColorString(image.pixelColor(0, h / 2)), hexColorString(chrome.border)) << where << ": left";
            EXPECT_EQ(hexColorString(image.pixelColor(w - 1, h / 2)), hexColorString(chrome.border))
                << where << ": right";
            EXPECT_EQ(hexColorString(image.pixelColor(w / 2, h - 1)), hexColorString(chrome.border))
                << where << ": bottom";
            // Comparing addresses works because the loop holds the address of the built-in theme
            // and not of a copy.
            if (theme == &ColorTheme::retro95()) {
                // Inside the outline the second row of the two-point bevel: light on top unless on.
                EXPECT_EQ(hexColorString(image.pixelColor(w / 2, 1)), selected ? "#555555" : "#FFFFFF") << where;
            }
        }
    }
}
