/*
 * Shows a file as rows of 16 bytes with offset, hex and ASCII columns. No text is kept: each paint
 * asks the ViewerFile for the rows on screen and formats them again. The scroll bars hold the only
 * position: the vertical value gives the first row, the horizontal one shifts rows and titles
 * alike. Moving a bar thus only has to repaint the viewport and the title strip, while a resize
 * also recomputes the bars' ranges.
 */
#include "viewers/ui/HexRowsView.h"

#include <algorithm>

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include "platform/Localizer.h"
#include "viewers/ViewerFile.h"

namespace skerro {

namespace {

constexpr std::int64_t largestBarValue = 1 << 30;
// Also measured in the constructor to size the hex column, so a change here changes that width.
const char* const hexTitle = "00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F";

}  // namespace

// The column titles above the rows, in the margin the viewport leaves; they scroll sideways with them.
class HexRowsView::Header : public QWidget {
public:
    explicit Header(HexRowsView& view) : QWidget(&view), view_(view) {}

protected:
    void paintEvent(QPaintEvent*) override { view_.paintHeader(*this); }

private:
    HexRowsView& view_;
};

HexRowsView::HexRowsView(std::shared_ptr<ViewerFile> file, QWidget* parent)
    : QAbstractScrollArea(parent), file_(std::move(file)) {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    // Must come before the widths below, since fontMetrics() measures the widget's current font.
    setFont(mono);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Columns as wide as their longest texts in this font: a 12-digit offset, a full row.
    offsetWidth_ = fontMetrics().horizontalAdvance(QStringLiteral("000000000000")) + 24;
    hexWidth_ = fontMetrics().horizontalAdvance(QString::fromLatin1(hexTitle)) + 24;
    asciiWidth_ = fontMetrics().horizontalAdvance(QStringLiteral("0000000000000000")) + 16;
    setViewportMargins(0, rowHeight, 0, 0);
    header_ = new Header(*this);
    background_ = palette().color(QPalette::Base);
    striped_ = palette().color(QPalette::AlternateBase);
    text_ = palette().color(QPalette::Text);
    title_ = palette().color(QPalette::PlaceholderText);
    grid_ = palette().color(QPalette::Mid);
    updateScrollBar();
}

std::int64_t HexRowsView::rowCount() const { return file_->rowCount(); }

// Counts whole rows only, and at least 1 even when the viewport is lower than one row.
int HexRowsView::visibleRows() const { return std::max(1, viewport()->height() / rowHeight); }

// One bar step is one row until the bar's int would overflow, then as many rows as it takes.
std::int64_t HexRowsView::rowsPerStep() const { return std::max<std::int64_t>(1, rowCount() / largestBarValue + 1); }

std::int64_t HexRowsView::firstVisibleRow() const {
    const std::int64_t row = static_cast<std::int64_t>(verticalScrollBar()->value()) * rowsPerStep();
    // An empty file gives 0, which paintEvent still checks against the row count before reading.
    return std::clamp<std::int64_t>(row, 0, std::max<std::int64_t>(0, rowCount() - 1));
}

// Rounds down to a whole bar step: with 4 rows per step, row 10 sets value 2 and the view starts
// at row 8. The bar itself limits values past its range.
void HexRowsView::scrollToRow(std::int64_t row) {
    verticalScrollBar()->setValue(static_cast<int>(std::max<std::int64_t>(0, row) / rowsPerStep()));
}

void HexRowsView::updateScrollBar() {
    // With 100 rows, 20 of them visible and one row per step, the maximum is 81, so the last
    // position shows rows 81 to 99 and a blank line. The division keeps the result within an int.
    const std::int64_t steps = std::max<std::int64_t>(0, rowCount() - visibleRows() + 1) / rowsPerStep();
    verticalScrollBar()->setRange(0, static_cast<int>(std::min(steps, largestBarValue)));
    // A page keeps one row of the previous one in sight when a step is one row: 20 visible rows
    // move by 19.
    verticalScrollBar()->setPageStep(std::max(1, visibleRows() - 1));
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setRange(0, std::max(0, offsetWidth_ + hexWidth_ + asciiWidth_ - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

HexRowsView::RowTexts HexRowsView::rowTexts(std::int64_t row) const {
    const std::string bytes = file_->rowBytes(row);
    // Row 3 starts at byte 48. One read serves both the hex and the ASCII text.
    return {QString::fromStdString(ViewerFile::offsetText(row * 16)),
            QString::fromStdString(ViewerFile::hexText(bytes)), QString::fromStdString(ViewerFile::asciiText(bytes))};
}

void HexRowsView::setColors(const QColor& background, const QColor& striped, const QColor& text, const QColor& header,
                            const QColor& grid) {
    background_ = background;
    striped_ = striped;
    text_ = text;
    title_ = header;
    grid_ = grid;
    viewport()->update();
    // The strip is a widget of its own, so updating the viewport does not repaint it.
    header_->update();
}

void HexRowsView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    painter.fillRect(viewport()->rect(), background_);
    const int left = -horizontalScrollBar()->value();
    const std::int64_t first = firstVisibleRow();
    // Runs one past visibleRows(), which rounds down, to fill the partly visible row at the
    // bottom.
    for (int index = 0; index <= visibleRows(); ++index) {
        const std::int64_t row = first + index;
        if (row >= rowCount()) break;
        const QRect line(0, index * rowHeight, viewport()->width(), rowHeight);
        // Striping follows the file's row number, not the place on screen, so a row keeps its
        // shade while scrolling.
        if (row % 2 == 1) painter.fillRect(line, striped_);
        const RowTexts texts = rowTexts(row);
        painter.setPen(text_);
        painter.drawText(QRect(left + 8, line.top(), offsetWidth_ - 8, rowHeight), Qt::AlignVCenter, texts.offset);
        painter.drawText(QRect(left + offsetWidth_, line.top(), hexWidth_, rowHeight), Qt::AlignVCenter, texts.hex);
        painter.drawText(QRect(left + offsetWidth_ + hexWidth_, line.top(), asciiWidth_, rowHeight), Qt::AlignVCenter,
                         texts.ascii);
    }
}

void HexRowsView::paintHeader(QWidget& strip) {
    QPainter header(&strip);
    // The same shift and column widths as in paintEvent, which keeps the titles above their
    // columns.
    const int left = -horizontalScrollBar()->value();
    header.fillRect(strip.rect(), background_);
    QFont titleFont = font();
    titleFont.setBold(true);
    header.setFont(titleFont);
    header.setPen(title_);
    header.drawText(QRect(left + 8, 0, offsetWidth_ - 8, rowHeight), Qt::AlignVCenter,
                    QString::fromStdString(localized("Offset")));
    header.drawText(QRect(left + offsetWidth_, 0, hexWidth_, rowHeight), Qt::AlignVCenter,
                    QString::fromLatin1(hexTitle));
    header.drawText(QRect(left + offsetWidth_ + hexWidth_, 0, asciiWidth_, rowHeight), Qt::AlignVCenter,
                    QStringLiteral("ASCII"));
    header.setPen(grid_);
    header.drawLine(0, rowHeight - 1, strip.width(), rowHeight - 1);
}

void HexRowsView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Places the strip in the top margin reserved by setViewportMargins, directly above the
    // viewport.
    header_->setGeometry(viewport()->x(), viewport()->y() - rowHeight, viewport()->width(), rowHeight);
    updateScrollBar();
}

void HexRowsView::scrollContentsBy(int, int) {
    viewport()->update();
    header_->update();
}

void HexRowsView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::MoveToStartOfDocument)) return scrollToRow(0);
    // One past the last row; the bar cuts it to its maximum.
    if (event->matches(QKeySequence::MoveToEndOfDocument)) return scrollToRow(rowCount());
    QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace skerro
