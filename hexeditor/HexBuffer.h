#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skerro {

class OperationControl;

// Bytes are held in a std::string: it owns contiguous storage, compares byte for byte and hands
// itself to the protected save without a copy.
using HexBytes = std::string;

// A half-open range of absolute byte offsets; an empty range is a position.
struct HexRange {
    std::int64_t lower = 0;
    std::int64_t upper = 0;

    std::int64_t length() const { return upper - lower; }
    bool empty() const { return upper <= lower; }
    friend bool operator==(const HexRange&, const HexRange&) = default;
};

// The bytes of a file held in memory by the hex editor, with a bounded undo and redo history and the
// contents last read or saved. Every change of the bytes goes through replace, undo and redo.
struct HexBuffer {
    // The largest file the editor holds in memory, and the most bytes old plus new the history keeps
    // (the newest change excepted).
    static constexpr std::int64_t sizeLimit = 0x4000000;
    static constexpr std::size_t historyLimit = 100;

    struct Change {
        std::int64_t offset = 0;
        HexBytes old;   // the bytes at offset before the change
        HexBytes new_;  // the bytes that replaced them
    };

    HexBytes data;
    std::vector<Change> past;    // oldest first
    std::vector<Change> future;  // the next redo is the last
    std::int64_t historyBytes = 0;
    // The bytes last read or saved; absent while they are still `data` itself, so that opening a file
    // holds it once and the copy is made by the first change after the read or save.
    std::optional<HexBytes> baseline;

    HexBuffer() = default;
    explicit HexBuffer(HexBytes contents) : data(std::move(contents)) {}

    // Replaces the range by `bytes` as one change. False, changing nothing, when the range lies outside
    // the data or the result would exceed sizeLimit. Identical bytes record nothing and keep the redo.
    bool replace(HexRange range, std::string_view bytes);
    // The range of the restored or re-applied bytes; nothing when there is nothing to undo or redo.
    std::optional<HexRange> undo();
    std::optional<HexRange> redo();
    bool isDirty() const { return baseline && data != *baseline; }
    const HexBytes& baselineBytes() const { return baseline ? *baseline : data; }
    // The bytes as they are now become the bytes last saved.
    void markSaved() { baseline.reset(); }

private:
    void keepBaseline() {
        if (!baseline) baseline = data;
    }
};

// The UTF-8 bytes of `text` without tabs, line feeds, carriage returns and blanks.
HexBytes strippedUTF8Bytes(std::string_view text);
// "ff 00", "F F" and "0aff" style input: pairs of hexadecimal digits, blanks anywhere. Nothing for
// an empty text, an odd number of digits or any other character.
std::optional<HexBytes> parseHexPairs(std::string_view text);
// A non-negative offset in decimal, or hexadecimal with `hex` or a "0x" prefix; blanks around it are
// allowed. Nothing for anything else, a negative number or an overflow.
std::optional<std::int64_t> parseOffset(std::string_view text, bool hex);
// The character of a printable ASCII byte, else a middle dot (UTF-8).
std::string printableCharacter(std::uint8_t byte);
// Each byte as two upper-case hexadecimal digits.
std::vector<std::string> hexByteStrings(std::string_view bytes);

// Reads exactly the bytes of an absolute range, or throws.
using HexRangeReader = std::function<HexBytes(HexRange range)>;

// The size of one read of findPattern before the overlap: a search holds at most this much plus
// the pattern's length, whatever the size of the range.
inline constexpr std::int64_t hexSearchChunk = 0x100000;

// The first (or, backward, the last) match of `pattern` inside `range`, read in overlapping chunks so
// that a match across a chunk border is found whole. Checks the control before every read (throws
// DuvaneError::cancelled) and passes on whatever the reader throws.
std::optional<HexRange> findPattern(std::string_view pattern, HexRange range, bool backward, OperationControl& control,
                                    const HexRangeReader& read);

}  // namespace skerro
