/*
 * Paints one page of bytes as offsets, hexadecimal cells and characters, and offers the same cells
 * to assistive technology as a table. Bytes, selection and caret change only in setPage; painting,
 * hit testing and the accessible table read them from the grid at the moment of the call. Cells
 * are numbered by index within the page while caret and selection are offsets, so pageStart_ is
 * added or taken away wherever the two meet. A click only calls onCellClicked and leaves the shown
 * state as it is.
 */
#include "hexeditor/ui/HexGridView.h"

#include <algorithm>
#include <map>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "hexeditor/HexEditorViewState.h"
#include "settings/ChromeStyle.h"
#include "settings/ui/ThemePalette.h"

namespace skerro {

namespace {

QFont monospacedGridFont(int points, bool semibold = false) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(points);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return font;
}

// Columns 8 and up are shifted by the middle gap: column 8 starts at 10 + 126 + 8 * 26 + 10 = 354.
// Column 16 is allowed and gives the right edge of the last cell, 562, from which textColumnX goes
// on.
int hexColumnX(int column) {
    return HexGridView::leftMargin + HexGridView::offsetWidth + column * HexGridView::hexCellWidth +
           (column > 7 ? HexGridView::middleGap : 0);
}

int textColumnX(int column) {
    return hexColumnX(HexGridView::columns) + HexGridView::columnGap + column * HexGridView::textCellWidth;
}

// Where a byte's cell stands in the table a screen reader reads: the 16 hexadecimal cells of a row,
// then its 16 characters.
int tableColumn(int index, bool hexColumn) {
    // Byte 18 is in table column 2 as a hexadecimal cell and in column 18 as a character.
    return index % HexGridView::columns + (hexColumn ? 0 : HexGridView::columns);
}

// One byte cell for assistive technology: a table cell with its row and column.
class HexCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    HexCellAccessible(HexGridView* grid, int index, bool hexColumn) : grid_(grid), index_(index), hex_(hexColumn) {}
    // A cell outlives the page it was made for: it turns invalid when a shorter page ends before
    // it and valid again when a longer one is set.
    bool isValid() const override { return grid_ != nullptr && index_ < static_cast<int>(grid_->page().size()); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && grid_ ? grid_->accessibleName(index_, hex_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!grid_) return {};
        const QRect local = grid_->cellRect(index_, hex_);
        return QRect(grid_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.focusable = true;
        state.selectable = true;
        if (!grid_) return state;
        state.selected = isSelected();
        // With the caret off this page caretCell() is empty, which equals no cell, so none is
        // marked as focused.
        state.focused = grid_->hasFocus() && grid_->caretCell() == std::make_pair(index_, hex_);
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    // QAccessibleTableCellInterface
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return tableColumn(index_, hex_); }
    int rowIndex() const override { return index_ / HexGridView::columns; }
    bool isSelected() const override {
        if (!grid_) return false;
        // The upper bound is excluded: with a page starting at 512 and a selection from 514 to
        // 516, cells 2 and 3 are selected, in both columns.
        const std::int64_t offset = grid_->pageStart() + index_;
        return grid_->selection().lower <= offset && offset < grid_->selection().upper;
    }
    QAccessibleInterface* table() const override { return parent(); }

private:
    // Becomes null when the grid is destroyed, as a reader may still hold the cell; hence the null
    // checks above.
    QPointer<HexGridView> grid_;
    int index_;
    bool hex_;
};

// The grid as a table. Its children are the cells in reading order, row by row, each row's
// hexadecimal cells before its characters; a short last row has fewer of both.
class HexGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit HexGridAccessible(HexGridView* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    HexGridView* grid() const { return static_cast<HexGridView*>(widget()); }
    int byteCount() const { return static_cast<int>(grid()->page().size()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return 2 * byteCount(); }
    // Inverse of indexOfChild. Full rows take 32 children, so the division finds the row, and only
    // the last row can be short. With 20 bytes, child 37 is in row 1, which has 4 bytes; its place
    // 5 is past the 4 hexadecimal cells, so it is the character of byte 16 + 1 = 17.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        const int row = index / (2 * HexGridView::columns);
        const int bytesInRow = std::min(HexGridView::columns, byteCount() - row * HexGridView::columns);
        const int inRow = index - row * 2 * HexGridView::columns;
        const bool hex = inRow < bytesInRow;
        return cell(row * HexGridView::columns + (hex ? inRow : inRow - bytesInRow), hex);
    }
    // Looks the pointer up among the cells handed out so far, so an interface that is not one of
    // them is never cast; it gives -1, as does a cell past the end of the present page. With 20
    // bytes, the character of byte 17 has table column 17: 4 + 17 - 16 = 5, child 32 + 5 = 37.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const QAccessibleTableCellInterface* found = nullptr;
        for (const auto& [key, cell] : cells_)
            if (cell == child) found = cell;
        if (found == nullptr || !child->isValid()) return -1;
        const int row = found->rowIndex(), column = found->columnIndex();
        const int bytesInRow = std::min(HexGridView::columns, byteCount() - row * HexGridView::columns);
        const int inRow = column < HexGridView::columns ? column : bytesInRow + column - HexGridView::columns;
        return row * 2 * HexGridView::columns + inRow;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const std::optional<std::pair<int, bool>> hit = grid()->cellAt(grid()->mapFromGlobal(QPoint(x, y)));
        return hit ? cell(hit->first, hit->second) : nullptr;
    }
    // announceCaret takes its target from here, so without focus, or with the caret off the page,
    // nothing is announced.
    QAccessibleInterface* focusChild() const override {
        const std::optional<std::pair<int, bool>> caret = grid()->caretCell();
        return grid()->hasFocus() && caret ? cell(caret->first, caret->second) : nullptr;
    }

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    int columnCount() const override { return byteCount() == 0 ? 0 : 2 * HexGridView::columns; }
    int rowCount() const override { return grid()->rowCount(); }
    // The index test covers both rows past the end and the holes in a short last row. With 20
    // bytes, row 1, column 20 means index 20, which does not exist.
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || column < 0 || column >= 2 * HexGridView::columns) return nullptr;
        const int index = row * HexGridView::columns + column % HexGridView::columns;
        return index < byteCount() ? cell(index, column < HexGridView::columns) : nullptr;
    }
    // Both halves of the table count from 00 to 0F, so column 26 reads 0A.
    QString columnDescription(int column) const override {
        return QStringLiteral("%1").arg(column % HexGridView::columns, 2, 16, QLatin1Char('0')).toUpper();
    }
    QString rowDescription(int row) const override {
        return QString::fromStdString(hexOffsetText(grid()->pageStart() + row * HexGridView::columns));
    }
    int selectedCellCount() const override { return static_cast<int>(selectedCells().size()); }
    // Each selected byte gives two cells, so 3 selected bytes count as 6. The part of the
    // selection outside this page is left out.
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> selected;
        const HexRange range = grid()->selection();
        for (int index = 0; index < byteCount(); ++index) {
            const std::int64_t offset = grid()->pageStart() + index;
            if (range.lower <= offset && offset < range.upper) selected << cell(index, true) << cell(index, false);
        }
        return selected;
    }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    // The selection follows the editor's own keys and clicks.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

