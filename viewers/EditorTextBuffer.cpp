/*
 * Holds a text in a gap buffer, with the start and the original end of each line in two parallel
 * arrays, and records edits for undo. Every change after construction goes through apply(), called
 * by replace(), undo() and redo(): it updates the line arrays while the old positions still hold,
 * then moves the gap to the edit and fills it. Callers' positions count characters only, so reads
 * past the gap add its length. Steps store line ends beside the characters, so undoing an edit
 * brings back the ends too.
 */
#include "viewers/EditorTextBuffer.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace skerro {

namespace {

// Line starts are stored in 32 bits, so the position at the end of the text has to fit as well.
constexpr std::size_t largestPosition = std::numeric_limits<std::uint32_t>::max();

// Turns the line ends of text[0, size) into breaks in place; returns the new size.
std::size_t breakLines(char16_t* text, std::size_t size) {
    std::size_t written = 0;
    for (std::size_t read = 0; read < size; ++read) {
        char16_t character = text[read];
        if (character == u'\r') {
            // A CR LF pair becomes one unit, so written never passes read and the copy can run in
            // place: "a\r\nb" shrinks from 4 units to 3.
            if (read + 1 < size && text[read + 1] == u'\n') ++read;
            character = EditorTextBuffer::lineBreak;
        } else if (character == u'\n') {
            character = EditorTextBuffer::lineBreak;
        }
        text[written++] = character;
    }
    return written;
}

}  // namespace

// Even an empty text has one line, starting at 0; lineOf() and apply() rely on lineStarts_ never
// being empty.
EditorTextBuffer::EditorTextBuffer() : lineStarts_{0}, lineEnds_{LineEnd::none} {}

EditorTextBuffer::EditorTextBuffer(std::u16string text) : EditorTextBuffer(std::move(text), nullptr) {}

EditorTextBuffer::EditorTextBuffer(std::u16string text, const std::function<void(std::size_t)>& step)
    : buffer_(std::move(text)) {
    if (buffer_.size() > largestPosition) throw std::length_error("text too long for the editor");
    // Counting first lets both arrays be allocated once at their final size.
    const std::size_t lines = lineCountOf(buffer_);
    lineStarts_.reserve(lines);
    lineEnds_.reserve(lines);
    lineStarts_.push_back(0);
    std::size_t written = 0;
    for (std::size_t read = 0, nextStep = stepLength; read < buffer_.size(); ++read) {
        // Compared with >= because skipping the LF of a pair can jump over the exact mark. The
        // first call comes at about 1048576 units.
        if (read >= nextStep && step) {
            step(read);
            nextStep = read + stepLength;
        }
        char16_t character = buffer_[read];
        // Stays none for a U+2029 already in the text: it starts a new line, but its original end
        // is unknown.
        LineEnd end = LineEnd::none;
        if (character == u'\r') {
            end = LineEnd::cr;
            if (read + 1 < buffer_.size() && buffer_[read + 1] == u'\n') {
                end = LineEnd::crlf;
                ++read;
            }
            character = lineBreak;
        } else if (character == u'\n') {
            end = LineEnd::lf;
            character = lineBreak;
        }
        buffer_[written++] = character;
        // "a\r\nb\n" becomes four units, with starts 0, 2, 4 and ends crlf, lf, none.
        if (character == lineBreak) {
            lineEnds_.push_back(end);
            lineStarts_.push_back(static_cast<std::uint32_t>(written));
        }
    }
    lineEnds_.push_back(LineEnd::none);
    buffer_.resize(written);
    // The gap starts out empty at the end of the text; the first insertion makes reserveGap()
    // create one.
    gapStart_ = gapEnd_ = buffer_.size();
}

std::size_t EditorTextBuffer::lineCountOf(std::u16string_view text) {
    std::size_t lines = 1;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char16_t character = text[index];
        // A CR before an LF is not counted, since the LF counts for the pair: "a\r\nb\rc" makes 3
        // lines.
        lines += character == u'\n' || character == lineBreak ||
                 (character == u'\r' && (index + 1 == text.size() || text[index + 1] != u'\n'));
    }
    return lines;
}

std::u16string EditorTextBuffer::withBreaks(std::u16string_view text) {
    std::u16string result(text);
    result.resize(breakLines(result.data(), result.size()));
    return result;
}

std::size_t EditorTextBuffer::lineLength(std::size_t line) const {
    // A break is one unit whatever the file had, so the next start minus 1 is where this line's
    // characters end.
    const std::size_t end = line + 1 < lineStarts_.size() ? lineStarts_[line + 1] - 1 : size();
    return end - lineStarts_[line];
}

std::size_t EditorTextBuffer::lineOf(std::size_t position) const {
    const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), position);
    return static_cast<std::size_t>(after - lineStarts_.begin()) - 1;
}

