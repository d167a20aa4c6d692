/*
 * Turns numbers, dates, permission bits and transfer rates into display text through ICU, and
 * reads typed permissions back into bits. The free size and rate functions choose a form and pass
 * the number on to the shared formatters. Number formats sit in one immutable set behind a mutex,
 * while the date formatter rebuilds its ICU object under its own lock. Changing the date format
 * takes two steps: setListDateFormat stores the text, and applyDateFormatSetting then puts it into
 * effect. setFormattingLocale replaces the number set and rebuilds the date formatter.
 */
#include "settings/Formatters.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdint>

#include "platform/Localizer.h"
#include "platform/Log.h"
#include "platform/TextHelpers.h"
#include "platform/Translatable.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace {

const Log formatterLog("Formatters");

// An empty identifier means ICU's default locale, the same one numberFormats() starts with, so ""
// returns the formatters to the process's own conventions.
icu::Locale makeLocale(const std::string& identifier) {
    return identifier.empty() ? icu::Locale::getDefault() : icu::Locale::createFromName(identifier.c_str());
}

// toUTF8String appends to its target, so the result has to start empty.
std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// The number formats of one locale; replaced whole when the locale changes, so a worker thread that
// holds one keeps a consistent set.
struct NumberFormats {
    // minMaxFraction(0, n) rounds to at most n digits and drops trailing zeros: with n = 2, 1.20
    // becomes "1.2" and 3.00 becomes "3". The exact format turns grouping off because its text
    // goes into an input field, where 1234.567 must not gain a separator.
    explicit NumberFormats(const icu::Locale& locale)
        : upToNoFraction(
              icu::number::NumberFormatter::withLocale(locale).precision(icu::number::Precision::minMaxFraction(0, 0))),
          upToOneFraction(
              icu::number::NumberFormatter::withLocale(locale).precision(icu::number::Precision::minMaxFraction(0, 1))),
          upToTwoFractions(
              icu::number::NumberFormatter::withLocale(locale).precision(icu::number::Precision::minMaxFraction(0, 2))),
          grouped(icu::number::NumberFormatter::withLocale(locale).grouping(UNUM_GROUPING_AUTO)),
          exact(icu::number::NumberFormatter::withLocale(locale)
                    .precision(icu::number::Precision::minMaxFraction(0, 3))
                    .grouping(UNUM_GROUPING_OFF)) {}

    icu::number::LocalizedNumberFormatter upToNoFraction;
    icu::number::LocalizedNumberFormatter upToOneFraction;
    icu::number::LocalizedNumberFormatter upToTwoFractions;
    icu::number::LocalizedNumberFormatter grouped;
    icu::number::LocalizedNumberFormatter exact;
};

std::mutex numberFormatsMutex;
// Call this only with numberFormatsMutex held, and do not keep the reference after unlocking,
// because setFormattingLocale assigns a new pointer through it.
std::shared_ptr<const NumberFormats>& numberFormatsLocked() {
    static std::shared_ptr<const NumberFormats> formats;
    return formats;
}

// Returns its own shared pointer, so the caller formats without the lock and its set stays alive
// even if the locale is changed meanwhile. The first call builds the set unless
// setFormattingLocale has already done so.
std::shared_ptr<const NumberFormats> numberFormats() {
    std::lock_guard lock(numberFormatsMutex);
    auto& formats = numberFormatsLocked();
    if (!formats) formats = std::make_shared<const NumberFormats>(icu::Locale::getDefault());
    return formats;
}

std::optional<std::string> formatNumber(const icu::number::LocalizedNumberFormatter& formatter, double value) {
    // ICU calls do nothing once the status holds a failure, so one check after both calls covers
    // formatting and conversion. Callers put plain digits in place of a missing result.
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = formatter.formatDouble(value, status);
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status)) return std::nullopt;
    return utf8(text);
}

std::mutex listDateFormatMutex;
// The caller must hold listDateFormatMutex while it uses the reference. The text starts as the
// default pattern, so reading it before any setting is loaded is fine.
std::string& listDateFormatLocked() {
    static std::string format = AppSettings::defaultDateFormat;
    return format;
}

}  // namespace