private:
    // Makes the cell on first use and returns the same object from then on. Byte 5 has key 10 for
    // its hexadecimal cell and 11 for its character. Registration passes ownership to Qt's cache,
    // so a cell must not be deleted here.
    HexCellAccessible* cell(int index, bool hex) const {
        auto*& cached = cells_[2 * index + (hex ? 0 : 1)];
        if (!cached) {
            cached = new HexCellAccessible(grid(), index, hex);
            QAccessible::registerAccessibleInterface(cached);
        }
        return cached;
    }

    // One interface per cell, kept as a reader holds on to the ids it was given; the accessibility
    // cache owns them.
    mutable std::map<int, HexCellAccessible*> cells_;
};

// Qt asks with the class name from the meta-object, namespace included, so renaming or moving the
// class needs the same change here.
QAccessibleInterface* gridAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("skerro::HexGridView") && object && object->isWidgetType())
        return new HexGridAccessible(static_cast<HexGridView*>(object));
    return nullptr;
}

}  // namespace

HexGridHeader::HexGridHeader(QWidget* parent) : QWidget(parent) { setAutoFillBackground(false); }

// Same width as the grid's hint, 817 + 240 = 1057, so titles and cells line up. The height of 34
// is a 16 pixel line with 9 above and below, which paintEvent takes off again.
QSize HexGridHeader::sizeHint() const { return {textColumnX(HexGridView::columns) + 240, 9 + 16 + 9}; }

void HexGridHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    painter.fillRect(rect(), chrome.raised);
    painter.setFont(monospacedGridFont(11, true));
    painter.setPen(chrome.secondary);
    const int top = 9, height = this->height() - 18;
    painter.drawText(QRect(HexGridView::leftMargin, top, HexGridView::offsetWidth, height),
                     Qt::AlignLeft | Qt::AlignVCenter, tr("Offset"));
    for (int column = 0; column < HexGridView::columns; ++column)
        painter.drawText(QRect(hexColumnX(column), top, HexGridView::hexCellWidth, height), Qt::AlignCenter,
                         QStringLiteral("%1").arg(column, 2, 16, QLatin1Char('0')).toUpper());
    painter.drawText(QRect(textColumnX(0), top, 240, height), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("ASCII"));
}

HexGridView::HexGridView(QWidget* parent) : QWidget(parent) {
    // Initialised once per process, so further grids do not install the factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(gridAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    // The grid is where the keys edit and move, so Tab reaches it too.
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("hexGrid"));
}

// Replaces everything the grid shows. The old caret cell and its offset are worked out first,
// since they depend on the fields overwritten below.
void HexGridView::setPage(const HexBytes& page, std::int64_t pageStart, HexRange selection, std::int64_t caret,
                          bool caretInHex) {
    // Compares row counts, not sizes: going from 17 to 32 bytes stays at 2 rows and needs no new
    // layout.
    const bool resized = (page.size() + columns - 1) / columns != (page_.size() + columns - 1) / columns;
    const std::optional<std::pair<int, bool>> caretBefore = caretCell();
    const std::int64_t caretOffsetBefore = pageStart_ + (caretBefore ? caretBefore->first : -1);
    page_ = page;
    pageStart_ = pageStart;
    selection_ = selection;
    caret_ = caret;
    caretInHex_ = caretInHex;
    if (resized) updateGeometry();
    update();
    const std::optional<std::pair<int, bool>> caretNow = caretCell();
    // Offsets are compared, not cell indexes: paging from 0 to 512 with the caret at index 5 both
    // times moves it from 5 to 517 and is announced. A change of column at the same offset counts
    // too; a new selection alone does not.
    if (caretNow &&
        (!caretBefore || caretBefore->second != caretNow->second || caretOffsetBefore != pageStart_ + caretNow->first))
        announceCaret();
}

std::optional<std::pair<int, bool>> HexGridView::caretCell() const {
    const std::int64_t index = caret_ - pageStart_;
    // A caret right after the last byte has an index equal to the page size, and so no cell.
    if (index < 0 || index >= static_cast<std::int64_t>(page_.size())) return std::nullopt;
    return std::make_pair(static_cast<int>(index), caretInHex_);
}

