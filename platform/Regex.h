#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skerro {

// A pattern that did not compile, or a match that ran past the work limit. The text is the user's
// message.
class RegexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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
    std::optional<GroupRanges> firstMatchOffsets(std::string_view subject) const;
};

}  // namespace skerro
