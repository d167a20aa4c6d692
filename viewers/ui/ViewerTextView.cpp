/*
 * Shows a text of any length by laying out just the rows on screen. load() decodes the file on a
 * worker, may show the head first, and then swaps in the whole text on the main thread. text_
 * holds the characters and row starts, the vertical scroll bar holds the first row, and
 * layOutVisibleRows() derives visible_ from both. Painting and mouse hits read visible_, so it
 * must be rebuilt whenever text, wrapping, size or scroll position changes. The selection is a
 * pair of offsets into the whole text, anchor_ and cursor_, and therefore survives scrolling.
 */
#include "viewers/ui/ViewerTextView.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include "engine/BackgroundJob.h"
#include "platform/Dispatch.h"

namespace skerro {

namespace {

// QChar and char16_t are both one UTF-16 unit, so the cast is enough. The QString copies the row
// and does not depend on the text staying alive.
QString rowString(std::u16string_view row) {
    return QString(reinterpret_cast<const QChar*>(row.data()), static_cast<qsizetype>(row.size()));
}

}  // namespace

ViewerTextView::ViewerTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    setFont(mono);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    selectionColor_ = palette().color(QPalette::Highlight);
    selectionTextColor_ = palette().color(QPalette::HighlightedText);
    // Starts with an empty text that has one row start, so the other methods can use text_ without
    // a null check before anything is loaded.
    setText(std::make_shared<const ViewerText>(ViewerText{u"", {0}, 0, false}));
}

void ViewerTextView::load(const std::filesystem::path& path, TextEncoding encoding, std::int64_t sizeAtOpening) {
    // Each load takes a new number, and parts or results of an earlier load are recognised by
    // their old one and dropped.
    const std::uint64_t generation = ++generation_;
    loading_ = true;
    QPointer<ViewerTextView> self(this);
    BackgroundJob::call(
        [self, path, encoding, sizeAtOpening, generation] {
            // The first screen shows the head's whole lines while the rest is read and decoded; its rows
            // are the first rows of the whole text, so the whole text later takes their place in view.
            const auto showPart = [self, generation](ViewerText part) {
                auto text = std::make_shared<const ViewerText>(std::move(part));
                // The part is produced on the worker, and widgets may be touched on the main
                // thread only, so it is posted there.
                Dispatch::main().async([self, text = std::move(text), generation]() mutable {
                    // loading_ is false once the whole text has arrived; a part that comes late
                    // must not replace it.
                    if (!self || self->generation_ != generation || !self->loading_) return;
                    self->setText(std::move(text));
                    // Comes after setText(), which resets this flag.
                    self->showsPart_ = true;
                });
            };
            return std::make_shared<const ViewerText>(loadViewerText(path, encoding, sizeAtOpening, showPart));
        },
        nullptr, AfterCancel::deliver,
        [self, generation](CallResult<std::shared_ptr<const ViewerText>> loaded) {
            if (!self || self->generation_ != generation) return;
            std::shared_ptr<const ViewerText> text = std::move(loaded.value());
            self->loading_ = false;
            // With the head on screen, the reader may already have scrolled or selected something,
            // and extendText() keeps both. setText() would jump back to the top.
            if (self->showsPart_)
                self->extendText(std::move(text));
            else
                self->setText(std::move(text));
            emit self->loaded();
        });
}

void ViewerTextView::extendText(std::shared_ptr<const ViewerText> text) {
    showsPart_ = false;
    text_ = std::move(text);
    // The new text could be shorter than the offsets assume, so both ends are limited to its
    // length.
    anchor_ = std::min(anchor_, text_->text.size());
    cursor_ = std::min(cursor_, text_->text.size());
    updateScrollBars();
    layOutVisibleRows();
    viewport()->update();
}

void ViewerTextView::setText(std::shared_ptr<const ViewerText> text) {
    showsPart_ = false;
    text_ = std::move(text);
    anchor_ = cursor_ = 0;
    // The new text is already in place here, because moving the bar lays out rows at once through
    // scrollContentsBy(). A bar already at 0 triggers nothing, hence the explicit layout below.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    layOutVisibleRows();
    viewport()->update();
}

// The vertical bar counts text rows, not screen lines, so the first visible row stays the same
// when wrapping changes.
void ViewerTextView::setWrap(bool wrap) {
    if (wrap_ == wrap) return;
    wrap_ = wrap;
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    layOutVisibleRows();
    viewport()->update();
}

void ViewerTextView::setColors(const QColor& background, const QColor& text, const QColor& selection,
                               const QColor& selectionText) {
    QPalette colors = viewport()->palette();
    colors.setColor(QPalette::Base, background);
    // Base and Window are both set so that the viewport's automatic fill has this colour under
    // either role. The selection colours are kept as members, which paintEvent() reads.
    colors.setColor(QPalette::Window, background);
    colors.setColor(QPalette::Text, text);
    viewport()->setPalette(colors);
    viewport()->setAutoFillBackground(true);
    selectionColor_ = selection;
    selectionTextColor_ = selectionText;
    viewport()->update();
}

