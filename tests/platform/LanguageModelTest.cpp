/*
 * Checks how a described search becomes a SmartSearchQuery. SmartSearch::askModel builds
 * instructions that contain today's date, sends them with the user's text to a LanguageModel and
 * turns the answer into a draft; a fake model makes both ends of that path visible. The
 * RuleBasedLanguageModel is then tested directly, with tables of requests and the fields it should
 * read from them. The shared model, the Localizer table and the device time zone are global to the
 * process, so the fixture resets the first two after each test.
 */
#include "platform/LanguageModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Calendar.h"
#include "platform/Localizer.h"
#include "platform/RuleBasedLanguageModel.h"

namespace skerro {
namespace {

using namespace std::chrono_literals;

// Answers what the test tells it and records what it was asked.
class FakeLanguageModel : public LanguageModel {
public:
    // Tests change these members directly to choose what the next call reports, returns or throws.
    Availability state = Availability::available;
    SmartSearchQuery answer;
    bool fails = false;
    std::vector<std::pair<std::string, std::string>> requests;  // instructions, prompt

    Availability availability() const override { return state; }
    SmartSearchQuery respond(const std::string& instructions, const std::string& prompt) override {
        // Recorded before the failure check, so a failing request is kept as well.
        requests.emplace_back(instructions, prompt);
        if (fails) throw std::runtime_error("The model is busy.");
        return answer;
    }
};

class LanguageModelTest : public ::testing::Test {
protected:
    // The zone decides which calendar day a moment belongs to, and with it the date in the
    // instructions. It is set once for the suite and not put back.
    static void SetUpTestSuite() { setDeviceTimeZone("Europe/Berlin"); }
    void TearDown() override {
        // Runs after failed tests as well, so a fake model or a translation set by one test does
        // not reach the next.
        LanguageModel::setShared(nullptr);
        Localizer::shared().setTable("", {});
    }

