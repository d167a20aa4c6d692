#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QWidget>

#include "hexeditor/HexBuffer.h"

namespace skerro {

// The column titles above the byte grid: "Offset", "00" … "0F" with the gap after column 7, "ASCII".
class HexGridHeader : public QWidget {
    Q_OBJECT

public:
    explicit HexGridHeader(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One page of the hex editor (at most 512 bytes, 32 rows of 16) painted as one grid: the offset of
// each row, its bytes in hexadecimal and as characters. Each byte has a hit area in both columns; a
// click reports the byte's offset, the column and whether Shift was held. Assistive technology gets
// the grid as a table: a row per 16 bytes, the 16 hexadecimal cells and then the 16 characters as
// columns, each cell named "offset: label", the caret's cell focused.
class HexGridView : public QWidget {
    Q_OBJECT

public:
    static constexpr int columns = 16;
    static constexpr int rowHeight = 25;
    static constexpr int hexCellWidth = 26;
    static constexpr int textCellWidth = 15;
    static constexpr int cellHeight = 21;
    static constexpr int leftMargin = 10;
    static constexpr int offsetWidth = 126;
    static constexpr int middleGap = 10;  // after column 7 of the hexadecimal cells
    static constexpr int columnGap = 15;  // between the two columns

    explicit HexGridView(QWidget* parent = nullptr);

    // `caret` is the offset the keys move from, shown as focused in the hexadecimal or the text column.
    void setPage(const HexBytes& page, std::int64_t pageStart, HexRange selection, std::int64_t caret, bool caretInHex);
    const HexBytes& page() const { return page_; }
    std::int64_t pageStart() const { return pageStart_; }
    HexRange selection() const { return selection_; }
    // The caret's cell on this page: its index and whether it is the hexadecimal one.
    std::optional<std::pair<int, bool>> caretCell() const;

    // Where the byte at index `index` of the page stands, in the hexadecimal or the text column.
    QRect cellRect(int index, bool hexColumn) const;
    // The byte under a point: its index in the page and whether it is the hexadecimal cell.
    std::optional<std::pair<int, bool>> cellAt(QPoint point) const;
    // "offset: label" of a cell.
    QString accessibleName(int index, bool hexColumn) const;
    int rowCount() const { return (static_cast<int>(page_.size()) + columns - 1) / columns; }

    std::function<void(std::int64_t offset, bool hexColumn, bool extend)> onCellClicked;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QString label(int index, bool hexColumn) const;
    void announceCaret();

    HexBytes page_;
    std::int64_t pageStart_ = 0;
    HexRange selection_;
    std::int64_t caret_ = 0;
    bool caretInHex_ = true;
};

}  // namespace skerro
