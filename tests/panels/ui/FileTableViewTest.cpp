/*
 * Drives a real file table over rows kept in memory and checks it from outside: by the pixels it
 * paints, the marks and cursor it changes, and the callbacks it makes. The table reads items,
 * marks and cursor from the row source and writes clicks back through it, while keys, clicks,
 * menus and focus go to a counting delegate. A test that changes the row source directly has to
 * restyle or refresh the table before it takes a picture. Column layout and the Type column's
 * visibility also live in the user defaults, which are cleared before each test.
 */
#include <gtest/gtest.h>

#include <set>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include "panels/PanelColumns.h"
#include "panels/ui/FileTableModel.h"
#include "panels/ui/FileTableRows.h"
#include "panels/ui/FileTableView.h"
#include "panels/ui/FileTableViewDelegate.h"
#include "panels/ui/ThemeTableHeader.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Sounds.h"
#include "settings/AppSettings.h"
#include "settings/ui/FileActionSoundPlayback.h"
#include "settings/ui/ThemePalette.h"
#include "support/UiTesting.h"

using namespace skerro;
using namespace skerro::test;

namespace {

// Describes an entry under /data without creating anything on disk. The url is built before the
// name is moved away; the other way round it could lose the name. A folder gets size -1, and no
// date is set, which leaves the Date cells empty.
FileItem entry(std::string name, bool folder = false) {
    FileItem item;
    item.url = "/data/" + name;
    item.name = std::move(name);
    item.isDirectory = folder;
    item.size = folder ? -1 : 1234;
    item.posixPermissions = 0644;
    return item;
}

// A panel's rows as the table sees them, kept in the test.
class Rows : public FileTableRows {
public:
    std::vector<FileItem> items;
    // A sorted set, so that a test can compare the marks without regard to the order in which the
    // rows were clicked.
    std::set<int> marks;
    // -1 means that no row has the cursor.
    int cursor = -1;
    bool active = false;
    PanelViewMode mode = PanelViewMode::full;
    // Not owned, and null until the table exists, because the table's constructor already needs
    // the rows. While it is null the Ext column counts as visible.
    const FileTableView* table = nullptr;

