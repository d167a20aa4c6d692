/*
 * Checks how SmartSearch turns a request in plain words into values for the find-files form. Most
 * tests fill a Draft by hand and pass it to SmartSearch::result with a fixed point in time and a
 * calendar, so they cover only the last step: cleaning, limits, days and the summary text. The
 * tests that go through interpret run the whole chain, from askModel over corrected to result,
 * with a RuleBasedLanguageModel. Days are compared as text, with "absent" for a missing bound.
 */
#include "search/SmartSearch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/Calendar.h"
#include "platform/LanguageModel.h"
#include "platform/RuleBasedLanguageModel.h"
#include "settings/Formatters.h"

namespace skerro {
namespace {

using namespace std::chrono_literals;

// Every day in these tests is a day in Berlin, whatever zone the machine runs in.
class SmartSearchTest : public ::testing::Test {
protected:
    // Runs once, before the first fixture is built. The tests give the formatter in day() no zone,
    // so this setting keeps its text in step with the days the calendar computes.
    static void SetUpTestSuite() { setDeviceTimeZone("Europe/Berlin"); }

    // The locale decides where a week begins: with en_GB on Monday, so the week of 2 March 2026
    // runs from the 2nd to the 8th.
    const Calendar calendar{"Europe/Berlin", "en_GB"};
    // Monday, 2 March 2026, half past ten in the morning.
    const Date now = *Calendar("Europe/Berlin").date(2026, 3, 2) + 10h + 30min;

    std::string day(const std::optional<Date>& date) const {
        return date ? SmartSearch::dayFormatter().string(*date) : "absent";
    }

