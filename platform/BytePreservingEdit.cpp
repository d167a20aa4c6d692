/*
 * Splits a name into pieces that pair its raw bytes with their displayed form. Showing a name
 * joins the displayed forms. Restoring matches the typed text against those forms from both ends,
 * takes the raw bytes for the matching pieces and keeps the typed text for what lies between.
 */
#include "platform/BytePreservingEdit.h"

#include <vector>

#include "platform/TextBytes.h"

namespace skerro {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// One character of the name: its bytes and how the editor shows them.
struct Piece {
    // Both views borrow: from the name, or from the replacement literal for an invalid byte. The
    // name must therefore outlive its pieces.
    std::string_view bytes;
    std::string_view shown;
};

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there starts none.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto [length, low, high] = utf8Lead(byte(at));
    if (length <= 1) return length;
    if (at + length > text.size()) return 0;
    // The second byte has a range of its own that depends on the lead byte; the later ones share
    // 0x80 to 0xBF.
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

std::vector<Piece> pieces(std::string_view name) {
    std::vector<Piece> result;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = sequenceLength(name, at);
        if (length == 0) {
            // Just one byte is consumed, so the next one gets its own chance to start a character:
            // 0xC3 followed by "a" gives a replacement and a plain "a".
            result.push_back({name.substr(at, 1), replacement});
            ++at;
        } else {
            result.push_back({name.substr(at, length), name.substr(at, length)});
            at += length;
        }
    }
    return result;
}

}  // namespace

std::string BytePreservingEdit::displayed(std::string_view name) {
    std::string text;
    for (const Piece& piece : pieces(name)) text += piece.shown;
    return text;
}

std::string BytePreservingEdit::restored(std::string_view name, std::string_view typed) {
    const std::vector<Piece> all = pieces(name);
    std::size_t front = 0;  // pieces kept at the start
    std::size_t frontLength = 0;
    // Compares displayed forms but counts pieces, because the raw and shown lengths differ: an
    // invalid byte is one byte in the name and three in the typed text.
    while (front < all.size() && typed.substr(frontLength).starts_with(all[front].shown)) {
        frontLength += all[front].shown.size();
        ++front;
    }
    std::size_t back = 0;  // pieces kept at the end, never overlapping the start
    std::size_t backLength = 0;
    while (front + back < all.size()) {
        const std::string_view shown = all[all.size() - 1 - back].shown;
        // The length test stops the end from claiming typed bytes the start already used. For the
        // name "aa" and the typed text "a", the start takes the one byte, the end takes none, and
        // the result is "a".
        if (frontLength + backLength + shown.size() > typed.size() ||
            !typed.substr(0, typed.size() - backLength).ends_with(shown))
            break;
        backLength += shown.size();
        ++back;
    }
    std::string result;
    for (std::size_t i = 0; i < front; ++i) result += all[i].bytes;
    // What neither end matched is the user's own text. It is empty when the edit merely deleted
    // something.
    result += typed.substr(frontLength, typed.size() - frontLength - backLength);
    for (std::size_t i = all.size() - back; i < all.size(); ++i) result += all[i].bytes;
    return result;
}

}  // namespace skerro
