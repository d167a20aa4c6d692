/*
 * Paints list and table rows through the ToolThemeRow delegate and reads the pixels back. The
 * first test follows one list from plain to sidebar drawing and samples background, stripe and
 * selection. The second counts light and dark pixels in a selected cell to see that its text can
 * be read under a dark and a light selection.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QListView>
#include <QStandardItemModel>
#include <QTableView>

#include "settings/ui/ThemePalette.h"
#include "settings/ui/ToolThemeRow.h"
#include "support/UiTesting.h"

using namespace skerro;

namespace {

class ToolThemeRowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        // Blank text draws no glyphs, so the middle of a row shows the bare background. The model
        // takes ownership of each item.
        for (int row = 0; row < 4; ++row) model.appendRow(new QStandardItem(QStringLiteral("    ")));
    }
    void TearDown() override { test::resetUi(); }

    QStandardItemModel model;
};

// Counts pixels of a rectangle close to a colour.
int pixelsLike(const QImage& image, const QRect& area, const QColor& color) {
    // QRect's right() and bottom() are still inside the rectangle, hence the <= in both loops.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test::sameColor(image.pixelColor(x, y), color, 40)) ++count;
    return count;
}

}  // namespace

TEST_F(ToolThemeRowTest, RowsArePaintedStripedSelectedAndInSidebarColours) {
    test::useTheme(ColorTheme::bea());
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();

    QListView list;
    list.setModel(&model);
    // A view does not take ownership of its delegate, so the list is made its parent.
    auto* rows = new ToolThemeRow(&list);
    rows->striped = [](const QModelIndex& index) { return index.row() == 1; };
    list.setItemDelegate(rows);
    list.resize(120, 200);
    list.show();
    test::pumpEvents();
    // Selecting through the selection model leaves the current index alone, so row 2 is selected
    // without also being current.
    list.selectionModel()->select(model.index(2, 0), QItemSelectionModel::Select);
    QImage image = list.viewport()->grab().toImage();
    auto middleOf = [&](int row) { return list.visualRect(model.index(row, 0)).center(); };
    // Row 0 is the current row, which the style marks with its focus indicator.
    EXPECT_EQ(hexColorString(image.pixelColor(middleOf(3))), hexColorString(chrome.background));
    EXPECT_EQ(hexColorString(image.pixelColor(middleOf(1))), hexColorString(chrome.raised)) << "a striped row";
    EXPECT_EQ(hexColorString(image.pixelColor(middleOf(2))), hexColorString(chrome.selection));
    QRect selected = list.visualRect(model.index(2, 0));
    EXPECT_EQ(hexColorString(image.pixelColor(selected.topLeft())), hexColorString(chrome.selection))
        << "square, to the edges";

    // In a sidebar the selection is inset by 2 pixels with the style's corner radius.
    rows->isSidebar = true;
    // A plain field was changed, so a fresh grab is needed to paint the rows with the new value.
    image = list.viewport()->grab().toImage();
    EXPECT_EQ(hexColorString(image.pixelColor(middleOf(1))), hexColorString(chrome.sidebar))
        << "sidebar rows are never striped";
    // One pixel in from the corner lies within the 2-pixel inset, so it shows the sidebar where
    // the selection reached before.
    EXPECT_EQ(hexColorString(image.pixelColor(selected.topLeft() + QPoint(1, 1))), hexColorString(chrome.sidebar));
    EXPECT_EQ(hexColorString(image.pixelColor(selected.center())), hexColorString(chrome.selection));
}

TEST_F(ToolThemeRowTest, SelectedTextReadsOnTheSelection) {
    // Wide letters give enough pixels of text colour to count.
    model.item(0)->setText(QStringLiteral("MMMMMMMM"));
    QTableView table;
    table.setModel(&model);
    table.setItemDelegate(new ToolThemeRow(&table));
    table.resize(200, 150);
    table.setColumnWidth(0, 150);
    table.show();
    test::pumpEvents();
    table.selectRow(0);
    for (const ColorTheme* theme : {&ColorTheme::retro95(), &ColorTheme::hell()}) {
        test::useTheme(*theme);
        const bool dark = theme == &ColorTheme::retro95();  // selections #000080 and #C0D8F0
        EXPECT_EQ(ToolThemeRow::selectionIsDark(), dark) << theme->name;
        const QImage image = table.viewport()->grab().toImage();
        // One pixel is taken off each side to keep the cell's edges out of the count.
        const QRect cell = table.visualRect(model.index(0, 0)).adjusted(1, 1, -1, -1);
        const QColor readable = dark ? QColor(Qt::white) : QColor(Qt::black);
        const QColor unreadable = dark ? QColor(Qt::black) : QColor(Qt::white);
        // More than 10 readable pixels show that text was drawn at all; without this, the zero
        // below would also hold for an empty cell.
        EXPECT_GT(pixelsLike(image, cell, readable), 10) << theme->name;
        EXPECT_EQ(pixelsLike(image, cell, unreadable), 0) << theme->name;
    }
}
