// The quick search on its own, over a list of names and without a panel: which row typed text leads
// to from where the cursor is, what happens to the text when nothing matches, and its rounds.
#include "panels/PanelQuickSearch.h"

#include <gtest/gtest.h>

#include <vector>

namespace skerro {
namespace {

// The position in this list is the row number, so ReadMe.md is row 3 and Éclair row 6. The names
// overlap on purpose: "read" begins ReadMe.md and also lies inside thread.txt, which comes first.
const std::vector<std::string> rowNames = {"..",        "docs",  "thread.txt", "ReadMe.md", "entry0001.dat",
                                           "Ärger.txt", "Éclair"};

// The search asks for names by row through this function. It does no range check, so the search
// may pass only rows from 0 up to the count it was given.
PanelQuickSearch::RowName nameOf() {
    return [](int row) { return rowNames[static_cast<std::size_t>(row)]; };
}

TEST(PanelQuickSearchTest, TypedTextLeadsToABeginningBeforeAContainingNameFromTheCursorOn) {
    struct Case {
        const char* what;
        std::vector<std::string> typed;
        int cursor;
        std::optional<int> row;  // where the last character leads
        std::string text;        // the text afterwards
    };
    // Beginnings are looked for through the whole round before containing names count: "d" from
    // row 4 leads to docs in row 1, although entry0001.dat in row 4 contains a "d". "tx" from row
    // 6 passes rows 6, 0 and 1 and stops at thread.txt.
    for (const Case& c : std::initializer_list<Case>{
             {"a beginning beats a name containing the text", {"r", "E", "a", "d"}, 0, 3, "rEad"},
             {"a containing name when nothing begins so", {"hrea"}, 0, 2, "hrea"},
             {"the search starts at the cursor", {"tx"}, 3, 5, "tx"},
             {"a containing name round the end", {"tx"}, 6, 2, "tx"},
             {"and goes round the end", {"d"}, 4, 1, "d"},
             {"the cursor's own row counts", {"entry"}, 4, 4, "entry"},
             {"nothing matches: the text stays", {"rea", "q"}, 0, std::nullopt, "rea"},
             {"case is ignored beyond ASCII", {"ä"}, 0, 5, "ä"},
             {"an accented capital", {"éCL"}, 0, 6, "éCL"},
             {"without a cursor from the top", {"."}, -1, 0, "."},
         }) {
        SCOPED_TRACE(c.what);
        PanelQuickSearch search;
        std::optional<int> row;
        for (const std::string& characters : c.typed)
            row = search.extend(characters, static_cast<int>(rowNames.size()), c.cursor, nameOf());
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(search.text(), c.text);
    }
}

TEST(PanelQuickSearchTest, AnEmptyListMatchesNothing) {
    PanelQuickSearch search;
    EXPECT_EQ(search.extend("a", 0, -1, nameOf()), std::nullopt);
    // A character that matches nothing is not kept, so the text stays empty.
    EXPECT_TRUE(search.isEmpty());
}

TEST(PanelQuickSearchTest, BackspaceTakesAWholeCharacterAndTypingOrEndingBeginsANewRound) {
    PanelQuickSearch search;
    const std::uint64_t first = search.round();
    // No name contains "ré": ReadMe.md has a plain e, and accents count although case does not.
    // The text is taken or refused as a whole.
    search.extend("Ré", static_cast<int>(rowNames.size()), 0, nameOf());
    EXPECT_EQ(search.text(), "");
    search.extend("é", static_cast<int>(rowNames.size()), 0, nameOf());
    EXPECT_EQ(search.text(), "é");
    const std::uint64_t typed = search.round();
    EXPECT_GT(typed, first) << "each key typed starts the pause anew";
    // "é" takes two bytes in UTF-8. Removing one would leave a broken character behind, not an
    // empty text.
    search.eraseLast();
    EXPECT_EQ(search.text(), "");
    EXPECT_EQ(search.round(), typed) << "Backspace keeps the pause running";
    search.eraseLast();
    EXPECT_TRUE(search.isEmpty());

    // Setting the text keeps the round, while clearing begins a new one.
    search.setText("abc");
    EXPECT_EQ(search.round(), typed);
    search.clear();
    EXPECT_TRUE(search.isEmpty());
    EXPECT_GT(search.round(), typed) << "a timer of the round before does nothing";
}

}  // namespace
}  // namespace skerro
