/*
 * Shows and edits the text of an EditorTextBuffer in a scroll area, laying out single buffer lines
 * on demand and keeping the layouts in a cache. The vertical scroll bar counts buffer lines, not
 * pixels, so every height on screen is measured from the first visible line. Key, mouse, drop and
 * input method events work on one pair of positions, anchor_ and cursor_; edits pass through
 * replaceSelection, undo or redo, which end in edited to drop the layouts, fit the scroll bar and
 * emit textChanged. Layouts depend on text, width, font and composing text, so a change to one of
 * these has to call forgetLayouts. An accessible wrapper offers the same positions to screen
 * readers.
 */
#include "viewers/ui/EditorTextView.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>

namespace skerro {

namespace {

// Copies the units, so the result outlives the buffer's string. The length is passed along and no
// terminator is looked for, so a NUL inside the text does not cut it short.
QString viewString(const std::u16string& text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

std::u16string viewUnits(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// The text as the clipboard carries it: breaks as line feeds.
QString asClipboardText(std::u16string text) {
    // One unit replaces one unit, so offsets into the result still match buffer positions. The
    // accessible text interface relies on that.
    std::replace(text.begin(), text.end(), EditorTextBuffer::lineBreak, u'\n');
    return viewString(text);
}

// Qt's own wording of the text editors' menu, from Qt's translations.
QString qtText(const char* text) { return QCoreApplication::translate("QWidgetTextControl", text); }

// In a menu item, what follows a tab is shown in the shortcut column. It is text only and
// registers no shortcut; the key itself is handled by keyPressEvent. A key without a binding, such
// as UnknownKey, leaves the text as it is.
QString withShortcut(const QString& text, QKeySequence::StandardKey key) {
    const QKeySequence sequence(key);
    return sequence.isEmpty() ? text : text + QLatin1Char('\t') + sequence.toString(QKeySequence::NativeText);
}

struct KeyMove {
    QKeySequence::StandardKey key;
    EditorTextView::Move move;
    bool select;
};
// The twelve moves stand here twice, first moving the caret and then extending the selection.
// keyPressEvent and handlesKey both walk this table, so a row added here is both carried out and
// claimed ahead of shortcuts.
const KeyMove keyMoves[] = {
    {QKeySequence::MoveToNextChar, EditorTextView::Move::nextCharacter, false},
    {QKeySequence::MoveToPreviousChar, EditorTextView::Move::previousCharacter, false},
    {QKeySequence::MoveToNextWord, EditorTextView::Move::nextWord, false},
    {QKeySequence::MoveToPreviousWord, EditorTextView::Move::previousWord, false},
    {QKeySequence::MoveToNextLine, EditorTextView::Move::nextLine, false},
    {QKeySequence::MoveToPreviousLine, EditorTextView::Move::previousLine, false},
    {QKeySequence::MoveToStartOfLine, EditorTextView::Move::startOfLine, false},
    {QKeySequence::MoveToEndOfLine, EditorTextView::Move::endOfLine, false},
    {QKeySequence::MoveToStartOfDocument, EditorTextView::Move::startOfDocument, false},
    {QKeySequence::MoveToEndOfDocument, EditorTextView::Move::endOfDocument, false},
    {QKeySequence::MoveToNextPage, EditorTextView::Move::nextPage, false},
    {QKeySequence::MoveToPreviousPage, EditorTextView::Move::previousPage, false},
    {QKeySequence::SelectNextChar, EditorTextView::Move::nextCharacter, true},
    {QKeySequence::SelectPreviousChar, EditorTextView::Move::previousCharacter, true},
    {QKeySequence::SelectNextWord, EditorTextView::Move::nextWord, true},
    {QKeySequence::SelectPreviousWord, EditorTextView::Move::previousWord, true},
    {QKeySequence::SelectNextLine, EditorTextView::Move::nextLine, true},
    {QKeySequence::SelectPreviousLine, EditorTextView::Move::previousLine, true},
    {QKeySequence::SelectStartOfLine, EditorTextView::Move::startOfLine, true},
    {QKeySequence::SelectEndOfLine, EditorTextView::Move::endOfLine, true},
    {QKeySequence::SelectStartOfDocument, EditorTextView::Move::startOfDocument, true},
    {QKeySequence::SelectEndOfDocument, EditorTextView::Move::endOfDocument, true},
    {QKeySequence::SelectNextPage, EditorTextView::Move::nextPage, true},
    {QKeySequence::SelectPreviousPage, EditorTextView::Move::previousPage, true},
};

}  // namespace

// What a screen reader sees of the view: editable text whose characters, caret, selection and
// boundaries it reads through the text interface, and edits through the editable one. Boundaries are
// found within a line, so that reading never copies the whole text.
class EditorTextViewAccessible : public QAccessibleWidget,
                                 public QAccessibleTextInterface,
                                 public QAccessibleEditableTextInterface {
public:
    explicit EditorTextViewAccessible(EditorTextView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    // The caller gets a bare void pointer, and each base class sits at its own address inside the
    // object. The casts must therefore name the exact interface asked for; returning plain `this`
    // would hand out the wrong address.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = !view()->isReadOnly();
        state.readOnly = view()->isReadOnly();
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    // Reports the edges in text order, whichever side the caret is on. An index other than 0 or an
    // empty selection leaves both at 0.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || view()->anchor_ == view()->cursor_) return;
        *start = static_cast<int>(std::min(view()->anchor_, view()->cursor_));
        *end = static_cast<int>(std::max(view()->anchor_, view()->cursor_));
    }
    int selectionCount() const override { return view()->anchor_ == view()->cursor_ ? 0 : 1; }
    // The view holds one selection, so adding one replaces the one before.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { view()->setSelection(view()->cursor_, view()->cursor_); }
    void setSelection(int, int start, int end) override { view()->setSelection(clamped(start), clamped(end)); }
    int cursorPosition() const override { return static_cast<int>(view()->cursor_); }
    void setCursorPosition(int position) override { view()->setSelection(clamped(position), clamped(position)); }
    QString text(int start, int end) const override {
        return asClipboardText(view()->buffer_->text(clamped(start), clamped(end)));
    }
    QString text(QAccessible::Text type) const override { return QAccessibleWidget::text(type); }
    int characterCount() const override { return static_cast<int>(view()->buffer_->size()); }
    QRect characterRect(int offset) const override { return view()->characterRect(clamped(offset)); }
    // Screen readers speak in screen coordinates and positionAt in those of the viewport, hence
    // the mapping. characterRect maps the other way.
    int offsetAtPoint(const QPoint& point) const override {
        return static_cast<int>(view()->positionAt(view()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int) override { view()->scrollToPosition(clamped(start)); }
    // The text carries no formatting, so the whole of it is reported as one run without
    // attributes.
    QString attributes(int offset, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        (void)offset;
        return QString();
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        const auto [from, to] = boundary(clamped(offset), type);
        *start = static_cast<int>(from);
        *end = static_cast<int>(to);
        return text(*start, *end);
    }
    // Finds the unit around `offset`, steps one position before its start and returns the unit
    // there. In "ab cd" by words, offset 4 lies in 3–5, so the answer is the blank at 2–3. A unit
    // that starts at 0 has nothing before it and gives an empty range.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        const std::size_t at = boundary(clamped(offset), type).first;
        if (at == 0) {
            *start = *end = 0;
            return QString();
        }
        return textAtOffset(static_cast<int>(at - 1), type, start, end);
    }
    // The end of one unit is the start of the next, so that position is looked up as it is. When
    // the unit reaches the end of the text, the result is empty and both ends sit there.
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        const std::size_t after = boundary(clamped(offset), type).second;
        if (after >= view()->buffer_->size()) {
            *start = *end = characterCount();
            return QString();
        }
        return textAtOffset(static_cast<int>(after), type, start, end);
    }

    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    // Selects the range and types over it, so a reader's edit takes the same path as a user's: one
    // undo step, the announcements and textChanged. Deleting is a replacement by nothing and
    // inserting one of an empty range.
    void replaceText(int start, int end, const QString& text) override {
        if (view()->isReadOnly()) return;
        view()->setSelection(clamped(start), clamped(end));
        view()->insertText(text);
    }

private:
    EditorTextView* view() const { return static_cast<EditorTextView*>(widget()); }
    // Negative offsets are raised to 0 before the cast, since as an unsigned number they would
    // turn huge and be clamped to the end instead.
    std::size_t clamped(int offset) const {
        return std::min(static_cast<std::size_t>(std::max(0, offset)), view()->buffer_->size());
    }

    // The character, word, sentence or line around `offset`; a line holds its break.
    std::pair<std::size_t, std::size_t> boundary(std::size_t offset, QAccessible::TextBoundaryType type) const {
        const EditorTextBuffer& buffer = *view()->buffer_;
        if (type == QAccessible::NoBoundary) return {0, buffer.size()};
        const std::size_t line = buffer.lineOf(offset);
        const std::size_t lineStart = buffer.lineStart(line);
        const std::size_t lineEnd = lineStart + buffer.lineLength(line);
        // The last line has no break after it, so the end is held to the size of the text.
        const std::size_t withBreak = std::min(buffer.size(), lineEnd + 1);
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) return {lineStart, withBreak};
        // At the end of a line the break is a unit of its own: with "ab" and "cd" on two lines,
        // offset 2 gives 2–3. At the very end of the text the range is empty.
        if (offset >= lineEnd) return {lineEnd, withBreak};
        QTextBoundaryFinder::BoundaryType finderType = QTextBoundaryFinder::Grapheme;
        if (type == QAccessible::WordBoundary) finderType = QTextBoundaryFinder::Word;
        if (type == QAccessible::SentenceBoundary) finderType = QTextBoundaryFinder::Sentence;
        const QString text = viewString(buffer.line(line));
        QTextBoundaryFinder finder(finderType, text);
        finder.setPosition(static_cast<qsizetype>(offset - lineStart));
        // Looking for the previous boundary moves the finder, so the position is set again before
        // the search for the next one. If `offset` is itself a boundary, the unit starts there and
        // not one earlier.
        qsizetype from = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
        finder.setPosition(static_cast<qsizetype>(offset - lineStart));
        qsizetype to = finder.toNextBoundary();
        if (from < 0) from = 0;
        // The finder answers -1 when it has no further boundary; the unit then runs to the end of
        // the line.
        if (to < 0) to = text.size();
        return {lineStart + static_cast<std::size_t>(from), lineStart + static_cast<std::size_t>(to)};
    }
};

namespace {

// Qt offers each installed factory the class name of the object. Null for other classes leaves
// them to the other factories. The name has to match the one in the meta object, namespace
// included.
QAccessibleInterface* editorTextAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("skerro::EditorTextView") && object && object->isWidgetType())
        return new EditorTextViewAccessible(static_cast<EditorTextView*>(object));
    return nullptr;
}

}  // namespace

