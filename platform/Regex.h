#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace skerro {

// The category of RegexError::code(): PCRE2's own error numbers.
const std::error_category& regexErrorCategory();

// A pattern that did not compile, or a match that ran past the work limit. The text is the user's
// message; code() is what PCRE2 said (PCRE2_ERROR_MATCHLIMIT, -47, for every match that needed too
// much work), empty when it said nothing.
class RegexError : public std::runtime_error {
public:
    explicit RegexError(const std::string& message, std::error_code code = {})
        : std::runtime_error(message), code_(code) {}
    const std::error_code& code() const { return code_; }
    // Whether the match gave up for needing too much work, rather than for a fault.
    bool isTooMuchWork() const;

private:
    std::error_code code_;
};

// The work a series of matches may do together (the matches over the blocks of one file), counted
// in the matcher's steps: one before each item of the pattern it tries, so backtracking is counted
// as it happens, at every start position alike.
struct RegexWorkBudget {
    std::uint64_t steps = 0;  // left; the matches take from it
    // Asked every `pollSteps` steps and at a match's first step; true ends the match at once with
    // DuvaneError::cancelled(). May wait (a paused run). Called on the matching thread.
    std::function<bool()> stopRequested;
    static constexpr std::uint64_t pollSteps = 4096;
};

// Regular expressions over UTF-8 text (PCRE2 in UTF mode with Unicode properties). Subjects may hold
// bytes that are not UTF-8 (file names): those bytes never match and are kept as they are. Every
// match runs under a work limit, so a pattern the user typed cannot hang the program on a long name.
// A compiled Regex is immutable and may be used from several threads at once.
class Regex {
public:
    struct Options {
        bool caseInsensitive = false;  // Unicode case folding
        bool literal = false;          // the pattern is plain text: no character is special
    };

    // Throws RegexError with the compiler's message and the character position of the fault.
    explicit Regex(std::string_view pattern);
    Regex(std::string_view pattern, Options options);
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    ~Regex();

    // Whether the pattern matches anywhere in the subject.
    bool matches(std::string_view subject) const;

    // The groups of the first match (0 is the whole match; a group that took no part is empty), or
    // none when nothing matches.
    std::optional<std::vector<std::string>> firstMatchGroups(std::string_view subject) const;

    // The byte range [first, second) of the first match, or none when nothing matches.
    std::optional<std::pair<std::size_t, std::size_t>> firstMatchRange(std::string_view subject) const;
    // The same within `budget`: throws RegexError (too much work) when its steps run out, and
    // DuvaneError::cancelled() when it is told to stop.
    std::optional<std::pair<std::size_t, std::size_t>> firstMatchRange(std::string_view subject,
                                                                       RegexWorkBudget& budget) const;

    // Every match replaced by the template: "$0".."$n" insert a group (as many digits as name an
    // existing group), "${name}" a named group, "\" takes the next character literally; anything else
    // is copied. A group that did not take part inserts nothing.
    std::string replacingMatches(std::string_view subject, std::string_view replacementTemplate) const;

    // Every match replaced by `replacement`, taken literally.
    std::string replacingMatchesLiterally(std::string_view subject, std::string_view replacement) const;

    // How much backtracking one match may do before it gives up with RegexError.
    static constexpr std::uint32_t matchLimit = 1'000'000;

private:
    std::string substitute(std::string_view subject, std::string_view replacement, bool literal) const;
    std::string translatedTemplate(std::string_view replacementTemplate) const;

    struct Compiled;
    std::unique_ptr<Compiled> compiled_;

    // The byte range of each group of the first match (npos for a group that took no part), or none.
    using GroupRanges = std::vector<std::pair<std::size_t, std::size_t>>;
    std::optional<GroupRanges> firstMatchOffsets(std::string_view subject, RegexWorkBudget* budget = nullptr) const;
};

}  // namespace skerro