    int rowCount() const override { return static_cast<int>(items.size()); }
    const FileItem& rowItem(int row) const override { return items[static_cast<std::size_t>(row)]; }
    bool isMarked(int row) const override { return marks.count(row) != 0; }
    int cursorRow() const override { return cursor; }
    bool isActivePanel() const override { return active; }
    void moveCursor(int row) override { cursor = row; }
    void toggleMark(int row) override {
        if (items[static_cast<std::size_t>(row)].isParentLink) return;
        // erase returns how many marks it removed: 0 means the row was unmarked, so it is marked
        // now. The ".." row has already returned above.
        if (!marks.erase(row)) marks.insert(row);
    }
    // Both ends are included and may come in either order: (4, 2) marks 2, 3 and 4. Marks outside
    // the range stay as they are.
    void markRange(int first, int last) override {
        for (int row = std::min(first, last); row <= std::max(first, last); ++row)
            if (!items[static_cast<std::size_t>(row)].isParentLink) marks.insert(row);
    }
    void clearMarks() override { marks.clear(); }
    PanelViewMode viewMode() const override { return mode; }
    bool providerIsLocal() const override { return true; }
    bool isRenaming(const FileItem&) const override { return false; }
    // As a panel does: from the table's hidden columns.
    bool extColumnVisible() const override { return table == nullptr || !table->isColumnHidden(1); }
    std::string kindText(const FileItem&) const override { return {}; }
    double fontSize() const override { return 12; }
    QIcon thumbnail(const FileItem&, int) override { return {}; }
};

class Delegate : public FileTableViewDelegate {
public:
    // The answer to every key: true claims it for the panel, false leaves it to the table.
    bool handlesKeys = false;
    int keys = 0, clicks = 0, menus = 0, focusGains = 0;
    bool fileTableKeyDown(QKeyEvent&) override {
        ++keys;
        return handlesKeys;
    }
    void fileTableDidClick() override { ++clicks; }
    // Counts the request and supplies no menu, so a test has no popup to close.
    QMenu* fileTableMenu() override {
        ++menus;
        return nullptr;
    }
    void fileTableDidBecomeFirstResponder() override { ++focusGains; }
};

class FileTableViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetUi();
        AppSettings::shared().setActionSounds(false);
        // The column tests write to these defaults. Removing them first lets every test start from
        // the standard layout with the Type column off.
        UserDefaults::standard().remove("OSTRELPanel0");
        UserDefaults::standard().remove("OSTRELPanel1");
        UserDefaults::standard().remove(PanelColumns::showTypeColumnKey);
        FileItem parent = entry("..", true);
        parent.isParentLink = true;
        rows.items.push_back(parent);
        rows.items.push_back(entry("Documents", true));
        // The rows are now 0 "..", 1 Documents, 2 MMMMMMMMMMMM.txt, 3 notes.md, 4 photo.jpg and 5
        // report.pdf; the tests refer to them by these numbers.
        for (const char* name : {"MMMMMMMMMMMM.txt", "notes.md", "photo.jpg", "report.pdf"})
            rows.items.push_back(entry(name));
        // The 0 is the panel's side, and it selects the defaults key OSTRELPanel0 for the column
        // layout.
        table = std::make_unique<FileTableView>(rows, 0);
        rows.table = table.get();
        table->commandDelegate = &delegate;
        table->resize(700, 300);
        table->applyViewModeColumns(PanelViewMode::full, {});
        table->applyRowHeight(PanelViewMode::full, 12);
        table->show();
        pumpEvents();
    }
    void TearDown() override {
        // Cleared before the table goes, so that the rows are not left pointing at a destroyed
        // table.
        rows.table = nullptr;
        table.reset();
        resetUi();
    }

    QImage shot() const { return table->viewport()->grab().toImage(); }
    // The colour at a point of a row where no cell draws (the empty Date cells).
    QColor rowEdge(const QImage& image, int row, int x = 420) const {
        // Samples the middle of the row's height. With rows of 21 pixels, row 2 starts at 42 and
        // is read at 52.
        return image.pixelColor(x, table->rowViewportPosition(row) + table->rowHeight(row) / 2);
    }
    QPoint rowPoint(int row) const { return QPoint(100, table->rowViewportPosition(row) + table->rowHeight(row) / 2); }
    // Whether some pixel of a row's Name text has the colour (glyph edges are blended).
    bool rowTextShows(const QImage& image, int row, const QColor& color) const {
        // Two pixels at the top and bottom are left out, which keeps a frame or bar edge from
        // passing for text. One pixel within the tolerance of 24 is enough.
        const int top = table->rowViewportPosition(row), bottom = top + table->rowHeight(row);
        for (int y = top + 2; y < bottom - 2; ++y)
            for (int x = 25; x < 200; ++x)
                if (sameColor(image.pixelColor(x, y), color, 24)) return true;
        return false;
    }

    // The table uses the rows and the delegate, so both are declared before it: members are
    // destroyed in reverse order, the table first.
    Rows rows;
    Delegate delegate;
    std::unique_ptr<FileTableView> table;
};

}  // namespace

