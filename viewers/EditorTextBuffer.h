#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skerro {

// The end a line had in the file, kept beside its text so that a save writes every line the user did
// not edit back as it was. `none`: the last line, or a break whose end is not known (U+2029 in the
// text read, a break typed in a line that had none).
enum class LineEnd : std::uint8_t { none, lf, crlf, cr };

// The editor's text for a file of very many lines: its characters in one gap buffer, and the start
// and end of every line in two arrays, so that a line costs five bytes beside its characters (a block
// of a text document costs hundreds, which made millions of short lines take gigabytes). Line breaks
// are held as U+2029, as the editor's document holds them: every CR LF, LF, CR and U+2029 that comes
// in becomes one, and the line before it keeps the end it had. Lines joined by an edit keep the end
// of the first of them, or of the last when the edit took whole lines from a line's start, and a
// break that comes in with an edit takes the end of the line it lands in: the same rules as the
// editor's text document, which keeps a line's end in its block's format. Keeps its own undo history.
// Positions are UTF-16 units. Not thread-safe; built on any thread, then used by one.
class EditorTextBuffer {
public:
    static constexpr char16_t lineBreak = u'\u2029';

    EditorTextBuffer();
    // Takes the characters in place, their line ends turned into breaks and kept per line.
    explicit EditorTextBuffer(std::u16string text);
    // The same, telling `step` the units taken after about every `stepLength` of them; `step` may
    // throw to stop (a cancel).
    EditorTextBuffer(std::u16string text, const std::function<void(std::size_t)>& step);
    static constexpr std::size_t stepLength = std::size_t(1) << 20;

    std::size_t size() const { return buffer_.size() - (gapEnd_ - gapStart_); }
    std::size_t lineCount() const { return lineStarts_.size(); }
    std::size_t lineStart(std::size_t line) const { return lineStarts_[line]; }
    // The end of the line's break; none for the last line.
    LineEnd lineEnd(std::size_t line) const { return line + 1 < lineEnds_.size() ? lineEnds_[line] : LineEnd::none; }
    // The line's length without its break.
    std::size_t lineLength(std::size_t line) const;
    // The line that holds `position` (the last line for the end of the text).
    std::size_t lineOf(std::size_t position) const;
    char16_t at(std::size_t position) const {
        return buffer_[position < gapStart_ ? position : position + (gapEnd_ - gapStart_)];
    }
    std::u16string text(std::size_t from, std::size_t to) const;
    std::u16string line(std::size_t index) const {
        return text(lineStart(index), lineStart(index) + lineLength(index));
    }
    std::u16string wholeText() const { return text(0, size()); }
    // The characters of [from, to) without copying them: the part before the gap and the part after.
    std::pair<std::u16string_view, std::u16string_view> views(std::size_t from, std::size_t to) const;
    // Whether the text is `other`, without copying it.
    bool equals(std::u16string_view other) const;

    // Replaces [from, to) with `inserted`, whose line ends become breaks; returns the end of the
    // inserted text. Consecutive `typing` at the end of the last typed text undoes as one step.
    // Throws std::length_error when the text would outgrow the line index's positions.
    std::size_t replace(std::size_t from, std::size_t to, std::u16string_view inserted, bool typing = false);

    // The text an undone or redone step leaves where it acted, and what it took out there.
    struct Range {
        std::size_t from = 0;
        std::size_t to = 0;
        std::u16string replaced;
    };
    bool canUndo() const { return done_ > 0; }
    bool canRedo() const { return done_ < steps_.size(); }
    std::optional<Range> undo();
    std::optional<Range> redo();
    // The next typed character starts a new undo step (after the caret moved, say).
    void closeTypingStep() { typingOpen_ = false; }

    // The lines `text` makes: one more than its CR LF, LF, CR and U+2029.
    static std::size_t lineCountOf(std::u16string_view text);
    // Every CR LF, LF and CR of `text` as a break.
    static std::u16string withBreaks(std::u16string_view text);

private:
    struct Step {
        std::size_t position = 0;
        std::u16string removed;
        std::u16string inserted;
        std::vector<LineEnd> removedEnds;   // of the lines the removed text touched
        std::vector<LineEnd> insertedEnds;  // of the lines the inserted text touches
    };

    // Replaces [from, to) with `inserted` and the ends of the lines they touch with `ends`, one more
    // than the breaks inserted.
    void apply(std::size_t from, std::size_t to, std::u16string_view inserted, const std::vector<LineEnd>& ends);
    void moveGap(std::size_t position);
    void reserveGap(std::size_t length);

    std::u16string buffer_;
    std::size_t gapStart_ = 0;
    std::size_t gapEnd_ = 0;
    std::vector<std::uint32_t> lineStarts_;
    std::vector<LineEnd> lineEnds_;  // one per line, the last one's unused
    std::vector<Step> steps_;
    std::size_t done_ = 0;  // steps_[0, done_) are applied; the rest can be redone
    bool typingOpen_ = false;
};

}  // namespace skerro