EditorTextView::EditorTextView(QWidget* parent)
    : QAbstractScrollArea(parent), buffer_(std::make_unique<EditorTextBuffer>()) {
    // A static's initializer runs once, so the first view made installs the factory for all views
    // of the process.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(editorTextAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Rows wrap at the width of the viewport, which leaves nothing to scroll sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    updateScrollBar();
}

EditorTextView::~EditorTextView() = default;

// Takes ownership of the buffer, which must not be null, as the lines below read it at once. The
// cached layouts are keyed by line number and would show the old text under the new numbers, so
// they go too. Emits no textChanged: a new buffer is not an edit.
void EditorTextView::setBuffer(std::unique_ptr<EditorTextBuffer> buffer) {
    buffer_ = std::move(buffer);
    cursor_ = anchor_ = 0;
    preferredX_ = -1;
    forgetLayouts();
    verticalScrollBar()->setValue(0);
    updateScrollBar();
    viewport()->update();
}

// The attribute goes off with editing, so that no input method composes text over a view that
// would refuse it.
void EditorTextView::setReadOnly(bool readOnly) {
    readOnly_ = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    viewport()->update();
}

// The scroll bar's value is a line number. It is held to the last line because an edit can shorten
// the text before updateScrollBar lowers the range. The buffer must count at least one line, even
// when empty, since 0 - 1 would wrap to a huge number.
std::size_t EditorTextView::firstVisibleLine() const {
    return std::min(static_cast<std::size_t>(verticalScrollBar()->value()), buffer_->lineCount() - 1);
}

void EditorTextView::forgetLayouts() const { layouts_.clear(); }

