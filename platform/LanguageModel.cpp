/*
 * Turns a user's description of files into a search draft with the help of a language model. The
 * instructions, which contain today's date, and the user's text go to the model, and its
 * SmartSearchQuery answer is copied into a Draft with negative limits removed. The schema and its
 * value lists describe the fields such an answer has. One model is shared by the process behind a
 * mutex; the rule-based one fills the slot until another is set.
 */
#include "platform/LanguageModel.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <chrono>
#include <mutex>

#include "platform/Localizer.h"
#include "platform/RuleBasedLanguageModel.h"

namespace skerro {

// The period names a query may use. The schema below hands out this same list, and its description
// of the field explains the names, so a change here needs a matching change in that text.
const std::vector<std::string>& SmartSearchQuery::periodValues() {
    static const std::vector<std::string> values{"none",      "today",      "yesterday",  "this_week",
                                                 "last_week", "this_month", "last_month", "this_year",
                                                 "last_year", "last_days",  "year",       "range"};
    return values;
}

const std::vector<std::string>& SmartSearchQuery::kindValues() {
    static const std::vector<std::string> values{"files", "folders", "both"};
    return values;
}

// Describes each answer field by name, type and guidance for the model. The last member lists the
// permitted values and is filled only for period and kind; elsewhere it is empty. In the number
// fields 0 stands for "not asked for", which is also what draft() makes of negative sizes and day
// counts.
const std::vector<SmartSearchQuery::Property>& SmartSearchQuery::generationSchema() {
    static const std::vector<Property> schema{
        {"extensions",
         "array of string",
         "Lowercase file extensions without dot that match the requested kind of file, e.g. [\"pdf\"] for PDFs, "
         "[\"jpg\",\"jpeg\",\"png\",\"heic\",\"gif\",\"tiff\",\"webp\"] for photos or images, "
         "[\"mov\",\"mp4\",\"m4v\"] for videos, [\"mp3\",\"m4a\",\"wav\",\"aiff\",\"flac\"] for music or audio, "
         "[\"doc\",\"docx\",\"pages\",\"odt\",\"rtf\",\"txt\"] for text documents, "
         "[\"xls\",\"xlsx\",\"numbers\",\"csv\"] for spreadsheets, [\"ppt\",\"pptx\",\"key\"] for presentations, "
         "[\"zip\",\"rar\",\"7z\",\"tar\",\"gz\"] for archives, [\"dmg\",\"pkg\"] for installers. "
         "Empty if any kind of file.",
         {}},
        {"nameWords",
         "array of string",
         "Only if the user names a topic: the topic word plus its translations into German and English and common "
         "short forms, e.g. for invoices [\"rechnung\",\"invoice\"], for contracts [\"vertrag\",\"contract\"]. "
         "Never file types (pdf, photo), never years or numbers. Empty if no topic.",
         {}},
        {"contentText",
         "string",
         "Exact text that must appear INSIDE the files. Only fill this if the user explicitly asks for text or "
         "content inside files; otherwise empty.",
         {}},
        {"minBytes",
         "integer",
         "Minimum file size in bytes (1 KB = 1000, 1 MB = 1000000, 1 GB = 1000000000), or 0 if not specified.",
         {}},
        {"maxBytes", "integer", "Maximum file size in bytes, or 0 if not specified.", {}},
        {"period", "string",
         "Time period of the last modification. last_year for \"last year\"/\"letztes Jahr\", this_year, "
         "last_month, this_month, last_week, this_week, today, yesterday, last_days for \"in the last N days\", "
         "year for a named year like 2012, range only for explicit calendar dates, none if no time is mentioned.",
         periodValues()},
        {"periodCount", "integer", "Number of days for last_days (e.g. 30 for \"last 30 days\"), else 0.", {}},
        {"year", "integer", "Four-digit year for period year, else 0.", {}},
        {"modifiedFrom", "string", "Only for period range: first day as YYYY-MM-DD, else empty.", {}},
        {"modifiedTo", "string", "Only for period range: last day as YYYY-MM-DD, else empty.", {}},
        {"kind", "string", "What to find.", kindValues()},
    };
    return schema;
}

namespace {

// Guards the slot below; both accessors take it, since the model may be read and replaced from
// different threads.
std::mutex sharedModelMutex;
std::shared_ptr<LanguageModel>& sharedModelSlot() {
    static std::shared_ptr<LanguageModel> model;
    return model;
}

}  // namespace

std::shared_ptr<LanguageModel> LanguageModel::shared() {
    std::lock_guard lock(sharedModelMutex);
    auto& model = sharedModelSlot();
    // The default is made on first use, under the lock, so two simultaneous callers get the same
    // model. It also means the result is never null.
    if (!model) model = std::make_shared<RuleBasedLanguageModel>();
    return model;
}

void LanguageModel::setShared(std::shared_ptr<LanguageModel> model) {
    std::lock_guard lock(sharedModelMutex);
    // Setting a null pointer empties the slot, and the next shared() call fills it with a new
    // rule-based model.
    sharedModelSlot() = std::move(model);
}

namespace SmartSearch {

// No value means the model can be used; otherwise the result is the localized reason to show.
std::optional<std::string> availabilityMessage(LanguageModel::Availability availability) {
    switch (availability) {
        case LanguageModel::Availability::available: return std::nullopt;
        case LanguageModel::Availability::deviceNotEligible:
            return localized("This computer does not support Apple Intelligence.");
        case LanguageModel::Availability::notEnabled:
            return localized("Turn on Apple Intelligence in System Settings to describe searches.");
        case LanguageModel::Availability::modelNotReady:
            return localized("Apple Intelligence is still being set up. Please try again later.");
        // Leaves the switch for the general message, which also covers a value outside the
        // enumeration.
        case LanguageModel::Availability::unavailable: break;
    }
    return localized("Apple Intelligence is not available.");
}

std::optional<std::string> availabilityMessage() {
    return availabilityMessage(LanguageModel::shared()->availability());
}

// Gives the date with its weekday, such as "2024-03-05 (Tuesday)", so that the model can place
// expressions like "last week". The fixed locale keeps the weekday in English like the rest of the
// instructions, whatever language the user has set.
std::string todayLine(Date now) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(icu::UnicodeString("yyyy-MM-dd (EEEE)"), icu::Locale("en_US_POSIX"), status);
    // The day depends on the zone: 23:30 UTC is already the next day in Berlin. The formatter
    // takes ownership of the zone object, so it must not be deleted here.
    formatter.adoptTimeZone(icu::TimeZone::createDefault());
    // ICU expects a UDate, a floating-point count of milliseconds since the Unix epoch.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    icu::UnicodeString text;
    formatter.format(static_cast<UDate>(milliseconds), text);
    std::string line;
    text.toUTF8String(line);
    return line;
}

// Rebuilt for each request, because the date in it changes. The model is told to name a period
// instead of calculating dates.
std::string instructions(Date now) {
    return "You turn a user's description of files into search filters for a Linux file manager.\n"
           "Today is " +
           todayLine(now) +
           ". For time expressions choose the matching period; do not calculate dates yourself.\n"
           "Only set a filter the user actually asked for; leave everything else empty, 0 or none. Never invent "
           "file names.\n"
           "File types like PDF, photos or videos go into extensions, never into nameWords. Years are never "
           "nameWords.\n"
           "The user may write in German, English, French, Spanish or Portuguese.";
}

// Copies the answer field by field, so a field added to both types must be added here too.
Draft draft(const SmartSearchQuery& query) {
    Draft draft;
    draft.extensions = query.extensions;
    draft.nameWords = query.nameWords;
    draft.contentText = query.contentText;
    // A negative size would be no meaningful limit and becomes 0: -5 gives 0, while 5000000 stays
    // as it is.
    draft.minBytes = query.minBytes > 0 ? query.minBytes : 0;
    draft.maxBytes = query.maxBytes > 0 ? query.maxBytes : 0;
    draft.modifiedFrom = query.modifiedFrom;
    draft.modifiedTo = query.modifiedTo;
    draft.kind = query.kind;
    draft.period = query.period;
    draft.periodCount = query.periodCount > 0 ? query.periodCount : 0;
    // Unlike the counts above, the year is taken over unchanged, even when it is negative.
    draft.year = query.year;
    draft.understood = query.understood;
    return draft;
}

// Takes the model and the time from the caller, so the result does not depend on the shared slot
// or the clock.
Draft askModel(LanguageModel& model, const std::string& text, Date now) {
    return draft(model.respond(instructions(now), text));
}

Draft askModel(const std::string& text, Date now) {
    // The local shared pointer keeps the model alive until the answer is there, even if setShared
    // replaces it meanwhile. The mutex is already released by then, so a slow answer does not
    // block other callers of shared().
    const auto model = LanguageModel::shared();
    return askModel(*model, text, now);
}

}  // namespace SmartSearch

}  // namespace skerro