    // What the find-files form gets for a request: ask, correct, convert.
    SmartSearch::Result interpret(const std::string& request) const {
        RuleBasedLanguageModel model;
        // All steps get the same now, as a period such as last year must be resolved against one
        // day throughout. The request goes to corrected again because the user's own words can
        // overrule the answer: since 2024-05-10 ends up as 2024-01-01.
        const SmartSearch::Draft answer = SmartSearch::askModel(model, request, now);
        return SmartSearch::result(SmartSearch::corrected(answer, request, now, calendar), now, calendar);
    }
};

TEST_F(SmartSearchTest, RequestsInPlainWordsBecomeFormValues) {
    struct Case {
        std::string request;
        std::string namePattern;
        std::vector<std::string> keywords;
        std::string contentText;
        // Units count in thousands: 1 MB is 1'000'000 bytes and 500 KB is 500'000.
        std::optional<std::int64_t> minSize;
        std::optional<std::int64_t> maxSize;
        // Both days are included. Thus "before 2015" ends on 2014-12-31, and the last 30 days
        // count today as one of them: 29 days back from 2 March is 1 February.
        std::string from;
        std::string to;
        bool includeFolders;
    };
    const std::string pictures = "*.bmp;*.dng;*.gif;*.heic;*.heif;*.jpeg;*.jpg;*.png;*.raw;*.svg;*.tif;*.tiff;*.webp";
    for (const Case& c : std::vector<Case>{
             {"PDF invoices from last year over 1 MB",
              "*.pdf",
              {"invoice", "rechnung"},
              "",
              1'000'000,
              {},
              "2025-01-01",
              "2025-12-31",
              false},
             // "from" before a year makes it a lower bound.
             {"photos from 2019", pictures, {}, "", {}, {}, "2019-01-01", "2026-03-02", false},
             {"photos of 2019", pictures, {}, "", {}, {}, "2019-01-01", "2019-12-31", false},
             {"videos larger than 2 GB this week",
              "*.avi;*.m4v;*.mkv;*.mov;*.mp4;*.webm",
              {},
              "",
              2'000'000'000,
              {},
              "2026-03-02",
              "2026-03-08",
              false},
             {"spreadsheets under 500 KB from the last 30 days",
              "*.csv;*.numbers;*.ods;*.xls;*.xlsx",
              {},
              "",
              {},
              500'000,
              "2026-02-01",
              "2026-03-02",
              false},
             {"documents containing \u201Cquarterly report\u201D",
              "*.doc;*.docx;*.md;*.odt;*.pages;*.pdf;*.rtf;*.txt",
              {},
              "quarterly report",
              {},
              {},
              "absent",
              "absent",
              false},
             {"folders named backup", "*", {"backup"}, "", {}, {}, "absent", "absent", true},
             {"contracts before 2015", "*", {"contract", "vertrag"}, "", {}, {}, "absent", "2014-12-31", false},
             {"large music files",
              "*.aac;*.aif;*.aiff;*.flac;*.m4a;*.mp3;*.ogg;*.wav",
              {},
              "",
              {},
              {},
              "absent",
              "absent",
              false},
             {"everything", "*", {}, "", {}, {}, "absent", "absent", false},
             {"files between 1 MB and 5 MB modified yesterday",
              "*",
              {},
              "",
              1'000'000,
              5'000'000,
              "2026-03-01",
              "2026-03-01",
              false},
             // The year in the user's words decides, so a day is widened to its year.
             {"reports since 2024-05-10", "*", {"report", "bericht"}, "", {}, {}, "2024-01-01", "2026-03-02", false},
             {"notes from the last 7 days", "*", {"note", "notiz"}, "", {}, {}, "2026-02-24", "2026-03-02", false},
         }) {
        const SmartSearch::Result result = interpret(c.request);
        EXPECT_EQ(result.namePattern, c.namePattern) << c.request;
        EXPECT_EQ(result.keywords, c.keywords) << c.request;
        EXPECT_EQ(result.contentText, c.contentText) << c.request;
        EXPECT_EQ(result.minSize, c.minSize) << c.request;
        EXPECT_EQ(result.maxSize, c.maxSize) << c.request;
        EXPECT_EQ(day(result.modifiedFrom), c.from) << c.request;
        EXPECT_EQ(day(result.modifiedTo), c.to) << c.request;
        EXPECT_EQ(result.includeFolders, c.includeFolders) << c.request;
    }
}

TEST_F(SmartSearchTest, SummarySaysWhatWasUnderstood) {
    const SmartSearch::Result invoices = interpret("PDF invoices from last year over 1 MB");
    EXPECT_EQ(invoices.summary, "PDF  \u00B7  Keywords: invoice / rechnung  \u00B7  \u2265 " +
                                    byteCountFormatter().string(1'000'000) + "  \u00B7  1 Jan 2025 \u2013 31 Dec 2025");
    EXPECT_EQ(interpret("folders named backup").summary, "Keywords: backup  \u00B7  Folders");
    const SmartSearch::Result everything = interpret("everything");
    // A name pattern of * without any other limit leaves the summary empty; summaryLine puts a
    // readable text in its place.
    EXPECT_EQ(everything.summary, "");
    EXPECT_EQ(SmartSearch::summaryLine(everything), "All files");
}

TEST_F(SmartSearchTest, ExtensionsAreCleanedSortedAndBounded) {
    SmartSearch::Draft draft;
    // The first two both come down to pdf once the blank, the *. and the capitals are gone, and
    // count once. The last three leave nothing in the pattern: one has a dot inside, one is eleven
    // letters long and one is empty.
    draft.extensions = {" *.PDF", "pdf", ".Jpg", "tar.gz", "abcdefghijk", ""};
    SmartSearch::Result result = SmartSearch::result(draft, now, calendar);
    EXPECT_EQ(result.namePattern, "*.jpg;*.pdf");
    EXPECT_EQ(result.summary, "JPG, PDF");

    draft.extensions.clear();
    for (char letter = 'y'; letter >= 'a'; --letter) draft.extensions.push_back(std::string(1, letter) + "x");
    result = SmartSearch::result(draft, now, calendar);
    std::string expected;
    // Of the 25 extensions the first twenty by alphabet remain, ax to tx. As the input began with
    // yx, this also shows that sorting comes before the cut; cutting first would keep yx to fx.
    for (char letter = 'a'; letter < 'a' + 20; ++letter) {
        expected += (expected.empty() ? "*." : ";*.") + std::string(1, letter) + "x";
    }
    EXPECT_EQ(result.namePattern, expected);
    EXPECT_EQ(result.summary, "AX, BX, CX, DX \u2026");

    draft.extensions = {"a", "b", "c", "d"};
    EXPECT_EQ(SmartSearch::result(draft, now, calendar).summary, "A, B, C, D");
}

TEST_F(SmartSearchTest, KeywordsDropExtensionsDuplicatesAndOverlongWords) {
    SmartSearch::Draft draft;
    draft.extensions = {"pdf"};
    // Words are compared without regard to case or outer blanks and the first spelling stays, so
    // the second entry falls away. The last one is already covered by the extension.
    draft.nameWords = {"Rechnung", "rechnung ", "Invoice", "pdf"};
    EXPECT_EQ(SmartSearch::result(draft, now, calendar).keywords, (std::vector<std::string>{"Rechnung", "Invoice"}));

    draft = {};
    for (int index = 0; index < 12; ++index) draft.nameWords.push_back("word" + std::to_string(index));
    EXPECT_EQ(SmartSearch::result(draft, now, calendar).keywords.size(), 8u);
    EXPECT_EQ(SmartSearch::result(draft, now, calendar).keywords.back(), "word7");

    // A word over 60 characters is dropped as a whole and not shortened; one of exactly 60 stays.
    draft.nameWords = {std::string(61, 'a'), std::string(60, 'b')};
    EXPECT_EQ(SmartSearch::result(draft, now, calendar).keywords, std::vector<std::string>{std::string(60, 'b')});
}

TEST_F(SmartSearchTest, ContentTextIsTrimmedAndCutAtTwoHundredCharacters) {
    SmartSearch::Draft draft;
    std::string longText;
    for (int index = 0; index < 250; ++index) longText += "\u00E9";  // two bytes each
    // The blanks go before the count starts: 200 characters of two bytes make 400 bytes. If the
    // three leading ones counted, only 197 letters would be left, and a cut after 200 bytes would
    // keep just 100.
    draft.contentText = "\n  " + longText + "  ";
    const std::string content = SmartSearch::result(draft, now, calendar).contentText;
    EXPECT_EQ(content.size(), 400u);
    EXPECT_EQ(content.substr(0, 2), "\u00E9");
}

TEST_F(SmartSearchTest, SizesBelowOneOrCrossedAreDropped) {
    struct Case {
        std::int64_t minBytes, maxBytes;
        std::optional<std::int64_t> minSize, maxSize;
    };
    // Crossed limits lose the maximum and keep the minimum, as in the first row. Zero and negative
    // numbers mean no limit, and equal limits are a valid range.
    for (const Case& c : std::vector<Case>{
             {1'000'000, 500, 1'000'000, {}}, {0, 5'000'000, {}, 5'000'000}, {-3, -4, {}, {}}, {700, 700, 700, 700}}) {
        SmartSearch::Draft draft;
        draft.minBytes = c.minBytes;
        draft.maxBytes = c.maxBytes;
        const SmartSearch::Result result = SmartSearch::result(draft, now, calendar);
        EXPECT_EQ(result.minSize, c.minSize) << c.minBytes << " / " << c.maxBytes;
        EXPECT_EQ(result.maxSize, c.maxSize) << c.minBytes << " / " << c.maxBytes;
    }
    SmartSearch::Draft draft;
    draft.minBytes = 1'000'000;
    draft.maxBytes = 500;
    EXPECT_EQ(SmartSearch::result(draft, now, calendar).summary, "\u2265 " + byteCountFormatter().string(1'000'000));
}

TEST_F(SmartSearchTest, PeriodsBecomeDays) {
    struct Case {
        std::string period;
        // Includes today, so 30 starts on 1 February. Values below 1 are treated as 1, and 99999
        // is cut to 3650 days: 2016-03-05 to 2026-03-02, both ends included.
        std::int64_t periodCount;
        // Belongs to the period year. 2100 is still accepted, while 2101, 1969 and -1 leave both
        // days unset.
        std::int64_t year;
        // Each side of a range is read on its own: 10.05.2024 is not in the expected form and
        // drops out, yet the end day stays. 2024-02-30 is refused and not rolled over into March.
        std::string modifiedFrom, modifiedTo;
        std::string from, to;
    };
    for (const Case& c : std::vector<Case>{
             {"today", 0, 0, "", "", "2026-03-02", "2026-03-02"},
             {"yesterday", 0, 0, "", "", "2026-03-01", "2026-03-01"},
             {"this_week", 0, 0, "", "", "2026-03-02", "2026-03-08"},
             {"last_week", 0, 0, "", "", "2026-02-23", "2026-03-01"},
             {"this_month", 0, 0, "", "", "2026-03-01", "2026-03-31"},
             {"last_month", 0, 0, "", "", "2026-02-01", "2026-02-28"},
             {"this_year", 0, 0, "", "", "2026-01-01", "2026-12-31"},
             {"last_year", 0, 0, "", "", "2025-01-01", "2025-12-31"},
             {"last_days", 30, 0, "", "", "2026-02-01", "2026-03-02"},
             {"last_days", 0, 0, "", "", "2026-03-02", "2026-03-02"},
             {"last_days", -5, 0, "", "", "2026-03-02", "2026-03-02"},
             {"last_days", 99999, 0, "", "", "2016-03-05", "2026-03-02"},
             {"year", 0, 2100, "", "", "2100-01-01", "2100-12-31"},
             {"year", 0, 2101, "", "", "absent", "absent"},
             {"year", 0, 1969, "", "", "absent", "absent"},
             {"year", 0, -1, "", "", "absent", "absent"},
             {"range", 0, 0, "2024-05-10", "2024-05-01", "2024-05-10", "absent"},
             {"range", 0, 0, "10.05.2024", "2024-06-01", "absent", "2024-06-01"},
             {"range", 0, 0, "2024-02-30", "", "absent", "absent"},
             {"none", 0, 0, "2024-05-10", "", "absent", "absent"},
             {"fortnight", 0, 0, "", "", "absent", "absent"},
         }) {
        SmartSearch::Draft draft;
        draft.period = c.period;
        draft.periodCount = c.periodCount;
        draft.year = c.year;
        draft.modifiedFrom = c.modifiedFrom;
        draft.modifiedTo = c.modifiedTo;
        const SmartSearch::Result result = SmartSearch::result(draft, now, calendar);
        const std::string label = c.period + " " + std::to_string(c.periodCount) + " " + std::to_string(c.year) + " " +
                                  c.modifiedFrom + ".." + c.modifiedTo;
        EXPECT_EQ(day(result.modifiedFrom), c.from) << label;
        EXPECT_EQ(day(result.modifiedTo), c.to) << label;
    }
}

TEST_F(SmartSearchTest, DaysStayWholeAcrossTheClockChange) {
    // Summer time begins in Berlin on Sunday, 29 March 2026: that day has 23 hours.
    const Date monday = *calendar.date(2026, 3, 30) + 0h + 30min;
    struct Case {
        std::string period;
        std::int64_t periodCount;
        std::string from, to;
    };
    for (const Case& c : std::vector<Case>{{"last_week", 0, "2026-03-23", "2026-03-29"},
                                           {"yesterday", 0, "2026-03-29", "2026-03-29"},
                                           {"last_days", 3, "2026-03-28", "2026-03-30"},
                                           {"this_month", 0, "2026-03-01", "2026-03-31"}}) {
        SmartSearch::Draft draft;
        draft.period = c.period;
        draft.periodCount = c.periodCount;
        const SmartSearch::Result result = SmartSearch::result(draft, monday, calendar);
        EXPECT_EQ(day(result.modifiedFrom), c.from) << c.period;
        EXPECT_EQ(day(result.modifiedTo), c.to) << c.period;
        // The text shows only the day, so the hour is checked apart: a date equals its own start
        // of day only at the very beginning of that day.
        if (result.modifiedFrom) {
            EXPECT_EQ(calendar.startOfDay(*result.modifiedFrom), result.modifiedFrom) << c.period;
        }
        if (result.modifiedTo) {
            EXPECT_EQ(calendar.startOfDay(*result.modifiedTo), result.modifiedTo) << c.period;
        }
    }
}

TEST_F(SmartSearchTest, WeekStartsOnTheCalendarsFirstDay) {
    SmartSearch::Draft draft;
    draft.period = "this_week";
    // Same zone, other locale: weeks begin on Sunday in en_US, so the Monday in now falls into the
    // week of 1 to 7 March.
    const Calendar american("Europe/Berlin", "en_US");
    const SmartSearch::Result result = SmartSearch::result(draft, now, american);
    EXPECT_EQ(day(result.modifiedFrom), "2026-03-01");
    EXPECT_EQ(day(result.modifiedTo), "2026-03-07");
}

TEST_F(SmartSearchTest, CrossedRangeShowsAnOpenEnd) {
    SmartSearch::Draft draft;
    draft.period = "range";
    draft.modifiedFrom = "2024-05-10";
    draft.modifiedTo = "2024-05-01";
    const std::string summary = SmartSearch::result(draft, now, calendar).summary;
    // The end before the start is dropped, and the ellipsis marks that side as open.
    EXPECT_EQ(summary, "10 May 2024 \u2013 \u2026");
}

TEST_F(SmartSearchTest, KindDecidesFolders) {
    // "both" and "folders" set the same flag and differ only in the summary. An unknown kind is
    // treated like "files".
    for (const auto& [kind, folders, summary] : std::vector<std::tuple<std::string, bool, std::string>>{
             {"both", true, ""}, {"folders", true, "Folders"}, {"files", false, ""}, {"anything", false, ""}}) {
        SmartSearch::Draft draft;
        draft.kind = kind;
        const SmartSearch::Result result = SmartSearch::result(draft, now, calendar);
        EXPECT_EQ(result.includeFolders, folders) << kind;
        EXPECT_EQ(result.summary, summary) << kind;
    }
}

TEST_F(SmartSearchTest, EmptyDraftSearchesEverything) {
    const SmartSearch::Result result = SmartSearch::result(SmartSearch::Draft{}, now, calendar);
    // A default Result is the search without limits, and the draft's own defaults have to keep
    // mapping to it.
    EXPECT_EQ(result, SmartSearch::Result{});
    EXPECT_EQ(result.namePattern, "*");
}

TEST_F(SmartSearchTest, SummaryJoinsItsParts) {
    SmartSearch::Draft draft;
    draft.extensions = {"pdf"};
    draft.nameWords = {"Rechnung", "Invoice"};
    draft.minBytes = 1'000'000;
    draft.contentText = "Total";
    // The order of the parts is fixed and doesn't follow the order in which the draft was filled:
    // the text is set last here but comes before the size.
    EXPECT_EQ(SmartSearch::result(draft, now, calendar).summary,
              "PDF  \u00B7  Keywords: Rechnung / Invoice  \u00B7  Text: \u201ETotal\u201C  \u00B7  \u2265 " +
                  byteCountFormatter().string(1'000'000));
}

}  // namespace
}  // namespace skerro
