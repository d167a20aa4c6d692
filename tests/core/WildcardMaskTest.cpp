#include <gtest/gtest.h>

#include <string>

#include "core/WildcardMask.h"

using namespace skerro;

TEST(WildcardMaskTest, MatchesWholeNamesCaseInsensitively) {
    struct Case {
        const char* mask;
        std::string name;
        bool matches;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"", "anything", true},
             {"   ", "anything", true},
             {"*", "README", true},
             {"*.*", "README", true},  // also names without a dot
             {"*.txt", "NOTES.TXT", true},
             {"*.txt", "notes.txt.bak", false},  // anchored at the end
             {"*.txt|a*", "b.TXT", true},
             {"*.txt | a*", "a.txt", false},
             {"|*.tmp", "x.TMP", false},
             {"|*.tmp", "x.tmpl", true},
             {"|*.tmp", "README", true},
             {"file?.txt", "file1.txt", true},
             {"file?.txt", "FILEx.TXT", true},
             {"file?.txt", "file10.txt", false},
             {"file?.txt", "file.txt", false},
             {"a.b", "a.b", true},
             {"a.b", "axb", false},  // the dot is itself
             {"a+b(1)[x]^$\\", "A+B(1)[X]^$\\", true},
             {"*.jpg,*.png *.gif", "x.GIF", true},
             {"*.jpg;*.png", "x.gif", false},
             {"*a*b*c", "xaybzc", true},
             {"*a*b*c", "xaybzcx", false},
             {"a*a", "a", false},  // the pieces may not overlap
             {"a*a", "aa", true},
             {"*ab*ab*", "abab", true},
             {"?", "é", true},  // one character, not one byte
             {"?", "😀", true},
             {"??", "é", false},
             {"ÄRGER.*", "ärger.txt", true},
             {"*.txt", "bad\xff.TXT", true},  // names that are not UTF-8 still match
             {"*", "line\nfeed", true},       // any run of characters, line breaks too
             {"*.txt", "x.txt\n", false},
             {"*.txt\t", "y.txt", true},  // pieces are trimmed
             {"x|y|z", "x", true},        // the second "|" is part of the exclude pattern
             {"*|y|z", "y|z", false},
             {"*|y|z", "y", true},
         }) {
        EXPECT_EQ(WildcardMask(c.mask).matches(c.name), c.matches) << "'" << c.mask << "' / '" << c.name << "'";
    }
}

TEST(WildcardMaskTest, SplitsIntoPatternLists) {
    WildcardMask mask("*.jpg,*.png *.gif;; ,| *thumb* ;tmp?");
    ASSERT_EQ(mask.includes().size(), 3u);
    EXPECT_EQ(mask.includes()[2].glob(), "*.gif");
    ASSERT_EQ(mask.excludes().size(), 2u);
    EXPECT_EQ(mask.excludes()[0].glob(), "*thumb*");
    EXPECT_EQ(mask.text(), "*.jpg,*.png *.gif;; ,| *thumb* ;tmp?");
    EXPECT_TRUE(WildcardMask::compile(" ;, ").empty());
    EXPECT_EQ(WildcardMask("*.a"), WildcardMask("*.a"));
    EXPECT_FALSE(WildcardMask("*.a") == WildcardMask("*.A"));
}

// Patterns that make a backtracking matcher take exponential time must finish like any other.
TEST(WildcardMaskTest, PathologicalPatternsFinish) {
    std::string name(255, 'a');
    EXPECT_FALSE(WildcardMask("*a*a*a*a*a*a*a*b").matches(name));
    EXPECT_TRUE(WildcardMask("*a*a*a*a*a*a*a*a").matches(name));
    std::string many;
    for (int i = 0; i < 100; ++i) many += "*?";
    EXPECT_FALSE(WildcardMask(many + "b").matches(name));
    EXPECT_TRUE(WildcardMask(many).matches(name));
}
