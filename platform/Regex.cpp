/*
 * Compiles, matches and substitutes with PCRE2 and turns its error numbers into RegexError. The
 * constructor fills a Compiled with the code, a context holding the limits and the group count;
 * matching only reads it and allocates its own match data. The group and range queries go through
 * firstMatchOffsets(), which can also count steps against a caller's budget through a callout.
 * Both kinds of replacement end in substitute(), the template kind after a translation into
 * PCRE2's syntax.
 */
#include "platform/Regex.h"

// Must come before the include: pcre2.h maps its generic names to the 8-bit functions by this
// value.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "platform/DuvaneError.h"
#include "platform/Localizer.h"

namespace skerro {

namespace {

std::string pcreMessage(int code) {
    PCRE2_UCHAR buffer[256];
    int length = pcre2_get_error_message(code, buffer, sizeof buffer);
    // A negative length means an unknown code or a message too long for the buffer; the bare
    // number is shown then.
    if (length < 0) return "error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// The position a user sees: characters from 1, not bytes.
std::size_t characterPosition(std::string_view text, std::size_t byteOffset) {
    std::size_t characters = 0;
    // UTF-8 continuation bytes (10xxxxxx) are not counted. In "é(" the byte offset 3 covers two
    // characters, so the position is 3.
    for (std::size_t i = 0; i < byteOffset && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++characters;
    return characters + 1;
}

class RegexErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "regex"; }
    std::string message(int value) const override { return pcreMessage(value); }
};

[[noreturn]] void throwMatchError(int code) {
    // The three limits are folded into one code, so isTooMuchWork() has a single value to compare
    // with.
    if (code == PCRE2_ERROR_MATCHLIMIT || code == PCRE2_ERROR_DEPTHLIMIT || code == PCRE2_ERROR_HEAPLIMIT)
        throw RegexError(localized("The regular expression needs too much work for this text."),
                         {PCRE2_ERROR_MATCHLIMIT, regexErrorCategory()});
    throw RegexError(pcreMessage(code), {code, regexErrorCategory()});
}

// One match's share of a work budget, handed to the callout PCRE2 makes before each pattern item.
struct BudgetedMatch {
    // Null for a match without a budget; countStep() is not installed then and never follows it.
    RegexWorkBudget* budget;
    std::uint64_t sincePoll = RegexWorkBudget::pollSteps;  // the first step polls
    bool exhausted = false;
    bool stopped = false;
};

// Runs before each pattern item. A PCRE2_ERROR_CALLOUT result ends the match with that same code
// for both reasons, so the flags tell firstMatchOffsets() which one it was.
int countStep(pcre2_callout_block*, void* data) {
    auto* match = static_cast<BudgetedMatch*>(data);
    // Tested before the decrement, because the unsigned counter would wrap from 0 to a huge
    // budget.
    if (match->budget->steps == 0) {
        match->exhausted = true;
        return PCRE2_ERROR_CALLOUT;
    }
    --match->budget->steps;
    if (++match->sincePoll >= RegexWorkBudget::pollSteps) {
        match->sincePoll = 0;
        // Nothing may be thrown through PCRE2's frames: a stop ends the match, and is thrown after it.
        bool stop = false;
        try {
            stop = match->budget->stopRequested && match->budget->stopRequested();
        } catch (...) {
            // A stop check that throws counts as a stop; its own exception is not passed on.
            stop = true;
        }
        if (stop) {
            match->stopped = true;
            return PCRE2_ERROR_CALLOUT;
        }
    }
    // Zero lets the match carry on.
    return 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameCharacter(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

}  // namespace

const std::error_category& regexErrorCategory() {
    // Error categories are compared by address, so every code has to refer to this one object.
    static const RegexErrorCategory category;
    return category;
}

bool RegexError::isTooMuchWork() const {
    return code_ == std::error_code(PCRE2_ERROR_MATCHLIMIT, regexErrorCategory());
}

struct Regex::Compiled {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    // The highest group number in the pattern, without group 0.
    std::uint32_t captureCount = 0;

    ~Compiled() {
        // Either pointer can still be null when the constructor throws halfway, since the member
        // is destroyed then too.
        if (context != nullptr) pcre2_match_context_free(context);
        if (code != nullptr) pcre2_code_free(code);
    }
};

Regex::Regex(std::string_view pattern) : Regex(pattern, Options{}) {}

Regex::Regex(std::string_view pattern, Options options) : compiled_(std::make_unique<Compiled>()) {
    // Invalid bytes in a subject are allowed (they never match); the pattern itself must be UTF-8.
    // Every item is preceded by a callout, so a budgeted match can count its work; without a callout
    // function in the match context (every other match) they are passed over.
    std::uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_AUTO_CALLOUT;
    // Unicode properties for \w, \d, [[:alpha:]] ...; a literal pattern takes no such option.
    flags |= options.literal ? PCRE2_LITERAL : PCRE2_UCP;
    if (options.caseInsensitive) flags |= PCRE2_CASELESS;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    compiled_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &errorCode,
                                    &errorOffset, nullptr);
    // No code is passed on here, so a pattern that fails to compile leaves code() empty.
    if (compiled_->code == nullptr)
        throw RegexError(localizedFormat("%@ (at character %ld)",
                                         {pcreMessage(errorCode), characterPosition(pattern, errorOffset)}));
    compiled_->context = pcre2_match_context_create(nullptr);
    if (compiled_->context == nullptr) throw std::bad_alloc();
    // With a matchLimit of 1,000,000 the depth limit comes to 10,000. Both sit in the context, so
    // the copy made for a budgeted match keeps them.
    pcre2_set_match_limit(compiled_->context, matchLimit);
    pcre2_set_depth_limit(compiled_->context, matchLimit / 100);
    pcre2_pattern_info(compiled_->code, PCRE2_INFO_CAPTURECOUNT, &compiled_->captureCount);
}

// Defaulted here rather than in the header, because unique_ptr needs the complete Compiled to
// destroy it.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

bool Regex::matches(std::string_view subject) const {
    // Match data is written during a match, so each call makes its own and leaves the shared
    // object unchanged.
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled_->code, nullptr);
    if (data == nullptr) throw std::bad_alloc();
    int result = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data,
                             compiled_->context);
    pcre2_match_data_free(data);
    if (result >= 0) return true;
    if (result == PCRE2_ERROR_NOMATCH) return false;
    throwMatchError(result);
}

