#pragma once

#include <cstdint>
#include <memory>

#include <QAbstractScrollArea>

namespace skerro {

class ViewerFile;

// Hex mode: offset, hexadecimal and character columns, 16 bytes a row, painted from the viewer's
// file page by page. Rows are counted in 64 bits: a scroll bar's int cannot count the rows of a file
// past 32 GiB, so beyond that the bar moves in steps of several rows. Main thread only.
class HexRowsView : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int rowHeight = 23;

    HexRowsView(std::shared_ptr<ViewerFile> file, QWidget* parent = nullptr);

    std::int64_t rowCount() const;
    std::int64_t firstVisibleRow() const;
    void scrollToRow(std::int64_t row);
    // The texts of the three columns of a row as painted.
    struct RowTexts {
        QString offset;
        QString hex;
        QString ascii;
    };
    RowTexts rowTexts(std::int64_t row) const;

    void setColors(const QColor& background, const QColor& striped, const QColor& text, const QColor& header,
                   const QColor& grid);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    class Header;
    void paintHeader(QWidget& strip);
    void updateScrollBar();
    std::int64_t rowsPerStep() const;
    int visibleRows() const;

    std::shared_ptr<ViewerFile> file_;
    QColor background_;
    QColor striped_;
    QColor text_;
    QColor title_;
    QColor grid_;
    Header* header_ = nullptr;
    int offsetWidth_ = 0;
    int hexWidth_ = 0;
    int asciiWidth_ = 0;
};

}  // namespace skerro