// Returns the layout of one buffer line, made on first use. The reference lasts until the cache is
// emptied, which forgetLayouts does and a call for another line may do, so finish with one layout
// before asking for the next.
QTextLayout& EditorTextView::layoutOf(std::size_t line) const {
    if (const auto found = layouts_.find(line); found != layouts_.end()) return *found->second;
    // The lines on screen and those the caret passes stay laid out; a long jump starts afresh.
    if (layouts_.size() > 1024) layouts_.clear();
    auto layout = std::make_unique<QTextLayout>(viewString(buffer_->line(line)), font());
    QTextOption option;
    // A word longer than the row is broken inside, because with no horizontal bar its end could
    // not be reached.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(80);  // a text document's default, as the editor had it
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    // Text being composed is not in the buffer. It is put into the layout of the caret's line
    // alone, so the layouts have to be dropped whenever it changes.
    if (!preedit_.isEmpty() && buffer_->lineOf(cursor_) == line)
        layout->setPreeditArea(static_cast<int>(cursor_ - buffer_->lineStart(line)), preedit_);
    // The lower bound keeps the wrapping sensible while the viewport is narrower than its margins,
    // as before the first resize.
    const qreal width = std::max(20, viewport()->width() - 2 * inset);
    qreal height = 0;
    layout->beginLayout();
    // Stacks the rows from y = 0 downwards, so row positions are relative to the top of the line.
    // An empty line still yields one row, which gives the caret a place and a height.
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, height));
        height += row.height();
    }
    layout->endLayout();
    return *layouts_.emplace(line, std::move(layout)).first->second;
}

// Rounded up to whole pixels, since tops are added up as integers, and never less than one line of
// the font. Wrapped lines are as high as all their rows together.
int EditorTextView::heightOf(std::size_t line) const {
    return std::max(fontMetrics().lineSpacing(), static_cast<int>(std::ceil(layoutOf(line).boundingRect().height())));
}

// Walks down from the first visible line until the bottom edge is passed, so the last entry may be
// cut off. Painting, hit testing and the caret rectangle share this list and so agree on where a
// line is. It is empty if the viewport has no height.
std::vector<EditorTextView::VisibleLine> EditorTextView::visibleLines() const {
    std::vector<VisibleLine> lines;
    int top = topMargin();
    for (std::size_t line = firstVisibleLine(); line < buffer_->lineCount() && top < viewport()->height(); ++line) {
        const int height = heightOf(line);
        lines.push_back({line, top, height});
        top += height;
    }
    return lines;
}

// The maximum is the last line's number, so that line can be scrolled up to the top: 100 lines
// give 0 to 99. Setting the range also pulls the value back when the text has shrunk. The page
// step is an estimate in unwrapped lines; the page keys measure real heights in pageMoved.
void EditorTextView::updateScrollBar() {
    const int lineHeight = std::max(1, fontMetrics().lineSpacing());
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<std::size_t>(buffer_->lineCount() - 1, INT32_MAX)));
    verticalScrollBar()->setPageStep(std::max(1, (viewport()->height() - 2 * inset) / lineHeight));
    verticalScrollBar()->setSingleStep(1);
}

void EditorTextView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const std::size_t start = std::min(anchor_, cursor_);
    const std::size_t end = std::max(anchor_, cursor_);
    const std::size_t cursorLine = buffer_->lineOf(cursor_);
    for (const VisibleLine& visible : visibleLines()) {
        QTextLayout& layout = layoutOf(visible.line);
        const std::size_t lineStart = buffer_->lineStart(visible.line);
        const std::size_t lineEnd = lineStart + buffer_->lineLength(visible.line);
        QList<QTextLayout::FormatRange> selections;
        if (end > start && end > lineStart && start <= lineEnd) {
            // The range is relative to the line and ends before its break, which the layout does
            // not hold. For a line at 10–15 and a selection of 12–30, it starts at 2 and has
            // length 3.
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(std::max(start, lineStart) - lineStart);
            range.length = static_cast<int>(std::min(end, lineEnd) - lineStart) - range.start;
            range.format.setBackground(
                palette().brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
            range.format.setForeground(
                palette().brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText));
            selections.push_back(range);
        }
        const QPointF origin(inset, visible.top);
        layout.draw(&painter, origin, selections);
        if (visible.line == cursorLine && hasFocus() && caretShown_ && !readOnly_) {
            int column = static_cast<int>(cursor_ - lineStart);
            // The layout counts the composed text as its own, so the caret belongs behind it:
            // column 4 with three composed characters is drawn at 7.
            if (!preedit_.isEmpty()) column += static_cast<int>(preedit_.size());
            layout.drawCursor(&painter, origin, column, 1);
        }
        // Drawn without asking for focus, as a drag usually comes while another widget or window
        // has it.
        if (dropCaret_ && buffer_->lineOf(*dropCaret_) == visible.line)
            layout.drawCursor(&painter, origin, static_cast<int>(*dropCaret_ - lineStart), 1);
    }
}

// In viewport coordinates. An empty rectangle means that the caret's line is not on screen, which
// inputMethodQuery checks for.
QRect EditorTextView::cursorRect() const {
    const std::size_t line = buffer_->lineOf(cursor_);
    for (const VisibleLine& visible : visibleLines()) {
        if (visible.line != line) continue;
        const QTextLayout& layout = layoutOf(line);
        const int column = static_cast<int>(cursor_ - buffer_->lineStart(line));
        const QTextLine row = layout.lineForTextPosition(column);
        if (!row.isValid()) return QRect(inset, visible.top, 1, visible.height);
        const qreal x = row.cursorToX(column);
        return QRect(static_cast<int>(inset + x), static_cast<int>(visible.top + row.y()), 1,
                     static_cast<int>(std::ceil(row.height())));
    }
    return QRect();
}

// A new width changes where rows wrap, and a new height changes the page step.
void EditorTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    forgetLayouts();
    updateScrollBar();
}

// The deltas count lines, whose heights differ, so existing pixels cannot be shifted by them; the
// viewport is painted anew.
void EditorTextView::scrollContentsBy(int, int) { viewport()->update(); }

void EditorTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        forgetLayouts();
        updateScrollBar();
        viewport()->update();
    }
}

// Maps a viewport point to the nearest position: above the first line to its start, below the last
// visible line into that line's last row. Points outside the viewport are therefore fine, which
// selecting with the mouse needs. With no line visible the answer is 0.
std::size_t EditorTextView::positionAt(const QPoint& point) const {
    const std::vector<VisibleLine> lines = visibleLines();
    if (lines.empty()) return 0;
    if (point.y() < lines.front().top) return buffer_->lineStart(lines.front().line);
    for (const VisibleLine& visible : lines) {
        if (point.y() >= visible.top + visible.height && &visible != &lines.back()) continue;
        const QTextLayout& layout = layoutOf(visible.line);
        const qreal y = point.y() - visible.top;
        int column = static_cast<int>(buffer_->lineLength(visible.line));
        for (int index = 0; index < layout.lineCount(); ++index) {
            const QTextLine row = layout.lineAt(index);
            if (y < row.y() + row.height() || index + 1 == layout.lineCount()) {
                column = row.xToCursor(point.x() - inset);
                break;
            }
        }
        return buffer_->lineStart(visible.line) + static_cast<std::size_t>(std::max(0, column));
    }
    return buffer_->size();
}