std::optional<Regex::GroupRanges> Regex::firstMatchOffsets(std::string_view subject, RegexWorkBudget* budget) const {
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled_->code, nullptr);
    if (data == nullptr) throw std::bad_alloc();
    // A budgeted match counts in a context of its own: the compiled Regex is shared between threads.
    pcre2_match_context* context = compiled_->context;
    // Lives on this stack frame and is reached by the callout through a pointer, so it must
    // outlast the pcre2_match call.
    BudgetedMatch counting{budget};
    if (budget != nullptr) {
        context = pcre2_match_context_copy(compiled_->context);
        if (context == nullptr) {
            pcre2_match_data_free(data);
            throw std::bad_alloc();
        }
        pcre2_set_callout(context, countStep, &counting);
    }
    const int result =
        pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data, context);
    // Freed only when it is the copy; the other context belongs to the compiled pattern.
    if (budget != nullptr) pcre2_match_context_free(context);
    if (result < 0) {
        pcre2_match_data_free(data);
        if (result == PCRE2_ERROR_NOMATCH) return std::nullopt;
        // Looked at before the plain result, which is just the callout code for a stop or a spent
        // budget. The match data is already freed, so throwing leaks nothing.
        if (counting.stopped) throw DuvaneError::cancelled();
        throwMatchError(counting.exhausted ? PCRE2_ERROR_MATCHLIMIT : result);
    }
    // The result is one more than the highest group that matched, so later groups keep npos.
    // "(a)|(b)" on "a" returns 2, which fills groups 0 and 1 of three.
    GroupRanges ranges(compiled_->captureCount + 1, {std::string_view::npos, std::string_view::npos});
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data);
    for (std::uint32_t i = 0; i < ranges.size() && static_cast<int>(i) < result; ++i) {
        // A group below the highest can be unset too: "(a)|(b)" on "b" returns 3 with group 1
        // unset.
        if (offsets[2 * i] != PCRE2_UNSET) ranges[i] = {offsets[2 * i], offsets[2 * i + 1]};
    }
    pcre2_match_data_free(data);
    return ranges;
}

