/*
 * Works out the new names for a list of items and marks the ones that cannot be used, without
 * renaming anything. makeRenamePreview makes two passes. The first builds each name: the old name
 * is split, both masks are expanded, then search and replace and the case mode are applied. The
 * second compares the targets with each other, with the items' current paths and with the disk.
 * Text is cut by grapheme clusters, so a range does not split a character that takes several
 * bytes.
 */
#include "engine/RenameMask.h"

#include <sys/stat.h>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "core/PathRoutines.h"
#include "engine/SafeFileIdentity.h"
#include "platform/Regex.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace fs = std::filesystem;
using CaseMode = RenameRule::CaseMode;
using Problem = RenamePreview::Problem;

namespace {

std::string joined(const std::vector<std::string>& clusters, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < clusters.size(); ++i) out += clusters[i];
    return out;
}

// A decimal integer with an optional sign that fits in 64 bits.
std::optional<std::int64_t> integerOf(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "12a" is not a number. A value beyond 64 bits is
    // reported through the error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The width is clamped to 1 to 64 so that the result fits the buffer. It is a minimum: with 3
// digits, 7 gives "007", 1234 stays "1234", and -7 gives "-07" because the sign takes a place.
std::string counterText(std::int64_t counter, std::int64_t digits) {
    const int width = static_cast<int>(std::clamp<std::int64_t>(digits, 1, 64));
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%0*lld", width, static_cast<long long>(counter));
    return buffer;
}

std::string twoDigits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

std::optional<std::string> datePart(const std::string& code, const FileItem& item) {
    static const std::string codes = "YMDhms";
    // Letter case matters: "M" is the month, "m" the minute. For an unlisted code there is no
    // value, and expandRenameMask then keeps the placeholder as text.
    if (code.size() != 1 || codes.find(code[0]) == std::string::npos) return std::nullopt;
    const Date date = item.modified.value_or(std::chrono::system_clock::now());
    std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    switch (code[0]) {
        case 'Y': return std::to_string(local.tm_year + 1900);
        case 'M': return twoDigits(local.tm_mon + 1);
        case 'D': return twoDigits(local.tm_mday);
        case 'h': return twoDigits(local.tm_hour);
        case 'm': return twoDigits(local.tm_min);
        default: return twoDigits(local.tm_sec);
    }
}

// Hyphens and underscores do not separate words. "\r\n" has its own entry because it forms a
// single grapheme cluster.
bool separatesWords(const std::string& cluster) {
    static const std::unordered_set<std::string> separators = {
        " ",  "\t",       "\n",       "\r",           "\r\n",         "\v",
        "\f", "\xC2\x85", "\xC2\xA0", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE3\x80\x80"};
    return separators.count(cluster) > 0;
}

// Goes from left to right and does not search the replacement again: "aaa" with "aa" replaced by
// "b" gives "ba". The search text must not be empty, or the loop would not advance;
// SearchReplace::apply returns earlier in that case.
std::string replacedBytes(std::string_view text, std::string_view search, std::string_view replacement) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t found = text.find(search); found != std::string_view::npos; found = text.find(search, start)) {
        out.append(text.substr(start, found - start));
        out.append(replacement);
        start = found + search.size();
    }
    out.append(text.substr(start));
    return out;
}

// The search and replace of one rule, compiled once for a whole list.
class SearchReplace {
public:
    // regex_ stays empty for a case-sensitive literal search, and apply then replaces bytes. A
    // pattern that does not compile is kept as compileError_, which makeRenamePreview puts on the
    // items. The rule is held by reference and must outlive this object.
    explicit SearchReplace(const RenameRule& rule) : rule_(rule) {
        if (rule.search.empty()) return;
        const Regex::Options options{.caseInsensitive = !rule.caseSensitive, .literal = !rule.useRegex};
        if (!rule.useRegex && rule.caseSensitive) return;  // plain bytes
        try {
            regex_.emplace(rule.search, options);
        } catch (const RegexError& error) {
            // A literal search that is not UTF-8 falls back to matching its bytes exactly.
            if (rule.useRegex) compileError_ = error.what();
        }
    }

    const std::optional<std::string>& compileError() const { return compileError_; }

    // Throws RegexError when a match runs past the work limit.
    std::string apply(const std::string& text) const {
        if (rule_.search.empty()) return text;
        if (!regex_) return replacedBytes(text, rule_.search, rule_.replace);
        return rule_.useRegex ? regex_->replacingMatches(text, rule_.replace)
                              : regex_->replacingMatchesLiterally(text, rule_.replace);
    }

private:
    const RenameRule& rule_;
    std::optional<Regex> regex_;
    std::optional<std::string> compileError_;
};

