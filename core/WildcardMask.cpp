#include "core/WildcardMask.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "platform/TextHelpers.h"

namespace skerro {

namespace {

// Simple case folding keeps one character for one character, so "?" still stands for exactly one.
// Names are mostly ASCII, whose folding is A-Z to a-z: those skip decoding and the folding table.
void foldInto(std::string_view text, std::u32string& scalars) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        scalars.resize(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            scalars[i] = static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        return;
    }
    scalars = decodeUTF8(text);
    for (char32_t& c : scalars) c = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

std::u32string folded(std::string_view text) {
    std::u32string scalars;
    foldInto(text, scalars);
    return scalars;
}

bool isTrimmable(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

// Whether `piece` (with '?' for any one character) matches `name` at `at`.
bool matchesAt(const std::u32string& piece, const std::u32string& name, std::size_t at) {
    if (at + piece.size() > name.size()) return false;
    for (std::size_t i = 0; i < piece.size(); ++i)
        if (piece[i] != U'?' && piece[i] != name[at + i]) return false;
    return true;
}

}  // namespace

WildcardMask::Pattern::Pattern(std::string_view glob) : glob_(glob) {
    if (glob == "*" || glob == "*.*") {
        matchesEverything_ = true;
        return;
    }
    std::u32string current;
    for (char32_t c : folded(glob)) {
        if (c == U'*') {
            hasStar_ = true;
            pieces_.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    pieces_.push_back(current);
}

bool WildcardMask::Pattern::matches(std::string_view name) const { return matchesFolded(folded(name)); }

// Without a star the name must have the pattern's length. With stars, the first piece is anchored at
// the start, the last at the end, and each piece between is placed at its leftmost fit: a later
// fit never leaves more room for the pieces that follow, so no other placement need be tried.
bool WildcardMask::Pattern::matchesFolded(const std::u32string& name) const {
    if (matchesEverything_) return true;
    if (!hasStar_) return pieces_[0].size() == name.size() && matchesAt(pieces_[0], name, 0);
    const std::u32string& first = pieces_.front();
    const std::u32string& last = pieces_.back();
    if (first.size() + last.size() > name.size()) return false;
    if (!matchesAt(first, name, 0) || !matchesAt(last, name, name.size() - last.size())) return false;
    std::size_t position = first.size();
    const std::size_t end = name.size() - last.size();
    for (std::size_t i = 1; i + 1 < pieces_.size(); ++i) {
        const std::u32string& piece = pieces_[i];
        bool placed = false;
        for (; position + piece.size() <= end; ++position) {
            if (matchesAt(piece, name, position)) {
                position += piece.size();
                placed = true;
                break;
            }
        }
        if (!placed) return false;
    }
    return true;
}

WildcardMask::WildcardMask(std::string text) : text_(std::move(text)) {
    auto bar = text_.find('|');
    if (bar == std::string::npos) {
        includes_ = compile(text_);
    } else {
        includes_ = compile(std::string_view(text_).substr(0, bar));
        excludes_ = compile(std::string_view(text_).substr(bar + 1));
    }
}

std::vector<WildcardMask::Pattern> WildcardMask::compile(std::string_view patternList) {
    std::vector<Pattern> patterns;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= patternList.size(); ++i) {
        if (i < patternList.size() && patternList[i] != ';' && patternList[i] != ',' && patternList[i] != ' ') continue;
        std::u32string piece = decodeUTF8(patternList.substr(start, i - start));
        start = i + 1;
        std::size_t from = 0;
        std::size_t to = piece.size();
        while (from < to && isTrimmable(piece[from])) ++from;
        while (to > from && isTrimmable(piece[to - 1])) --to;
        if (from == to) continue;
        patterns.emplace_back(encodeUTF8(std::u32string_view(piece).substr(from, to - from)));
    }
    return patterns;
}

bool WildcardMask::matches(std::string_view name) const {
    if (includes_.empty() && excludes_.empty()) return true;
    // Matching a whole listing folds one name after another: the buffer is made once per thread.
    thread_local std::u32string foldedName;
    foldInto(name, foldedName);
    if (!includes_.empty()) {
        bool included = false;
        for (const Pattern& pattern : includes_) {
            if (pattern.matchesFolded(foldedName)) {
                included = true;
                break;
            }
        }
        if (!included) return false;
    }
    for (const Pattern& pattern : excludes_)
        if (pattern.matchesFolded(foldedName)) return false;
    return true;
}

}  // namespace skerro
