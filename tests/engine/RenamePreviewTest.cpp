/*
 * Checks the value behaviour of a rename preview: when two of them are equal and which status text
 * each shows. The previews are built by hand from one sample, and each test changes a single
 * aspect of a copy, so a difference can be traced to that field.
 */
#include <gtest/gtest.h>

#include "engine/RenamePreview.h"

using namespace skerro;
using Problem = RenamePreview::Problem;

namespace {

RenamePreview sample() {
    RenamePreview preview;
    preview.source = "/data/a.txt";
    preview.oldName = "a.txt";
    preview.newName = "b.txt";
    // The numbers differ from one another, apart from the octal mode of a regular file, and serve
    // only for comparison.
    preview.reviewedIdentity = SafeFileIdentity{1, 2, 3, 0100644, 4, 5, 6, 7};
    return preview;
}

}  // namespace

TEST(RenamePreviewTest, ProblemsCompareByKindAndRegexMessage) {
    EXPECT_EQ(Problem::regexError("a"), Problem::regexError("a"));
    EXPECT_NE(Problem::regexError("a"), Problem::regexError("b"));
    // The kinds must differ even when the regex message is empty.
    EXPECT_NE(Problem::regexError(""), Problem::invalidName());
    EXPECT_EQ(Problem::targetExists(), Problem::targetExists());
    EXPECT_NE(Problem::duplicateTarget(), Problem::targetExists());
}

TEST(RenamePreviewTest, PreviewsCompareEveryFieldIncludingTheWholeIdentity) {
    EXPECT_EQ(sample(), sample());
    RenamePreview changedTime = sample();
    // The smallest step in one time field is enough to make the previews unequal.
    changedTime.reviewedIdentity->changedNanos += 1;
    EXPECT_NE(changedTime, sample());
    RenamePreview noIdentity = sample();
    noIdentity.reviewedIdentity.reset();
    EXPECT_NE(noIdentity, sample());
    RenamePreview withProblem = sample();
    withProblem.problem = Problem::invalidName();
    EXPECT_NE(withProblem, sample());
    RenamePreview otherProblem = withProblem;
    otherProblem.problem = Problem::sourceChanged();
    EXPECT_NE(withProblem, otherProblem);
}

TEST(RenamePreviewTest, StatusTextsAreTheWindowsTexts) {
    struct Case {
        std::optional<Problem> problem;
        const char* newName;
        const char* status;
    };
    // Without a problem, the text depends on the names: "a.txt" equals the sample's old name and
    // gives "unchanged". A problem comes first, so the regex message and "invalid name" appear
    // although the name is the same. The regex message is passed on word for word.
    for (const Case& c : std::vector<Case>{
             {std::nullopt, "b.txt", "OK"},
             {std::nullopt, "a.txt", "unchanged"},
             {Problem::regexError("missing closing parenthesis (at character 1)"), "a.txt",
              "missing closing parenthesis (at character 1)"},
             {Problem::invalidName(), "a.txt", "invalid name"},
             {Problem::sourceChanged(), "b.txt", "Source changed or missing"},
             {Problem::duplicateTarget(), "b.txt", "duplicate name"},
             {Problem::targetExists(), "b.txt", "name already exists"},
         }) {
        RenamePreview preview = sample();
        preview.newName = c.newName;
        preview.problem = c.problem;
        EXPECT_EQ(preview.statusText(), c.status) << c.newName;
    }
}
