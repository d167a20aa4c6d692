/*
 * Holds EditorTextView to the behaviour of Qt's QPlainTextEdit by giving both the same text, keys
 * and drops and comparing text, caret and anchor after each step. The fixture keeps the two
 * widgets alike in font, size and margin, and setText must load both before a comparison means
 * anything. Steps within a test build on the state left by the earlier ones, so their order
 * matters. The last two tests work on the view alone, asking it what input methods and screen
 * readers ask and editing through those same interfaces, also in read-only state.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include "support/UiTesting.h"
#include "viewers/EditorTextBuffer.h"
#include "viewers/ui/EditorTextView.h"

namespace skerro {
namespace {

// The buffer keeps its own line break character, which is turned into '\n' here so that the result
// can be compared with toPlainText().
std::string shown(const EditorTextView& view) {
    std::u16string text = view.buffer().wholeText();
    std::replace(text.begin(), text.end(), EditorTextBuffer::lineBreak, u'\n');
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size())).toStdString();
}

// Owns the reference editor and the view under test. Wrapping, page steps and points on screen
// depend on font and size, so both widgets get the same ones and are shown before a test runs.
class EditorTextViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSize(13);
        for (QWidget* widget : {static_cast<QWidget*>(&plain), static_cast<QWidget*>(&view)}) {
            widget->setFont(mono);
            widget->resize(900, 400);
            widget->show();
        }
        // The drop test measures a point in the plain editor and uses it in both widgets, so the
        // text has to begin at the same distance from the edge.
        plain.document()->setDocumentMargin(6);
    }
    void TearDown() override { test::resetUi(); }

    // Gives both widgets the same UTF-16 units, so their positions can be compared as plain
    // numbers; a character outside the basic plane counts as two in each. The view takes ownership
    // of a fresh buffer.
    void setText(const QString& text) {
        plain.setPlainText(text);
        view.setBuffer(std::make_unique<EditorTextBuffer>(
            std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()))));
    }

    QPlainTextEdit plain;
    EditorTextView view;
};

// The lines view stands in for the plain text editor on a text of many lines, so the same keys must
// leave the same text, caret and selection in both.
TEST_F(EditorTextViewTest, KeysEditAsInThePlainTextEditor) {
    // On the fourth line the accented letter is one UTF-16 unit and the emoji two, so the steps
    // there show whether the caret and Backspace treat a surrogate pair as one character.
    setText(
        QString::fromUtf8("first line of text\nsecond\n\n\tindented words here\nh\xC3\xA9 \xF0\x9F\x98\x80 end\nlast"));
    struct Step {
        const char* name;
        int key;  // 0: type `text`
        Qt::KeyboardModifiers modifiers;
        const char* text = "";
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier, control = Qt::ControlModifier;
    // Each step starts where the last one ended. Two moves right and two with Shift select "rs" in
    // "first", and typing over it gives "fiXYt" with the caret at 4. Adding or removing a step
    // changes what the later ones test.
    for (const Step& step : std::initializer_list<Step>{
             {"end of text", Qt::Key_End, control},
             {"start of text", Qt::Key_Home, control},
             {"right", Qt::Key_Right, none},
             {"right again", Qt::Key_Right, none},
             {"select right", Qt::Key_Right, shift},
             {"select right again", Qt::Key_Right, shift},
             {"type over the selection", 0, none, "XY"},
             {"down", Qt::Key_Down, none},
             {"down to the empty line", Qt::Key_Down, none},
             {"down keeps the column", Qt::Key_Down, none},
             {"end of line", Qt::Key_End, none},
             {"start of line", Qt::Key_Home, none},
             {"next word", Qt::Key_Right, control},
             {"next word again", Qt::Key_Right, control},
             {"previous word", Qt::Key_Left, control},
             {"select next word", Qt::Key_Right, control | shift},
             {"left collapses the selection", Qt::Key_Left, none},
             {"backspace", Qt::Key_Backspace, none},
             {"delete", Qt::Key_Delete, none},
             {"return", Qt::Key_Return, none},
             {"type", 0, none, "new"},
             {"undo", Qt::Key_Z, control},
             {"redo", Qt::Key_Z, control | shift},
             {"up", Qt::Key_Up, none},
             {"select down", Qt::Key_Down, shift},
             {"cut", Qt::Key_X, control},
             {"paste", Qt::Key_V, control},
             {"paste again", Qt::Key_V, control},
             {"down to the wide characters", Qt::Key_Down, none},
             {"start of that line", Qt::Key_Home, none},
             {"right past h", Qt::Key_Right, none},
             {"right past e acute", Qt::Key_Right, none},
             {"right past the space", Qt::Key_Right, none},
             {"right past the emoji", Qt::Key_Right, none},
             {"backspace takes the emoji", Qt::Key_Backspace, none},
             {"tab", Qt::Key_Tab, none},
             {"select up", Qt::Key_Up, shift},
             {"delete the selection", Qt::Key_Delete, none},
             {"select to the end of the text", Qt::Key_End, control | shift},
             {"copy", Qt::Key_C, control},
             {"select all", Qt::Key_A, control},
             {"paste over all", Qt::Key_V, control},
             {"undo the paste", Qt::Key_Z, control},
         }) {
        SCOPED_TRACE(step.name);
        // Both widgets share the application's clipboard and the view acts second, so a paste step
        // gives both of them what the view last cut or copied.
        for (QWidget* widget : {static_cast<QWidget*>(&plain), static_cast<QWidget*>(&view)}) {
            if (step.key == 0)
                QTest::keyClicks(widget, QString::fromUtf8(step.text));
            else
                QTest::keyClick(widget, static_cast<Qt::Key>(step.key), step.modifiers);
        }
        EXPECT_EQ(shown(view), plain.toPlainText().toStdString());
        // Comparing the anchor as well as the caret also checks the direction of a selection,
        // which the text alone would not show.
        EXPECT_EQ(view.cursorPosition(), static_cast<std::size_t>(plain.textCursor().position()));
        EXPECT_EQ(view.anchorPosition(), static_cast<std::size_t>(plain.textCursor().anchor()));
    }
}

// Lines wider than the view wrap as in the plain text editor, and the caret moves by the rows on
// screen; pages and whole words as well.
TEST_F(EditorTextViewTest, WrappedRowsPagesAndWordsMoveAsInThePlainTextEditor) {
    QString text = "a long line that wraps because it holds many words, more than the narrow view shows in one row\n";
    for (int line = 0; line < 80; ++line) text += QString("line %1 of the text\n").arg(line);
    setText(text);
    // At 300 pixels the first line wraps into several rows, and the eighty short lines after it
    // leave room for the page keys.
    for (QWidget* widget : {static_cast<QWidget*>(&plain), static_cast<QWidget*>(&view)}) widget->resize(300, 200);
    // Lets pending events run, so that both widgets are laid out at the new size before the first
    // key moves by rows.
    test::pumpEvents();
    struct Step {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier, control = Qt::ControlModifier;
    // Down, Home and End work on rows on screen here, so the first steps stay inside the one long
    // line. The later steps cross line ends by word, then move by page and stop at the end of the
    // text.
    for (const Step& step : std::initializer_list<Step>{
             {"down into the second row", Qt::Key_Down, none},
             {"end of the row", Qt::Key_End, none},
             {"start of the row", Qt::Key_Home, none},
             {"down again", Qt::Key_Down, none},
             {"next word", Qt::Key_Right, control},
             {"delete the word after", Qt::Key_Delete, control},
             {"delete the word before", Qt::Key_Backspace, control},
             {"up to the first row", Qt::Key_Up, none},
             {"up at the top", Qt::Key_Up, none},
             {"down below the long line", Qt::Key_Down, none},
             {"down", Qt::Key_Down, none},
             {"down", Qt::Key_Down, none},
             {"down", Qt::Key_Down, none},
             {"next word at a line end", Qt::Key_End, none},
             {"next word from a line end", Qt::Key_Right, control},
             {"previous word to the line before", Qt::Key_Left, control},
             {"previous word again", Qt::Key_Left, control},
             {"page down", Qt::Key_PageDown, none},
             {"page down again", Qt::Key_PageDown, none},
             {"select a page up", Qt::Key_PageUp, shift},
             {"end of text", Qt::Key_End, control},
             {"down at the end", Qt::Key_Down, none},
         }) {
        SCOPED_TRACE(step.name);
        QTest::keyClick(&plain, step.key, step.modifiers);
        QTest::keyClick(&view, step.key, step.modifiers);
        EXPECT_EQ(shown(view), plain.toPlainText().toStdString());
        EXPECT_EQ(view.cursorPosition(), static_cast<std::size_t>(plain.textCursor().position()));
        EXPECT_EQ(view.anchorPosition(), static_cast<std::size_t>(plain.textCursor().anchor()));
        // The block under the viewport's top left corner is the plain editor's first visible line,
        // so equal numbers mean that both have scrolled alike.
        EXPECT_EQ(view.firstVisibleLine(),
                  static_cast<std::size_t>(plain.cursorForPosition(QPoint(0, 0)).blockNumber()))
            << "the line on top";
    }
}

// Text dragged in from another program lands where it is dropped, as in the plain text editor.
TEST_F(EditorTextViewTest, DroppedTextLandsWhereItIsDropped) {
    setText("first line\nsecond line\nlast");
    // Positions count in the text as it has grown. Each drop adds 12 characters, so after the one
    // at 3, position 15 is exactly the end of the dropped text, and 26 then falls before the last
    // letter of the second drop.
    for (const int character : {3, 15, 26}) {
        SCOPED_TRACE(character);
        for (QAbstractScrollArea* area :
             {static_cast<QAbstractScrollArea*>(&plain), static_cast<QAbstractScrollArea*>(&view)}) {
            QTextCursor place(plain.document());
            place.setPosition(character);
            // cursorRect is in viewport coordinates, which is why the events go to the viewport.
            // When the view's turn comes the plain editor has already taken the drop, but the text
            // in front of the position is unchanged, so the point is the same.
            const QPoint point = plain.cursorRect(place).center();
            QMimeData data;
            data.setText("dropped\ntext");
            // Qt offers a drag with an enter event before the drop, and the widget must accept it.
            // Both events are sent by hand, so no real drag is running.
            QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(area->viewport(), &enter);
            EXPECT_TRUE(enter.isAccepted());
            QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(area->viewport(), &drop);
            EXPECT_TRUE(drop.isAccepted());
        }
        EXPECT_EQ(shown(view), plain.toPlainText().toStdString());
        EXPECT_EQ(view.cursorPosition(), static_cast<std::size_t>(plain.textCursor().position()));
        EXPECT_EQ(view.anchorPosition(), static_cast<std::size_t>(plain.textCursor().anchor()));
    }
    view.setReadOnly(true);
    QMimeData data;
    data.setText("refused");
    // Refusing happens at the enter event, before there is any drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted()) << "a read-only view takes no drop";
}

TEST_F(EditorTextViewTest, InputMethodsComposeAtTheCaretAndKnowWhereItIs) {
    setText("one\ntwo");
    // Equal ends select nothing and just place the caret. "one" and its line break take four
    // units, so 5 is after the 't'.
    view.setSelection(5, 5);
    view.setFocus();
    const QRect caret = view.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // The input method query answers in the widget's coordinates and cursorRect in the viewport's,
    // so the viewport's position has to be added before they can be equal.
    EXPECT_EQ(caret, view.cursorRect().translated(view.viewport()->pos()));
    EXPECT_GT(caret.height(), 0);
    EXPECT_GE(caret.top(), view.fontMetrics().lineSpacing()) << "on the second line";
    EXPECT_GT(caret.left(), view.fontMetrics().horizontalAdvance('t')) << "after its first letter";
    // The surrounding text is the caret's line alone, and the position counts from the start of
    // that line: 5 - 4 = 1.
    EXPECT_EQ(view.inputMethodQuery(Qt::ImSurroundingText).toString(), "two");
    EXPECT_EQ(view.inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);
    EXPECT_TRUE(view.inputMethodQuery(Qt::ImEnabled).toBool());

    // This event carries only a preedit string, which is shown during composition but must not
    // reach the buffer; the commit string of the next event does.
    QInputMethodEvent composing(QStringLiteral("ni"), {});
    QApplication::sendEvent(&view, &composing);
    EXPECT_EQ(shown(view), "one\ntwo") << "the composed text is not in the text yet";
    QInputMethodEvent committed;
    committed.setCommitString(QString::fromUtf8("\xE4\xBD\xA0"));
    QApplication::sendEvent(&view, &committed);
    EXPECT_EQ(shown(view), "one\nt\xE4\xBD\xA0wo");
    // The committed character is three bytes in UTF-8 but one UTF-16 unit, so the caret moves from
    // 5 to 6.
    EXPECT_EQ(view.cursorPosition(), 6u);

    view.setReadOnly(true);
    EXPECT_FALSE(view.inputMethodQuery(Qt::ImEnabled).toBool());
    QTest::keyClicks(&view, "abc");
    EXPECT_EQ(shown(view), "one\nt\xE4\xBD\xA0wo") << "read-only takes no keys";
}

// A screen reader reads the text around the caret line by line and word by word, finds characters on
// screen, and edits through the interface as through the keys, never in a read-only view.
TEST_F(EditorTextViewTest, AScreenReaderReadsAndEditsTheTextThroughItsInterface) {
    setText("first line\nsecond words here\nlast");
    view.setAccessibleName("Text");
    // Qt keeps this interface in its own cache and owns it, so the test must not delete it.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::EditableText);
    EXPECT_EQ(node->text(QAccessible::Name), "Text");
    EXPECT_TRUE(node->state().editable);
    QAccessibleTextInterface* text = node->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 33);
    // The second argument is the caret end, so the reader is told 18, just after "second " and its
    // blank.
    view.setSelection(11, 18);
    EXPECT_EQ(text->cursorPosition(), 18);
    // Shared by the three lambdas below, which write the bounds of each answer here.
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(11, 18));
    struct Case {
        const char* name;
        QString read;
        int start;
        int end;
        const char* expected;
        int expectedStart;
        int expectedEnd;
    };
    const auto at = [&](int offset, QAccessible::TextBoundaryType type) {
        return text->textAtOffset(offset, type, &start, &end);
    };
    const auto before = [&](int offset, QAccessible::TextBoundaryType type) {
        return text->textBeforeOffset(offset, type, &start, &end);
    };
    const auto after = [&](int offset, QAccessible::TextBoundaryType type) {
        return text->textAfterOffset(offset, type, &start, &end);
    };
    // A braced list is evaluated from left to right, so the start and end in each row copy what
    // the call before them has just written; a call with parentheses would not promise that order.
    // A line includes its line break, as in 11 to 29, and ends are exclusive.
    for (const Case& c : std::initializer_list<Case>{
             {"line at", at(14, QAccessible::LineBoundary), start, end, "second words here\n", 11, 29},
             {"line before", before(14, QAccessible::LineBoundary), start, end, "first line\n", 0, 11},
             {"line after", after(14, QAccessible::LineBoundary), start, end, "last", 29, 33},
             {"word at", at(19, QAccessible::WordBoundary), start, end, "words", 18, 23},
             {"character at", at(1, QAccessible::CharBoundary), start, end, "i", 1, 2},
             {"everything", at(5, QAccessible::NoBoundary), start, end, "first line\nsecond words here\nlast", 0, 33},
             {"range", text->text(6, 17), 6, 17, "line\nsecond", 6, 17},
         }) {
        EXPECT_EQ(c.read.toStdString(), c.expected) << c.name;
        EXPECT_EQ(std::make_pair(c.start, c.end), std::make_pair(c.expectedStart, c.expectedEnd)) << c.name;
    }
    const QRect character = text->characterRect(12);
    EXPECT_FALSE(character.isEmpty());
    // Goes from character to rectangle and back. The centre is used because two characters meet at
    // an edge.
    EXPECT_EQ(text->offsetAtPoint(character.center()), 12);

    // The end is exclusive, so 0 to 5 covers just "first".
    node->editableTextInterface()->replaceText(0, 5, "1st");
    EXPECT_EQ(shown(view), "1st line\nsecond words here\nlast");
    view.setReadOnly(true);
    EXPECT_TRUE(node->state().readOnly);
    // The editing interface is still handed out for a read-only view, so the refusal has to come
    // from the edit itself.
    node->editableTextInterface()->insertText(0, "x");
    EXPECT_EQ(shown(view), "1st line\nsecond words here\nlast") << "a read-only view keeps its text";
}

}  // namespace
}  // namespace skerro