// Measured from the left edge of the layout, without the inset, just as xToCursor expects it in
// moved.
qreal EditorTextView::xOf(std::size_t position) const {
    const std::size_t line = buffer_->lineOf(position);
    const QTextLayout& layout = layoutOf(line);
    const int column = static_cast<int>(position - buffer_->lineStart(line));
    const QTextLine row = layout.lineForTextPosition(column);
    return row.isValid() ? row.cursorToX(column) : 0;
}

// Words as the text document moves by them: a line's end is a step of its own.
std::size_t EditorTextView::wordStartAfter(std::size_t position) const {
    const std::size_t line = buffer_->lineOf(position);
    const std::size_t lineStart = buffer_->lineStart(line);
    // The break counts as one position. With the lines "ab cd" and "ef", going on from 3 stops at
    // 5, the end of the line, and then at 6, the start of the next.
    if (position - lineStart >= buffer_->lineLength(line)) return std::min(buffer_->size(), position + 1);
    const int column = static_cast<int>(position - lineStart);
    return lineStart + static_cast<std::size_t>(layoutOf(line).nextCursorPosition(column, QTextLayout::SkipWords));
}

std::size_t EditorTextView::wordStartBefore(std::size_t position) const {
    const std::size_t line = buffer_->lineOf(position);
    const std::size_t lineStart = buffer_->lineStart(line);
    if (position == lineStart) return position == 0 ? 0 : position - 1;
    const int column = static_cast<int>(position - lineStart);
    return lineStart + static_cast<std::size_t>(layoutOf(line).previousCursorPosition(column, QTextLayout::SkipWords));
}

// Works out where a move from `position` leads without placing the caret; that is left to
// moveCursor. A move that cannot go further returns `position` unchanged, which ends the loop in
// pageMoved. Vertical moves also fill preferredX_, and page moves scroll the view.
std::size_t EditorTextView::moved(std::size_t position, Move move) {
    const std::size_t line = buffer_->lineOf(position);
    const std::size_t lineStart = buffer_->lineStart(line);
    const int column = static_cast<int>(position - lineStart);
    const auto rowOf = [&](const QTextLayout& layout, int at) {
        const QTextLine row = layout.lineForTextPosition(at);
        return row.isValid() ? row.lineNumber() : layout.lineCount() - 1;
    };
    switch (move) {
        case Move::nextCharacter:
            if (column >= static_cast<int>(buffer_->lineLength(line))) return std::min(buffer_->size(), position + 1);
            return lineStart + static_cast<std::size_t>(layoutOf(line).nextCursorPosition(column));
        case Move::previousCharacter:
            if (column == 0) return position == 0 ? 0 : position - 1;
            return lineStart + static_cast<std::size_t>(layoutOf(line).previousCursorPosition(column));
        case Move::nextWord: return wordStartAfter(position);
        case Move::previousWord: return wordStartBefore(position);
        case Move::startOfLine:
        case Move::endOfLine: {
            // Start and end mean those of the wrapped row the caret is in, not of the whole buffer
            // line.
            const QTextLayout& layout = layoutOf(line);
            const QTextLine row = layout.lineAt(rowOf(layout, column));
            if (move == Move::startOfLine) return lineStart + static_cast<std::size_t>(row.textStart());
            // In a wrapped row "hello " from 0 the end is 6, but 6 is already the first position
            // of the next row, so the caret goes to 5. The last row of a line keeps its full end.
            int end = row.textStart() + row.textLength();
            // A wrapped row ends before the space it wrapped at, as the caret shows it.
            if (row.lineNumber() + 1 < layout.lineCount() && end > row.textStart()) --end;
            return lineStart + static_cast<std::size_t>(end);
        }
        case Move::startOfDocument: return 0;
        case Move::endOfDocument: return buffer_->size();
        case Move::nextLine:
        case Move::previousLine: {
            // The x of the first vertical move is kept for those that follow, so the caret returns
            // to its column after crossing a shorter line. Other moves and edits set it back to
            // -1.
            if (preferredX_ < 0) preferredX_ = xOf(position);
            const QTextLayout& layout = layoutOf(line);
            const int row = rowOf(layout, column);
            std::size_t targetLine = line;
            int targetRow = row + (move == Move::nextLine ? 1 : -1);
            // Up on the first row and down on the last leave the caret where it is.
            if (targetRow < 0) {
                if (line == 0) return position;
                targetLine = line - 1;
                targetRow = layoutOf(targetLine).lineCount() - 1;
            } else if (targetRow >= layout.lineCount()) {
                if (line + 1 >= buffer_->lineCount()) return position;
                targetLine = line + 1;
                targetRow = 0;
            }
            const QTextLine target = layoutOf(targetLine).lineAt(targetRow);
            return buffer_->lineStart(targetLine) + static_cast<std::size_t>(target.xToCursor(preferredX_));
        }
        case Move::nextPage:
        case Move::previousPage: return pageMoved(position, move == Move::nextPage);
    }
    return position;
}

// The margin belongs to the first line of the text and scrolls away with it; later lines start
// flush with the top edge.
int EditorTextView::topMargin() const { return firstVisibleLine() == 0 ? inset : 0; }

// The top of the row holding `position`, in viewport coordinates, negative when it is above the
// screen. At most one of the loops runs. Each lays out the lines between, so this suits positions
// near the screen rather than far jumps.
int EditorTextView::yOf(std::size_t position) const {
    const std::size_t line = buffer_->lineOf(position);
    const std::size_t first = firstVisibleLine();
    int top = topMargin();
    for (std::size_t above = first; above < line; ++above) top += heightOf(above);
    for (std::size_t below = line; below < first; ++below) top -= heightOf(below);
    const QTextLine row = layoutOf(line).lineForTextPosition(static_cast<int>(position - buffer_->lineStart(line)));
    return top + (row.isValid() ? static_cast<int>(row.y()) : 0);
}