std::string ByteCountFormatter::string(std::int64_t bytes) const {
    // One set is fetched for the whole call, so a locale change in the middle cannot mix two
    // locales in one text.
    auto formats = numberFormats();
    // Whole bytes below one kilobyte are written as they are.
    if (bytes > -1000 && bytes < 1000) {
        std::string number =
            formatNumber(formats->upToNoFraction, static_cast<double>(bytes)).value_or(std::to_string(bytes));
        // Both 1 and -1 take the singular word; 0 takes the plural.
        return number + " " + localized(bytes == 1 || bytes == -1 ? "byte" : translatable("bytes"));
    }
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // Runs parallel to units. The digits must agree with the three formatters chosen below,
    // because the step-up test rounds with this table while the formatter does the rounding that
    // is shown.
    static const int fractionDigits[] = {0, 1, 2, 2, 2, 2};
    std::size_t unit = 0;
    double value = static_cast<double>(bytes) / 1000.0;
    // Captures unit by reference, so after each step the next test rounds with the digits of the
    // new unit. 999,960,000 bytes is 999.96 MB, which rounds to 1000.0 and steps up to 0.99996 GB,
    // shown as "1 GB".
    auto rounded = [&](double number) {
        double scale = std::pow(10.0, fractionDigits[unit]);
        return std::nearbyint(number * scale) / scale;
    };
    // Step up while the value, rounded as it would be shown, still reaches 1000 ("1 MB", not "1,000 KB").
    while (unit + 1 < std::size(units) && std::fabs(rounded(value)) >= 1000.0) {
        value /= 1000.0;
        ++unit;
    }
    // Gets the unrounded value and rounds it itself; the result of rounded() serves only the loop
    // and the fallback text.
    const auto& formatter = fractionDigits[unit] == 0   ? formats->upToNoFraction
                            : fractionDigits[unit] == 1 ? formats->upToOneFraction
                                                        : formats->upToTwoFractions;
    std::string number = formatNumber(formatter, value).value_or(std::to_string(rounded(value)));
    return number + " " + localized(units[unit]);
}

std::string ByteCountFormatter::exactString(std::int64_t bytes) const {
    auto formats = numberFormats();
    // Unit symbols as a size field reads them, in every language.
    static constexpr std::pair<const char*, std::int64_t> units[] = {
        {"TB", 1'000'000'000'000}, {"GB", 1'000'000'000}, {"MB", 1'000'000}, {"KB", 1'000}};
    // Goes from the largest unit down and takes the first that is not larger than the size and
    // leaves no remainder at three digits. 1,450,000 divides by 1000 and gives "1.45 MB";
    // 1,234,567 does not, so it falls to KB as "1234.567 KB".
    for (const auto& [unit, factor] : units) {
        const std::int64_t step = factor / 1000;  // the third fraction digit
        if ((bytes < factor && bytes > -factor) || bytes % step != 0) continue;
        const double value = static_cast<double>(bytes / step) / 1000.0;
        return formatNumber(formats->exact, value).value_or(std::to_string(value)) + " " + unit;
    }
    // Reached only for magnitudes below 1000: the KB step is 1, so every larger size has already
    // found a unit.
    return formatNumber(formats->exact, static_cast<double>(bytes)).value_or(std::to_string(bytes)) + " B";
}

std::optional<std::string> DecimalFormatter::string(std::int64_t number) const {
    auto formats = numberFormats();
    UErrorCode status = U_ZERO_ERROR;
    // formatInt keeps all digits, where a detour through double would lose some above 2^53.
    auto formatted = formats->grouped.formatInt(number, status);
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status)) return std::nullopt;
    return utf8(text);
}

// Not locked by itself: ListDateFormatter holds mutex_ around each use after construction. Whoever
// changes locale, timeZone or pattern must call rebuild() afterwards, since format is derived from
// all three.
struct ListDateFormatter::State {
    std::string locale;
    std::string timeZone;
    std::optional<std::string> pattern;  // none: the short styles
    std::unique_ptr<icu::DateFormat> format;

