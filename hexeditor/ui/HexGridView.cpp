#include "hexeditor/ui/HexGridView.h"

#include <QAccessible>
#include <QAccessibleWidget>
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

int hexColumnX(int column) {
    return HexGridView::leftMargin + HexGridView::offsetWidth + column * HexGridView::hexCellWidth +
           (column > 7 ? HexGridView::middleGap : 0);
}

int textColumnX(int column) {
    return hexColumnX(HexGridView::columns) + HexGridView::columnGap + column * HexGridView::textCellWidth;
}

// One byte cell for assistive technology.
class HexCellAccessible : public QAccessibleInterface {
public:
    HexCellAccessible(HexGridView* grid, int index, bool hexColumn) : grid_(grid), index_(index), hex_(hexColumn) {}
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
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override { return {}; }

private:
    QPointer<HexGridView> grid_;
    int index_;
    bool hex_;
};

class HexGridAccessible : public QAccessibleWidget {
public:
    explicit HexGridAccessible(HexGridView* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    HexGridView* grid() const { return static_cast<HexGridView*>(widget()); }
    int childCount() const override { return 2 * static_cast<int>(grid()->page().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        const int size = static_cast<int>(grid()->page().size());
        auto*& cached = cells_[index];
        if (!cached) {
            cached = new HexCellAccessible(grid(), index % size, index < size);
            QAccessible::registerAccessibleInterface(cached);
        }
        return cached;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, cell] : cells_)
            if (cell == child) return index;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const std::optional<std::pair<int, bool>> cell = grid()->cellAt(grid()->mapFromGlobal(QPoint(x, y)));
        if (!cell) return nullptr;
        return child(cell->second ? cell->first : cell->first + static_cast<int>(grid()->page().size()));
    }

private:
    mutable std::map<int, QAccessibleInterface*> cells_;
};

QAccessibleInterface* gridAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("skerro::HexGridView") && object && object->isWidgetType())
        return new HexGridAccessible(static_cast<HexGridView*>(object));
    return nullptr;
}

}  // namespace

HexGridHeader::HexGridHeader(QWidget* parent) : QWidget(parent) { setAutoFillBackground(false); }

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
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(gridAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setFocusPolicy(Qt::ClickFocus);
    setObjectName(QStringLiteral("hexGrid"));
}

void HexGridView::setPage(const HexBytes& page, std::int64_t pageStart, HexRange selection) {
    const bool resized = (page.size() + columns - 1) / columns != (page_.size() + columns - 1) / columns;
    page_ = page;
    pageStart_ = pageStart;
    selection_ = selection;
    if (resized) updateGeometry();
    update();
}

QSize HexGridView::sizeHint() const { return {textColumnX(columns) + 240, rowCount() * rowHeight}; }

QRect HexGridView::cellRect(int index, bool hexColumn) const {
    const int row = index / columns, column = index % columns;
    const int top = row * rowHeight + (rowHeight - cellHeight) / 2;
    return hexColumn ? QRect(hexColumnX(column), top, hexCellWidth, cellHeight)
                     : QRect(textColumnX(column), top, textCellWidth, cellHeight);
}

std::optional<std::pair<int, bool>> HexGridView::cellAt(QPoint point) const {
    if (point.y() < 0) return std::nullopt;
    const int row = point.y() / rowHeight;
    for (int column = 0; column < columns; ++column) {
        const int index = row * columns + column;
        if (index >= static_cast<int>(page_.size())) break;
        for (bool hex : {true, false}) {
            QRect area = cellRect(index, hex);
            area.setTop(row * rowHeight);
            area.setHeight(rowHeight);
            if (area.contains(point)) return std::make_pair(index, hex);
        }
    }
    return std::nullopt;
}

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
    setFocus(Qt::MouseFocusReason);
    if (onCellClicked)
        onCellClicked(pageStart_ + cell->first, cell->second, event->modifiers().testFlag(Qt::ShiftModifier));
}

}  // namespace skerro