// A page as the plain text editor turns it: down, the first line not wholly on screen comes to the
// top; up, the page above comes in whole; the caret keeps its height on screen (the height of the
// first of several turns in a row), or goes to the first or last row where the text ends.
std::size_t EditorTextView::pageMoved(std::size_t position, bool down) {
    // ensureCursorVisible looks at cursor_, so `position` is lent to it for the time being and the
    // old value is put back at the end. Scrolling comes first because a caret off screen has no
    // useful height to keep.
    const std::size_t saved = cursor_;
    cursor_ = position;
    ensureCursorVisible();
    // Set on the first of several page turns and kept until another move, a click or an edit
    // resets it. Without it, the rounding to rows would let the caret drift from page to page.
    if (!pageCaretY_) pageCaretY_ = yOf(position);
    int caretY = *pageCaretY_;
    const int height = viewport()->height();
    const std::size_t first = firstVisibleLine();
    std::size_t top = first;
    if (down) {
        int bottom = topMargin();
        for (;;) {
            const int lineHeight = heightOf(top);
            if (bottom + lineHeight > height) {
                verticalScrollBar()->setValue(static_cast<int>(top));
                break;
            }
            // The text ends on this screen, so nothing scrolls. The target height is set to the
            // bottom edge, which sends the caret to the last row.
            if (top + 1 >= buffer_->lineCount()) {
                caretY = height;
                break;
            }
            bottom += lineHeight;
            ++top;
        }
    } else {
        int above = 0;
        bool atStart = false;
        while (above >= topMargin() - height) {
            if (top == 0) {
                if (first == 0) caretY = 0;
                atStart = true;
                break;
            }
            above -= heightOf(--top);
        }
        // The last line added did not fit whole, so the top is one further down: 7 in that
        // example. The comparison with `first` keeps at least one line of progress when the line
        // above is taller than the viewport.
        if (!atStart && top + 1 < first) ++top;
        verticalScrollBar()->setValue(static_cast<int>(top));
    }
    if (preferredX_ < 0) preferredX_ = xOf(position);
    // Takes the caret row by row towards the kept height, measured against the new scroll
    // position. The step comes before the test, so a page turn moves at least one row unless the
    // text ends.
    for (;;) {
        const std::size_t next = moved(position, down ? Move::nextLine : Move::previousLine);
        if (next == position) break;
        position = next;
        if (down ? yOf(position) >= caretY : yOf(position) <= caretY) break;
    }
    cursor_ = saved;
    return position;
}

// Both memories are settled before the move, as moved reads them: the x survives a run of vertical
// moves, the height on screen a run of page turns.
void EditorTextView::moveCursor(Move move, bool select) {
    const bool vertical =
        move == Move::nextLine || move == Move::previousLine || move == Move::nextPage || move == Move::previousPage;
    if (!vertical) preferredX_ = -1;
    if (move != Move::nextPage && move != Move::previousPage) pageCaretY_.reset();
    const std::size_t start = std::min(anchor_, cursor_);
    const std::size_t end = std::max(anchor_, cursor_);
    if (!select && start != end && (move == Move::previousCharacter || move == Move::nextCharacter)) {
        // Left and right on a selection put the caret at its edge, as the text editors do.
        cursor_ = anchor_ = move == Move::previousCharacter ? start : end;
    } else {
        cursor_ = moved(cursor_, move);
        if (!select) anchor_ = cursor_;
    }
    // Text typed after a move becomes an undo step of its own instead of joining what was typed
    // elsewhere.
    buffer_->closeTypingStep();
    if (select) updateSelectionClipboard();
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
    announceCaret();
}

// Positions beyond the text are clamped, and the anchor may lie after the caret. The selection
// clipboard is left alone, since this also serves drops and screen readers, where the user has not
// marked text by hand.
void EditorTextView::setSelection(std::size_t anchor, std::size_t cursor) {
    anchor_ = std::min(anchor, buffer_->size());
    cursor_ = std::min(cursor, buffer_->size());
    preferredX_ = -1;
    pageCaretY_.reset();
    buffer_->closeTypingStep();
    ensureCursorVisible();
    viewport()->update();
    announceCaret();
}

QString EditorTextView::selectedText() const {
    return asClipboardText(buffer_->text(std::min(anchor_, cursor_), std::max(anchor_, cursor_)));
}

void EditorTextView::ensureCursorVisible() {
    const std::size_t line = buffer_->lineOf(cursor_);
    const std::size_t first = firstVisibleLine();
    // A line above the screen goes to the top edge, which needs no measuring.
    if (line < first) {
        verticalScrollBar()->setValue(static_cast<int>(line));
        return;
    }
    // The first line that shows the caret's line whole at the bottom, counting the heights above it.
    int room = viewport()->height() - heightOf(line);
    std::size_t top = line;
    while (top > first && room - heightOf(top - 1) >= 0) room -= heightOf(--top);
    if (top > first) verticalScrollBar()->setValue(static_cast<int>(top));
}

// The order matters: heights are measured only after the old layouts are gone, and the scroll
// range must know the new line count before the caret is scrolled to. textChanged comes last, so
// that listeners find the view settled.
void EditorTextView::edited() {
    pageCaretY_.reset();
    forgetLayouts();
    updateScrollBar();
    ensureCursorVisible();
    restartBlink();
    viewport()->update();
    announceCaret();
    emit textChanged();
}

// Replaces what is selected, or inserts at the caret when nothing is. Typing, pasting, deleting,
// drops and committed input method text all come through here.
void EditorTextView::replaceSelection(const QString& text, bool typing) {
    if (readOnly_) return;
    const std::size_t start = std::min(anchor_, cursor_);
    const std::size_t end = std::max(anchor_, cursor_);
    if (start == end && text.isEmpty()) return;
    // The old text has to be taken before the buffer changes. It is copied only if a screen reader
    // may want it, as a selection can be large.
    std::u16string removed;
    if (QAccessible::isActive()) removed = buffer_->text(start, end);
    try {
        // The buffer throws before the positions are assigned, so a refused text leaves caret and
        // selection as they were. Typing over a selection is not passed on as typing.
        cursor_ = anchor_ = buffer_->replace(start, end, viewUnits(text), typing && start == end);
    } catch (const std::length_error&) {
        QApplication::beep();
        return;
    }
    preferredX_ = -1;
    // The length comes from the position the buffer returned, not from `text`: a start of 5 and a
    // caret at 8 mean three units inserted.
    announceChange(start, removed, cursor_ - start);
    edited();
}

void EditorTextView::insertText(const QString& text) { replaceSelection(text, false); }

// Takes the range in either order, and only if nothing is selected; otherwise the selection is
// what goes. An empty range, as for Delete at the end of the text, ends in replaceSelection
// without a change.
void EditorTextView::deleteOrSelection(std::size_t from, std::size_t to) {
    if (readOnly_) return;
    if (anchor_ == cursor_) {
        anchor_ = std::min(from, to);
        cursor_ = std::max(from, to);
    }
    replaceSelection(QString(), false);
}