TEST_F(FileTableViewTest, TheCursorBarFollowsThePanelsCursorNotTheViewsSelection) {
    useTheme(ColorTheme::hell());
    rows.active = true;
    rows.cursor = 2;
    // The cursor was set in the rows behind the table's back; without this call the picture could
    // still show the old state.
    table->restyleVisibleRows();
    const ThemePalette& palette = ThemePalette::shared();
    QImage image = shot();
    EXPECT_TRUE(sameColor(rowEdge(image, 2), palette.cursorBackground));
    EXPECT_TRUE(sameColor(rowEdge(image, 3), palette.background));
    EXPECT_TRUE(sameColor(rowEdge(image, 2, 0), palette.background)) << "the bar is inset by one pixel";

    // The view's own current index and a selection model change draw nothing.
    table->setCurrentIndex(table->model()->index(4, 0));
    table->selectionModel()->select(table->model()->index(5, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Lets a repaint caused by the selection happen before the picture is taken, so that a wrongly
    // drawn selection would show.
    pumpEvents();
    image = shot();
    EXPECT_TRUE(sameColor(rowEdge(image, 2), palette.cursorBackground));
    EXPECT_TRUE(sameColor(rowEdge(image, 4), palette.background));
    EXPECT_TRUE(sameColor(rowEdge(image, 5), palette.background));

    // With no cursor, none of the six rows may show a bar, although the view still has a current
    // index and a selection.
    rows.cursor = -1;
    table->restyleVisibleRows();
    image = shot();
    for (int row = 0; row < 6; ++row) EXPECT_TRUE(sameColor(rowEdge(image, row), palette.background)) << row;
}

TEST_F(FileTableViewTest, TheInactivePanelAndFramedThemesDrawAFrame) {
    ColorTheme framed = ColorTheme::hell();
    framed.name = "Mine";
    framed.cursorAsFrame = true;
    // Pure red and pure blue cannot be mistaken for each other or for the background, so a pixel
    // tells which of the two cursor colours was drawn.
    framed.cursorBackground = "#FF0000";
    framed.inactiveCursor = "#0000FF";
    useTheme(framed);
    rows.cursor = 3;
    rows.active = true;
    table->restyleVisibleRows();
    const QColor background = ThemePalette::shared().background;
    const int top = table->rowViewportPosition(3), middle = top + table->rowHeight(3) / 2;
    QImage image = shot();
    EXPECT_TRUE(sameColor(image.pixelColor(1, middle), QColor("#FF0000"))) << "a solid frame in the active panel";
    EXPECT_TRUE(sameColor(image.pixelColor(20, middle), background)) << "the frame's inside stays clear";

    // The second theme fills its cursor bar in the active panel, as the test before shows. In the
    // inactive panel it must draw the dashed frame as well.
    for (const ColorTheme* theme : std::initializer_list<const ColorTheme*>{&framed, &ColorTheme::hell()}) {
        useTheme(*theme);
        rows.active = false;
        table->restyleVisibleRows();
        image = shot();
        // A dashed line: along the top edge both the frame colour and the background show.
        int dash = 0, gap = 0;
        for (int x = 3; x < 60; ++x) {
            const QColor pixel = image.pixelColor(x, top + 1);
            // The loop reads 57 pixels. A solid line would leave gap near 0 and a missing one dash
            // near 0, so both must exceed 10. The frame colour gets the wider tolerance of 60, as
            // dash ends may be blended.
            dash += sameColor(pixel, ThemePalette::shared().inactiveCursor, 60) ? 1 : 0;
            gap += sameColor(pixel, ThemePalette::shared().background, 10) ? 1 : 0;
        }
        EXPECT_GT(dash, 10) << theme->name;
        EXPECT_GT(gap, 10) << theme->name;
        EXPECT_TRUE(sameColor(image.pixelColor(20, middle), ThemePalette::shared().background)) << theme->name;
    }
}

TEST_F(FileTableViewTest, AMarkedRowShowsTheMarkedColourInEveryChromeStyle) {
    rows.marks = {2};
    // Row 2 is marked and under the cursor at once, so the two text colours compete. Row 3 is
    // neither and serves as the comparison.
    rows.cursor = 2;
    rows.active = true;
    for (const ColorTheme& theme : ColorTheme::builtInThemes()) {
        SCOPED_TRACE(theme.name);
        useTheme(theme);
        table->refreshVisibleRows();
        const ThemePalette& palette = ThemePalette::shared();
        EXPECT_EQ(table->model()->index(2, 0).data(Qt::ForegroundRole).value<QColor>(), palette.marked)
            << "marked wins over the cursor";
        EXPECT_EQ(table->model()->index(3, 0).data(Qt::ForegroundRole).value<QColor>(), palette.text);
        // The model's answer alone does not prove what is painted, so the pixels are checked too;
        // row 3 shows that the marked colour does not come from elsewhere.
        const QImage image = shot();
        EXPECT_TRUE(rowTextShows(image, 2, palette.marked));
        EXPECT_FALSE(rowTextShows(image, 3, palette.marked));
    }
}

TEST_F(FileTableViewTest, StripesFollowTheRowsAndGoOnBelowTheLast) {
    useTheme(ColorTheme::dunkel());
    table->refreshVisibleRows();
    const ThemePalette& palette = ThemePalette::shared();
    const QImage image = shot();
    // With a pitch of 21 the samples lie at y 10, 31, 157 and 178, in stripes 0, 1, 7 and 8. Even
    // stripes have the first background colour and odd ones the second. The real rows end at 126.
    const int pitch = table->rowHeight(0);
    ASSERT_EQ(pitch, 21);
    EXPECT_TRUE(sameColor(image.pixelColor(300, pitch / 2), palette.background));
    EXPECT_TRUE(sameColor(image.pixelColor(300, pitch + pitch / 2), palette.background2));
    const int belowLast = 7 * pitch + pitch / 2;  // row 7 of six: odd, below the rows
    // Stops the test if the view is too low for the sample, since a pixel outside the image has no
    // usable colour.
    ASSERT_LT(belowLast, image.height());
    EXPECT_TRUE(sameColor(image.pixelColor(300, belowLast), palette.background2));
    EXPECT_TRUE(sameColor(image.pixelColor(300, belowLast + pitch), palette.background));
}

TEST_F(FileTableViewTest, ClicksMoveTheCursorAndMarkAsTheModifiersSay) {
    // A click below the rows plays no sound; a single click on a row plays the click.
    AppSettings::shared().setActionSounds(true);
    // The six rows end at y 126, so 280 is in the empty area. The click sound is loaded when first
    // played, hence the null pointer afterwards.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 280));
    EXPECT_EQ(loadedSound(FileActionSound::click), nullptr);
    EXPECT_EQ(table->cursorRow(), -1);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(3));
    const Sound* click = loadedSound(FileActionSound::click);
    ASSERT_NE(click, nullptr);
    // Qt reads sounds on a thread of its own; let it finish before the process ends.
    EXPECT_TRUE(QTest::qWaitFor([click] { return !click->isLoading(); }, 5000));
    // Off again, so that the clicks below play nothing.
    AppSettings::shared().setActionSounds(false);
    EXPECT_EQ(table->cursorRow(), 3);
    EXPECT_TRUE(rows.marks.empty());
    // Ctrl marks row 2 alone, and the Shift-click keeps that mark while it adds the rows up to 4.
    // The cursor goes along with each click.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(2));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowPoint(4));
    EXPECT_EQ(rows.marks, (std::set<int>{2, 3, 4}));
    EXPECT_EQ(table->cursorRow(), 4);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(3));
    EXPECT_EQ(rows.marks, (std::set<int>{2, 4})) << "Ctrl-click takes a mark off again";
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(0));
    EXPECT_EQ(rows.marks, (std::set<int>{2, 4})) << "\"..\" is never marked";
    EXPECT_EQ(table->cursorRow(), 0);

    // Below the last row: the cursor stays, a plain click clears the marks.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 280));
    EXPECT_EQ(table->cursorRow(), 0);
    EXPECT_TRUE(rows.marks.empty());
    // Seven mouse clicks were sent, two of them below the rows: the delegate hears of those as
    // well.
    EXPECT_EQ(delegate.clicks, 7);

    // A double click opens and leaves the marks; the view's current index never shows.
    rows.marks = {2};
    std::vector<int> opened;
    table->onDoubleClick = [&](int row) { opened.push_back(row); };
    // Sent as a single event, since QTest::mouseDClick would send an ordinary press first, and
    // that could change the marks before the double click arrives.
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(rowPoint(2)),
                            table->viewport()->mapToGlobal(QPointF(rowPoint(2))), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &doubleClick);
    EXPECT_EQ(opened, std::vector<int>{2});
    EXPECT_EQ(rows.marks, std::set<int>{2});
}

