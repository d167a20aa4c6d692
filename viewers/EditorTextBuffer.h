#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skerro {

// The editor's text for a file of very many lines: its characters in one gap buffer and the start of
// every line in one array, so that a line costs four bytes beside its characters (a block of a text
// document costs hundreds, which made millions of short lines take gigabytes). Line breaks are held
// as U+2029, as the editor's document holds them: every CR LF, LF, CR and U+2029 that comes in
// becomes one, and a save writes each as the file's line end. Keeps its own undo history. Positions
// are UTF-16 units. Not thread-safe; built on any thread, then used by one.
class EditorTextBuffer {
public:
    static constexpr char16_t lineBreak = u'\u2029';

    EditorTextBuffer();
    // Takes the characters in place, their line ends turned into breaks.
    explicit EditorTextBuffer(std::u16string text);

    std::size_t size() const { return buffer_.size() - (gapEnd_ - gapStart_); }
    std::size_t lineCount() const { return lineStarts_.size(); }
    std::size_t lineStart(std::size_t line) const { return lineStarts_[line]; }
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
    };

    void apply(std::size_t from, std::size_t to, std::u16string_view inserted);
    void moveGap(std::size_t position);
    void reserveGap(std::size_t length);

    std::u16string buffer_;
    std::size_t gapStart_ = 0;
    std::size_t gapEnd_ = 0;
    std::vector<std::uint32_t> lineStarts_;
    std::vector<Step> steps_;
    std::size_t done_ = 0;  // steps_[0, done_) are applied; the rest can be redone
    bool typingOpen_ = false;
};

}  // namespace skerro