std::u16string EditorTextBuffer::text(std::size_t from, std::size_t to) const {
    to = std::min(to, size());
    from = std::min(from, to);
    std::u16string result;
    result.reserve(to - from);
    if (from < gapStart_) result.append(buffer_, from, std::min(to, gapStart_) - from);
    if (to > gapStart_) {
        const std::size_t gap = gapEnd_ - gapStart_;
        // For a range across the gap this is gapStart_, which the gap's length maps to gapEnd_.
        const std::size_t start = std::max(from, gapStart_);
        result.append(buffer_, start + gap, to - start);
    }
    return result;
}

std::pair<std::u16string_view, std::u16string_view> EditorTextBuffer::views(std::size_t from, std::size_t to) const {
    to = std::min(to, size());
    from = std::min(from, to);
    const std::u16string_view whole(buffer_);
    const std::size_t gap = gapEnd_ - gapStart_;
    if (to <= gapStart_) return {whole.substr(from, to - from), {}};
    if (from >= gapStart_) return {whole.substr(from + gap, to - from), {}};
    // With the gap at [3, 10), the range [1, 5) gives units 1 to 2 and 10 to 11 of buffer_. The
    // views point into buffer_ and hold only until the next edit.
    return {whole.substr(from, gapStart_ - from), whole.substr(gapEnd_, to - gapStart_)};
}

bool EditorTextBuffer::equals(std::u16string_view other) const {
    if (other.size() != size()) return false;
    const std::u16string_view whole(buffer_);
    // The sizes are equal here, so cutting `other` at gapStart_ stays within it.
    return whole.substr(0, gapStart_) == other.substr(0, gapStart_) && whole.substr(gapEnd_) == other.substr(gapStart_);
}

std::size_t EditorTextBuffer::replace(std::size_t from, std::size_t to, std::u16string_view inserted, bool typing) {
    to = std::min(to, size());
    from = std::min(from, to);
    const std::u16string broken = withBreaks(inserted);
    // Checked on the converted text, where CR LF counts once, and before the history or the text
    // is touched, so a throw leaves both as they were.
    if (size() - (to - from) + broken.size() > largestPosition) throw std::length_error("text too long for the editor");
    // An edit that changes nothing keeps the steps that can be redone and leaves the typing step
    // as it was.
    if (from == to && broken.empty()) return from;
    const std::size_t firstLine = lineOf(from);
    const std::size_t lastLine = lineOf(to);
    // As the text document does: whole lines taken from a line's start leave the next line its end;
    // otherwise the first line touched keeps its own, and every line the edit makes takes it.
    const LineEnd kept =
        lastLine > firstLine && from == lineStarts_[firstLine] ? lineEnds_[lastLine] : lineEnds_[firstLine];
    const std::size_t breaks = static_cast<std::size_t>(std::count(broken.begin(), broken.end(), lineBreak));
    // A new edit discards the undone steps. This comes before `last` is taken, so that it points
    // at the latest applied step.
    steps_.resize(done_);
    Step* last = steps_.empty() ? nullptr : &steps_.back();
    // A step that inserted "ab" at 10 is extended only by typing at 12. Typing that replaced a
    // selection has removed text and stays a step of its own.
    const bool continues = typing && typingOpen_ && last && from == to && last->removed.empty() &&
                           from == last->position + last->inserted.size();
    if (continues) {
        last->inserted += broken;
        // Adds one end per new break only, as the step already holds the one for the line being
        // typed in.
        last->insertedEnds.insert(last->insertedEnds.end(), breaks, kept);
    } else {
        // The removed text and its ends are copied here because apply() overwrites them.
        steps_.push_back(Step{from, text(from, to), broken,
                              std::vector<LineEnd>(lineEnds_.begin() + static_cast<std::ptrdiff_t>(firstLine),
                                                   lineEnds_.begin() + static_cast<std::ptrdiff_t>(lastLine + 1)),
                              std::vector<LineEnd>(breaks + 1, kept)});
        ++done_;
    }
    apply(from, to, broken, std::vector<LineEnd>(breaks + 1, kept));
    typingOpen_ = typing;
    return from + broken.size();
}

std::optional<EditorTextBuffer::Range> EditorTextBuffer::undo() {
    typingOpen_ = false;
    if (!canUndo()) return std::nullopt;
    // The step stays in steps_ beyond done_, where redo() finds it.
    const Step& step = steps_[--done_];
    apply(step.position, step.position + step.inserted.size(), step.removed, step.removedEnds);
    // Undoing an insertion of "xyz" at 4 returns the empty range 4 to 4 with "xyz" as replaced.
    return Range{step.position, step.position + step.removed.size(), step.inserted};
}

