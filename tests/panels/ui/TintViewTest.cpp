/*
 * Checks how a TintView paints its box and how it answers drags. The painting test grabs the
 * widget under several themes and compares single pixels, once plain and once hovered. The drag
 * test shows that a drop handler must be set before the box offers an action, and that leaving or
 * dropping ends the hover.
 */
#include <gtest/gtest.h>

#include "panels/ui/NavigationDrop.h"
#include "panels/ui/TintView.h"
#include "settings/ui/ThemePalette.h"
#include "support/DragEvents.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"

using namespace skerro;
using namespace skerro::test;
using Destination = DropNavigationPolicy::Destination;

namespace {

class TintViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetUi();
        box.resize(300, 28);
        box.setFillColor(QColor("#3366CC"));
    }
    void TearDown() override { resetUi(); }

    TintView box;
};

}  // namespace

TEST_F(TintViewTest, DrawsAFlatOrGradientBoxAndAGreenOutlineWhileHovered) {
    struct Case {
        const ColorTheme* theme;
        bool gradient;
    };
    for (const Case& c : std::initializer_list<Case>{{&ColorTheme::system(), false},
                                                     {&ColorTheme::nc(), false},
                                                     {&ColorTheme::glacierHell(), true},
                                                     {&ColorTheme::glacierDunkel(), true},
                                                     {&ColorTheme::kaleido(), true}}) {
        SCOPED_TRACE(c.theme->name);
        useTheme(*c.theme);
        // The previous pass left the hover on, and its outline would spoil the plain image.
        box.setNavigationHovered(false);
        const QImage plain = box.grab().toImage();
        // Rows 2 and 25 are equally far from the edges of the 28 pixel high box, so they differ by
        // more than the tolerance only if the fill changes from top to bottom.
        const QColor top = plain.pixelColor(150, 2), bottom = plain.pixelColor(150, 25);
        EXPECT_EQ(sameColor(top, bottom, 4), !c.gradient);
        if (!c.gradient) {
            EXPECT_TRUE(sameColor(top, box.fillColor()));
        }
        // The corner pixel lies outside the rounded shape, so it must not show the fill.
        EXPECT_FALSE(sameColor(plain.pixelColor(0, 0), box.fillColor(), 4)) << "rounded corners";
        box.setNavigationHovered(true);
        const QImage hovered = box.grab().toImage();
        EXPECT_TRUE(sameColor(hovered.pixelColor(150, 1), NavigationDrop::hoverColor(), 40));
    }
    // Glacier Dunkel lightens the top less than Glacier Hell.
    useTheme(ColorTheme::glacierHell());
    // The loop ended with the hover on. It is switched off so that both lightness values come from
    // the fill, whose base colour is the same for both themes.
    box.setNavigationHovered(false);
    const int light = box.grab().toImage().pixelColor(150, 4).lightness();
    useTheme(ColorTheme::glacierDunkel());
    EXPECT_GT(light, box.grab().toImage().pixelColor(150, 4).lightness());
}

TEST_F(TintViewTest, NavigatesOnADropOnlyWithAHandler) {
    TempTree tree;
    tree.build({{"Docs/", ""}});
    const Drag folder = Drag::ofFiles({tree.path("Docs")});
    EXPECT_EQ(folder.enter(&box, QPoint(10, 10)), Qt::IgnoreAction) << "no handler: nothing offered";
    EXPECT_FALSE(box.navigationHovered());

    std::vector<Destination> drops;
    // The lambda refers to the local drops while box is a fixture member that outlives it, so no
    // drop may be sent after the test body ends.
    box.onNavigationDrop = [&](const Destination& destination) {
        drops.push_back(destination);
        return true;
    };
    EXPECT_EQ(folder.enter(&box, QPoint(10, 10)), Qt::CopyAction);
    EXPECT_TRUE(box.navigationHovered());
    folder.leave(&box);
    EXPECT_FALSE(box.navigationHovered());
    Drag moveOnly = Drag::ofFiles({tree.path("Docs")});
    moveOnly.allowed = Qt::MoveAction;
    EXPECT_EQ(moveOnly.enter(&box, QPoint(10, 10)), Qt::IgnoreAction);
    EXPECT_FALSE(moveOnly.drop(&box, QPoint(10, 10)));
    // The earlier leave ended the hover, so the folder enters again; otherwise the check after the
    // drop would pass without the drop clearing anything.
    folder.enter(&box, QPoint(10, 10));
    EXPECT_TRUE(folder.drop(&box, QPoint(10, 10)));
    EXPECT_FALSE(box.navigationHovered());
    // A single entry shows that the move-only drop did not reach the handler; the selection is
    // empty because the dragged item is itself the folder to open.
    EXPECT_EQ(drops, (std::vector<Destination>{{tree.path("Docs"), std::nullopt}}));
}
