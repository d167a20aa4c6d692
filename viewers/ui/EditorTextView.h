#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QTextLayout>

#include "viewers/EditorTextBuffer.h"

class QMenu;

namespace skerro {

// The editor's view of a text of very many lines. A text document spends hundreds of bytes and a
// layout on every line before it shows one; this view keeps the text in an EditorTextBuffer and lays
// out only the lines on screen, wrapped at the view's width as the editor wraps. It edits as the
// plain text editor does: caret and selection by keys and mouse, typing, delete and backspace, cut,
// copy and paste (with the X11 selection), drag and drop, undo and redo, input methods, and the text
// interface a screen reader reads and edits through. Main thread only.
class EditorTextView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit EditorTextView(QWidget* parent = nullptr);
    ~EditorTextView() override;

    void setBuffer(std::unique_ptr<EditorTextBuffer> buffer);
    const EditorTextBuffer& buffer() const { return *buffer_; }

    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return readOnly_; }

    std::size_t cursorPosition() const { return cursor_; }
    std::size_t anchorPosition() const { return anchor_; }
    // Puts the caret at `cursor` with the text from `anchor` selected, and scrolls the caret into view.
    void setSelection(std::size_t anchor, std::size_t cursor);
    QString selectedText() const;
    // Replaces the selection with `text`, as typing or pasting does.
    void insertText(const QString& text);

    void undo();
    void redo();
    void cut();
    void copy() const;
    void paste();
    void selectAll();

    // The caret's rectangle in the viewport; empty when its line is not on screen.
    QRect cursorRect() const;
    std::size_t firstVisibleLine() const;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    // Makes the line of `position` show, without moving the caret.
    void scrollToPosition(std::size_t position);

    // Where the caret goes for a key.
    enum class Move {
        nextCharacter,
        previousCharacter,
        nextWord,
        previousWord,
        nextLine,
        previousLine,
        startOfLine,
        endOfLine,
        startOfDocument,
        endOfDocument,
        nextPage,
        previousPage,
    };

signals:
    void textChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct VisibleLine {
        std::size_t line;
        int top;
        int height;
    };

    // Whether a key is one the view acts on, so that no shortcut of the window takes it.
    bool handlesKey(QKeyEvent& event) const;
    QTextLayout& layoutOf(std::size_t line) const;
    int heightOf(std::size_t line) const;
    std::vector<VisibleLine> visibleLines() const;
    std::size_t positionAt(const QPoint& point) const;
    std::size_t moved(std::size_t position, Move move);
    std::size_t pageMoved(std::size_t position, bool down);
    // The plain text editor's margin above the text shows only with the first line on top.
    int topMargin() const;
    // The top of the caret's row at `position`, in the viewport (above it when negative).
    int yOf(std::size_t position) const;
    std::size_t wordStartBefore(std::size_t position) const;
    std::size_t wordStartAfter(std::size_t position) const;
    // x of `position` within its line's layout, for moving up and down at the same place.
    qreal xOf(std::size_t position) const;
    void moveCursor(Move move, bool select);
    void replaceSelection(const QString& text, bool typing);
    void deleteOrSelection(std::size_t from, std::size_t to);
    void edited();
    void ensureCursorVisible();
    void updateScrollBar();
    void restartBlink();
    void forgetLayouts() const;
    // Tells a screen reader where the caret and the selection are now.
    void announceCaret();
    // Tells a screen reader that [from, from + insertedLength) took the place of `removed`.
    void announceChange(std::size_t from, const std::u16string& removed, std::size_t insertedLength);
    // The character at `position` on screen, in global coordinates; empty when not on screen.
    QRect characterRect(std::size_t position) const;
    void updateSelectionClipboard() const;
    QMenu* createContextMenu();
    void startDrag();

    std::unique_ptr<EditorTextBuffer> buffer_;
    bool readOnly_ = false;
    std::size_t cursor_ = 0;
    std::size_t anchor_ = 0;
    qreal preferredX_ = -1;          // where up and down aim, until the caret moves sideways
    std::optional<int> pageCaretY_;  // where the caret stays on screen while pages turn
    QString preedit_;                // what an input method composes at the caret
    bool caretShown_ = true;
    bool selectingWords_ = false;
    bool pressedInSelection_ = false;
    QPoint pressPoint_;
    std::optional<std::pair<std::size_t, std::size_t>> dragged_;  // the text this view drags
    std::optional<std::size_t> dropCaret_;                        // where a drop would land
    QBasicTimer blink_;
    mutable std::unordered_map<std::size_t, std::unique_ptr<QTextLayout>> layouts_;
    static constexpr int inset = 6;  // the editor's document margin

    friend class EditorTextViewAccessible;
};

}  // namespace skerro