TEST_F(FileTableViewTest, AContextClickKeepsMarksOnlyOnAMarkedRow) {
    rows.marks = {2, 3};
    // sendEvent delivers the event before it returns, so the results can be checked at once.
    auto contextClick = [&](int row) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, rowPoint(row), table->viewport()->mapToGlobal(rowPoint(row)));
        QApplication::sendEvent(table->viewport(), &event);
    };
    contextClick(3);
    EXPECT_EQ(table->cursorRow(), 3);
    EXPECT_EQ(rows.marks, (std::set<int>{2, 3}));
    contextClick(5);
    EXPECT_EQ(table->cursorRow(), 5);
    EXPECT_TRUE(rows.marks.empty());
    // The menu is asked for in both cases, whether the marks were kept or cleared.
    EXPECT_EQ(delegate.menus, 2);
}

TEST_F(FileTableViewTest, KeysGoToThePanelFirstAndFocusActivatesIt) {
    // The view's own current index serves as the probe here: the standard handling of Down moves
    // it from 1 to 2, so it shows whether a key got through.
    table->setCurrentIndex(table->model()->index(1, 0));
    delegate.handlesKeys = true;
    QTest::keyClick(table.get(), Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 1) << "a key the panel handles never reaches the table";
    delegate.handlesKeys = false;
    QTest::keyClick(table.get(), Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 2) << "a declined key gets the table's standard handling";
    // The delegate saw both keys, the declined one included.
    EXPECT_EQ(delegate.keys, 2);

    // Another widget takes the focus first, because setFocus on a widget that already has it sends
    // no focus event.
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    other.activateWindow();
    other.setFocus();
    const int before = delegate.focusGains;
    table->activateWindow();
    table->setFocus();
    pumpEvents();
    EXPECT_GT(delegate.focusGains, before);
}

