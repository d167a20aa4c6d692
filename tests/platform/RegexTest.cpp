#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/DuvaneError.h"

#include "platform/Regex.h"

using namespace skerro;

namespace {

struct ReplaceCase {
    const char* pattern;
    bool caseInsensitive;
    const char* subject;
    const char* replacementTemplate;
    const char* expected;
};

}  // namespace

TEST(RegexTest, ReplacesEveryMatchThroughTheTemplate) {
    for (const ReplaceCase& c : std::initializer_list<ReplaceCase>{
             {"(\\w+)@(\\w+)", false, "me@host", "$2 at $1", "host at me"},
             {"(a)", false, "banana", "[$1$0]", "b[aa]n[aa]n[aa]"},
             // Only as many digits as name an existing group: $10 is group 1 followed by "0".
             {"(x)", false, "x", "$10", "x0"},
             // A group that does not exist, or did not take part, inserts nothing.
             {"(x)|(y)", false, "x", "<$2$7>", "<>"},
             {"(?<word>o+)", false, "foo", "${word}!", "foo!"},
             // A backslash takes the next character literally; a lone "$" is itself.
             {"o", false, "foo", "\\$1\\\\", "f$1\\$1\\"},
             {"o", false, "foo", "$", "f$$"},
             // Empty matches advance one character at a time.
             {"x*", false, "abc", "-", "-a-b-c-"},
             {"é", true, "CAFÉ", "e", "CAFe"},
             {"straße", true, "STRASSE Straße", "x", "STRASSE x"},
             {"\\d+", false, "a1b22", "#", "a#b#"},
         }) {
        Regex regex(c.pattern, {.caseInsensitive = c.caseInsensitive});
        EXPECT_EQ(regex.replacingMatches(c.subject, c.replacementTemplate), c.expected)
            << c.pattern << " on " << c.subject << " with " << c.replacementTemplate;
    }
}

TEST(RegexTest, LiteralPatternsHaveNoSpecialCharacters) {
    Regex dots("a.b", {.literal = true});
    EXPECT_FALSE(dots.matches("axb"));
    EXPECT_EQ(dots.replacingMatchesLiterally("a.b-axb", "$1"), "$1-axb");
    Regex caseless("Ä(", {.caseInsensitive = true, .literal = true});
    EXPECT_EQ(caseless.replacingMatchesLiterally("xä(yÄ(", "-"), "x-y-");
}

TEST(RegexTest, FirstMatchRangeIsInBytes) {
    using Range = std::pair<std::size_t, std::size_t>;
    EXPECT_EQ(Regex("b+").firstMatchRange("a\xC3\xA9"
                                          "bbc bb"),
              (Range{3, 5}))
        << "after a two-byte character";
    EXPECT_EQ(Regex("x").firstMatchRange("abc"), std::nullopt);
    EXPECT_EQ(Regex("^").firstMatchRange("abc"), (Range{0, 0})) << "an empty match is a match";
    EXPECT_THROW(Regex("^(a+)+$").firstMatchRange(std::string(40, 'a') + "!"), RegexError);
}

TEST(RegexTest, BytesThatAreNotUTF8AreKeptAndNeverMatch) {
    const std::string name = "caf\xE9-\xFF.txt";
    EXPECT_EQ(Regex("-").replacingMatches(name, "_"), "caf\xE9_\xFF.txt");
    EXPECT_EQ(Regex(".", {}).replacingMatches(name, "x"), "xxx\xE9x\xFFxxxx");
    EXPECT_FALSE(Regex("caf.-").matches(name));
}

TEST(RegexTest, APatternThatDoesNotCompileSaysWhereAndWhy) {
    for (const char* pattern : {"(", "a[b", "x{2,1}", "(?<n>a)(?<n>b)"}) {
        try {
            Regex regex(pattern);
            ADD_FAILURE() << pattern << " compiled";
        } catch (const RegexError& error) {
            EXPECT_NE(std::string(error.what()).find("(at character "), std::string::npos)
                << pattern << ": " << error.what();
        }
    }
    EXPECT_THROW(Regex("\xFF"), RegexError) << "a pattern must be UTF-8";
}

TEST(RegexTest, CatastrophicBacktrackingStopsAtTheWorkLimit) {
    // Nested repetition over a subject that almost matches: exponential without a limit.
    Regex regex("^(a+)+$");
    const std::string subject = std::string(40, 'a') + "!";
    EXPECT_THROW(regex.matches(subject), RegexError);
    EXPECT_THROW(regex.replacingMatches(subject, "x"), RegexError);
    EXPECT_TRUE(regex.matches(std::string(40, 'a')));
}

// One budget serves the matches over the blocks of one file: what one match used is gone for the
// next, and its stop is asked while a match is under way.
TEST(RegexTest, ABudgetedMatchCountsItsWorkAcrossMatchesAndStopsWhenAsked) {
    const Regex backtracking("[a-z]*[a-z]*!");
    // The "!" at the end keeps the matcher from ruling a match out before it starts.
    const std::string words = std::string(60, 'q') + " " + std::string(60, 'r') + " !";
    const Regex plain("b+");

    RegexWorkBudget budget{10'000'000, {}};
    EXPECT_EQ(plain.firstMatchRange("aaabbb", budget), std::make_pair(std::size_t{3}, std::size_t{6}));
    EXPECT_EQ(backtracking.firstMatchRange(words, budget), std::make_pair(std::size_t{122}, std::size_t{123}));
    const std::uint64_t left = budget.steps;
    EXPECT_LT(left, 10'000'000u - 2 * 60u * 60u / 2) << "every start position's backtracking is counted";

    RegexWorkBudget small{1'000, {}};
    try {
        backtracking.firstMatchRange(words, small);
        ADD_FAILURE() << "matched within a budget too small";
    } catch (const RegexError& error) {
        EXPECT_TRUE(error.isTooMuchWork());
        EXPECT_EQ(error.code().category(), regexErrorCategory());
    }
    EXPECT_EQ(small.steps, 0u);
    EXPECT_THROW(plain.firstMatchRange("b", small), RegexError) << "a spent budget stays spent";
    EXPECT_EQ(plain.firstMatchRange("b"), std::make_pair(std::size_t{0}, std::size_t{1})) << "unbudgeted: unbounded";

    int polls = 0;
    RegexWorkBudget stopping{std::numeric_limits<std::uint64_t>::max(), [&] { return ++polls == 3; }};
    try {
        backtracking.firstMatchRange(std::string(300, 'q') + " " + std::string(300, 'r') + " !", stopping);
        ADD_FAILURE() << "not stopped";
    } catch (const DuvaneError& error) {
        EXPECT_TRUE(error.isCancelled());
    }
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(std::numeric_limits<std::uint64_t>::max() - stopping.steps, 2 * RegexWorkBudget::pollSteps + 1)
        << "ended at the poll that asked";
}