// Base name and extension as the masks see them.
std::pair<std::string, std::string> splitName(const FileItem& item) {
    // A plain folder has no extension here: "v1.2" is all base name, while a package is split like
    // a file.
    if (item.isDirectory && !item.isPackage) return {item.name, {}};
    std::string extension = item.fileExtension();
    if (extension.empty()) return {item.name, {}};
    // The extra 1 is the dot: for "photo.jpg", 9 - 3 - 1 leaves the 5 characters of "photo".
    return {item.name.substr(0, item.name.size() - extension.size() - 1), extension};
}

RenamePreview unchanged(const FileItem& item, Problem problem) {
    return RenamePreview{item.url, item.name, item.name, std::move(problem), std::nullopt};
}

std::string targetCaseKey(const fs::path& path) { return lowercasedKeepingInvalidBytes(path.string()); }

}  // namespace

// Positions count characters from 1. With "holiday", "-3" gives "day", "2-4" gives "oli", "3"
// gives "l" and "9" an empty string, while "0" gives no value.
std::optional<std::string> maskRangeSubstring(std::string_view text, std::string_view range) {
    const std::vector<std::string> characters = graphemeClusters(text);
    const auto length = static_cast<std::int64_t>(characters.size());
    if (range.empty()) return std::string(text);
    if (range.front() == '-') {
        if (std::optional<std::int64_t> last = integerOf(range.substr(1))) {
            if (*last >= length) return std::string(text);
            if (*last < 1) return std::string();
            return joined(characters, static_cast<std::size_t>(length - *last), characters.size());
        }
    }
    const std::size_t dash = range.find('-');
    std::optional<std::int64_t> first = integerOf(range.substr(0, dash));
    if (!first || *first < 1) return std::nullopt;
    if (*first > length) return std::string();
    if (dash == std::string_view::npos) return characters[static_cast<std::size_t>(*first - 1)];
    const std::int64_t end = integerOf(range.substr(dash + 1)).value_or(length);
    // An end before the start is raised to it, so "5-2" gives just the fifth character, and an end
    // past the text is cut to its length. A missing or unreadable end has already become the
    // length, so "3-" runs to the last character.
    const std::int64_t last = std::min(length, std::max(*first, end));
    return joined(characters, static_cast<std::size_t>(*first - 1), static_cast<std::size_t>(last));
}

std::string expandRenameMask(std::string_view mask, const FileItem& item, std::string_view baseName,
                             std::string_view extension, std::int64_t counter, const RenameRule& rule) {
    const std::vector<std::string> characters = graphemeClusters(mask);
    std::string out;
    std::size_t i = 0;
    while (i < characters.size()) {
        const std::string& c = characters[i];
        // A doubled bracket stands for one literal bracket: "[[" gives "[".
        const bool doubled = i + 1 < characters.size() && characters[i + 1] == c;
        if ((c == "[" || c == "]") && doubled) {
            out += c;
            i += 2;
            continue;
        }
        if (c != "[") {
            out += c;
            ++i;
            continue;
        }
        std::size_t close = i + 1;
        while (close < characters.size() && characters[close] != "]") ++close;
        // Without a closing bracket the "[" is ordinary text, and scanning goes on with the next
        // character.
        if (close == characters.size()) {
            out += c;
            ++i;
            continue;
        }
        const std::string content = joined(characters, i + 1, close);
        // "[N2-4]" splits into the code "N" and the argument "2-4". The argument matters for N and
        // E and is ignored by the other codes.
        const std::string code = i + 1 < close ? characters[i + 1] : std::string();
        const std::string argument = joined(characters, i + 2, close);
        i = close + 1;
        std::optional<std::string> expansion;
        if (content.empty()) {
            expansion = std::string();
        } else if (code == "N") {
            expansion = maskRangeSubstring(baseName, argument);
        } else if (code == "E") {
            expansion = maskRangeSubstring(extension, argument);
        } else if (code == "C") {
            expansion = counterText(counter, rule.counterDigits);
        } else if (code == "P") {
            expansion = item.url.parent_path().filename().string();
        } else {
            expansion = datePart(code, item);
        }
        // A placeholder without a value returns with its brackets, so "[X]" and "[N0]" stay
        // visible in the name, while "[]" vanishes.
        out += expansion ? *expansion : "[" + content + "]";
    }
    return out;
}

