/*
 * Checks the colours and fixed contents of the sample file panel that previews a colour theme.
 * Each case takes a theme whose colours are distinct names, sets the cursor style, alternating
 * rows and file colour rules, and compares the style of all six sample rows. The expected text
 * therefore shows directly which theme field or rule supplied a colour.
 */
#include <gtest/gtest.h>

#include "preferences/ThemePreviewModel.h"

using namespace skerro;
using ThemePreviewModel::RowStyle;

namespace {

// Every colour a distinct name, so the test reads which field a row took.
ColorTheme namedTheme() {
    // Names like "cursorText" are no real colours. They work here because rowStyle hands the
    // strings on without parsing them.
    ColorTheme theme;
    theme.name = "Test";
    theme.background = "background";
    theme.background2 = "background2";
    theme.text = "text";
    theme.markedText = "marked";
    theme.cursorBackground = "cursor";
    theme.cursorText = "cursorText";
    theme.hiddenText = "hidden";
    return theme;
}

// The random id has no part in the result; rules are told apart by mask, colour and position in
// the list.
FileColorRule rule(const char* mask, const char* color) { return FileColorRule{Uuid::random(), mask, color}; }

}  // namespace

// For the text colour a filled cursor comes first, then marking, then the first matching rule,
// then the hidden colour, then the plain one. Rules apply to files only, so folders keep their
// colour even when a mask names them.
TEST(ThemePreviewModelTest, RowColoursFollowThePrecedence) {
    struct Case {
        const char* what;
        bool frame;
        bool alternating;
        std::vector<FileColorRule> rules;
        std::array<RowStyle, 6> rows;
    };
    // Expected rows stand in panel order: parent entry, folder, cursor row, two marked rows, dot
    // file. With alternating rows the odd indexes 1, 3 and 5 take background2, while the filled
    // cursor on row 2 keeps its own background. A framed cursor leaves the row's normal
    // background, so a rule can colour its text. Styles that leave out the third value expect no
    // frame.
    for (const Case& c : std::initializer_list<Case>{
             {"plain",
              false,
              false,
              {},
              {{{"hidden", "background"},
                {"text", "background"},
                {"cursorText", "cursor"},
                {"marked", "background"},
                {"marked", "background"},
                {"hidden", "background"}}}},
             {"the filled cursor beats a rule; marked rows beat rules; folders never take one",
              false,
              true,
              {rule("*.pdf;*.jpg;*.zip;Documents;..", "rule")},
              {{{"hidden", "background"},
                {"text", "background2"},
                {"cursorText", "cursor"},
                {"marked", "background2"},
                {"marked", "background"},
                {"hidden", "background2"}}}},
             {"a framed cursor lets the rule colour the row",
              true,
              false,
              {rule("*.pdf", "#C00000")},
              {{{"hidden", "background"},
                {"text", "background"},
                {"#C00000", "background", true},
                {"marked", "background"},
                {"marked", "background"},
                {"hidden", "background"}}}},
             {"an empty mask matches every file row; the first rule wins",
              true,
              false,
              {rule("", "empty"), rule("*", "second")},
              {{{"hidden", "background"},
                {"text", "background"},
                {"empty", "background", true},
                {"marked", "background"},
                {"marked", "background"},
                {"empty", "background"}}}},
             {"a rule for dot files colours .profile but not the parent entry",
              false,
              false,
              {rule(".*", "dots")},
              {{{"hidden", "background"},
                {"text", "background"},
                {"cursorText", "cursor"},
                {"marked", "background"},
                {"marked", "background"},
                {"dots", "background"}}}},
         }) {
        // Built anew for each case, so rules and switches of the previous one don't linger.
        ColorTheme theme = namedTheme();
        theme.cursorAsFrame = c.frame;
        theme.alternatingRows = c.alternating;
        theme.fileColors = c.rules;
        for (const auto& row : ThemePreviewModel::sampleRows()) {
            const RowStyle style = ThemePreviewModel::rowStyle(theme, row);
            // Looks up the expectation by the row's own index, so each index must be below 6, the
            // size of the array.
            const RowStyle& expected = c.rows[static_cast<std::size_t>(row.index)];
            EXPECT_EQ(style.textColor, expected.textColor) << c.what << " / " << row.name;
            EXPECT_EQ(style.backgroundColor, expected.backgroundColor) << c.what << " / " << row.name;
            EXPECT_EQ(style.framed, expected.framed) << c.what << " / " << row.name;
        }
    }
}

TEST(ThemePreviewModelTest, SampleRowsAreTheFixedPanel) {
    const auto& rows = ThemePreviewModel::sampleRows();
    EXPECT_EQ(rows[1].fullName(), "Documents");
    EXPECT_EQ(rows[2].fullName(), "Report.pdf");
    EXPECT_EQ(ThemePreviewModel::pathBarText, "/home/ostrel/*.*");
    EXPECT_EQ(rows[5].fullName(), ".profile");
    EXPECT_TRUE(rows[0].isFolder());
    EXPECT_TRUE(rows[1].isFolder());
    // A leading dot alone doesn't make a folder, which is why rules can colour .profile but not
    // the parent entry.
    EXPECT_FALSE(rows[5].isFolder());
    // The size is finished text, so its dots are part of the sample data.
    EXPECT_EQ(rows[3].sizeText, "2.104.112");
}
