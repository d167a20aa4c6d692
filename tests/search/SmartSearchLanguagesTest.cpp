/*
 * Sends whole requests in German, English, French, Spanish and Portuguese through the rule-based
 * model and the driver's interpretation, and compares the form they give field by field. Each
 * language has a table of Request rows; check() interprets a row at one fixed moment and compares
 * its days as text. The last test looks at the summary line instead, and for that it sets the
 * table of the shared Localizer, which the fixture empties after each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/Calendar.h"
#include "platform/Localizer.h"
#include "platform/RuleBasedLanguageModel.h"
#include "search/SmartSearch.h"
#include "search/SmartSearchDriver.h"
#include "settings/Formatters.h"

namespace skerro {
namespace {

using namespace std::chrono_literals;

// What a request in plain words must put into the find-files form.
struct Request {
    // Rows fill these fields by position and may stop early; what they leave out takes its default
    // and is still checked. A new field therefore belongs at the end, or the rows shift.
    std::string text;
    std::string namePattern;
    // Compared in order: the request's own word stands first, its translations follow.
    std::vector<std::string> keywords;
    std::string contentText;
    // An empty pair of braces in a row means that no bound may be set, which is not the same as a
    // bound of 0.
    std::optional<std::int64_t> minSize;
    std::optional<std::int64_t> maxSize;
    // The text day() gives for a missing date, so a row that names no days demands that the result
    // has none.
    std::string from = "absent";
    std::string to = "absent";
    bool includeFolders = false;
    // False for requests of which nothing could be read; those rows expect the pattern "*" and no
    // keywords, so a leftover word never narrows the search.
    bool understood = true;
};

const std::string pdf = "*.pdf";
// The patterns are compared as one string, so an extension added to a kind has to appear here at
// its sorted place.
const std::string pictures = "*.bmp;*.dng;*.gif;*.heic;*.heif;*.jpeg;*.jpg;*.png;*.raw;*.svg;*.tif;*.tiff;*.webp";
const std::string documents = "*.doc;*.docx;*.md;*.odt;*.pages;*.pdf;*.rtf;*.txt";
const std::string spreadsheets = "*.csv;*.numbers;*.ods;*.xls;*.xlsx";
const std::string videos = "*.avi;*.m4v;*.mkv;*.mov;*.mp4;*.webm";
const std::string archives = "*.7z;*.gz;*.rar;*.tar;*.zip";
// Narrower than the documents above: "text files" takes in neither PDF nor Markdown files.
const std::string textFiles = "*.doc;*.docx;*.odt;*.pages;*.rtf;*.txt";

// Every day here is a day in Berlin; "now" is Thursday, 14 May 2026, and the week starts on Monday.
class SmartSearchLanguagesTest : public ::testing::Test {
protected:
    // Midnight in Berlin is still the day before in UTC, so day texts made in another device zone
    // could be off by one.
    static void SetUpTestSuite() { setDeviceTimeZone("Europe/Berlin"); }
    // The Localizer is shared, so a table left behind would translate texts in later tests.
    // TearDown runs even after a failed assertion.
    void TearDown() override { Localizer::shared().setTable("", {}); }

    const Calendar calendar{"Europe/Berlin", "de_DE"};
    const Date now = *Calendar("Europe/Berlin").date(2026, 5, 14) + 10h + 30min;

    std::string day(const std::optional<Date>& date) const {
        return date ? SmartSearch::dayFormatter().string(*date) : "absent";
    }

    // Each request gets a new model, so no row can depend on the one before it.
    SmartSearch::Result interpret(const std::string& text) const {
        RuleBasedLanguageModel model;
        return SmartSearchDriver::interpret(model, text, now, calendar);
    }

    void check(const std::vector<Request>& requests) const {
        for (const Request& request : requests) {
            // Adds the request to each failure message. The checks below do not stop at a failure,
            // so one run shows each wrong field of each row.
            SCOPED_TRACE(request.text);
            const SmartSearch::Result result = interpret(request.text);
            EXPECT_EQ(result.namePattern, request.namePattern);
            EXPECT_EQ(result.keywords, request.keywords);
            EXPECT_EQ(result.contentText, request.contentText);
            EXPECT_EQ(result.minSize, request.minSize);
            EXPECT_EQ(result.maxSize, request.maxSize);
            EXPECT_EQ(day(result.modifiedFrom), request.from);
            EXPECT_EQ(day(result.modifiedTo), request.to);
            EXPECT_EQ(result.includeFolders, request.includeFolders);
            EXPECT_EQ(result.understood, request.understood);
        }
    }
};

// Numbers use the decimal comma and units are powers of 1000: "1,5 und 2 GB" gives 1,500,000,000
// and 2,000,000,000, the first number borrowing the unit of the second. A known word is searched
// in the singular with its English partner, as "rechnung" and "invoice"; a name after "namens" is
// only lowered, so "projekte" keeps its plural. "Urlaubsfotos" expects a shorter picture list than
// "Fotos", without bmp, dng, heif, raw, svg and tif.
TEST_F(SmartSearchLanguagesTest, GermanRequests) {
    // Days count from 14 May 2026. Last week is Monday the 4th to Sunday the 10th. The last 30
    // days include today: 16 days from 15 April on and 14 in May. Three months back is 14
    // February, and the range starts a day later. "seit März" leaves the end open, but "seit Juni
    // 2025" ends today. "vor Juni 2025" stops on 31 May, "bis Juni 2025" on 30 June.
    check({
        // The window's own example.
        {"z. B. PDF-Rechnungen vom letzten Jahr über 1 MB",
         pdf,
         {"rechnung", "invoice"},
         "",
         1'000'000,
         {},
         "2025-01-01",
         "2025-12-31"},
        {"PDF-Rechnungen vom letzten Jahr über 1 MB",
         pdf,
         {"rechnung", "invoice"},
         "",
         1'000'000,
         {},
         "2025-01-01",
         "2025-12-31"},
        {"Fotos von gestern", pictures, {}, "", {}, {}, "2026-05-13", "2026-05-13"},
        {"Verträge seit März", "*", {"vertrag", "contract"}, "", {}, {}, "2026-03-01", "absent"},
        // A month still to come this year is last year's.
        {"Briefe im Oktober", "*", {"brief", "letter"}, "", {}, {}, "2025-10-01", "2025-10-31"},
        {"Dokumente mit dem Text „Mahnung“ aus 2024", documents, {}, "Mahnung", {}, {}, "2024-01-01", "2024-12-31"},
        {"Tabellen unter 500 KB von letzter Woche", spreadsheets, {}, "", {}, 500'000, "2026-05-04", "2026-05-10"},
        {"Videos zwischen 1,5 und 2 GB", videos, {}, "", 1'500'000'000, 2'000'000'000},
        {"Ordner und Dateien zur Steuer", "*", {"steuer", "tax"}, "", {}, {}, "absent", "absent", true},
        // A compound splits into its kind and its topic.
        {"Urlaubsfotos aus den letzten 30 Tagen",
         "*.gif;*.heic;*.jpeg;*.jpg;*.png;*.tiff;*.webp",
         {"urlaub", "vacation"},
         "",
         {},
         {},
         "2026-04-15",
         "2026-05-14"},
        // The verb comes last: the word before it is the text.
        {"Präsentationen mit mehr als 20 MB, die Quartal enthalten",
         "*.key;*.odp;*.ppt;*.pptx",
         {},
         "Quartal",
         20'000'000,
         {}},
        {"Berichte bis 2023", "*", {"bericht", "report"}, "", {}, {}, "absent", "2023-12-31"},
        {"Ordner namens Projekte", "*", {"projekte"}, "", {}, {}, "absent", "absent", true},
        // "hier" is German here, not the French yesterday.
        {"Notizen von hier", "*", {"notiz", "note"}},
        // A month with its year is that month; after "seit" it is where the time starts.
        {"PDF-Dateien aus Juni 2025", pdf, {}, "", {}, {}, "2025-06-01", "2025-06-30"},
        {"PDF-Dateien vom Juni 2025", pdf, {}, "", {}, {}, "2025-06-01", "2025-06-30"},
        {"PDF-Dateien im Juni 2025", pdf, {}, "", {}, {}, "2025-06-01", "2025-06-30"},
        {"Verträge seit Juni 2025", "*", {"vertrag", "contract"}, "", {}, {}, "2025-06-01", "2026-05-14"},
        {"Verträge vor Juni 2025", "*", {"vertrag", "contract"}, "", {}, {}, "absent", "2025-05-31"},
        {"Verträge bis Juni 2025", "*", {"vertrag", "contract"}, "", {}, {}, "absent", "2025-06-30"},
        {"Dateien über 1,5 MB", "*", {}, "", 1'500'000},
        {"Fotos der letzten 2 Wochen", pictures, {}, "", {}, {}, "2026-05-01", "2026-05-14"},
        {"Rechnungen der letzten 3 Monate", "*", {"rechnung", "invoice"}, "", {}, {}, "2026-02-15", "2026-05-14"},
        {"TXT-Dateien", "*.txt"},
        {"alles", "*"},
        // Nothing read: no leftover word is searched for.
        {"irgendwas Schönes", "*", {}, "", {}, {}, "absent", "absent", false, false},
    });
}

// Here the comma groups thousands and the dot is the decimal sign: "1,500 KB" and "1.5 MB" both
// come to 1,500,000 bytes. The English word comes first and the German one second, the reverse of
// the German table; "log" has no partner and stands alone.
TEST_F(SmartSearchLanguagesTest, EnglishRequests) {
    // "from June 2025" opens a range that ends today, while "in June 2025" is that month only; the
    // German "vom Juni 2025" also means just the month. "this month" runs to 31 May, past today,
    // but "the last 2 weeks" ends today. "txt files" means one extension, "text files" a whole
    // group.
    check({
        // The window's own example.
        {"PDF invoices from last year over 1 MB",
         pdf,
         {"invoice", "rechnung"},
         "",
         1'000'000,
         {},
         "2025-01-01",
         "2025-12-31"},
        {"photos from yesterday", pictures, {}, "", {}, {}, "2026-05-13", "2026-05-13"},
        {"contracts since March", "*", {"contract", "vertrag"}, "", {}, {}, "2026-03-01", "absent"},
        {"documents containing \"overdue\" this month", documents, {}, "overdue", {}, {}, "2026-05-01", "2026-05-31"},
        {"spreadsheets under 500 KB last week", spreadsheets, {}, "", {}, 500'000, "2026-05-04", "2026-05-10"},
        {"videos between 1.5 and 2 GB", videos, {}, "", 1'500'000'000, 2'000'000'000},
        {"folders and files about taxes", "*", {"tax", "steuer"}, "", {}, {}, "absent", "absent", true},
        {"receipts in the last 30 days", "*", {"receipt", "quittung"}, "", {}, {}, "2026-04-15", "2026-05-14"},
        {"reports before 2024", "*", {"report", "bericht"}, "", {}, {}, "absent", "2023-12-31"},
        // A thousands comma in English.
        {"logs over 1,500 KB", "*", {"log"}, "", 1'500'000, {}},
        {"pdf files modified in June 2025", pdf, {}, "", {}, {}, "2025-06-01", "2025-06-30"},
        {"pdf files from June 2025", pdf, {}, "", {}, {}, "2025-06-01", "2026-05-14"},
        {"pdf files since June 2025", pdf, {}, "", {}, {}, "2025-06-01", "2026-05-14"},
        {"larger than 1.5 MB", "*", {}, "", 1'500'000},
        {"photos from the last 3 months", pictures, {}, "", {}, {}, "2026-02-15", "2026-05-14"},
        {"reports of the last 2 weeks", "*", {"report", "bericht"}, "", {}, {}, "2026-05-01", "2026-05-14"},
        {"txt files", "*.txt"},
        {"text files", textFiles},
        {"everything", "*"},
        {"something nice", "*", {}, "", {}, {}, "absent", "absent", false, false},
    });
}

// Keywords come in threes: the French word, then the German and the English one. A name after
// "appelés" is not translated, so "budget" stands alone. Mo, Ko and Go count like MB, KB and GB,
// so "moins de 500 Ko" is an upper bound of 500,000.
TEST_F(SmartSearchLanguagesTest, FrenchRequests) {
    // "hier" means yesterday here, even behind the apostrophe of "d'hier", whereas the German
    // table reads it as no date at all. The spaces inside « impayé » do not belong to the text.
    // The number may stand before "derniers" or "dernières": "des 2 dernières semaines" gives the
    // same 14 days as the German and English rows. "tableurs" expects a spreadsheet list without
    // ods.
    check({
        {"factures PDF de l'année dernière de plus de 1 Mo",
         pdf,
         {"facture", "rechnung", "invoice"},
         "",
         1'000'000,
         {},
         "2025-01-01",
         "2025-12-31"},
        {"photos d'hier", pictures, {}, "", {}, {}, "2026-05-13", "2026-05-13"},
        {"contrats depuis mars", "*", {"contrat", "vertrag", "contract"}, "", {}, {}, "2026-03-01", "absent"},
        {"documents contenant « impayé » ce mois-ci", documents, {}, "impayé", {}, {}, "2026-05-01", "2026-05-31"},
        {"tableurs de moins de 500 Ko de la semaine dernière",
         "*.csv;*.numbers;*.xls;*.xlsx",
         {},
         "",
         {},
         500'000,
         "2026-05-04",
         "2026-05-10"},
        {"vidéos entre 1,5 et 2 Go", videos, {}, "", 1'500'000'000, 2'000'000'000},
        {"dossiers et fichiers de rapports",
         "*",
         {"rapport", "bericht", "report"},
         "",
         {},
         {},
         "absent",
         "absent",
         true},
        {"reçus des 30 derniers jours", "*", {"reçu", "quittung", "receipt"}, "", {}, {}, "2026-04-15", "2026-05-14"},
        {"rapports avant 2024", "*", {"rapport", "bericht", "report"}, "", {}, {}, "absent", "2023-12-31"},
        {"photos en juin 2025", pictures, {}, "", {}, {}, "2025-06-01", "2025-06-30"},
        {"photos dans juin 2025", pictures, {}, "", {}, {}, "2025-06-01", "2025-06-30"},
        {"factures depuis juin 2025", "*", {"facture", "rechnung", "invoice"}, "", {}, {}, "2025-06-01", "2026-05-14"},
        {"fichiers appelés budget", "*", {"budget"}},
        {"fichiers txt des 2 dernières semaines", "*.txt", {}, "", {}, {}, "2026-05-01", "2026-05-14"},
        {"vidéos des 3 derniers mois", videos, {}, "", {}, {}, "2026-02-15", "2026-05-14"},
        {"quelque chose de joli", "*", {}, "", {}, {}, "absent", "absent", false, false},
    });
}

// "más de" sets the lower size bound and "menos de" the upper one. "de junio 2025" is the whole
// month and does not open a range as the English "from" does; "desde junio de 2025" runs on until
// today. With or without the "de" before the year, the month is read alike.
TEST_F(SmartSearchLanguagesTest, SpanishRequests) {
    // "archivos" alone names no kind, so "archivos llamados presupuesto" searches all files, but
    // "archivos comprimidos" means the archive formats. "hojas" and "hojas de cálculo" give the
    // same spreadsheet list. In "fotos llamadas playa de las últimas 2 semanas" the name has to
    // end after "playa", so that the rest is still read as 1 to 14 May.
    check({
        {"facturas PDF del año pasado de más de 1 MB",
         pdf,
         {"factura", "rechnung", "invoice"},
         "",
         1'000'000,
         {},
         "2025-01-01",
         "2025-12-31"},
        {"fotos de ayer", pictures, {}, "", {}, {}, "2026-05-13", "2026-05-13"},
        {"contratos desde marzo", "*", {"contrato", "vertrag", "contract"}, "", {}, {}, "2026-03-01", "absent"},
        {"documentos que contienen \"moroso\" este mes", documents, {}, "moroso", {}, {}, "2026-05-01", "2026-05-31"},
        {"hojas de menos de 500 KB de la semana pasada", spreadsheets, {}, "", {}, 500'000, "2026-05-04", "2026-05-10"},
        {"vídeos entre 1,5 y 2 GB", videos, {}, "", 1'500'000'000, 2'000'000'000},
        {"carpetas y archivos de informes",
         "*",
         {"informe", "bericht", "report"},
         "",
         {},
         {},
         "absent",
         "absent",
         true},
        {"recibos de los últimos 30 días",
         "*",
         {"recibo", "quittung", "receipt"},
         "",
         {},
         {},
         "2026-04-15",
         "2026-05-14"},
        {"informes antes de 2024", "*", {"informe", "bericht", "report"}, "", {}, {}, "absent", "2023-12-31"},
        {"fotos en junio de 2025", pictures, {}, "", {}, {}, "2025-06-01", "2025-06-30"},
        {"fotos de junio 2025", pictures, {}, "", {}, {}, "2025-06-01", "2025-06-30"},
        {"contratos desde junio de 2025",
         "*",
         {"contrato", "vertrag", "contract"},
         "",
         {},
         {},
         "2025-06-01",
         "2026-05-14"},
        {"hojas de cálculo", spreadsheets},
        {"archivos comprimidos", archives},
        {"archivos llamados presupuesto", "*", {"presupuesto"}},
        {"fotos llamadas playa de las últimas 2 semanas", pictures, {"playa"}, "", {}, {}, "2026-05-01", "2026-05-14"},
        {"algo bonito", "*", {}, "", {}, {}, "absent", "absent", false, false},
    });
}

// Prepositions melt into the next word: "deste ano" and "neste ano" both give the whole of 2026,
// up to 31 December, and "desta semana" the week from Monday 11 to Sunday 17 May. A current period
// thus reaches past today, unlike "dos últimos 30 dias", which ends on 14 May.
TEST_F(SmartSearchLanguagesTest, PortugueseRequests) {
    // "até 2023" includes its year and ends on 2023-12-31, the same day that "antes de 2024" gives
    // in the Spanish table. "arquivos" alone is plain files and takes the pattern "*", while
    // "arquivos compactados" takes the archive list. Accents stay in the keyword, as in
    // "relatório" and "orçamento".
    check({
        {"faturas PDF do ano passado com mais de 1 MB",
         pdf,
         {"fatura", "rechnung", "invoice"},
         "",
         1'000'000,
         {},
         "2025-01-01",
         "2025-12-31"},
        {"fotos de ontem", pictures, {}, "", {}, {}, "2026-05-13", "2026-05-13"},
        {"contratos desde março", "*", {"contrato", "vertrag", "contract"}, "", {}, {}, "2026-03-01", "absent"},
        {"documentos que contêm \"atrasado\" este mês", documents, {}, "atrasado", {}, {}, "2026-05-01", "2026-05-31"},
        {"planilhas com menos de 500 KB da semana passada",
         spreadsheets,
         {},
         "",
         {},
         500'000,
         "2026-05-04",
         "2026-05-10"},
        {"vídeos entre 1,5 e 2 GB", videos, {}, "", 1'500'000'000, 2'000'000'000},
        {"pastas e arquivos de relatórios",
         "*",
         {"relatório", "bericht", "report"},
         "",
         {},
         {},
         "absent",
         "absent",
         true},
        {"recibos dos últimos 30 dias", "*", {"recibo", "quittung", "receipt"}, "", {}, {}, "2026-04-15", "2026-05-14"},
        {"relatórios até 2023", "*", {"relatório", "bericht", "report"}, "", {}, {}, "absent", "2023-12-31"},
        {"fotos deste ano", pictures, {}, "", {}, {}, "2026-01-01", "2026-12-31"},
        {"fotos neste ano", pictures, {}, "", {}, {}, "2026-01-01", "2026-12-31"},
        {"documentos desta semana", documents, {}, "", {}, {}, "2026-05-11", "2026-05-17"},
        {"fotos em junho de 2025", pictures, {}, "", {}, {}, "2025-06-01", "2025-06-30"},
        {"arquivos chamados orçamento", "*", {"orçamento"}},
        {"arquivos compactados dos últimos 3 meses", archives, {}, "", {}, {}, "2026-02-15", "2026-05-14"},
        {"alguma coisa bonita", "*", {}, "", {}, {}, "absent", "absent", false, false},
    });
}

// The summary speaks the window's language, dates included, whatever the system's locale.
TEST_F(SmartSearchLanguagesTest, TheSummarySpeaksTheInterfacesLanguage) {
    // The calendar's locale is American in both halves, so the German dates in the first can only
    // come from the language given to the Localizer.
    const Calendar american{"Europe/Berlin", "en_US"};
    RuleBasedLanguageModel model;
    // The request stays German in both halves, which shows that its own language does not decide
    // that of the summary.
    const std::string request = "PDF-Rechnungen vom letzten Jahr über 1 MB";
    // One entry is enough, as the label of the keywords is the only translated text in this
    // summary; %@ marks where the keywords go.
    Localizer::shared().setTable("de", {{"Keywords: %@", "Stichwörter: %@"}});
    // The size text comes from the same formatter that the expectation calls, so this checks its
    // place in the line and not how a size is written.
    EXPECT_EQ(SmartSearchDriver::interpret(model, request, now, american).summary,
              "PDF  \u00B7  Stichwörter: rechnung / invoice  \u00B7  \u2265 " + byteCountFormatter().string(1'000'000) +
                  "  \u00B7  01.01.2025 \u2013 31.12.2025");
    // With an empty table the English key itself is shown, and the dates change to the English
    // form.
    Localizer::shared().setTable("en", {});
    EXPECT_EQ(SmartSearchDriver::interpret(model, request, now, american).summary,
              "PDF  \u00B7  Keywords: rechnung / invoice  \u00B7  \u2265 " + byteCountFormatter().string(1'000'000) +
                  "  \u00B7  Jan 1, 2025 \u2013 Dec 31, 2025");
}

}  // namespace
}  // namespace skerro
