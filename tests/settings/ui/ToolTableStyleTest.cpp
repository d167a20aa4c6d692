/*
 * Styles a real QTableView and reads pixels of its viewport to check that cells, grid lines and
 * the empty area take the chrome of the current theme; the header is checked through its font and
 * palette. The same table is styled under two themes in turn, so the second pass shows that
 * styleToolTable replaces the earlier look.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>

#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"
#include "settings/ui/ToolTableStyle.h"
#include "support/UiTesting.h"

using namespace skerro;

namespace {

class ToolTableStyleTest : public ::testing::Test {
protected:
    void SetUp() override { test::resetUi(); }
    void TearDown() override { test::resetUi(); }
};

}  // namespace

TEST_F(ToolTableStyleTest, TablesTakeTheChromeAndFollowItWhenStyledAgain) {
    QStandardItemModel model(3, 2);
    model.setHorizontalHeaderLabels({QStringLiteral("Name"), QString()});
    QTableView table;
    table.setModel(&model);
    table.resize(300, 200);
    table.setColumnWidth(0, 100);
    table.show();
    // The pending show and layout events must be handled first, or the cell positions used below
    // might not be final.
    test::pumpEvents();

    for (const ColorTheme* theme : {&ColorTheme::nc(), &ColorTheme::kaleido()}) {
        test::useTheme(*theme);
        styleToolTable(&table);
        const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
        const QImage image = table.viewport()->grab().toImage();
        const QRect cell = table.visualRect(model.index(2, 0));  // not the current cell
        EXPECT_EQ(hexColorString(image.pixelColor(cell.center())), hexColorString(chrome.background))
            << theme->name << ": a cell";
        // right() is still inside the cell, so the grid line is one pixel further on.
        EXPECT_EQ(hexColorString(image.pixelColor(cell.right() + 1, cell.center().y())), hexColorString(chrome.border))
            << theme->name << ": the grid line";
        // Three rows leave the lower part of the viewport uncovered, so this point shows the
        // table's own background.
        const QPoint corner(image.width() - 2, image.height() - 2);
        EXPECT_EQ(hexColorString(image.pixelColor(corner)), hexColorString(chrome.background))
            << theme->name << ": below the rows";

        QHeaderView* header = table.horizontalHeader();
        EXPECT_EQ(header->font().pointSizeF(), systemFont(12).pointSizeF()) << theme->name;
        EXPECT_EQ(header->font().weight(), QFont::DemiBold) << theme->name;
        EXPECT_EQ(hexColorString(header->palette().color(QPalette::ButtonText)), hexColorString(chrome.secondary))
            << theme->name;
    }
}