std::string applyCaseMode(std::string_view text, CaseMode mode) {
    switch (mode) {
        case CaseMode::unchanged: return std::string(text);
        case CaseMode::upper: return uppercasedKeepingInvalidBytes(text);
        case CaseMode::lower: return lowercasedKeepingInvalidBytes(text);
        case CaseMode::firstUpper: {
            const std::vector<std::string> characters = graphemeClusters(text);
            if (characters.empty()) return {};
            return uppercasedKeepingInvalidBytes(characters.front()) +
                   lowercasedKeepingInvalidBytes(joined(characters, 1, characters.size()));
        }
        case CaseMode::words: {
            std::string out;
            // Stays true across a run of separators, so the first character after them is the one
            // raised: "hELLO  wORLD" gives "Hello  World".
            bool wordStart = true;
            for (const std::string& character : graphemeClusters(text)) {
                if (separatesWords(character)) {
                    out += character;
                    wordStart = true;
                } else {
                    out +=
                        wordStart ? uppercasedKeepingInvalidBytes(character) : lowercasedKeepingInvalidBytes(character);
                    wordStart = false;
                }
            }
            return out;
        }
    }
    return std::string(text);
}

std::vector<RenamePreview> makeRenamePreview(const std::vector<FileItem>& items, const RenameRule& rule) {
    const SearchReplace searchReplace(rule);
    std::vector<RenamePreview> previews;
    previews.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const FileItem& item = items[i];
        std::int64_t offset = 0;
        std::int64_t counter = 0;
        // The counter follows the position in the list: start 10 and step 5 give the third item 10
        // + 2 * 5 = 20. An overflow marks this item instead of wrapping around.
        if (__builtin_mul_overflow(static_cast<std::int64_t>(i), rule.counterStep, &offset) ||
            __builtin_add_overflow(rule.counterStart, offset, &counter)) {
            previews.push_back(unchanged(item, Problem::invalidName()));
            continue;
        }
        if (searchReplace.compileError()) {
            previews.push_back(unchanged(item, Problem::regexError(*searchReplace.compileError())));
            continue;
        }
        const auto [baseName, extension] = splitName(item);
        std::string namePart = expandRenameMask(rule.nameMask, item, baseName, extension, counter, rule);
        const std::string extensionPart =
            expandRenameMask(rule.extensionMask, item, baseName, extension, counter, rule);
        std::string newName;
        try {
            // With the lower mode and unchanged masks, "IMG.JPG" becomes "img.jpg" here. In the
            // other branch the extension is attached after the search and the case change, giving
            // "img.JPG".
            if (rule.searchInExtension || (item.isDirectory && !item.isPackage)) {
                std::string whole = namePart + (extensionPart.empty() ? "" : "." + extensionPart);
                newName = applyCaseMode(searchReplace.apply(whole), rule.caseMode);
            } else {
                namePart = applyCaseMode(searchReplace.apply(namePart), rule.caseMode);
                newName = namePart + (extensionPart.empty() ? "" : "." + extensionPart);
            }
        } catch (const RegexError& error) {
            previews.push_back(unchanged(item, Problem::regexError(error.what())));
            continue;
        }
        RenamePreview preview{item.url, item.name, newName, std::nullopt, std::nullopt};
        // An identity that cannot be read marks this one item and leaves the rest of the list
        // usable. When present, it lets performRename detect a change made after the preview.
        try {
            preview.reviewedIdentity = SafeFileIdentity::capture(item.url);
        } catch (...) {
        }
        if (!preview.reviewedIdentity) preview.problem = Problem::sourceChanged();
        previews.push_back(std::move(preview));
    }

    // Conflicts, with letter case ignored: two targets that differ in case only clash on every volume.
    std::unordered_set<std::string> sources;
    for (const FileItem& item : items) sources.insert(targetCaseKey(item.url));
    std::unordered_map<std::string, std::size_t> targets;
    for (std::size_t i = 0; i < previews.size(); ++i) {
        RenamePreview& preview = previews[i];
        // An item that already has a problem claims no target. Its own path still counts among the
        // sources, but performRename refuses a batch holding such a preview.
        if (preview.problem) continue;
        if (!isValidFileName(preview.newName)) {
            preview.problem = Problem::invalidName();
            continue;
        }
        const fs::path target = preview.source.parent_path() / preview.newName;
        const std::string key = targetCaseKey(target);
        // Both sides are marked, the earlier one through its stored index. Further items with the
        // same target meet that first holder again.
        if (auto holder = targets.find(key); holder != targets.end()) {
            preview.problem = Problem::duplicateTarget();
            RenamePreview& other = previews[holder->second];
            if (!other.problem) other.problem = Problem::duplicateTarget();
            continue;
        }
        // Unchanged items claim their name too, so another item that wants it becomes a duplicate.
        targets.emplace(key, i);
        // A target that is some item's present path is expected to become free, as in a swap or in
        // "Photo" to "photo"; performRename checks that again by identity.
        if (preview.isUnchanged() || sources.count(key) > 0) continue;
        struct stat status {};
        // lstat does not follow links, so a symbolic link occupies the name even if it points
        // nowhere.
        if (::lstat(target.c_str(), &status) == 0) preview.problem = Problem::targetExists();
    }
    return previews;
}

}  // namespace skerro