int ViewerTextView::rowCount() const { return static_cast<int>(text_->lineCount()); }

std::size_t ViewerTextView::firstVisibleRow() const { return static_cast<std::size_t>(verticalScrollBar()->value()); }

void ViewerTextView::scrollToRow(std::size_t row) {
    // Limits the row to what an int can hold; the scroll bar then limits it to its own range.
    verticalScrollBar()->setValue(static_cast<int>(std::min<std::size_t>(row, INT32_MAX)));
}

void ViewerTextView::updateScrollBars() {
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
    const int pageRows = std::max(1, (viewport()->height() - 2 * inset) / lineHeight);
    // The last row can be scrolled up to the top edge: ten rows give the range 0 to 9.
    verticalScrollBar()->setRange(0, std::max(0, rowCount() - 1));
    verticalScrollBar()->setPageStep(pageRows);
    verticalScrollBar()->setSingleStep(1);
    if (wrap_) {
        horizontalScrollBar()->setRange(0, 0);
    } else {
        // An estimate from the longest row: measuring every row would lay out the whole text.
        const qint64 width = static_cast<qint64>(text_->longestRow) * fontMetrics().averageCharWidth() + 2 * inset;
        horizontalScrollBar()->setRange(
            0, static_cast<int>(std::clamp<qint64>(width - viewport()->width(), 0, INT32_MAX)));
        horizontalScrollBar()->setPageStep(viewport()->width());
        horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth() * 4);
    }
}

std::shared_ptr<QTextLayout> ViewerTextView::makeLayout(std::size_t row) const {
    auto layout = std::make_shared<QTextLayout>(rowString(text_->line(row)), font());
    QTextOption option;
    option.setWrapMode(wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 8);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    // Wrapped rows keep at least 20 pixels of width even in a tiny window. Without wrapping, the
    // width is so large that a row stays on one line.
    const qreal width = wrap_ ? std::max(20, viewport()->width() - 2 * inset) : 1e9;
    qreal height = 0;
    layout->beginLayout();
    // createLine() returns an invalid line when the row's text is used up. Each line is placed
    // below the previous one, so the layout's height covers all the wrapped lines.
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout->endLayout();
    return layout;
}

// Needs the current scroll value, viewport size and wrap mode, so callers change those first. Rows
// are added until one would start below the viewport.
void ViewerTextView::layOutVisibleRows() {
    visible_.clear();
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
    int top = inset;
    for (std::size_t row = firstVisibleRow(); row < text_->lineCount() && top < viewport()->height(); ++row) {
        auto layout = makeLayout(row);
        visible_.push_back({row, top, layout});
        // Adding 0.5 rounds to the nearest pixel, so a height of 33.6 takes 34. positionAt()
        // repeats this calculation, and the two must agree or clicks land in the wrong row.
        top += std::max(lineHeight, static_cast<int>(layout->boundingRect().height() + 0.5));
    }
}

void ViewerTextView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setPen(viewport()->palette().color(QPalette::Text));
    const std::size_t selectionStart = this->selectionStart();
    const std::size_t selectionEnd = this->selectionEnd();
    const qreal left = inset - horizontalScrollBar()->value();
    for (const VisibleRow& visible : visible_) {
        const std::size_t rowStart = text_->lineStarts[visible.row];
        const std::size_t rowLength = static_cast<std::size_t>(visible.layout->text().size());
        QList<QTextLayout::FormatRange> selections;
        // Cuts the selection to this row. With a row starting at 100 that is 20 long and a
        // selection from 110 to 130, the range starts at 10 and has length 10.
        if (selectionEnd > selectionStart && selectionEnd > rowStart && selectionStart < rowStart + rowLength) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(std::max(selectionStart, rowStart) - rowStart);
            range.length = static_cast<int>(std::min(selectionEnd, rowStart + rowLength) - rowStart) - range.start;
            range.format.setBackground(selectionColor_);
            range.format.setForeground(selectionTextColor_);
            selections.push_back(range);
        }
        visible.layout->draw(&painter, QPointF(left, visible.top), selections);
    }
}

void ViewerTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    layOutVisibleRows();
}

void ViewerTextView::scrollContentsBy(int, int) {
    // The vertical bar moves in rows, not pixels, so the distance is ignored and the rows are laid
    // out again from the new value.
    layOutVisibleRows();
    viewport()->update();
}

// Turns a viewport point into an offset in the whole text. Points above the first visible row give
// its start, and points below the last one give its end.
std::size_t ViewerTextView::positionAt(const QPoint& point) const {
    if (visible_.empty()) return 0;
    if (point.y() < visible_.front().top) return text_->lineStarts[visible_.front().row];
    for (const VisibleRow& visible : visible_) {
        const QRectF bounds = visible.layout->boundingRect();
        const int height = std::max(fontMetrics().lineSpacing(), static_cast<int>(bounds.height() + 0.5));
        if (point.y() >= visible.top + height) continue;
        const qreal y = point.y() - visible.top;
        const qreal x = point.x() - inset + horizontalScrollBar()->value();
        int column = visible.layout->text().size();
        for (int index = 0; index < visible.layout->lineCount(); ++index) {
            const QTextLine line = visible.layout->lineAt(index);
            // Finds the wrapped line under the point; the last line also takes whatever lies
            // beneath it.
            if (y < line.y() + line.height() || index + 1 == visible.layout->lineCount()) {
                column = line.xToCursor(x);
                break;
            }
        }
        return text_->lineStarts[visible.row] + static_cast<std::size_t>(std::max(0, column));
    }
    const VisibleRow& last = visible_.back();
    return text_->lineStarts[last.row] + static_cast<std::size_t>(last.layout->text().size());
}

void ViewerTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const std::size_t position = positionAt(event->position().toPoint());
    cursor_ = position;
    // With Shift held the anchor stays, so the click extends the selection; otherwise both ends
    // meet and the selection is empty.
    if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = position;
    viewport()->update();
}

void ViewerTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint point = event->position().toPoint();
    // Dragging past an edge scrolls one row for each move event. This happens before positionAt(),
    // which then sees the newly laid out rows.
    if (point.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (point.y() > viewport()->height()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    cursor_ = positionAt(point);
    viewport()->update();
}

void ViewerTextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) return copy();
    if (event->matches(QKeySequence::SelectAll)) return selectAll();
    if (event->matches(QKeySequence::Find)) {
        emit findRequested();
        return;
    }
    if (event->matches(QKeySequence::MoveToStartOfDocument)) return scrollToRow(0);
    // The row count is one past the last row, and the scroll bar's range brings it back to the
    // last one.
    if (event->matches(QKeySequence::MoveToEndOfDocument)) return scrollToRow(text_->lineCount());
    QAbstractScrollArea::keyPressEvent(event);
}

// Changes the selection without scrolling; find() brings its match into view itself.
void ViewerTextView::select(std::size_t start, std::size_t end) {
    anchor_ = std::min(start, text_->text.size());
    cursor_ = std::min(end, text_->text.size());
    viewport()->update();
}

QString ViewerTextView::selectedText() const {
    const std::size_t start = selectionStart();
    return rowString(std::u16string_view(text_->text).substr(start, selectionEnd() - start));
}

void ViewerTextView::copy() const {
    // With nothing selected, the clipboard keeps what it had.
    if (selectionEnd() > selectionStart()) QApplication::clipboard()->setText(selectedText());
}

void ViewerTextView::selectAll() { select(0, text_->text.size()); }

bool ViewerTextView::find(const QString& needle, bool backwards, bool again) {
    if (needle.isEmpty()) return false;
    const QStringView haystack(reinterpret_cast<const QChar*>(text_->text.data()),
                               static_cast<qsizetype>(text_->text.size()));
    qsizetype found = -1;
    if (backwards) {
        // Starts one before the current match so that it is not found again. If nothing lies
        // before it, the search wraps round to the end of the text.
        const qsizetype from = static_cast<qsizetype>(selectionStart()) - 1;
        if (from >= 0) found = haystack.lastIndexOf(needle, from, Qt::CaseInsensitive);
        if (found < 0) found = haystack.lastIndexOf(needle, -1, Qt::CaseInsensitive);
    } else {
        // A repeated search moves on by one character, so overlapping matches count: for "aa" in
        // "aaaa", the match at 0 is followed by the one at 1. Otherwise the search starts at the
        // selection, so a longer needle can still match in the same place.
        const std::size_t from = selectionEnd() > selectionStart() && again ? selectionStart() + 1 : selectionStart();
        found = haystack.indexOf(needle, static_cast<qsizetype>(from), Qt::CaseInsensitive);
        if (found < 0) found = haystack.indexOf(needle, 0, Qt::CaseInsensitive);
    }
    if (found < 0) return false;
    const auto start = static_cast<std::size_t>(found);
    select(start, start + static_cast<std::size_t>(needle.size()));
    const std::size_t row = text_->lineOf(start);
    // The last two laid out rows do not count as on screen, as the bottom may be cut off. With
    // rows 10 to 30 laid out, a match in row 28 stays put, while one in row 29 scrolls.
    const bool onScreen = !visible_.empty() && row >= visible_.front().row && row + 1 < visible_.back().row;
    // Leaves three rows of context above the match: row 50 puts row 47 at the top, and rows 0 to 3
    // go to the start.
    if (!onScreen) scrollToRow(row > 3 ? row - 3 : 0);
    if (!wrap_) {
        // Estimated from the average character width. At 8 pixels, column 150 lies at 1200; in an
        // 800 pixel viewport scrolled to 0 that is beyond 760, so the bar moves to 800 and the
        // match is centred.
        const int x = fontMetrics().averageCharWidth() * static_cast<int>(start - text_->lineStarts[row]);
        if (x < horizontalScrollBar()->value() || x > horizontalScrollBar()->value() + viewport()->width() - 40)
            horizontalScrollBar()->setValue(std::max(0, x - viewport()->width() / 2));
    }
    return true;
}

}  // namespace skerro