void EditorTextView::undo() {
    if (readOnly_) return;
    // The buffer returns nothing when there is no step left, and then nothing is announced or
    // emitted. Otherwise the caret goes to the end of the text put back.
    if (const auto range = buffer_->undo()) {
        cursor_ = anchor_ = range->to;
        announceChange(range->from, range->replaced, range->to - range->from);
        edited();
    }
}

void EditorTextView::redo() {
    if (readOnly_) return;
    if (const auto range = buffer_->redo()) {
        cursor_ = anchor_ = range->to;
        announceChange(range->from, range->replaced, range->to - range->from);
        edited();
    }
}

void EditorTextView::copy() const {
    if (anchor_ != cursor_) QApplication::clipboard()->setText(selectedText());
}

void EditorTextView::cut() {
    if (readOnly_ || anchor_ == cursor_) return;
    copy();
    replaceSelection(QString(), false);
}

// Clipboard data may be null or hold no text, and either leaves the selection in place. The pasted
// text does not count as typing.
void EditorTextView::paste() {
    if (readOnly_) return;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (data && data->hasText()) replaceSelection(data->text(), false);
}

// Does not scroll, unlike setSelection: the caret is then at the end of the text, but the reader
// stays at the same place.
void EditorTextView::selectAll() {
    anchor_ = 0;
    cursor_ = buffer_->size();
    updateSelectionClipboard();
    viewport()->update();
    announceCaret();
}

// Some platforms, such as X11, keep a second clipboard for the selected text, which the middle
// button pastes. Where it does not exist, this does nothing.
void EditorTextView::updateSelectionClipboard() const {
    if (anchor_ != cursor_ && QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
}

void EditorTextView::keyPressEvent(QKeyEvent* event) {
    for (const KeyMove& navigation : keyMoves) {
        if (event->matches(navigation.key)) {
            moveCursor(navigation.move, navigation.select);
            return;
        }
    }
    if (event->matches(QKeySequence::SelectAll)) return selectAll();
    if (event->matches(QKeySequence::Copy)) return copy();
    // The keys tested above work in a read-only view as well; from here on each one edits, so the
    // base class gets the event instead.
    if (readOnly_) return QAbstractScrollArea::keyPressEvent(event);
    if (event->matches(QKeySequence::Undo)) return undo();
    if (event->matches(QKeySequence::Redo)) return redo();
    if (event->matches(QKeySequence::Cut)) return cut();
    if (event->matches(QKeySequence::Paste)) return paste();
    if (event->matches(QKeySequence::Delete)) return deleteOrSelection(cursor_, moved(cursor_, Move::nextCharacter));
    if (event->matches(QKeySequence::DeleteEndOfWord)) return deleteOrSelection(cursor_, wordStartAfter(cursor_));
    if (event->matches(QKeySequence::DeleteStartOfWord)) return deleteOrSelection(wordStartBefore(cursor_), cursor_);
    // A new line is an undo step of its own, as in the text document.
    if (event->matches(QKeySequence::InsertParagraphSeparator)) return replaceSelection(QStringLiteral("\n"), false);
    if (event->matches(QKeySequence::InsertLineSeparator))
        return replaceSelection(QString(QChar::LineSeparator), false);
    // Delete takes a whole character as the layout sees it, Backspace one code point, so a
    // combining accent goes and its letter stays. Modifiers other than Shift are left out, so
    // their combinations do not end up here.
    if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        // Backspace takes one character back, a whole surrogate pair at once.
        std::size_t from = cursor_ == 0 ? 0 : cursor_ - 1;
        if (from > 0 && QChar::isLowSurrogate(buffer_->at(from)) && QChar::isHighSurrogate(buffer_->at(from - 1)))
            --from;
        return deleteOrSelection(from, cursor_);
    }
    const QString text = event->text();
    if (!text.isEmpty() && (text.front().isPrint() || text.front() == QLatin1Char('\t')) &&
        !(event->modifiers() & Qt::ControlModifier))
        return replaceSelection(text, true);
    QAbstractScrollArea::keyPressEvent(event);
}

// Says which keys the view wants before the window's shortcuts see them. A key added to
// keyPressEvent that may also be a shortcut belongs here too.
bool EditorTextView::handlesKey(QKeyEvent& event) const {
    for (const KeyMove& navigation : keyMoves)
        if (event.matches(navigation.key)) return true;
    for (const QKeySequence::StandardKey key :
         {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Cut,
          QKeySequence::Paste, QKeySequence::Delete, QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord,
          QKeySequence::InsertParagraphSeparator, QKeySequence::InsertLineSeparator})
        if (event.matches(key)) return true;
    const QString text = event.text();
    return !readOnly_ && !text.isEmpty() && text.front().isPrint() && !(event.modifiers() & Qt::ControlModifier);
}