std::optional<EditorTextBuffer::Range> EditorTextBuffer::redo() {
    typingOpen_ = false;
    if (!canRedo()) return std::nullopt;
    const Step& step = steps_[done_++];
    apply(step.position, step.position + step.removed.size(), step.inserted, step.insertedEnds);
    return Range{step.position, step.position + step.inserted.size(), step.removed};
}

void EditorTextBuffer::apply(std::size_t from, std::size_t to, std::u16string_view inserted,
                             const std::vector<LineEnd>& ends) {
    // The lines whose starts lay in (from, to] lose them; the breaks inserted bring theirs; the starts
    // after move by the change in length. The ends of the lines touched, [firstLine, lastLine], become
    // `ends`.
    const std::size_t firstLine = lineOf(from);
    const std::size_t lastLine = lineOf(to);
    std::vector<std::uint32_t> added;
    for (std::size_t index = 0; index < inserted.size(); ++index)
        if (inserted[index] == lineBreak) added.push_back(static_cast<std::uint32_t>(from + index + 1));
    const auto removedBegin = lineStarts_.begin() + static_cast<std::ptrdiff_t>(firstLine + 1);
    const auto removedEnd = lineStarts_.begin() + static_cast<std::ptrdiff_t>(lastLine + 1);
    const std::size_t removedCount = lastLine - firstLine;
    const auto endsBegin = lineEnds_.begin() + static_cast<std::ptrdiff_t>(firstLine);
    std::size_t after;
    // With as many breaks coming in as going out, the entries are overwritten without shifting the
    // arrays. Typing a letter takes this path.
    if (removedCount == added.size()) {
        std::copy(added.begin(), added.end(), removedBegin);
        std::copy(ends.begin(), ends.end(), endsBegin);
        after = lastLine + 1;
    } else {
        const auto next = lineStarts_.erase(removedBegin, removedEnd);
        lineStarts_.insert(next, added.begin(), added.end());
        // One more end than starts is replaced, because the first line keeps its start but may
        // change its end.
        const auto nextEnd = lineEnds_.erase(endsBegin, endsBegin + static_cast<std::ptrdiff_t>(removedCount + 1));
        lineEnds_.insert(nextEnd, ends.begin(), ends.end());
        after = firstLine + 1 + added.size();
    }
    // Replacing 5 units with 2 gives 2^32 - 3, and a start of 100 wraps round to 97.
    const auto delta = static_cast<std::uint32_t>(inserted.size() - (to - from));  // modulo 2^32 on purpose
    if (inserted.size() != to - from)
        for (std::size_t line = after; line < lineStarts_.size(); ++line) lineStarts_[line] += delta;

    // With the gap at the end of the range, lowering gapStart_ to `from` absorbs the removed units
    // without copying them.
    moveGap(to);
    gapStart_ = from;
    // This may replace buffer_, so `inserted` must not be a view into it. The callers pass a local
    // copy or a step's own string.
    reserveGap(inserted.size());
    std::copy(inserted.begin(), inserted.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(gapStart_));
    gapStart_ += inserted.size();
}

void EditorTextBuffer::moveGap(std::size_t position) {
    if (position < gapStart_) {
        const std::size_t count = gapStart_ - position;
        // Source and target can overlap with the target further right, so the copy runs from the
        // back; the other branch moves left and copies forwards.
        std::copy_backward(buffer_.begin() + static_cast<std::ptrdiff_t>(position),
                           buffer_.begin() + static_cast<std::ptrdiff_t>(gapStart_),
                           buffer_.begin() + static_cast<std::ptrdiff_t>(gapEnd_));
        gapStart_ -= count;
        gapEnd_ -= count;
    } else if (position > gapStart_) {
        const std::size_t count = position - gapStart_;
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(gapEnd_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(gapEnd_ + count),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(gapStart_));
        gapStart_ += count;
        gapEnd_ += count;
    }
}

void EditorTextBuffer::reserveGap(std::size_t length) {
    if (gapEnd_ - gapStart_ >= length) return;
    // Room for this insertion and for typing after it, without moving the whole text at each key.
    const std::size_t tail = buffer_.size() - gapEnd_;
    // The spare room grows with the text, so large texts are not reallocated often: inserting 1
    // unit into 1600000 makes a gap of 100001, while a short text gets 4096 spare units.
    const std::size_t gap = length + std::max<std::size_t>(4096, size() / 16);
    std::u16string grown(gapStart_ + gap + tail, u'\0');
    std::copy(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(gapStart_), grown.begin());
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(gapEnd_), buffer_.end(),
              grown.begin() + static_cast<std::ptrdiff_t>(gapStart_ + gap));
    buffer_ = std::move(grown);
    gapEnd_ = gapStart_ + gap;
}

}  // namespace skerro
