/*
 * Checks EditorTextBuffer against a plain string that gets the same edits and whose line starts
 * are counted anew each time. The buffer holds line breaks as one character, so positions refer to
 * the held text and not to the text as it was read, while the kind of each line's end is kept
 * beside it. The tests go from reading text in, over random edits with undo and redo, to the ends
 * of single lines and the grouping of typed keys into one step.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "viewers/EditorTextBuffer.h"

namespace skerro {
namespace {

constexpr char16_t br = EditorTextBuffer::lineBreak;

// The line starts a text must have: 0 and just after every break.
std::vector<std::size_t> expectedStarts(const std::u16string& text) {
    // A break at the very end opens one more, empty line: the held form of "a\nb\n" has breaks at
    // 1 and 3 and so starts at 0, 2 and 4.
    std::vector<std::size_t> starts{0};
    for (std::size_t index = 0; index < text.size(); ++index)
        if (text[index] == br) starts.push_back(index + 1);
    return starts;
}

// Gives one entry per line, the last line included, so its length is also the line count.
std::vector<LineEnd> endsOf(const EditorTextBuffer& buffer) {
    std::vector<LineEnd> ends;
    for (std::size_t line = 0; line < buffer.lineCount(); ++line) ends.push_back(buffer.lineEnd(line));
    return ends;
}

// Compares the text and everything derived from it. A fatal failure leaves only this function, so
// callers that loop test HasFatalFailure themselves.
void expectConsistent(const EditorTextBuffer& buffer, const std::u16string& text) {
    ASSERT_EQ(buffer.wholeText(), text);
    ASSERT_EQ(buffer.size(), text.size());
    const std::vector<std::size_t> starts = expectedStarts(text);
    ASSERT_EQ(buffer.lineCount(), starts.size());
    for (std::size_t line = 0; line < starts.size(); ++line) {
        ASSERT_EQ(buffer.lineStart(line), starts[line]) << "line " << line;
        // The end is the position of the break, which is not part of the line. For two lines "a"
        // and "b" the starts are 0 and 2 and the ends 1 and 3; the last line has no break and ends
        // with the text.
        const std::size_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : text.size();
        ASSERT_EQ(buffer.line(line), text.substr(starts[line], end - starts[line])) << "line " << line;
        ASSERT_EQ(buffer.lineOf(starts[line]), line);
        // The break still belongs to the line it closes, and the position behind the last
        // character belongs to the last line.
        ASSERT_EQ(buffer.lineOf(end), line);
    }
}

TEST(EditorTextBufferTest, EveryLineEndBecomesOneBreak) {
    struct Case {
        const char* name;
        std::u16string text;
        std::u16string held;
        std::size_t lines;
    };
    // In "\r\r\n\n" the first \r stands alone, the second forms a pair with \n, and the last \n
    // stands alone: three breaks and four lines. Empty text still has one line.
    for (const Case& c : std::initializer_list<Case>{
             {"empty", u"", u"", 1},
             {"lf", u"a\nb\n", u"a\u2029b\u2029", 3},
             {"crlf", u"a\r\nb", u"a\u2029b", 2},
             {"cr", u"a\rb\r", u"a\u2029b\u2029", 3},
             {"cr then crlf", u"\r\r\n\n", u"\u2029\u2029\u2029", 4},
             {"paragraph separator", u"a\u2029b", u"a\u2029b", 2},
             {"line separator stays in its line", u"a\u2028b", u"a\u2028b", 1},
         }) {
        SCOPED_TRACE(c.name);
        EditorTextBuffer buffer(c.text);
        EXPECT_EQ(buffer.wholeText(), c.held);
        EXPECT_EQ(buffer.lineCount(), c.lines);
        EXPECT_EQ(EditorTextBuffer::lineCountOf(c.text), c.lines) << "counted before it is taken in";
        EXPECT_EQ(EditorTextBuffer::withBreaks(c.text), c.held);
        // Inserted text has to be converted by the same rules as text that is read in.
        EditorTextBuffer typed;
        typed.replace(0, 0, c.text);
        EXPECT_EQ(typed.wholeText(), c.held) << "inserted text";
    }
}

// Random edits anywhere, then undoing and redoing all of them: the line index always matches the text,
// and each undo gives back the text as it was before its step.
TEST(EditorTextBufferTest, TheLineIndexFollowsEveryEditUndoAndRedo) {
    // The fixed seed gives the same edits in each run, so a failing round can be repeated.
    std::mt19937 random(57);
    const std::u16string pieces[] = {u"", u"a", u"\n", u"xy\r\nz", u"\r", u"long line of text", u"\n\n\n"};
    std::u16string text = u"first\nsecond\r\nthird\rfourth";
    EditorTextBuffer buffer(text);
    // The model must hold converted breaks too, otherwise its positions would drift from the
    // buffer's after the first \r\n.
    text = EditorTextBuffer::withBreaks(text);
    std::vector<std::u16string> history{text};
    // The ends are recorded beside the text, because the held text looks the same for each kind of
    // break.
    std::vector<std::vector<LineEnd>> endsHistory{endsOf(buffer)};
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        std::size_t from = random() % (text.size() + 1);
        // Removes up to five characters, cut off at the end of the text. An empty range makes the
        // edit a pure insertion.
        std::size_t to = std::min(text.size(), from + random() % 6);
        const std::u16string& piece = pieces[random() % std::size(pieces)];
        const std::size_t end = buffer.replace(from, to, piece);
        const std::u16string inserted = EditorTextBuffer::withBreaks(piece);
        text.replace(from, to - from, inserted);
        EXPECT_EQ(end, from + inserted.size());
        // Replacing nothing with nothing makes no undo step. Recording it would shift the history
        // against the buffer's steps.
        if (from != to || !inserted.empty()) {  // a step of its own
            history.push_back(text);
            endsHistory.push_back(endsOf(buffer));
        }
        expectConsistent(buffer, text);
        EXPECT_EQ(buffer.lineEnd(buffer.lineCount() - 1), LineEnd::none) << "the last line has no end";
        if (HasFatalFailure()) return;
    }
    // The history has one entry more than there are steps, because it begins with the text before
    // the first edit. Undoing step n must therefore give entry n - 1.
    for (std::size_t step = history.size() - 1; step > 0; --step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(buffer.undo());
        expectConsistent(buffer, history[step - 1]);
        ASSERT_EQ(endsOf(buffer), endsHistory[step - 1]) << "undo gives the lines back their ends";
        if (HasFatalFailure()) return;
    }
    EXPECT_FALSE(buffer.canUndo());
    while (buffer.canRedo()) ASSERT_TRUE(buffer.redo());
    expectConsistent(buffer, text);
    EXPECT_EQ(endsOf(buffer), endsHistory.back());
}

// Each line keeps the end it was read with; an edit gives ends by the text document's rules, so
// that both of the editor's views save the same bytes; undo and redo give back the ends they found.
TEST(EditorTextBufferTest, EachLineKeepsItsOwnEndThroughEditsUndoAndRedo) {
    using enum LineEnd;
    const std::u16string read = u"zero\nline1\r\n\rline3\nline4";
    const std::vector<LineEnd> readEnds{lf, crlf, cr, lf, none};
    struct Case {
        const char* name;
        std::size_t fromLine, fromColumn, toLine, toColumn;
        std::u16string inserted;
        std::vector<LineEnd> ends;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"a break typed in a line gives both halves its end", 3, 2, 3, 2, u"\n", {lf, crlf, cr, lf, lf, none}},
             {"whole lines taken from a line's start", 1, 0, 3, 0, u"", {lf, lf, none}},
             {"joined lines keep the first one's end", 1, 5, 3, 0, u"", {lf, crlf, none}},
             {"an empty line taken from its start", 2, 0, 3, 0, u"", {lf, crlf, lf, none}},
             {"pasted lines take the end of the line they land in", 1, 0, 3, 0, u"p\r\nq", {lf, lf, lf, none}},
             {"a break typed in the last line has no end of its own",
              4,
              5,
              4,
              5,
              u"\n",
              {lf, crlf, cr, lf, none, none}},
             {"a character typed changes no end", 2, 0, 2, 0, u"x", readEnds},
         }) {
        SCOPED_TRACE(c.name);
        EditorTextBuffer buffer(read);
        ASSERT_EQ(endsOf(buffer), readEnds);
        buffer.replace(buffer.lineStart(c.fromLine) + c.fromColumn, buffer.lineStart(c.toLine) + c.toColumn,
                       c.inserted);
        EXPECT_EQ(endsOf(buffer), c.ends);
        ASSERT_TRUE(buffer.undo());
        EXPECT_EQ(endsOf(buffer), readEnds);
        ASSERT_TRUE(buffer.redo());
        EXPECT_EQ(endsOf(buffer), c.ends);
    }
    // Typing runs on as one undo step, breaks and all.
    EditorTextBuffer typed(read);
    std::size_t caret = typed.lineStart(1) + 2;
    // Each key goes in where the one before it ended, starting inside "line1". The two breaks
    // split that line into "lia", "b" and "ne1", and all three carry its crlf. One undo must take
    // back all four keys.
    for (const char16_t* key : {u"a", u"\n", u"b", u"\n"}) caret = typed.replace(caret, caret, key, true);
    EXPECT_EQ(endsOf(typed), (std::vector<LineEnd>{lf, crlf, crlf, crlf, cr, lf, none}));
    ASSERT_TRUE(typed.undo());
    EXPECT_FALSE(typed.canUndo());
    EXPECT_EQ(endsOf(typed), readEnds);
    ASSERT_TRUE(typed.redo());
    EXPECT_EQ(endsOf(typed), (std::vector<LineEnd>{lf, crlf, crlf, crlf, cr, lf, none}));
}

TEST(EditorTextBufferTest, TypingUndoesAsOneStepUntilTheCaretMoves) {
    EditorTextBuffer buffer(u"ab");
    std::size_t caret = 1;
    for (const char16_t* key : {u"x", u"y", u"\n"}) caret = buffer.replace(caret, caret, key, true);
    // Ends the running step, so that the q typed next is undone on its own. The text then reads
    // "axy", a break and "b" before the q goes in front.
    buffer.closeTypingStep();
    caret = buffer.replace(0, 0, u"q", true);
    EXPECT_EQ(buffer.wholeText(), u"qaxy\u2029b");
    const auto undone = buffer.undo();
    ASSERT_TRUE(undone);
    EXPECT_EQ(buffer.wholeText(), u"axy\u2029b");
    // The range tells where the text changed. Taking back the q leaves nothing in its place, so it
    // is empty at 0; redoing the first step below gives 1 to 4, the three characters put back.
    EXPECT_EQ(undone->from, 0u);
    EXPECT_EQ(undone->to, 0u);
    ASSERT_TRUE(buffer.undo());
    EXPECT_EQ(buffer.wholeText(), u"ab");
    EXPECT_FALSE(buffer.canUndo());
    const auto redone = buffer.redo();
    ASSERT_TRUE(redone);
    EXPECT_EQ(buffer.wholeText(), u"axy\u2029b");
    EXPECT_EQ(redone->from, 1u);
    EXPECT_EQ(redone->to, 4u);
    // The q step could still be redone at this point, so the edit has something to drop.
    buffer.replace(0, 1, u"");
    EXPECT_FALSE(buffer.canRedo()) << "an edit drops what could be redone";
    EXPECT_EQ(buffer.wholeText(), u"xy\u2029b");
}

}  // namespace
}  // namespace skerro