    // Monday, 2 March 2026, 10:30 in Berlin; the tests below expect this date and weekday in the
    // instructions.
    const Date now = *Calendar("Europe/Berlin").date(2026, 3, 2) + 10h + 30min;
};

// Only byte limits and the period count are cleared: -5 and -3 become 0. The year -1, the unknown
// period "fortnight" and the unknown kind "things" pass through as they are, so code that uses a
// draft cannot take those three fields for valid.
TEST_F(LanguageModelTest, AnswerBecomesADraftWithNonPositiveCountsCleared) {
    FakeLanguageModel model;
    model.answer.extensions = {"PDF"};
    model.answer.nameWords = {"invoice"};
    model.answer.minBytes = -5;
    model.answer.maxBytes = 0;
    model.answer.periodCount = -3;
    model.answer.year = -1;
    model.answer.period = "fortnight";
    model.answer.kind = "things";
    const SmartSearch::Draft draft = SmartSearch::askModel(model, "PDF invoices", now);
    EXPECT_EQ(draft.extensions, std::vector<std::string>{"PDF"});
    EXPECT_EQ(draft.nameWords, std::vector<std::string>{"invoice"});
    EXPECT_EQ(draft.minBytes, 0);
    EXPECT_EQ(draft.maxBytes, 0);
    EXPECT_EQ(draft.periodCount, 0);
    EXPECT_EQ(draft.year, -1);
    EXPECT_EQ(draft.period, "fortnight");
    EXPECT_EQ(draft.kind, "things");
}

TEST_F(LanguageModelTest, EveryRequestGetsFreshInstructionsAndTheTextUnchanged) {
    FakeLanguageModel model;
    SmartSearch::askModel(model, "first  request", now);
    // A day later, so the second set of instructions has to name Tuesday; text kept from the first
    // call would still say Monday.
    SmartSearch::askModel(model, "second", now + 24h);
    ASSERT_EQ(model.requests.size(), 2u);
    // The two spaces inside the request must survive, as the prompt is neither trimmed nor joined
    // with the instructions.
    EXPECT_EQ(model.requests[0].second, "first  request");
    EXPECT_EQ(model.requests[1].second, "second");
    EXPECT_NE(model.requests[0].first.find("Today is 2026-03-02 (Monday). "), std::string::npos);
    EXPECT_NE(model.requests[1].first.find("Today is 2026-03-03 (Tuesday). "), std::string::npos);
}

TEST_F(LanguageModelTest, ModelErrorsReachTheCaller) {
    FakeLanguageModel model;
    model.fails = true;
    EXPECT_THROW(SmartSearch::askModel(model, "anything", now), std::runtime_error);
}

TEST_F(LanguageModelTest, TodayLineIsEnglishInEveryLanguage) {
    // With this table a localized weekday would come out as "Montag", so the English name below
    // shows that the line bypasses the translation.
    Localizer::shared().setTable("de", {{"Monday", "Montag"}});
    EXPECT_EQ(SmartSearch::todayLine(now), "2026-03-02 (Monday)");
    const std::string instructions = SmartSearch::instructions(now);
    // Four line breaks and none at the end make five lines.
    EXPECT_EQ(std::count(instructions.begin(), instructions.end(), '\n'), 4);
    EXPECT_NE(instructions.back(), '\n');
    // Takes 40 characters from the start of the second line, which is why the expected text stops
    // in the middle of a word.
    EXPECT_EQ(instructions.substr(instructions.find('\n') + 1, 40), "Today is 2026-03-02 (Monday). For time e");
}

TEST_F(LanguageModelTest, AvailabilityMapsToItsMessage) {
    using Availability = LanguageModel::Availability;
    EXPECT_EQ(SmartSearch::availabilityMessage(Availability::available), std::nullopt);
    EXPECT_EQ(SmartSearch::availabilityMessage(Availability::modelNotReady),
              "Apple Intelligence is still being set up. Please try again later.");
    EXPECT_EQ(SmartSearch::availabilityMessage(Availability::unavailable), "Apple Intelligence is not available.");

    // The rule-based interpreter is the default and is always there.
    EXPECT_EQ(SmartSearch::availabilityMessage(), std::nullopt);
    // Once a shared model is set, the overloads without a model argument use it: first for the
    // availability message, then for the answer with the year 2019.
    auto fake = std::make_shared<FakeLanguageModel>();
    fake->state = Availability::notEnabled;
    LanguageModel::setShared(fake);
    EXPECT_EQ(SmartSearch::availabilityMessage(),
              "Turn on Apple Intelligence in System Settings to describe searches.");
    fake->answer.year = 2019;
    EXPECT_EQ(SmartSearch::askModel("photos", now).year, 2019);
}

// The positions matter to the checks below: index 5 is period, with 12 allowed values, and index
// 10 is kind.
TEST_F(LanguageModelTest, SchemaListsElevenFieldsInOrder) {
    std::vector<std::string> names;
    for (const auto& property : SmartSearchQuery::generationSchema()) names.push_back(property.name);
    EXPECT_EQ(names, (std::vector<std::string>{"extensions", "nameWords", "contentText", "minBytes", "maxBytes",
                                               "period", "periodCount", "year", "modifiedFrom", "modifiedTo", "kind"}));
    EXPECT_EQ(SmartSearchQuery::generationSchema()[5].allowedValues.size(), 12u);
    EXPECT_EQ(SmartSearchQuery::generationSchema()[10].allowedValues,
              (std::vector<std::string>{"files", "folders", "both"}));
}

// Covers sizes, periods, topics, quoted text and kinds. The last two requests name sizes too large
// for a 64-bit integer: 99999999999 tb is about 10^23 bytes, while the limit is about 9.2 * 10^18.
// Such a size must be dropped without a wrapped or clamped number, and "logs" must still be read
// as a name word.
TEST(RuleBasedLanguageModelTest, ReadsEnglishRequests) {
    struct Case {
        std::string request;
        SmartSearchQuery expected;
    };
    // Starts from a default query and sets only what the case names, so all other fields are
    // expected to keep their defaults.
    auto query = [](auto&& fill) {
        SmartSearchQuery q;
        fill(q);
        return q;
    };
    for (const Case& c : std::vector<Case>{
             {"PDF invoices from last year over 1 MB", query([](SmartSearchQuery& q) {
                  q.extensions = {"pdf"};
                  // A known topic comes with its German word too.
                  q.nameWords = {"invoice", "rechnung"};
                  // Units are decimal: 1 MB is 1,000,000 bytes, not 1,048,576.
                  q.minBytes = 1'000'000;
                  q.period = "last_year";
              })},
             {"videos larger than 2.5GB today", query([](SmartSearchQuery& q) {
                  // A word for a type of file becomes its extensions, in alphabetical order, and
                  // is not kept as a name word.
                  q.extensions = {"m4v", "mov", "mp4"};
                  q.minBytes = 2'500'000'000;
                  q.period = "today";
              })},
             {"logs at most 500 kb in the last 30 days", query([](SmartSearchQuery& q) {
                  // The plural "logs" is searched as "log", which also finds names with the
                  // singular.
                  q.nameWords = {"log"};
                  q.maxBytes = 500'000;
                  q.period = "last_days";
                  q.periodCount = 30;
              })},
             {"backups between 1 GB and 200 MB from 2019", query([](SmartSearchQuery& q) {
                  q.nameWords = {"backup"};
                  // The request gives the larger size first; the two are swapped so that the
                  // minimum stays below the maximum.
                  q.minBytes = 200'000'000;
                  q.maxBytes = 1'000'000'000;
                  q.period = "year";
                  q.year = 2019;
              })},
             {"notes before 2024-03-01", query([](SmartSearchQuery& q) {
                  q.nameWords = {"note", "notiz"};
                  q.period = "range";
                  // "Before" leaves out the named day, and modifiedTo is the last day included, so
                  // 1 March 2024 becomes 29 February, 2024 being a leap year.
                  q.modifiedTo = "2024-02-29";
              })},
             {"files and folders named class", query([](SmartSearchQuery& q) {
                  // The final s of "class" is not a plural ending and must stay.
                  q.nameWords = {"class"};
                  q.kind = "both";
              })},
             {"documents containing \"Total: 5 MB\" this month", query([](SmartSearchQuery& q) {
                  q.extensions = {"doc", "docx", "odt", "pages", "rtf", "txt"};
                  // The quoted text goes to contentText whole, and the 5 MB inside it must not be
                  // read as a size limit.
                  q.contentText = "Total: 5 MB";
                  q.period = "this_month";
              })},
             {"everything", SmartSearchQuery{}},
             {"logs over " + std::string(400, '9') + " tb", query([](SmartSearchQuery& q) { q.nameWords = {"log"}; })},
             {"logs over 99999999999 tb", query([](SmartSearchQuery& q) { q.nameWords = {"log"}; })},
         }) {
        RuleBasedLanguageModel model;
        EXPECT_EQ(model.availability(), LanguageModel::Availability::available);
        const SmartSearchQuery answer = model.respond("", c.request);
        // Each field is compared on its own and labelled with the request, so a failure names the
        // field and one mismatch does not hide another.
        EXPECT_EQ(answer.extensions, c.expected.extensions) << c.request;
        EXPECT_EQ(answer.nameWords, c.expected.nameWords) << c.request;
        EXPECT_EQ(answer.contentText, c.expected.contentText) << c.request;
        EXPECT_EQ(answer.minBytes, c.expected.minBytes) << c.request;
        EXPECT_EQ(answer.maxBytes, c.expected.maxBytes) << c.request;
        EXPECT_EQ(answer.period, c.expected.period) << c.request;
        EXPECT_EQ(answer.periodCount, c.expected.periodCount) << c.request;
        EXPECT_EQ(answer.year, c.expected.year) << c.request;
        EXPECT_EQ(answer.modifiedFrom, c.expected.modifiedFrom) << c.request;
        EXPECT_EQ(answer.modifiedTo, c.expected.modifiedTo) << c.request;
        EXPECT_EQ(answer.kind, c.expected.kind) << c.request;
    }
}

// What the interpreter reads of requests in each language, today being Thursday, 14 May 2026.
TEST(RuleBasedLanguageModelTest, ReadsMonthsWeeksKindsAndLittleWordsInEveryLanguage) {
    // Set here as well, because this test does not use the fixture that sets it for its own suite.
    setDeviceTimeZone("Europe/Berlin");
    // respond takes no date, so the model learns what today is from these instructions. The month
    // ranges expected below count from 14 May 2026.
    const std::string instructions =
        SmartSearch::instructions(*Calendar("Europe/Berlin").date(2026, 5, 14) + std::chrono::hours(10));
    // The defaults describe a request that sets nothing but is understood, so a case such as
    // "everything" lists just empty words and extensions.
    struct Case {
        std::string request;
        std::vector<std::string> extensions;
        std::vector<std::string> nameWords;
        std::int64_t minBytes = 0;
        std::string period = "none";
        std::int64_t periodCount = 0;
        std::string from;
        std::string to;
        // False for "something nice" and "irgendwas Schönes", where no rule matches: their words
        // still become name words, but the answer is marked as not understood.
        bool understood = true;
    };
    const std::vector<std::string> pictures{"gif", "heic", "jpeg", "jpg", "png", "tiff", "webp"};
    const std::vector<std::string> documents{"doc", "docx", "odt", "pages", "rtf", "txt"};
    const std::vector<std::string> spreadsheets{"csv", "numbers", "xls", "xlsx"};
    const std::vector<std::string> archives{"7z", "gz", "rar", "tar", "zip"};
    // June without a year means June 2025, as June 2026 still lies ahead in May. Three months back
    // from 14 May is 14 February, and the range starts a day later, on 2026-02-15, and includes
    // today. Two weeks become last_days with a count of 14. In German "1,5 MB" the comma is the
    // decimal sign, giving 1,500,000 bytes. A format name such as "TXT" gives that one extension,
    // while "Text" gives the whole document group.
    const std::vector<std::pair<std::string, std::vector<Case>>> languages{
        {"de",
         {
             {"PDF-Dateien aus Juni 2025", {"pdf"}, {}, 0, "range", 0, "2025-06-01", "2025-06-30"},
             {"PDF-Dateien vom Juni", {"pdf"}, {}, 0, "range", 0, "2025-06-01", "2025-06-30"},
             {"Dateien über 1,5 MB", {}, {}, 1'500'000},
             {"Fotos der letzten 2 Wochen", pictures, {}, 0, "last_days", 14},
             {"Dateien der letzten 3 Monate", {}, {}, 0, "range", 0, "2026-02-15", "2026-05-14"},
             {"TXT-Dateien", {"txt"}, {}},
             {"Text-Dateien", documents, {}},
             {"alles", {}, {}},
             {"irgendwas Schönes", {}, {"irgendwa", "schöne"}, 0, "none", 0, "", "", false},
         }},
        {"en",
         {
             {"pdf files modified in June 2025", {"pdf"}, {}, 0, "range", 0, "2025-06-01", "2025-06-30"},
             {"photos from the last 3 months", pictures, {}, 0, "range", 0, "2026-02-15", "2026-05-14"},
             {"invoices from the past 2 weeks", {}, {"invoice", "rechnung"}, 0, "last_days", 14},
             {"txt files", {"txt"}, {}},
             {"text files", documents, {}},
             {"everything", {}, {}},
             {"something nice", {}, {"something", "nice"}, 0, "none", 0, "", "", false},
         }},
        {"fr",
         {
             {"photos en juin 2025", pictures, {}, 0, "range", 0, "2025-06-01", "2025-06-30"},
             {"fichiers txt appelés budget", {"txt"}, {"budget"}},
             {"fichiers texte des 2 dernières semaines", documents, {}, 0, "last_days", 14},
             {"vidéos des 3 derniers mois", {"m4v", "mov", "mp4"}, {}, 0, "range", 0, "2026-02-15", "2026-05-14"},
         }},
        {"es",
         {
             {"fotos de junio de 2025",
              {"gif", "heic", "jpeg", "jpg", "png", "tiff", "webp"},
              {},
              0,
              "range",
              0,
              "2025-06-01",
              "2025-06-30"},
             {"hojas de cálculo", spreadsheets, {}},
             {"archivos comprimidos", archives, {}},
             {"archivos llamados presupuesto", {}, {"presupuesto"}},
             {"hojas llamadas balance de las últimas 2 semanas", spreadsheets, {"balance"}, 0, "last_days", 14},
             {"archivos de texto de los últimos 3 meses", documents, {}, 0, "range", 0, "2026-02-15", "2026-05-14"},
         }},
        {"pt",
         {
             {"fotos deste ano", pictures, {}, 0, "this_year"},
             {"documentos desta semana", {"doc", "docx", "odt", "pages", "rtf", "txt"}, {}, 0, "this_week"},
             {"vídeos neste ano", {"m4v", "mov", "mp4"}, {}, 0, "this_year"},
             {"arquivos chamados orçamento", {}, {"orçamento"}},
             {"planilhas chamadas balanço dos últimos 3 meses",
              spreadsheets,
              {"balanço"},
              0,
              "range",
              0,
              "2026-02-15",
              "2026-05-14"},
             {"arquivos compactados de junho de 2025", archives, {}, 0, "range", 0, "2025-06-01", "2025-06-30"},
         }},
    };
    RuleBasedLanguageModel model;
    // The language only labels the failure message. The model is not told it and has to recognise
    // the words of all five languages by itself, with one instance serving every request.
    for (const auto& [language, cases] : languages) {
        for (const Case& c : cases) {
            SCOPED_TRACE(language + ": " + c.request);
            const SmartSearchQuery answer = model.respond(instructions, c.request);
            EXPECT_EQ(answer.extensions, c.extensions);
            EXPECT_EQ(answer.nameWords, c.nameWords);
            EXPECT_EQ(answer.minBytes, c.minBytes);
            EXPECT_EQ(answer.period, c.period);
            EXPECT_EQ(answer.periodCount, c.periodCount);
            EXPECT_EQ(answer.modifiedFrom, c.from);
            EXPECT_EQ(answer.modifiedTo, c.to);
            EXPECT_EQ(answer.understood, c.understood);
        }
    }
}

// An accent can be stored as its own character after the letter. Taken for a separator, it would
// cut the word into "re", "sume" and so on.
TEST(RuleBasedLanguageModelTest, DecomposedAccentsDoNotSplitWords) {
    RuleBasedLanguageModel model;
    // "résumé" with combining acute accents.
    const SmartSearchQuery answer = model.respond("", "re\u0301sume\u0301");
    // The expected word uses the single character U+00E9, so the model must also compose letter
    // and accent, not just keep them together.
    EXPECT_EQ(answer.nameWords, std::vector<std::string>{"r\u00E9sum\u00E9"});
}

}  // namespace
}  // namespace skerro