std::optional<std::vector<std::string>> Regex::firstMatchGroups(std::string_view subject) const {
    const auto ranges = firstMatchOffsets(subject);
    if (!ranges) return std::nullopt;
    std::vector<std::string> groups(ranges->size());
    for (std::size_t i = 0; i < ranges->size(); ++i) {
        const auto [start, end] = (*ranges)[i];
        // A group that took no part stays an empty string, so here it looks the same as one that
        // matched nothing.
        if (start != std::string_view::npos) groups[i] = std::string(subject.substr(start, end - start));
    }
    return groups;
}

std::optional<std::pair<std::size_t, std::size_t>> Regex::firstMatchRange(std::string_view subject) const {
    const auto ranges = firstMatchOffsets(subject);
    if (!ranges) return std::nullopt;
    return ranges->front();
}

std::optional<std::pair<std::size_t, std::size_t>> Regex::firstMatchRange(std::string_view subject,
                                                                          RegexWorkBudget& budget) const {
    const auto ranges = firstMatchOffsets(subject, &budget);
    if (!ranges) return std::nullopt;
    return ranges->front();
}

std::string Regex::replacingMatches(std::string_view subject, std::string_view replacementTemplate) const {
    return substitute(subject, translatedTemplate(replacementTemplate), false);
}

std::string Regex::replacingMatchesLiterally(std::string_view subject, std::string_view replacement) const {
    return substitute(subject, replacement, true);
}

std::string Regex::substitute(std::string_view subject, std::string_view replacement, bool literal) const {
    std::uint32_t flags = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
    // In a template, an unset group and a reference to a group the pattern lacks both insert
    // nothing instead of raising an error.
    flags |= literal ? PCRE2_SUBSTITUTE_LITERAL : (PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_SUBSTITUTE_UNKNOWN_UNSET);
    std::string output(subject.size() + replacement.size() + 64, '\0');
    // The first pass uses a guessed size and the second the exact one. A hundred "a" each replaced
    // by two bytes get 100 + 2 + 64 = 166 bytes, but need 201 with the terminator, so a second
    // pass runs.
    for (int attempt = 0; attempt < 2; ++attempt) {
        PCRE2_SIZE length = output.size();
        int result =
            pcre2_substitute(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, flags,
                             nullptr, compiled_->context, reinterpret_cast<PCRE2_SPTR>(replacement.data()),
                             replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(output.data()), &length);
        if (result >= 0) {
            // On success the length leaves out the terminator, so this trims the buffer to the
            // text.
            output.resize(length);
            return output;
        }
        if (result != PCRE2_ERROR_NOMEMORY) throwMatchError(result);
        // With OVERFLOW_LENGTH the length is now what the whole result needs, terminator included.
        output.assign(length, '\0');
    }
    throwMatchError(PCRE2_ERROR_NOMEMORY);
}

// The template language users know ("$1", "\$") written in PCRE2's: every literal "$" doubled and
// every group reference braced, so nothing in the template can mean more than it says.
std::string Regex::translatedTemplate(std::string_view text) const {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // An escaped dollar becomes "$$"; any other escaped character loses its backslash. A lone
        // backslash at the end fails this test and is copied.
        if (c == '\\' && i + 1 < text.size()) {
            char next = text[i + 1];
            if (next == '$') {
                out += "$$";
            } else {
                out += next;
            }
            i += 2;
        } else if (c == '$' && i + 1 < text.size() && isDigit(text[i + 1])) {
            std::uint64_t group = static_cast<std::uint64_t>(text[i + 1] - '0');
            i += 2;
            // Takes digits while they still name an existing group. With 3 groups "$12" becomes
            // "${1}2", with 12 groups "${12}". The first digit is taken even when no such group
            // exists, and then inserts nothing.
            while (i < text.size() && isDigit(text[i]) &&
                   group * 10 + static_cast<std::uint64_t>(text[i] - '0') <= compiled_->captureCount) {
                group = group * 10 + static_cast<std::uint64_t>(text[i] - '0');
                ++i;
            }
            out += "${" + std::to_string(group) + "}";
        } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '{') {
            std::size_t end = i + 2;
            while (end < text.size() && isNameCharacter(text[end])) ++end;
            // An empty, unclosed or oddly named reference is no reference: its "$" is doubled and
            // the rest copied, so "${a-b}" comes out as written.
            if (end < text.size() && text[end] == '}' && end > i + 2) {
                out.append(text.substr(i, end + 1 - i));
                i = end + 1;
            } else {
                out += "$$";
                ++i;
            }
        } else if (c == '$') {
            out += "$$";
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace skerro