bool EditorTextView::event(QEvent* event) {
    // Accepting this event makes Qt send the key as an ordinary key press instead of triggering
    // the shortcut bound to it.
    if (event->type() == QEvent::ShortcutOverride && handlesKey(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

bool EditorTextView::focusNextPrevChild(bool next) {
    // Tab is a character in the text, as in the plain text editor.
    if (!readOnly_) return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void EditorTextView::mousePressEvent(QMouseEvent* event) {
    const std::size_t position = positionAt(event->position().toPoint());
    // The middle button pastes the selection clipboard at the pointer. Setting both positions
    // first drops the current selection, so it is not overwritten.
    if (event->button() == Qt::MiddleButton && !readOnly_ && QApplication::clipboard()->supportsSelection()) {
        cursor_ = anchor_ = position;
        replaceSelection(QApplication::clipboard()->text(QClipboard::Selection), false);
        return;
    }
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    selectingWords_ = false;
    pageCaretY_.reset();
    // A press on the selection may start dragging it; the caret moves when the button comes up.
    pressedInSelection_ = !(event->modifiers() & Qt::ShiftModifier) && anchor_ != cursor_ &&
                          position >= std::min(anchor_, cursor_) && position < std::max(anchor_, cursor_);
    // Nothing changes yet: moving far enough starts a drag in mouseMoveEvent, and letting go
    // without one places the caret in mouseReleaseEvent.
    if (pressedInSelection_) {
        pressPoint_ = event->position().toPoint();
        return;
    }
    cursor_ = position;
    // With Shift the anchor stays, so the press extends the selection to the pointer.
    if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = position;
    preferredX_ = -1;
    buffer_->closeTypingStep();
    restartBlink();
    viewport()->update();
}

void EditorTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint point = event->position().toPoint();
    if (pressedInSelection_) {
        // A small tremor of the hand during a click should not start a drag. The flag goes down
        // first, so the release is not taken for a click afterwards.
        if ((point - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
            pressedInSelection_ = false;
            startDrag();
        }
        return;
    }
    // Beyond an edge each mouse move scrolls one line. The position is looked up after that, so
    // the selection grows into the line just uncovered.
    if (point.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (point.y() > viewport()->height()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const std::size_t position = positionAt(point);
    if (selectingWords_) {
        // After a double click the selection grows by whole words, away from the anchor on
        // whichever side the pointer is.
        cursor_ = position >= anchor_ ? wordStartAfter(position) : wordStartBefore(position);
    } else {
        cursor_ = position;
    }
    viewport()->update();
}

void EditorTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressedInSelection_) {
        pressedInSelection_ = false;
        cursor_ = anchor_ = positionAt(event->position().toPoint());
        buffer_->closeTypingStep();
        viewport()->update();
    }
    if (event->button() == Qt::LeftButton) {
        // Filled once on release and not on each move, which would copy the whole selection again
        // and again.
        updateSelectionClipboard();
        announceCaret();
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void EditorTextView::startDrag() {
    const std::size_t start = std::min(anchor_, cursor_);
    const std::size_t end = std::max(anchor_, cursor_);
    auto* data = new QMimeData;
    data->setText(selectedText());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The range is remembered apart from the selection, because the drop runs inside exec and may
    // change the selection. dropEvent clears it once it has moved the text itself.
    dragged_ = std::pair{start, end};
    // exec returns when the drag is over. A read-only view offers copying alone, so a move cannot
    // ask for text to be taken out of it.
    const Qt::DropAction action = drag->exec(readOnly_ ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction);
    // A move into this view moved the text in its drop; a move elsewhere takes it out here.
    if (action == Qt::MoveAction && dragged_ && drag->target() != viewport() && drag->target() != this) {
        setSelection(start, end);
        replaceSelection(QString(), false);
    }
    dragged_.reset();
}

void EditorTextView::dragEnterEvent(QDragEnterEvent* event) {
    if (readOnly_ || !event->mimeData()->hasText()) return event->ignore();
    // Without accepting here, Qt would send the view neither the moves nor the drop.
    event->acceptProposedAction();
}

void EditorTextView::dragMoveEvent(QDragMoveEvent* event) {
    if (readOnly_ || !event->mimeData()->hasText()) return event->ignore();
    // The place of the drop has a caret of its own, so the real caret and the dragged selection
    // stay untouched.
    dropCaret_ = positionAt(event->position().toPoint());
    viewport()->update();
    event->acceptProposedAction();
}

void EditorTextView::dragLeaveEvent(QDragLeaveEvent*) {
    dropCaret_.reset();
    viewport()->update();
}

void EditorTextView::dropEvent(QDropEvent* event) {
    dropCaret_.reset();
    if (readOnly_ || !event->mimeData()->hasText()) return event->ignore();
    const std::size_t position = positionAt(event->position().toPoint());
    if (event->source() == this && dragged_ && event->dropAction() == Qt::MoveAction) {
        // The pair is copied out before the reset, which tells startDrag that the text is already
        // moved and must not be removed again.
        const auto [start, end] = *dragged_;
        dragged_.reset();
        event->acceptProposedAction();
        // Dropped on itself, the text stays put and is selected again.
        if (position >= start && position <= end) return setSelection(start, end);
        // One replacement over the text between the two places, so that one undo puts it back.
        const std::u16string moving = buffer_->text(start, end);
        const std::size_t length = end - start;
        // In "abcdef" with "bc" (1–3) dropped at 5, the range 1–5 is replaced by "debc", giving
        // "adebcf". The total length is unchanged, so the moved text ends at 5, the drop position.
        if (position > end) {
            const std::u16string between = buffer_->text(end, position);
            setSelection(start, position);
            insertText(viewString(between + moving));
            setSelection(position, position);
        } else {
            // In "abcdef" with "de" (3–5) dropped at 1, the range 1–5 becomes "debc" and the caret
            // goes to 3, behind the moved text.
            const std::u16string between = buffer_->text(position, start);
            setSelection(position, end);
            insertText(viewString(moving + between));
            setSelection(position + length, position + length);
        }
        return;
    }
    setSelection(position, position);
    insertText(event->mimeData()->text());
    event->acceptProposedAction();
}

void EditorTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
    const std::size_t position = positionAt(event->position().toPoint());
    const std::size_t line = buffer_->lineOf(position);
    // To the right of the text there is no word to select.
    if (position - buffer_->lineStart(line) >= buffer_->lineLength(line)) return;
    // Searching back from one further finds the start of the word under the pointer. In "ab cd" a
    // double click at 3 searches from 4 and gets 3; from 3 itself it would get 0, the word before.
    anchor_ = wordStartBefore(std::min(buffer_->size(), position + 1));
    cursor_ = wordStartAfter(position);
    // The word without the spaces after it.
    while (cursor_ > anchor_ && QChar(buffer_->at(cursor_ - 1)).isSpace()) --cursor_;
    selectingWords_ = true;
    updateSelectionClipboard();
    viewport()->update();
    announceCaret();
}

// Builds the menu for the present state: items are enabled by what is selected, undoable or on the
// clipboard now, so it is made anew for each opening. A read-only view gets Copy and Select All.
// The English texts serve as keys into Qt's translations and must match Qt's spelling, ampersands
// included.
QMenu* EditorTextView::createContextMenu() {
    auto* menu = new QMenu(this);
    const bool selected = anchor_ != cursor_;
    const auto add = [&](const char* text, QKeySequence::StandardKey key, bool enabled, auto action) {
        QAction* item = menu->addAction(withShortcut(qtText(text), key), this, action);
        item->setEnabled(enabled);
    };
    if (!readOnly_) {
        add("&Undo", QKeySequence::Undo, buffer_->canUndo(), [this] { undo(); });
        add("&Redo", QKeySequence::Redo, buffer_->canRedo(), [this] { redo(); });
        menu->addSeparator();
        add("Cu&t", QKeySequence::Cut, selected, [this] { cut(); });
    }
    add("&Copy", QKeySequence::Copy, selected, [this] { copy(); });
    if (!readOnly_) {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        add("&Paste", QKeySequence::Paste, data && data->hasText(), [this] { paste(); });
        add("Delete", QKeySequence::UnknownKey, selected, [this] { replaceSelection(QString(), false); });
    }
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, buffer_->size() > 0, [this] { selectAll(); });
    return menu;
}

void EditorTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createContextMenu();
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void EditorTextView::inputMethodEvent(QInputMethodEvent* event) {
    if (readOnly_) return event->ignore();
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        // The input method may ask to replace text near the caret, counted from it: at caret 10,
        // start -3 and length 3 mean 7–10. The range is selected for replaceSelection to
        // overwrite. An existing selection takes precedence.
        if (event->replacementLength() > 0 && anchor_ == cursor_) {
            const qint64 from = static_cast<qint64>(cursor_) + event->replacementStart();
            const std::size_t start = static_cast<std::size_t>(std::max<qint64>(0, from));
            anchor_ = std::min(buffer_->size(), start);
            cursor_ = std::min(buffer_->size(), start + static_cast<std::size_t>(event->replacementLength()));
        }
        // Cleared before the commit, because replaceSelection lays out the caret's line again and
        // would show the composed text beside its committed form.
        preedit_.clear();
        replaceSelection(event->commitString(), true);
    }
    // Composing changes the picture only: neither the buffer nor the undo steps know of it, and
    // textChanged is not emitted until text is committed.
    preedit_ = event->preeditString();
    forgetLayouts();
    viewport()->update();
    event->accept();
}

QVariant EditorTextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    const std::size_t line = buffer_->lineOf(cursor_);
    const std::size_t lineStart = buffer_->lineStart(line);
    switch (query) {
        case Qt::ImEnabled: return !readOnly_;
        case Qt::ImCursorRectangle: {
            QRect rect = cursorRect();
            // When the caret's line is scrolled away, the top left corner stands in, so the input
            // method's window still has a place.
            if (rect.isNull()) rect = QRect(inset, inset, 1, fontMetrics().height());
            // Input methods expect coordinates of the widget, while cursorRect answers in those of
            // the viewport inside it.
            return rect.translated(viewport()->pos());
        }
        case Qt::ImFont: return font();
        case Qt::ImCursorPosition: return static_cast<int>(cursor_ - lineStart);
        case Qt::ImAnchorPosition:
            // Positions are given within the caret's line, as the surrounding text is that line
            // alone. An anchor elsewhere is moved to the nearer end: for a line at 20–30, anchor 5
            // gives 0 and anchor 50 gives 10.
            return static_cast<int>(std::clamp(anchor_, lineStart, lineStart + buffer_->lineLength(line)) - lineStart);
        case Qt::ImSurroundingText: return viewString(buffer_->line(line));
        case Qt::ImCurrentSelection: return selectedText();
        case Qt::ImHints: return static_cast<int>(Qt::ImhMultiLine);
        case Qt::ImReadOnly: return readOnly_;
        default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// Starts with the caret shown, so it stays in sight while it is moved or text is typed. The flash
// time covers one on and one off phase, hence the half: 1000 ms switches every 500. A time of 0
// means no blinking.
void EditorTextView::restartBlink() {
    caretShown_ = true;
    const int flash = QApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

void EditorTextView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != blink_.timerId()) return QAbstractScrollArea::timerEvent(event);
    caretShown_ = !caretShown_;
    viewport()->update();
}

void EditorTextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    // Besides the caret, the selection's colours depend on the focus, so the view is repainted.
    viewport()->update();
}

void EditorTextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    viewport()->update();
}

void EditorTextView::scrollToPosition(std::size_t position) {
    const std::size_t line = buffer_->lineOf(std::min(position, buffer_->size()));
    const std::vector<VisibleLine> lines = visibleLines();
    // The last visible line counts as shown only if its whole height fits. A shown line is left
    // where it is; any other goes to the top.
    const bool shown = !lines.empty() && line >= lines.front().line &&
                       (line < lines.back().line ||
                        (line == lines.back().line && lines.back().top + lines.back().height <= viewport()->height()));
    if (!shown) verticalScrollBar()->setValue(static_cast<int>(line));
}

QRect EditorTextView::characterRect(std::size_t position) const {
    const std::size_t line = buffer_->lineOf(position);
    for (const VisibleLine& visible : visibleLines()) {
        if (visible.line != line) continue;
        const QTextLayout& layout = layoutOf(line);
        const int column = static_cast<int>(position - buffer_->lineStart(line));
        const QTextLine row = layout.lineForTextPosition(column);
        if (!row.isValid()) return QRect();
        const qreal left = row.cursorToX(column);
        // The width runs to the next caret position. At the end of a line there is none, and in
        // right-to-left text the difference is negative; the width is then 1, so the rectangle is
        // not empty.
        const qreal right = column < static_cast<int>(buffer_->lineLength(line)) ? row.cursorToX(column + 1) : left;
        const QRect local(static_cast<int>(inset + left), static_cast<int>(visible.top + row.y()),
                          std::max(1, static_cast<int>(right - left)), static_cast<int>(std::ceil(row.height())));
        return QRect(viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    return QRect();
}

void EditorTextView::announceCaret() {
    if (!QAccessible::isActive()) return;
    if (anchor_ != cursor_) {
        QAccessibleTextSelectionEvent selection(this, static_cast<int>(std::min(anchor_, cursor_)),
                                                static_cast<int>(std::max(anchor_, cursor_)));
        // The event would otherwise place the caret at the end of the selection, which is wrong
        // when it was extended backwards.
        selection.setCursorPosition(static_cast<int>(cursor_));
        QAccessible::updateAccessibility(&selection);
    }
    QAccessibleTextCursorEvent caret(this, static_cast<int>(cursor_));
    QAccessible::updateAccessibility(&caret);
}

// Runs after the buffer has changed: the new text is read back from it, while the old one has to
// come from the caller. Text on both sides makes an update event, one side a remove or insert
// event, and none sends nothing.
void EditorTextView::announceChange(std::size_t from, const std::u16string& removed, std::size_t insertedLength) {
    if (!QAccessible::isActive()) return;
    const QString inserted = asClipboardText(buffer_->text(from, from + insertedLength));
    const int position = static_cast<int>(from);
    if (!removed.empty() && !inserted.isEmpty()) {
        QAccessibleTextUpdateEvent event(this, position, asClipboardText(removed), inserted);
        QAccessible::updateAccessibility(&event);
    } else if (!removed.empty()) {
        QAccessibleTextRemoveEvent event(this, position, asClipboardText(removed));
        QAccessible::updateAccessibility(&event);
    } else if (!inserted.isEmpty()) {
        QAccessibleTextInsertEvent event(this, position, inserted);
        QAccessible::updateAccessibility(&event);
    }
}

}  // namespace skerro
