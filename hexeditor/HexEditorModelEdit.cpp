// The model's operations that change bytes, move the cursor and copy.
#include <algorithm>

#include "core/DuvaneError.h"
#include "hexeditor/HexEditorModel.h"
#include "platform/Localizer.h"
#include "platform/TextBytes.h"

namespace skerro {

namespace {

// Plain comparisons depend on no locale and accept a negative char, which std::isxdigit does not.
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string utf8Repaired(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    const auto byteAt = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    while (i < bytes.size()) {
        const auto [length, low, high] = utf8Lead(byteAt(i));
        if (length == 0) {
            text += "\uFFFD";
            ++i;
            continue;
        }
        std::size_t valid = 1;
        while (valid < length && i + valid < bytes.size()) {
            const unsigned char next = byteAt(i + valid);
            // UTF-8 narrows the second byte after some leads, for example to A0 through BF after
            // E0, so its limits come from the lead. Later bytes use the general range.
            const unsigned char min = valid == 1 ? low : 0x80;
            const unsigned char max = valid == 1 ? high : 0xBF;
            if (next < min || next > max) break;
            ++valid;
        }
        if (valid == length) {
            text.append(bytes.substr(i, length));
        } else {
            // A maximal subpart of an ill-formed sequence is one replacement character.
            text += "\uFFFD";
        }
        // Only the accepted bytes are skipped, and the one that broke the sequence is tried again
        // as a lead: E2 82 41 gives one U+FFFD and then "A". valid is at least 1, so the loop
        // always advances.
        i += valid;
    }
    return text;
}

}  // namespace

std::optional<HexBytes> HexEditorModel::inputBytes(const std::string& text, bool hex) const {
    if (hex) return parseHexPairs(text);
    // Empty text is refused so that an edit without input is reported instead of replacing bytes
    // with nothing.
    if (text.empty()) return std::nullopt;
    return text;
}

void HexEditorModel::editBytes(HexEditOperation operation) {
    // The order matters: a locked or paged file returns without waiting. holdAllBytes() may then
    // block on the load and can fail, and buffer_ may be used only after it returns true.
    if (!isEditable() || !holdAllBytes()) return;
    HexRange range;
    HexBytes bytes;
    if (operation == HexEditOperation::deleteBytes) {
        if (selection_.empty()) return;
        // bytes stays empty, so the replacement below removes the range and leaves an empty
        // selection at its start.
        range = selection_;
    } else {
        std::optional<HexBytes> input = inputBytes(editText, editHex);
        if (!input) {
            message_ = localized("Enter complete hexadecimal byte pairs or UTF-8 text.");
            return changed();
        }
        bytes = std::move(*input);
        const auto length = static_cast<std::int64_t>(bytes.size());
        if (operation == HexEditOperation::insert) {
            // The range is empty, so selected bytes are kept and the input goes in front of them.
            range = {selection_.lower, selection_.lower};
        } else {
            // The length written is that of the input, not of the selection. In a 10-byte file
            // with the selection at 8, three bytes are refused because only two remain.
            if (byteCount() - selection_.lower < length) {
                message_ = localized("Overwrite exceeds end of file. Use Insert to extend it.");
                return changed();
            }
            range = {selection_.lower, selection_.lower + length};
        }
    }
    if (!buffer_->replace(range, bytes)) {
        message_ = localized("Editable size limit: 64 MiB.");
        return changed();
    }
    // The edit may have moved or changed the bytes of the last match.
    lastHit_.reset();
    message_.clear();
    select({range.lower, range.lower + static_cast<std::int64_t>(bytes.size())});
}

void HexEditorModel::undoOrRedo(bool redo) {
    if (!isEditable() || !holdAllBytes()) return;
    // The history returns the range to select; no range means there was nothing to undo or redo,
    // and the view stays as it is.
    const std::optional<HexRange> range = redo ? buffer_->redo() : buffer_->undo();
    if (!range) return;
    lastHit_.reset();
    select(*range);
    message_.clear();
    changed();
}

bool HexEditorModel::typeInGrid(const std::string& character) {
    // Typing overwrites an existing byte, so the end of the file is refused, as is a character of
    // several UTF-8 bytes. The result tells the caller whether the key was used.
    if (!isEditable() || selection_.lower >= byteCount() || character.size() != 1) return false;
    char byte = 0;
    if (gridHex_) {
        if (!isHexDigit(character[0])) return false;
        // The first digit is only remembered. Typing 4 and then f builds "4F", and the file's
        // bytes change with the second key as 0x4F.
        pendingNibble_ += static_cast<char>(std::toupper(static_cast<unsigned char>(character[0])));
        if (pendingNibble_.size() < 2) {
            changed();
            return true;
        }
        // Both characters passed isHexDigit(), so the pair parses and the result can be
        // dereferenced.
        byte = (*parseHexPairs(pendingNibble_))[0];
    } else {
        const auto value = static_cast<unsigned char>(character[0]);
        if (value < 0x20 || value > 0x7E) return false;
        byte = character[0];
    }
    pendingNibble_.clear();
    if (!holdAllBytes()) return false;
    const std::int64_t at = selection_.lower;
    if (!buffer_->replace({at, at + 1}, std::string_view(&byte, 1))) {
        changed();
        return false;
    }
    lastHit_.reset();
    message_.clear();
    // The cursor steps to the next byte. After byte 9 of 10 the selection is {10, 10}, and the
    // next key is refused by the check at the top.
    select({at + 1, std::min(at + 2, byteCount())});
    return true;
}

void HexEditorModel::moveCursor(std::int64_t delta, bool extend) {
    const std::int64_t count = byteCount();
    std::int64_t moving = selection_.lower;
    // When extending to the right, the upper end moves. With anchor 10, selection {10, 14} and
    // delta 1, it goes from 13 to 14 and the selection becomes {10, 15}. To the left of the anchor
    // the lower end moves.
    if (extend && selection_.lower >= anchor_) moving = std::max(selection_.upper - 1, anchor_);
    const std::int64_t target = std::clamp<std::int64_t>(moving + delta, 0, count);
    selectByte(target, extend);
    // selectByte() leaves the page alone, so the target's page is chosen here. A target at the end
    // uses the last byte, and an empty file uses page 0.
    pageStart_ = std::max<std::int64_t>(0, std::min(target, count - 1)) / pageSize * pageSize;
    refreshPage();
}

void HexEditorModel::goToOffset() {
    const std::optional<std::int64_t> offset = parseOffset(offsetText, offsetHex);
    const std::int64_t count = byteCount();
    // An offset equal to the count is allowed and gives an empty selection at the end, where an
    // insert appends.
    if (!offset || *offset > count) {
        message_ = localized("Offset is outside the file.");
        return changed();
    }
    select({*offset, std::min(*offset + 1, count)});
    lastHit_.reset();
    message_.clear();
    // select() told the view while the old message was still set, so it is told again.
    changed();
}

void HexEditorModel::copySelection(bool hex) {
    if (selection_.empty() || selection_.length() > copyLimit) {
        message_ = localized("Select up to 1 MiB to copy.");
        return changed();
    }
    HexBytes bytes;
    try {
        // Going through readBytes() lets paged files and files still loading be copied without
        // holding all their bytes; the limit above bounds the read.
        bytes = readBytes(selection_);
    } catch (const std::exception& error) {
        message_ = errorDescription(error);
        return changed();
    }
    std::string text;
    if (hex) {
        for (const std::string& pair : hexByteStrings(bytes)) {
            if (!text.empty()) text += ' ';
            text += pair;
        }
    } else {
        text = utf8Repaired(bytes);
    }
    if (services_.clipboard) services_.clipboard->setPlainText(text);
    message_ = localized("Selection copied.");
    changed();
}

void HexEditorModel::pasteIntoEditText() {
    if (!services_.clipboard) return;
    if (std::optional<std::string> text = services_.clipboard->plainText()) {
        editText = std::move(*text);
        changed();
    }
}

}  // namespace skerro
