#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace skerro {

// A file-name mask as the user types it: include patterns, then after the first "|" exclude
// patterns; patterns are separated by ";", "," or blanks. "*" is any run of characters, "?" one
// character, everything else itself, without regard to letter case; a pattern matches whole names.
// An empty include list accepts every name. Matching takes time proportional to name and pattern
// length whatever the pattern (no backtracking).
class WildcardMask {
public:
    // One compiled pattern: the glob's characters case-folded.
    class Pattern {
    public:
        explicit Pattern(std::string_view glob);
        bool matches(std::string_view name) const;
        bool matchesFolded(const std::u32string& foldedName) const;
        const std::string& glob() const { return glob_; }

    private:
        std::string glob_;
        bool matchesEverything_ = false;
        std::vector<std::u32string> pieces_;  // the pattern split at "*"; '?' stays in the pieces
        bool hasStar_ = false;
    };

    explicit WildcardMask(std::string text = {});

    // One pattern list ("*.jpg;*.png a?c"), compiled in order.
    static std::vector<Pattern> compile(std::string_view patternList);

    bool matches(std::string_view name) const;

    const std::string& text() const { return text_; }
    const std::vector<Pattern>& includes() const { return includes_; }
    const std::vector<Pattern>& excludes() const { return excludes_; }

    friend bool operator==(const WildcardMask& a, const WildcardMask& b) { return a.text_ == b.text_; }

private:
    std::vector<Pattern> includes_;
    std::vector<Pattern> excludes_;
    std::string text_;
};

}  // namespace skerro
