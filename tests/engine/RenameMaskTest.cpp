/*
 * Checks how a rename rule turns file names into previews of new names, from single text steps up
 * to the whole batch. The first tests call the range, mask and case functions directly, and the
 * later ones go through makeRenamePreview. Most tests walk a table of cases and stream the input
 * into the failure message, so a failing row can be found. The batch tests create real files in a
 * TempTree, since a preview also depends on what is on disk. They reduce the previews to a list of
 * names or problems, so that one comparison covers both content and order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/LocalListing.h"
#include "engine/RenameMask.h"
#include "support/LocalDate.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;

namespace fs = std::filesystem;
using CaseMode = RenameRule::CaseMode;
using Problem = RenamePreview::Problem;

namespace {

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns one. When the item cannot be made, the test is marked as failed but goes on with an
// empty FileItem.
FileItem itemAt(const fs::path& path) {
    std::optional<FileItem> item = makeLocalFileItem(path);
    EXPECT_TRUE(item.has_value()) << path;
    return item.value_or(FileItem{});
}

// Keeps the order of the names, which matters because the counter of a rule advances from item to
// item.
std::vector<FileItem> itemsAt(const TempTree& tree, const std::vector<std::string>& names) {
    std::vector<FileItem> items;
    for (const std::string& name : names) items.push_back(itemAt(tree.path(name)));
    return items;
}

std::vector<std::string> newNames(const std::vector<RenamePreview>& previews) {
    std::vector<std::string> names;
    for (const RenamePreview& preview : previews) names.push_back(preview.newName);
    return names;
}

// An empty optional stands for a preview without a problem, so the expected list has one entry for
// each file.
std::vector<std::optional<Problem>> problems(const std::vector<RenamePreview>& previews) {
    std::vector<std::optional<Problem>> found;
    for (const RenamePreview& preview : previews) found.push_back(preview.problem);
    return found;
}

}  // namespace

TEST(RenameMaskTest, RangeSpecsCountCharactersFromOne) {
    struct Case {
        const char* text;
        const char* range;
        std::optional<std::string> result;
    };
    // An empty result and nullopt differ: "9" is a proper range that selects nothing in seven
    // characters, while "0" and "x" are not ranges at all. An end before the start still gives the
    // start character, so "5-2" gives the fifth, "d". An end that is no number leaves the range
    // open, as "2-x" shows, and "-3" counts three characters from the end. The literal with \xFF
    // is split in two because a hex escape would otherwise take the following "b" as another
    // digit.
    for (const Case& c : std::vector<Case>{
             {"Holiday", "", "Holiday"},
             {"Holiday", "1-3", "Hol"},
             {"Holiday", "3", "l"},
             {"Holiday", "3-", "liday"},
             {"Holiday", "-3", "day"},
             {"Holiday", "5-2", "d"},
             {"Holiday", "9", ""},
             {"Holiday", "9-12", ""},
             {"Holiday", "2-99", "oliday"},
             {"Holiday", "2-x", "oliday"},
             {"Holiday", "-99", "Holiday"},
             {"Holiday", "-0", ""},
             {"Holiday", "--2", ""},
             {"Holiday", "+2", "o"},
             {"Holiday", "0", std::nullopt},
             {"Holiday", "x", std::nullopt},
             {"Holiday", "-", std::nullopt},
             {"Holiday", "-x", std::nullopt},
             {"Holiday", "99999999999999999999", std::nullopt},
             {"e\xCC\x81te\xCC\x81", "1-2", "e\xCC\x81t"},  // a base letter with its accent is one character
             {"a\xFF"
              "b",
              "2", "\xFF"},  // a byte that is not UTF-8 is one character
         }) {
        EXPECT_EQ(maskRangeSubstring(c.text, c.range), c.result) << c.text << " [" << c.range << "]";
    }
}

TEST(RenameMaskTest, MasksExpandTheirPlaceholders) {
    TempTree tree{{"Photos/Holiday.jpeg", ""}};
    FileItem item = itemAt(tree.path("Photos/Holiday.jpeg"));
    // A fixed time replaces that of the new file, so the expected text is the same on every run.
    // All its parts after the year have one digit, which shows the zero filling.
    item.modified = localDate(2024, 3, 9, 7, 5, 4);
    RenameRule rule;
    rule.counterDigits = 3;
    struct Case {
        const char* mask;
        const char* result;
    };
    // A placeholder that cannot be read stays in the name as typed: "[N0]" has no valid range,
    // "[Q]" is unknown and "[n]" has the wrong letter case. "[N9]" is valid but selects nothing,
    // so it vanishes. "[[" stands for one plain bracket, so "[[N]]" becomes "[N]" without being
    // expanded. Letter case also separates the month "[M]" from the minute "[m]". Digits after C
    // or Y change nothing: the width of the counter comes from the rule, here 3.
    for (const Case& c : std::vector<Case>{
             {"[N]", "Holiday"},
             {"[N1-3]", "Hol"},
             {"[N3]", "l"},
             {"[N3-]", "liday"},
             {"[N-3]", "day"},
             {"[N5-2]", "d"},
             {"[N9]", ""},
             {"[]", ""},
             {"[N0]", "[N0]"},
             {"[Nx]", "[Nx]"},
             {"[E1-2]", "jp"},
             {"[C]", "007"},
             {"[C5]", "007"},
             {"[[N]]", "[N]"},
             {"[Q]", "[Q]"},
             {"a]b", "a]b"},
             {"[N", "[N"},
             {"[N]_[C]", "Holiday_007"},
             {"[n]", "[n]"},
             {"[P]", "Photos"},
             {"[Y]-[M]-[D]", "2024-03-09"},
             {"[h][m][s]", "070504"},
             {"[Y4]", "2024"},
             {"[N[x]", "[N[x]"},
             {"[E]", "jpeg"},
             {"x[[y", "x[y"},
         }) {
        EXPECT_EQ(expandRenameMask(c.mask, item, "Holiday", "jpeg", 7, rule), c.result) << c.mask;
    }
}

TEST(RenameMaskTest, CountersAreZeroFilledWithTheSignInFront) {
    TempTree tree{{"f", ""}};
    FileItem item = itemAt(tree.path("f"));
    struct Case {
        std::int64_t counter;
        std::int64_t digits;
        // A std::string rather than a const char*, because the 64-character expectation is built
        // at run time.
        std::string result;
    };
    // The width includes the sign, so -7 at width 3 becomes "-07". It is a minimum and does not
    // cut: 1234 at width 2 stays whole. Widths of zero or less add no zeros, and a width of 100 is
    // held to 64 characters. INT64_MIN has no positive counterpart in 64 bits, so its digits
    // cannot be had by simply negating it.
    for (const Case& c : std::vector<Case>{
             {7, 3, "007"},
             {-7, 3, "-07"},
             {1234, 2, "1234"},
             {5, 0, "5"},
             {5, -3, "5"},
             {5, 100, std::string(63, '0') + "5"},
             {INT64_MIN, 1, "-9223372036854775808"},
         }) {
        RenameRule rule;
        rule.counterDigits = c.digits;
        EXPECT_EQ(expandRenameMask("[C]", item, "f", "", c.counter, rule), c.result) << c.counter << " / " << c.digits;
    }
}

TEST(RenameMaskTest, CaseModesChangeWholeCharacters) {
    struct Case {
        const char* text;
        CaseMode mode;
        const char* result;
    };
    // The text can change its length, as "ß" becomes "SS". The modes firstUpper and words also
    // lower the remaining letters, so "HOLIDAY" becomes "Holiday". Words begin after spaces, tabs
    // and line breaks, and the white space itself is kept, including the double space. The lone
    // byte \xE9 is not valid UTF-8 and has to come through untouched while the text around it
    // still changes.
    for (const Case& c : std::vector<Case>{
             {"MiXed Case", CaseMode::unchanged, "MiXed Case"},
             {"straße", CaseMode::upper, "STRASSE"},
             {"ÄBC", CaseMode::lower, "äbc"},
             {"HOLIDAY", CaseMode::firstUpper, "Holiday"},
             {"éCOLE", CaseMode::firstUpper, "École"},
             {"", CaseMode::firstUpper, ""},
             {"the QUICK\tbrown\nfOX  jumps", CaseMode::words, "The Quick\tBrown\nFox  Jumps"},
             {"caf\xE9 BAR", CaseMode::words, "Caf\xE9 Bar"},
             {"I", CaseMode::lower, "i"},  // no Turkish dotless i: the user's locale plays no part
         }) {
        EXPECT_EQ(applyCaseMode(c.text, c.mode), c.result) << c.text << " / " << RenameRule::rawValue(c.mode);
    }
}

TEST(RenameMaskTest, NamesSplitIntoBaseAndExtensionForTheMasks) {
    TempTree tree{{"archive.tar.gz", ""}, {".profile", ""},  {".config.json", ""},
                  {"Photos/", ""},        {"Tool.app/", ""}, {"HOLIDAY.JPEG", ""}};
    RenameRule rule;
    // The angle brackets make the split visible in the result. The last dot divides the name, so
    // archive.tar.gz gives "archive.tar" and "gz". A leading dot alone starts no extension:
    // .profile is all base name, yet the extension mask still adds "<>", and so a dot is put
    // before it.
    rule.nameMask = "<[N]>";
    rule.extensionMask = "<[E]>";
    EXPECT_EQ(newNames(makeRenamePreview(itemsAt(tree, {"archive.tar.gz", ".profile", ".config.json"}), rule)),
              (std::vector<std::string>{"<archive.tar>.<gz>", "<.profile>.<>", "<.config>.<json>"}));

    RenameRule upper;
    upper.caseMode = CaseMode::upper;
    // A folder keeps its whole name as base name: the case change reaches all of it.
    FileItem photos = itemAt(tree.path("Photos"));
    EXPECT_EQ(makeRenamePreview({photos}, upper)[0].newName, "PHOTOS");
    // A package is a folder with an extension; Linux has none, so a record says it is one.
    FileItem tool = itemAt(tree.path("Tool.app"));
    tool.isPackage = true;
    EXPECT_EQ(makeRenamePreview({tool}, upper)[0].newName, "TOOL.app");

    RenameRule first;
    first.caseMode = CaseMode::firstUpper;
    EXPECT_EQ(makeRenamePreview(itemsAt(tree, {"HOLIDAY.JPEG"}), first)[0].newName, "Holiday.JPEG");
    // This flag also decides how far the case change reaches. Without it, the extension keeps its
    // capitals. With it, base and extension are treated as one text, so only the H is raised and
    // the result ends in "jpeg", not "Jpeg".
    first.searchInExtension = true;
    EXPECT_EQ(makeRenamePreview(itemsAt(tree, {"HOLIDAY.JPEG"}), first)[0].newName, "Holiday.jpeg");
}

TEST(RenameMaskTest, SearchAndReplaceLiterallyOrByPattern) {
    TempTree tree{{"IMG_0042.JPG", ""}, {"img_7.jpg", ""}, {"a.b.txt", ""}};
    const std::vector<FileItem> items = itemsAt(tree, {"IMG_0042.JPG", "img_7.jpg", "a.b.txt"});
    struct Case {
        const char* what;
        std::string search, replace;
        bool useRegex, caseSensitive, inExtension;
        std::vector<std::string> names;
    };
    // With inExtension off, the dot before the extension is out of reach, so replacing "." turns
    // a.b.txt into a-b.txt. In the groups case, IMG_0042 is caught as "IMG" and "0042", and
    // "$2-$1" puts them together as "0042-IMG". Names without a match stay as they are.
    for (const Case& c : std::vector<Case>{
             {"literal, any case", "img_", "Photo ", false, false, false, {"Photo 0042.JPG", "Photo 7.jpg", "a.b.txt"}},
             {"literal, exact case", "img_", "Photo ", false, true, false, {"IMG_0042.JPG", "Photo 7.jpg", "a.b.txt"}},
             {"a dot is only a dot", ".", "-", false, false, false, {"IMG_0042.JPG", "img_7.jpg", "a-b.txt"}},
             {"the extension is searched when asked",
              "jpg",
              "jpeg",
              false,
              false,
              true,
              {"IMG_0042.jpeg", "img_7.jpeg", "a.b.txt"}},
             {"groups", "(\\w+)_(\\d+)", "$2-$1", true, false, false, {"0042-IMG.JPG", "7-img.jpg", "a.b.txt"}},
             {"pattern, exact case", "^img", "X", true, true, false, {"IMG_0042.JPG", "X_7.jpg", "a.b.txt"}},
             {"pattern without a match", "zzz", "X", true, false, false, {"IMG_0042.JPG", "img_7.jpg", "a.b.txt"}},
         }) {
        RenameRule rule;
        rule.search = c.search;
        rule.replace = c.replace;
        rule.useRegex = c.useRegex;
        rule.caseSensitive = c.caseSensitive;
        rule.searchInExtension = c.inExtension;
        std::vector<RenamePreview> previews = makeRenamePreview(items, rule);
        EXPECT_EQ(newNames(previews), c.names) << c.what;
        // A file that keeps its name must not be reported as clashing with itself on disk.
        for (const RenamePreview& preview : previews)
            EXPECT_FALSE(preview.problem.has_value()) << c.what << ": " << preview.newName;
    }
}

TEST(RenameMaskTest, APatternThatDoesNotCompileMarksEveryFile) {
    TempTree tree{{"a.txt", ""}, {"b.txt", ""}};
    RenameRule rule;
    rule.search = "(";
    rule.useRegex = true;
    std::vector<RenamePreview> previews = makeRenamePreview(itemsAt(tree, {"a.txt", "b.txt"}), rule);
    // ASSERT stops the test here, since the lines below index the list and dereference the
    // problem.
    ASSERT_EQ(previews.size(), 2u);
    ASSERT_TRUE(previews[0].problem.has_value());
    EXPECT_EQ(previews[0].problem->kind(), Problem::Kind::regexError);
    EXPECT_FALSE(previews[0].problem->message().empty());
    EXPECT_EQ(previews[1].problem, previews[0].problem);
    EXPECT_EQ(newNames(previews), (std::vector<std::string>{"a.txt", "b.txt"}));
    // No identity is recorded when the pattern fails, although the files exist.
    EXPECT_FALSE(previews[0].reviewedIdentity.has_value());

    // The search works on the name that the mask has produced, here forty letters "a" and a "!".
    // The "!" prevents a match, and a run of n letters can be divided among the nested repeats in
    // 2^(n-1) ways, so a backtracking engine would practically not finish. The stop has to show up
    // as a regexError, not as a pattern without a match.
    rule.search = "^(a+)+$";
    rule.nameMask = std::string(40, 'a') + "!";
    previews = makeRenamePreview(itemsAt(tree, {"a.txt"}), rule);
    ASSERT_TRUE(previews[0].problem.has_value()) << "a pattern that would run for ages is stopped";
    EXPECT_EQ(previews[0].problem->kind(), Problem::Kind::regexError);
}

TEST(RenameMaskTest, CountersThatOverflowGiveInvalidNames) {
    TempTree tree{{"a", ""}, {"b", ""}, {"c", ""}};
    RenameRule rule;
    rule.nameMask = "[N][C]";
    // With the default step of 1, the three files would need INT64_MAX - 1, INT64_MAX and one
    // more. The second is still usable, and only the third overflows.
    rule.counterStart = INT64_MAX - 1;
    std::vector<RenamePreview> previews = makeRenamePreview(itemsAt(tree, {"a", "b", "c"}), rule);
    EXPECT_EQ(problems(previews),
              (std::vector<std::optional<Problem>>{std::nullopt, std::nullopt, Problem::invalidName()}));
    EXPECT_EQ(previews[1].newName, "b9223372036854775807");
    EXPECT_EQ(previews[2].newName, "c") << "the name stays as it is";
}

TEST(RenameMaskTest, TheConflictPassFindsClashesAndTakenNames) {
    // b.txt and B.TXT are separate files here, which needs a file system that tells letter case
    // apart.
    TempTree tree{{"a.txt", ""}, {"b.txt", ""}, {"c.txt", ""},    {"B.TXT", ""},
                  {"1.txt", ""}, {"2.txt", ""}, {"taken.txt", ""}};
    // The link exists but its target does not, so a check that follows links would take the name
    // for free.
    tree.symlink("dangling.txt", tree.path("nowhere"));
    const std::optional<Problem> none;
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::function<void(RenameRule&)> rule;
        std::vector<std::optional<Problem>> problems;
    };
    // Each function changes a fresh default rule. Clashes are found without regard to letter case:
    // x.txt and x.TXT count as one name. Every file in a clash is marked, not just the later one.
    // The length limit counts bytes of the full name: 251 letters plus ".txt" make 255 and pass,
    // while 252 make 256 and fail.
    for (const Case& c : std::vector<Case>{
             {"two files aiming at one name",
              {"a.txt", "b.txt"},
              [](RenameRule& r) { r.nameMask = "x"; },
              {Problem::duplicateTarget(), Problem::duplicateTarget()}},
             {"a mask without placeholders",
              {"a.txt", "b.txt", "c.txt"},
              [](RenameRule& r) { r.nameMask = "same"; },
              {Problem::duplicateTarget(), Problem::duplicateTarget(), Problem::duplicateTarget()}},
             {"names that differ in case only",
              {"a.txt", "B.TXT"},
              [](RenameRule& r) { r.nameMask = "x"; },
              {Problem::duplicateTarget(), Problem::duplicateTarget()}},
             {"an unchanged file and one aiming at its name",
              {"a.txt", "b.txt"},
              [](RenameRule& r) {
                  // a.txt contains no "b" and keeps its name, while b.txt becomes a.txt. The
                  // unchanged file is marked as well.
                  r.search = "b";
                  r.replace = "a";
              },
              {Problem::duplicateTarget(), Problem::duplicateTarget()}},
             {"a swap",
              {"1.txt", "2.txt"},
              [](RenameRule& r) {
                  // The counter gives 2 and then 1, so 1.txt becomes 2.txt and 2.txt becomes
                  // 1.txt. Both names exist on disk, but their owners are renamed in the same
                  // batch, so neither counts as taken.
                  r.nameMask = "[C]";
                  r.counterStart = 2;
                  r.counterStep = -1;
              },
              {none, none}},
             {"a case change of its own name", {"a.txt"}, [](RenameRule& r) { r.caseMode = CaseMode::upper; }, {none}},
             {"an unselected file's name",
              {"a.txt"},
              [](RenameRule& r) { r.nameMask = "taken"; },
              {Problem::targetExists()}},
             {"a dangling link's name",
              {"a.txt"},
              [](RenameRule& r) { r.nameMask = "dangling"; },
              {Problem::targetExists()}},
             {"a slash from the replacement",
              {"a.txt"},
              [](RenameRule& r) {
                  r.search = "a";
                  r.replace = "x/y";
              },
              {Problem::invalidName()}},
             {"255 bytes", {"a.txt"}, [](RenameRule& r) { r.nameMask = std::string(251, 'n'); }, {none}},
             {"256 bytes",
              {"a.txt"},
              [](RenameRule& r) { r.nameMask = std::string(252, 'n'); },
              {Problem::invalidName()}},
             {"a file deleted since the listing",
              {"gone.txt"},
              [](RenameRule& r) { r.nameMask = "x"; },
              {Problem::sourceChanged()}},
         }) {
        // The items are filled in by hand because itemAt would report a failure for gone.txt,
        // which is not in the tree.
        std::vector<FileItem> items;
        for (const std::string& name : c.files) {
            FileItem item;
            item.url = tree.path(name);
            item.name = name;
            items.push_back(item);
        }
        RenameRule rule;
        c.rule(rule);
        std::vector<RenamePreview> previews = makeRenamePreview(items, rule);
        EXPECT_EQ(problems(previews), c.problems) << c.what;
        for (const RenamePreview& preview : previews) {
            // An empty problem compares unequal to sourceChanged, so previews without a problem
            // must carry an identity too. The same goes for clashing and invalid names: only the
            // file that could not be found has none.
            EXPECT_EQ(preview.reviewedIdentity.has_value(), preview.problem != Problem::sourceChanged()) << c.what;
            EXPECT_EQ(preview.source.parent_path(), tree.root()) << c.what;
        }
    }
}
