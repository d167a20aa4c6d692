/*
 * Edits a byte string as reversible replacements, turns typed text into bytes and offsets, and
 * searches a byte range read piece by piece. replace() records a Change in past, and undo() and
 * redo() carry that Change between past and future; the three call keepBaseline() before they
 * touch data, which is what lets isDirty() compare with the last read or save. The search works
 * through a reader and does not need the whole range in memory.
 */
#include "hexeditor/HexBuffer.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>

#include "core/OperationControl.h"

namespace skerro {

namespace {

std::int64_t changeSize(const HexBuffer::Change& change) {
    return static_cast<std::int64_t>(change.old.size() + change.new_.size());
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Expects `at` inside the text and sets `length` when it returns true. A sequence cut off by the
// end of the text does not match, because substr then yields fewer bytes.
bool isUnicodeSpaceAt(std::string_view text, std::size_t at, std::size_t& length) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == ' ' || (byte >= 0x09 && byte <= 0x0D)) {
        length = 1;
        return true;
    }
    // The other white space and line breaks: NEL, NBSP, U+1680, U+2000..U+200A, U+2028/9, U+202F,
    // U+205F and U+3000.
    static constexpr std::string_view others[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
        "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (std::string_view other : others)
        if (text.substr(at, other.size()) == other) {
            length = other.size();
            return true;
        }
    return false;
}

std::string_view trimmedUnicode(std::string_view text) {
    std::size_t length = 0;
    while (!text.empty() && isUnicodeSpaceAt(text, 0, length)) text.remove_prefix(length);
    bool trimmed = true;
    // The length test below protects real characters: on "7 12" the try with three bytes finds a
    // blank at its start, but the blank's length is 1, not 3, so the digits stay.
    while (!text.empty() && trimmed) {
        trimmed = false;
        // The longest space sequence is three bytes; try each ending length.
        for (std::size_t size = 1; size <= 3 && size <= text.size(); ++size)
            if (isUnicodeSpaceAt(text, text.size() - size, length) && length == size) {
                text.remove_suffix(size);
                trimmed = true;
                break;
            }
    }
    return text;
}

std::optional<std::size_t> firstMatch(std::string_view haystack, std::string_view pattern) {
    const void* found = ::memmem(haystack.data(), haystack.size(), pattern.data(), pattern.size());
    if (!found) return std::nullopt;
    return static_cast<std::size_t>(static_cast<const char*>(found) - haystack.data());
}

std::optional<std::size_t> lastMatch(std::string_view haystack, std::string_view pattern) {
    const auto found = std::search(haystack.rbegin(), haystack.rend(),
                                   std::boyer_moore_horspool_searcher(pattern.rbegin(), pattern.rend()));
    if (found == haystack.rend()) return std::nullopt;
    // The reverse search gives the distance from the end of the haystack to the end of the match.
    // For "ab" in "abcab" that is 0, so 5 - 0 - 2 = 3 is the start of the last match.
    return haystack.size() - static_cast<std::size_t>(found - haystack.rbegin()) - pattern.size();
}

}  // namespace

bool HexBuffer::replace(HexRange range, std::string_view bytes) {
    const auto size = static_cast<std::int64_t>(data.size());
    if (range.lower < 0 || range.upper > size || range.lower > range.upper) return false;
    const std::int64_t resultSize = size - range.length() + static_cast<std::int64_t>(bytes.size());
    if (resultSize > sizeLimit) return false;
    const auto lower = static_cast<std::size_t>(range.lower);
    const auto length = static_cast<std::size_t>(range.length());
    if (std::string_view(data).substr(lower, length) == bytes) return true;

    Change change{range.lower, data.substr(lower, length), HexBytes(bytes)};
    // Must come before data changes, or the copy would hold the edited bytes instead of those last
    // read or saved.
    keepBaseline();
    data.replace(lower, length, bytes);
    // Redo entries hold offsets into the bytes as they were and would no longer fit. historyBytes
    // needs no change, since it counts past alone.
    future.clear();
    const bool hadHistory = !past.empty();
    historyBytes += changeSize(change);
    past.push_back(std::move(change));
    if (hadHistory) {
        std::size_t dropped = 0;
        // Drops the oldest changes until both limits hold, but keeps the newest whatever its size.
        // With 101 small changes one goes; the single erase after the loop moves the rest once.
        while (past.size() - dropped > 1 && (past.size() - dropped > historyLimit || historyBytes > sizeLimit)) {
            historyBytes -= changeSize(past[dropped]);
            ++dropped;
        }
        past.erase(past.begin(), past.begin() + static_cast<std::ptrdiff_t>(dropped));
    }
    return true;
}

std::optional<HexRange> HexBuffer::undo() {
    if (past.empty()) return std::nullopt;
    Change change = std::move(past.back());
    past.pop_back();
    keepBaseline();
    // With 2 old and 5 new bytes at offset 10, the 5 are replaced by the 2 and the result is 10 to
    // 12. Undoing a pure insertion restores no bytes, so its range is empty.
    data.replace(static_cast<std::size_t>(change.offset), change.new_.size(), change.old);
    historyBytes -= changeSize(change);
    const HexRange restored{change.offset, change.offset + static_cast<std::int64_t>(change.old.size())};
    future.push_back(std::move(change));
    return restored;
}

// Mirrors undo() but needs no limit check: the change returns to a past that already held it after
// trimming.
std::optional<HexRange> HexBuffer::redo() {
    if (future.empty()) return std::nullopt;
    Change change = std::move(future.back());
    future.pop_back();
    keepBaseline();
    data.replace(static_cast<std::size_t>(change.offset), change.old.size(), change.new_);
    historyBytes += changeSize(change);
    const HexRange applied{change.offset, change.offset + static_cast<std::int64_t>(change.new_.size())};
    past.push_back(std::move(change));
    return applied;
}

HexBytes strippedUTF8Bytes(std::string_view text) {
    HexBytes bytes;
    bytes.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ') bytes.push_back(c);
    return bytes;
}

std::optional<HexBytes> parseHexPairs(std::string_view text) {
    const HexBytes digits = strippedUTF8Bytes(text);
    if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
    HexBytes bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = hexDigitValue(digits[i]);
        const int low = hexDigitValue(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

std::optional<std::int64_t> parseOffset(std::string_view text, bool hex) {
    std::string_view rest = trimmedUnicode(text);
    bool prefixed = false;
    // The prefix is looked for ahead of the sign, so "0x+1F" gives 31, while "+0x1F" stops at the
    // x and gives nothing.
    if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        rest.remove_prefix(2);
        prefixed = true;
    }
    if (rest.empty()) return std::nullopt;
    const int radix = hex || prefixed ? 16 : 10;
    bool negative = false;
    if (rest.front() == '+' || rest.front() == '-') {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // from_chars takes its own sign: only digits may follow ours.
    if (rest.empty() || rest.front() == '+' || rest.front() == '-') return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, radix);
    // An error means no digit or more than 64 bits; the end test refuses trailing text such as
    // "12z".
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    if (negative) return magnitude == 0 ? std::optional<std::int64_t>(0) : std::nullopt;
    // A value from 2^63 up fits the unsigned parse but not the signed result.
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::string printableCharacter(std::uint8_t byte) {
    if (byte >= 0x20 && byte <= 0x7E) return std::string(1, static_cast<char>(byte));
    return "\xC2\xB7";
}

std::vector<std::string> hexByteStrings(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::vector<std::string> texts;
    texts.reserve(bytes.size());
    for (char c : bytes) {
        // A char may be signed, and shifting a negative one would index before the table; 0xAF
        // must give 10 and 15.
        const auto byte = static_cast<unsigned char>(c);
        texts.push_back({digits[byte >> 4], digits[byte & 0x0F]});
    }
    return texts;
}

std::optional<HexRange> findPattern(std::string_view pattern, HexRange range, bool backward, OperationControl& control,
                                    const HexRangeReader& read) {
    const auto n = static_cast<std::int64_t>(pattern.size());
    if (n == 0 || range.length() < n) return std::nullopt;
    // With a 4-byte pattern a full chunk holds 0x100000 + 3 bytes. The next one forward starts at
    // 0x100003 - 3 = 0x100000, three bytes before the last one's end, so a match split there lies
    // whole in it, and those three bytes alone are too short to hold a match.
    const std::int64_t chunkLength = hexSearchChunk + n - 1;
    std::int64_t lower = range.lower;
    std::int64_t upper = range.upper;
    while (true) {
        const HexRange chunk = backward ? HexRange{std::max(lower, upper - chunkLength), upper}
                                        : HexRange{lower, lower + std::min(upper - lower, chunkLength)};
        if (chunk.length() < n) return std::nullopt;
        control.checkpoint();
        const HexBytes bytes = read(chunk);
        const std::optional<std::size_t> found = backward ? lastMatch(bytes, pattern) : firstMatch(bytes, pattern);
        if (found) {
            const std::int64_t start = chunk.lower + static_cast<std::int64_t>(*found);
            return HexRange{start, start + n};
        }
        if (backward) {
            if (chunk.lower == lower) return std::nullopt;
            upper = chunk.lower + n - 1;
        } else {
            if (chunk.upper == upper) return std::nullopt;
            lower = chunk.upper - n + 1;
        }
    }
}

}  // namespace skerro
