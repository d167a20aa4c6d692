/*
 * Draws buttons into images and compares pixels. Outside the retro styles the result must equal
 * that of a plain QPushButton in the same state; in the retro styles single pixels of the edges
 * and the face are read. The theme is shared by the whole process, so it is set before a button is
 * made and reset around each test.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>

#include "settings/ui/RetroToolbarButton.h"
#include "settings/ui/ThemePalette.h"
#include "support/UiTesting.h"

using namespace skerro;

namespace {

class RetroToolbarButtonTest : public ::testing::Test {
protected:
    void SetUp() override { test::resetUi(); }
    void TearDown() override { test::resetUi(); }
};

// The pixel positions in the bevel test depend on this fixed size. grab() renders the widget
// without it being shown.
QImage drawn(QWidget& widget) {
    widget.resize(80, 30);
    return widget.grab().toImage();
}

}  // namespace

TEST_F(RetroToolbarButtonTest, OutsideTheRetroStylesItLooksLikeAPlatformButton) {
    for (const ColorTheme* theme : {&ColorTheme::hell(), &ColorTheme::system(), &ColorTheme::nc()}) {
        test::useTheme(*theme);
        RetroToolbarButton retro(QStringLiteral("Copy"));
        QPushButton plain(QStringLiteral("Copy"));
        EXPECT_EQ(drawn(retro), drawn(plain)) << theme->name;
        // Has to come before setChecked, which does nothing on a button that is not checkable.
        retro.setCheckable(true);
        plain.setCheckable(true);
        retro.setChecked(true);
        plain.setChecked(true);
        EXPECT_EQ(drawn(retro), drawn(plain)) << theme->name << ", on";
    }
}

TEST_F(RetroToolbarButtonTest, RetroFacesShowABevelThatSwapsWhenPressedOrOn) {
    struct Case {
        const ColorTheme* theme;
        int bevel;
    };
    for (const Case& c : {Case{&ColorTheme::retro95(), 2}, Case{&ColorTheme::retro31(), 1}}) {
        test::useTheme(*c.theme);
        const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
        RetroToolbarButton button;  // no title: the face alone
        button.setCheckable(true);
        struct State {
            const char* name;
            bool down;
            bool on;
            QColor face;
            bool swapped;
        };
        for (const State& state :
             {State{"up", false, false, chrome.tile, false}, State{"down", true, false, chrome.tilePressed, true},
              State{"on", false, true, chrome.selection, true}}) {
            // Both flags are set for each state, so nothing is left over from the one before.
            button.setDown(state.down);
            button.setChecked(state.on);
            const QImage image = drawn(button);
            // Light above and left looks raised; swapping the two colours makes the face look
            // sunk.
            const std::string light = state.swapped ? "#555555" : "#FFFFFF";
            const std::string dark = state.swapped ? "#FFFFFF" : "#555555";
            const std::string where = c.theme->name + ", " + state.name;
            EXPECT_EQ(hexColorString(image.pixelColor(40, 0)), light) << where << ": top";
            // Reads the innermost line of the bevel, which proves its width: for a bevel of 2 that
            // is column 1 on the left, column 78 on the right and row 28 at the bottom.
            EXPECT_EQ(hexColorString(image.pixelColor(c.bevel - 1, 15)), light) << where << ": left";
            EXPECT_EQ(hexColorString(image.pixelColor(80 - c.bevel, 15)), dark) << where << ": right";
            EXPECT_EQ(hexColorString(image.pixelColor(40, 30 - c.bevel)), dark) << where << ": bottom";
            // The first row inside the top bevel must already have the face colour, so the bevel
            // is no wider than expected.
            EXPECT_EQ(hexColorString(image.pixelColor(40, c.bevel)), hexColorString(state.face)) << where << ": face";
        }
    }
}