TEST_F(FileTableViewTest, ViewModesShowTheirColumnsAndRowHeights) {
    // Lists the visible columns in their defined order, which is not the order on screen if
    // sections have been moved.
    auto shown = [&] {
        std::string result;
        for (std::size_t i = 0; i < PanelColumns::count; ++i)
            if (!table->isColumnHidden(static_cast<int>(i)))
                result += (result.empty() ? "" : " ") + std::string(PanelColumns::all()[i].identifier);
        return result;
    };
    EXPECT_EQ(shown(), "name ext size date perm");
    table->applyViewModeColumns(PanelViewMode::brief, {});
    EXPECT_EQ(shown(), "name");
    EXPECT_EQ(table->model()->index(2, 0).data().toString().toStdString(), "MMMMMMMMMMMM.txt")
        << "without the Ext column the name is whole";
    table->applyViewModeColumns(PanelViewMode::thumbnails, {});
    // Columns and row height are set by separate calls, so a full change of mode needs both.
    table->applyRowHeight(PanelViewMode::thumbnails, 12);
    EXPECT_EQ(shown(), "name size date");
    EXPECT_EQ(table->rowHeight(1), 72);

    // The header menu: every column but Name, checked when shown; Type is remembered.
    table->applyViewModeColumns(PanelViewMode::full, {});
    EXPECT_EQ(table->model()->index(2, 0).data().toString().toStdString(), "MMMMMMMMMMMM");
    // The caller owns the menu and has to delete it.
    std::unique_ptr<QMenu> menu(table->makeColumnMenu());
    std::vector<std::string> items;
    for (QAction* action : menu->actions())
        items.push_back(action->text().toStdString() + (action->isChecked() ? "+" : "-"));
    EXPECT_EQ(items, (std::vector<std::string>{"Ext+", "Size+", "Date+", "Type-", "Attr.+"}));
    // Name is missing from the menu, so action i stands for column i + 1: action 3 is Type, column
    // 4, and action 0 is Ext, column 1.
    menu->actions()[3]->trigger();
    EXPECT_TRUE(PanelColumns::showTypeColumn());
    menu->actions()[0]->trigger();
    EXPECT_EQ(shown(), "name size date type perm");
    // A detour through brief applies the full mode's columns afresh. That undoes hiding Ext, while
    // Type is read from the defaults.
    table->applyViewModeColumns(PanelViewMode::brief, {});
    table->applyViewModeColumns(PanelViewMode::full, {});
    EXPECT_EQ(shown(), "name ext size date type perm") << "Ext comes back at the next mode switch, Type stays";
}