    // Builds the formatter for the current settings; a pattern ICU refuses gives the short styles.
    bool rebuild() {
        icu::Locale icuLocale = makeLocale(locale);
        std::unique_ptr<icu::DateFormat> made;
        bool patternAccepted = true;
        if (pattern) {
            UErrorCode status = U_ZERO_ERROR;
            made = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(*pattern), icuLocale, status);
            // ICU takes unknown field letters ("t") without complaint and refuses them only when formatting.
            if (U_SUCCESS(status)) {
                icu::UnicodeString sample;
                made->format(0.0, sample, nullptr, status);
            }
            // Clearing the pattern as well as the object makes pattern() report the short styles
            // actually in use, and keeps a later setLocale from trying the refused text again.
            if (U_FAILURE(status)) {
                formatterLog.error("The date format %@ cannot be used: %@",
                                   {LogArg::publicValue(*pattern), LogArg::publicValue(u_errorName(status))});
                made.reset();
                pattern.reset();
                patternAccepted = false;
            }
        }
        if (!made)
            made.reset(
                icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, icuLocale));
        if (made) {
            // adoptTimeZone takes ownership of the zone, so it must not be deleted here. The zone
            // is set on each rebuild because the new object starts with the default one.
            made->adoptTimeZone(timeZone.empty()
                                    ? icu::TimeZone::createDefault()
                                    : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
        }
        format = std::move(made);
        // False only when a pattern was given and refused; the short styles then apply, so false
        // does not mean that there is no formatter.
        return patternAccepted;
    }
};

// No lock is needed while no other thread can know the object. Locale and time zone are still
// empty, which selects the process's own.
ListDateFormatter::ListDateFormatter() : state_(std::make_unique<State>()) {
    state_->pattern = AppSettings::defaultDateFormat;
    state_->rebuild();
}

// Defined here because the unique_ptr can destroy State only where the type is complete.
ListDateFormatter::~ListDateFormatter() = default;

// The lock covers the formatting itself, since an ICU date format changes its internal calendar
// while it works. Without a formatter the text is empty.
std::string ListDateFormatter::string(Date date) const {
    std::lock_guard lock(mutex_);
    if (!state_->format) return {};
    // UDate counts milliseconds as a double, so finer parts of the time are cut off first.
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString text;
    state_->format->format(static_cast<UDate>(milliseconds), text);
    return utf8(text);
}

// An empty text is not read as a request for the short styles here; applyDateFormatSetting makes
// that choice.
bool ListDateFormatter::setPattern(const std::string& pattern) {
    std::lock_guard lock(mutex_);
    state_->pattern = pattern;
    return state_->rebuild();
}

void ListDateFormatter::setShortStyles() {
    std::lock_guard lock(mutex_);
    state_->pattern.reset();
    state_->rebuild();
}

std::string ListDateFormatter::pattern() const {
    std::lock_guard lock(mutex_);
    if (state_->pattern) return *state_->pattern;
    // Only SimpleDateFormat can give its pattern, so the short styles' object is tested for that
    // type; anything else, or no object, gives "".
    if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(state_->format.get())) {
        icu::UnicodeString text;
        simple->toPattern(text);
        return utf8(text);
    }
    return {};
}

// A pattern that was in effect is compiled again for the new locale. The result of rebuild() is
// dropped, so a refusal here shows only in the log and through pattern().
void ListDateFormatter::setLocale(const std::string& locale, const std::string& timeZone) {
    std::lock_guard lock(mutex_);
    state_->locale = locale;
    state_->timeZone = timeZone;
    state_->rebuild();
}

const ByteCountFormatter& byteCountFormatter() {
    static const ByteCountFormatter formatter;
    return formatter;
}

const DecimalFormatter& decimalFormatter() {
    static const DecimalFormatter formatter;
    return formatter;
}

// Unlike the other two this one is not const: a change of pattern or locale through the reference
// affects all its users.
ListDateFormatter& listDateFormatter() {
    static ListDateFormatter formatter;
    return formatter;
}

std::string listDateFormat() {
    std::lock_guard lock(listDateFormatMutex);
    return listDateFormatLocked();
}

// Only stores the text; listDateFormatter() keeps its old format until applyDateFormatSetting
// runs.
void setListDateFormat(std::string format) {
    std::lock_guard lock(listDateFormatMutex);
    listDateFormatLocked() = std::move(format);
}

void applyDateFormatSetting() {
    // Works on a copy, so the setting's lock is released before the formatter takes its own. If
    // the pattern is refused, the stored text stays as it was while the formatter shows the short
    // styles.
    std::string format = listDateFormat();
    if (format.empty())
        listDateFormatter().setShortStyles();
    else
        listDateFormatter().setPattern(format);
}