// A screen reader follows the caret from cell to cell as it follows the focus.
void HexGridView::announceCaret() {
    // The focus test keeps a page change in an unfocused grid from pulling the reader away; the
    // other skips building interfaces while accessibility is not in use.
    if (!hasFocus() || !QAccessible::isActive()) return;
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(this);
    QAccessibleInterface* cell = grid ? grid->focusChild() : nullptr;
    if (cell == nullptr) return;
    QAccessibleEvent event(cell, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

// setPage announces only a caret that moved, so returning to an unmoved one has to be announced
// here.
void HexGridView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    announceCaret();
}

QSize HexGridView::sizeHint() const { return {textColumnX(columns) + 240, rowCount() * rowHeight}; }

// Cells are 21 high in rows of 25, leaving 2 pixels above and below: byte 18 has its top at 25 + 2
// = 27. The index is not checked against the page.
QRect HexGridView::cellRect(int index, bool hexColumn) const {
    const int row = index / columns, column = index % columns;
    const int top = row * rowHeight + (rowHeight - cellHeight) / 2;
    return hexColumn ? QRect(hexColumnX(column), top, hexCellWidth, cellHeight)
                     : QRect(textColumnX(column), top, textCellWidth, cellHeight);
}

std::optional<std::pair<int, bool>> HexGridView::cellAt(QPoint point) const {
    // Integer division rounds towards zero, so without this test a point just above the grid would
    // land in row 0.
    if (point.y() < 0) return std::nullopt;
    const int row = point.y() / rowHeight;
    for (int column = 0; column < columns; ++column) {
        const int index = row * columns + column;
        if (index >= static_cast<int>(page_.size())) break;
        for (bool hex : {true, false}) {
            // Stretches the hit area to the full row, so there are no dead strips between rows.
            // setTop keeps the bottom edge, so the height has to be set after it. The gaps beside
            // the columns remain misses.
            QRect area = cellRect(index, hex);
            area.setTop(row * rowHeight);
            area.setHeight(rowHeight);
            if (area.contains(point)) return std::make_pair(index, hex);
        }
    }
    return std::nullopt;
}

// The index must be inside the page; both callers check it first.
QString HexGridView::label(int index, bool hexColumn) const {
    const auto byte = static_cast<std::uint8_t>(page_[static_cast<std::size_t>(index)]);
    if (hexColumn) return QString::fromStdString(hexByteStrings(std::string(1, static_cast<char>(byte)))[0]);
    return QString::fromStdString(printableCharacter(byte));
}

QString HexGridView::accessibleName(int index, bool hexColumn) const {
    if (index < 0 || index >= static_cast<int>(page_.size())) return {};
    return QString::fromStdString(hexCellAccessibleName(pageStart_ + index, label(index, hexColumn).toStdString()));
}

void HexGridView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
    const double radius = ChromeStyle::isRetro(ThemePalette::shared().chromeStyle()) ? 0 : 4;
    const QColor selectedText = contrastingSelectionTextColor();
    const QFont offsetFont = monospacedGridFont(12), cellFont = monospacedGridFont(13),
                selectedFont = monospacedGridFont(13, true);
    // Only rows touched by the dirty area are drawn: y 30 to 80 means rows 1 to 3. The last row is
    // clamped because the widget can be taller than its rows.
    const int firstRow = std::max(0, event->rect().top() / rowHeight);
    const int lastRow = std::min(rowCount() - 1, event->rect().bottom() / rowHeight);
    for (int row = firstRow; row <= lastRow; ++row) {
        const QRect band(0, row * rowHeight, width(), rowHeight);
        painter.fillRect(band, row % 2 == 0 ? chrome.background : chrome.raised);
        painter.setFont(offsetFont);
        painter.setPen(chrome.secondary);
        painter.drawText(QRect(leftMargin, band.top(), offsetWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(hexOffsetText(pageStart_ + row * columns)));
        for (int column = 0; column < columns; ++column) {
            const int index = row * columns + column;
            // A short last row still gets its full band and its offset, but no cells past the last
            // byte.
            if (index >= static_cast<int>(page_.size())) break;
            const std::int64_t offset = pageStart_ + index;
            const bool selected = selection_.lower <= offset && offset < selection_.upper;
            for (bool hex : {true, false}) {
                const QRect cell = cellRect(index, hex);
                if (selected) {
                    QPainterPath path;
                    path.addRoundedRect(cell, radius, radius);
                    painter.fillPath(path, chrome.selection);
                }
                painter.setFont(selected ? selectedFont : cellFont);
                painter.setPen(selected ? selectedText : hex ? chrome.text : chrome.secondary);
                painter.drawText(cell, Qt::AlignCenter, label(index, hex));
            }
        }
    }
}

void HexGridView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const std::optional<std::pair<int, bool>> cell = cellAt(event->position().toPoint());
    if (!cell) return;
    // Focus comes first, so if the callback leads to setPage with a new caret, announceCaret finds
    // the grid focused.
    setFocus(Qt::MouseFocusReason);
    if (onCellClicked)
        onCellClicked(pageStart_ + cell->first, cell->second, event->modifiers().testFlag(Qt::ShiftModifier));
}

}  // namespace skerro