TEST_F(FileTableViewTest, HeaderClicksChangeTheSortAndShowItsArrow) {
    std::vector<SortDescriptorSpec> sorts;
    table->onSortChange = [&](const SortDescriptorSpec& sort) { sorts.push_back(sort); };
    table->applyViewModeColumns(PanelViewMode::full, {SortColumn::size, false});
    // If applying a sort were reported like a click, the panel would be told of its own change.
    EXPECT_TRUE(sorts.empty()) << "applying the tab's sort reports nothing";
    EXPECT_EQ(table->header().sortIndicatorSection(), 2);
    EXPECT_EQ(table->header().sortIndicatorOrder(), Qt::DescendingOrder);
    // Sections are addressed by logical index, so Attr. stays 5 although Type, 4, is hidden.
    // Twenty pixels in, the click misses the resize grip at the section's edge.
    const int attr = table->header().sectionViewportPosition(5) + 20;
    QTest::mouseClick(table->header().viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(attr, 10));
    QTest::mouseClick(table->header().viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(attr, 10));
    // Both entries are read by index below, so the test has to stop here if a click went
    // unreported.
    ASSERT_EQ(sorts.size(), 2u);
    EXPECT_EQ(sorts[0].column, SortColumn::permissions);
    EXPECT_TRUE(sorts[0].ascending) << "a first click sorts ascending";
    EXPECT_NE(sorts[0].ascending, sorts[1].ascending) << "a second click reverses the order";
    EXPECT_EQ(sorts[1].column, SortColumn::permissions);
}

TEST_F(FileTableViewTest, HeaderCellsTakeTheLookOfTheirStyle) {
    auto header = [&] { return table->header().grab().toImage(); };
    const int x = table->header().sectionViewportPosition(3) + 80;  // inside the Date cell, clear of its title
    useTheme(ColorTheme::linuxDesktop());
    QImage image = header();
    EXPECT_TRUE(sameColor(image.pixelColor(x, 0), ThemePalette::shared().chrome().border));
    EXPECT_EQ(hexColorString(image.pixelColor(x, image.height() - 1)), "#F3F5F7") << "no white or grey strips";
    // These three styles share one bevel: a grey line on top, a white one at the bottom, and the
    // theme's own face colour between them.
    for (const ColorTheme* theme : {&ColorTheme::retro95(), &ColorTheme::retro31(), &ColorTheme::bea()}) {
        useTheme(*theme);
        image = header();
        EXPECT_EQ(hexColorString(image.pixelColor(x, 0)), "#747474") << theme->name;
        EXPECT_EQ(hexColorString(image.pixelColor(x, image.height() - 1)), "#FFFFFF") << theme->name;
        EXPECT_TRUE(sameColor(image.pixelColor(x, image.height() / 2), ThemePalette::shared().chrome().background))
            << theme->name;
    }
}

// The column layout comes back after a restart, separately for each side, and the view mode decides
// which columns show after it is restored.
TEST_F(FileTableViewTest, TheColumnLayoutComesBackAfterARestart) {
    // moveSection expects visual positions, so logical column 3 is translated first. resizeSection
    // takes the logical index, where 2 is Size.
    table->header().moveSection(table->header().visualIndex(3), 1);  // Date before Ext
    table->header().resizeSection(2, 140);
    table.reset();  // saves what is pending

    Rows otherRows = rows;
    {
        FileTableView right(otherRows, 1);
        // Nothing is stored for side 1, so the restore reports false and Size keeps its standard
        // width of 85, not the 140 saved for side 0.
        EXPECT_FALSE(right.restoreColumnLayout()) << "the right panel has a layout of its own";
        EXPECT_EQ(right.header().sectionSize(2), 85);
    }
    // A new table on side 0 stands for the restarted program: it can know the moved and resized
    // columns only from the defaults.
    FileTableView left(rows, 0);
    ASSERT_TRUE(left.restoreColumnLayout());
    EXPECT_EQ(left.header().visualIndex(3), 1);
    EXPECT_EQ(left.header().sectionSize(2), 140);
    left.applyViewModeColumns(PanelViewMode::brief, {});
    EXPECT_TRUE(left.isColumnHidden(2)) << "the view mode is applied after the restore";
    EXPECT_TRUE(UserDefaults::standard().data("OSTRELPanel0").has_value());
}