// The inner block releases the number lock before the date formatter locks itself, so the two are
// not held together. The time zone matters to the dates only.
void setFormattingLocale(const std::string& locale, const std::string& timeZone) {
    {
        std::lock_guard lock(numberFormatsMutex);
        numberFormatsLocked() = std::make_shared<const NumberFormats>(makeLocale(locale));
    }
    listDateFormatter().setLocale(locale, timeZone);
}

std::string formatSize(std::int64_t bytes, SizeDisplay display) {
    // The check comes before the display mode is looked at, so a negative count gives the dash in
    // both forms.
    if (bytes < 0) return "\u2014";
    if (display == SizeDisplay::human) return byteCountFormatter().string(bytes);
    return decimalFormatter().string(bytes).value_or(std::to_string(bytes)) + " " + localized("bytes");
}

std::string formatSize(std::int64_t bytes) { return formatSize(bytes, AppSettings::shared().sizeDisplay()); }

std::string formatSizeCompact(std::int64_t bytes, SizeDisplay display) {
    if (bytes < 0) return "\u2014";
    // The human form keeps its unit even in a narrow column, since "1.2" alone would not tell MB
    // from GB; only the exact form can do without a word.
    if (display == SizeDisplay::human) return byteCountFormatter().string(bytes);
    return decimalFormatter().string(bytes).value_or(std::to_string(bytes));
}

std::string formatSizeCompact(std::int64_t bytes) {
    return formatSizeCompact(bytes, AppSettings::shared().sizeDisplay());
}

namespace {

constexpr char permissionLetters[] = "rwxrwxrwx";
// Entry i is the bit for permissionLetters[i]; permissionString and parsePermissions both rely on
// this pairing, so change the two arrays together.
constexpr mode_t permissionBits[] = {0400, 0200, 0100, 0040, 0020, 0010, 0004, 0002, 0001};

}  // namespace

// The type character comes from the caller; file-type bits in the mode are ignored. Mode 0644 with
// '-' gives "-rw-r--r--".
std::string permissionString(std::optional<mode_t> mode, char type) {
    if (!mode) return {};
    std::string text(1, type);
    for (int i = 0; i < 9; ++i) text.push_back((*mode & permissionBits[i]) ? permissionLetters[i] : '-');
    return text;
}

std::optional<mode_t> parsePermissions(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // Octal digits are tried first. "755" is read as (7 * 8 + 5) * 8 + 5 = 493, which is 0755, and
    // a fourth digit in front, as in "4755", carries the set-id and sticky bits. "789" is no octal
    // number and fails the length check further down.
    if ((text.size() == 3 || text.size() == 4) && text.find_first_not_of("01234567") == std::string_view::npos) {
        mode_t bits = 0;
        for (char digit : text) bits = bits * 8 + static_cast<mode_t>(digit - '0');
        return bits;
    }
    // A ten-character text starts with a type character of any kind, possibly not ASCII: keep the nine
    // bytes at the end, which must then be the nine ASCII permission characters.
    if (graphemeCount(text) == 10 && text.size() > 9) text = text.substr(text.size() - 9);
    // After a type character has been cut off exactly nine bytes must remain; this also keeps the
    // index in the loop below within the text.
    if (text.size() != 9) return std::nullopt;
    mode_t bits = 0;
    // Each place accepts its own letter or '-', so "rwxr-xr-x" gives 0755, while "wrxr-xr-x" and
    // "rwsr-xr-x" are refused.
    for (int i = 0; i < 9; ++i) {
        if (text[i] == permissionLetters[i])
            bits |= permissionBits[i];
        else if (text[i] != '-')
            return std::nullopt;
    }
    return bits;
}

std::string formatTransferRate(double bytesPerSecond) {
    // Written as a negated comparison so that not-a-number, which fails every comparison, is
    // caught together with zero and negative rates.
    if (!(bytesPerSecond > 0) || std::isinf(bytesPerSecond)) return "\u2013";
    // Measured rates are far below 2^63; clamp rather than overflow on a nonsense value.
    double whole = std::min(std::floor(bytesPerSecond), 9223372036854774784.0);
    // A rate between 0 and 1 passes the check above and is rounded down, so it shows as "0
    // bytes/s"; 1,234,567.8 becomes "1.2 MB/s".
    return byteCountFormatter().string(static_cast<std::int64_t>(whole)) + "/s";
}

}  // namespace skerro
