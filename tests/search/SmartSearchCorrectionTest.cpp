/*
 * Gives SmartSearch::corrected a model answer that is wrong on purpose, together with the words of
 * a request, and checks which fields the words replace, clear or leave alone. The fixture fixes
 * the device's time zone, the calendar and the current moment, so open ranges end on a known day.
 * The last test calls the whole-word matching by itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/Calendar.h"
#include "search/SmartSearch.h"

namespace skerro {
namespace {

using namespace std::chrono_literals;

class SmartSearchCorrectionTest : public ::testing::Test {
protected:
    // Runs before the first fixture object exists, so the zone is already set when the calendar
    // and the moment below are made.
    static void SetUpTestSuite() { setDeviceTimeZone("Europe/Berlin"); }

    const Calendar calendar{"Europe/Berlin", "de_DE"};
    // 2 March 2026 at 10:30 in Berlin; this is the day on which "seit 2020" and "from june 2025"
    // end their ranges.
    const Date now = *Calendar("Europe/Berlin").date(2026, 3, 2) + 10h + 30min;

    // A model answer that a correction must override: a period, dates and sizes already set.
    static SmartSearch::Draft modelAnswer() {
        // The year 2001 stands in no request, so finding it in a result proves that the model's
        // value was kept.
        SmartSearch::Draft draft;
        draft.period = "last_month";
        draft.periodCount = 7;
        draft.year = 2001;
        draft.modifiedFrom = "2001-01-01";
        draft.modifiedTo = "2001-12-31";
        draft.minBytes = 5'000'000;
        draft.maxBytes = 9'000'000;
        return draft;
    }
};

TEST_F(SmartSearchCorrectionTest, YearsDecideThePeriod) {
    struct Case {
        std::string request;
        std::string period;
        std::int64_t year;
        std::string from;
        std::string to;
    };
    // "vor 2015" ends the day before that year, "bis 2018" includes its year, and bounds given
    // backwards are swapped. A range leaves the model's year 2001 alone, since its two dates carry
    // the answer. Next year, 2027, still counts as a period, but 2099 gives "none". In 2024
    // February has 29 days, while "vor märz 2025" ends on the 28th.
    for (const Case& c : std::vector<Case>{
             {"fotos vom urlaub 2019", "year", 2019, "", ""},
             {"rechnungen seit 2020", "range", 2001, "2020-01-01", "2026-03-02"},
             {"facturas a partir de 2021", "range", 2001, "2021-01-01", "2026-03-02"},
             {"verträge vor 2015", "range", 2001, "", "2014-12-31"},
             {"verträge bis 2018", "range", 2001, "", "2018-12-31"},
             {"zwischen 2020 und 2018", "range", 2001, "2018-01-01", "2020-12-31"},
             {"plan 2099", "none", 2099, "", ""},
             {"plan 2027", "year", 2027, "", ""},
             {"report2019", "year", 2019, "", ""},
             // Only a neighbouring digit stops a year; 1969 is outside the pattern.
             {"invoice 11999 and 1969", "none", 0, "", ""},
             // The bound word must lie within the 14 characters before the year.
             {"since the spring holidays of 2019", "year", 2019, "", ""},
             // A month right before its year is that month, whatever the model made of it; the words
             // before the month bound it as they bound a year.
             {"pdf-dateien aus juni 2025", "range", 2001, "2025-06-01", "2025-06-30"},
             {"pdf files from june 2025", "range", 2001, "2025-06-01", "2026-03-02"},
             {"fotos de febrero de 2024", "range", 2001, "2024-02-01", "2024-02-29"},
             {"verträge vor märz 2025", "range", 2001, "", "2025-02-28"},
             {"relatórios até maio de 2025", "range", 2001, "", "2025-05-31"},
             {"plan für mai 2099", "none", 2001, "2099-05-01", "2099-05-31"},
         }) {
        const SmartSearch::Draft draft = SmartSearch::corrected(modelAnswer(), c.request, now, calendar);
        EXPECT_EQ(draft.period, c.period) << c.request;
        EXPECT_EQ(draft.year, c.year) << c.request;
        EXPECT_EQ(draft.modifiedFrom, c.from) << c.request;
        EXPECT_EQ(draft.modifiedTo, c.to) << c.request;
        // The model's count of 7 must be gone once a year or month decides the period; for "none"
        // this table checks no count.
        if (c.period != "none") {
            EXPECT_EQ(draft.periodCount, 0) << c.request;
        }
    }
}

TEST_F(SmartSearchCorrectionTest, ModelDatesStayOnlyWhenTheRequestMentionsTime) {
    // Only the mention of time is tested, not whether the answer fits it: "last week" keeps the
    // model's "last_month". Without such a mention the period becomes "none", the dates empty, and
    // the year and count 0.
    for (const auto& [request, kept] : std::vector<std::pair<std::string, bool>>{
             {"invoices last week", true},
             {"invoices", false},
             // "mes" inside "messages" is a time fragment of its own.
             {"meine messages", true},
         }) {
        const SmartSearch::Draft draft = SmartSearch::corrected(modelAnswer(), request, now, calendar);
        EXPECT_EQ(draft.period, kept ? "last_month" : "none") << request;
        EXPECT_EQ(draft.modifiedFrom, kept ? "2001-01-01" : "") << request;
        EXPECT_EQ(draft.year, kept ? 2001 : 0) << request;
        EXPECT_EQ(draft.periodCount, kept ? 7 : 0) << request;
    }
}

TEST_F(SmartSearchCorrectionTest, SizesNeedADigitInTheRequest) {
    // "fünf" is a number but no digit, so both bounds fall back to 0. The extensions come from the
    // kind word, as the model gave none.
    const SmartSearch::Draft words =
        SmartSearch::corrected(modelAnswer(), "präsentationen über fünf megabyte", now, calendar);
    EXPECT_EQ(words.minBytes, 0);
    EXPECT_EQ(words.maxBytes, 0);
    EXPECT_EQ(words.extensions, (std::vector<std::string>{"key", "odp", "ppt", "pptx"}));
    // With a digit both bounds stay as the model gave them, even the upper one, which this request
    // never names.
    const SmartSearch::Draft digits = SmartSearch::corrected(modelAnswer(), "präsentationen über 5 MB", now, calendar);
    EXPECT_EQ(digits.minBytes, 5'000'000);
    EXPECT_EQ(digits.maxBytes, 9'000'000);
}

TEST_F(SmartSearchCorrectionTest, KindWordsAddExtensionsAndLeaveTheNameWords) {
    // "PDF" is lowered and sorted in among the picture extensions. Of the name words only "urlaub"
    // is left: "fotos" and "PDFs" are kind words and 2019 is the year.
    SmartSearch::Draft answer;
    answer.extensions = {"PDF"};
    answer.nameWords = {"fotos", "2019", "urlaub", "PDFs"};
    const SmartSearch::Draft draft = SmartSearch::corrected(answer, "fotos vom urlaub 2019", now, calendar);
    EXPECT_EQ(draft.extensions, (std::vector<std::string>{"bmp", "dng", "gif", "heic", "heif", "jpeg", "jpg", "pdf",
                                                          "png", "raw", "svg", "tif", "tiff", "webp"}));
    EXPECT_EQ(draft.nameWords, std::vector<std::string>{"urlaub"});

    // A compound word holds no kind word.
    const SmartSearch::Draft compound = SmartSearch::corrected({}, "urlaubsfotos", now, calendar);
    EXPECT_TRUE(compound.extensions.empty());
}

TEST_F(SmartSearchCorrectionTest, ContentAndKindPassUnchanged) {
    // The request mentions neither text nor kind, yet both stay, capitals included.
    SmartSearch::Draft answer;
    answer.contentText = "Quarterly Report";
    answer.kind = "both";
    const SmartSearch::Draft draft = SmartSearch::corrected(answer, "anything", now, calendar);
    EXPECT_EQ(draft.contentText, "Quarterly Report");
    EXPECT_EQ(draft.kind, "both");
}

TEST_F(SmartSearchCorrectionTest, MentionsWholeWordsOnly) {
    struct Case {
        std::vector<std::string> words;
        std::string text;
        bool found;
    };
    // Matching heeds case, so "after" misses "AFTER" and callers have to pass lowered text. Words
    // are taken literally: as a pattern, "a.b" would match "axb". A word may hold a space, as "a
    // partir" does.
    for (const Case& c : std::vector<Case>{
             {{"ab"}, "rechnungen ab 2020", true},
             {{"ab"}, "abrechnung", false},
             {{"a partir"}, "s a partir de ", true},
             {{"after"}, "AFTER 2020", false},
             {{"après"}, "fichiers après ", true},
             {{"c++", "a.b"}, "axb", false},
         }) {
        EXPECT_EQ(SmartSearch::mentionsWord(c.words, c.text), c.found) << c.text;
    }
}

}  // namespace
}  // namespace skerro
