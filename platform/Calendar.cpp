/*
 * Answers calendar questions by loading a moment into a private clone of an ICU Gregorian
 * calendar, changing its fields there and reading the time back. The stored ICU object serves as a
 * template that holds the zone and locale. ICU reports errors through a status that later calls
 * pass along, so methods check it once after a chain of calls and then return no value, or 0 for
 * the year.
 */
#include "platform/Calendar.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>

namespace skerro {

namespace {

// ICU counts time as a floating-point number of milliseconds since 1970, so anything finer in the
// Date is dropped here.
UDate toUDate(Date date) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

Date fromUDate(UDate value) {
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(value)))));
}

// Names the ICU field that `add` must move by one for each unit. The last return covers a value
// outside the enumeration.
UCalendarDateFields field(Calendar::Unit unit) {
    switch (unit) {
        case Calendar::Unit::day: return UCAL_DAY_OF_MONTH;
        case Calendar::Unit::week: return UCAL_WEEK_OF_YEAR;
        case Calendar::Unit::month: return UCAL_MONTH;
        case Calendar::Unit::year: return UCAL_YEAR;
    }
    return UCAL_DAY_OF_MONTH;
}

}  // namespace

struct Calendar::State {
    std::string timeZone;
    std::string locale;
    std::unique_ptr<icu::Calendar> calendar;

    // Setting or even reading an ICU calendar changes its internal fields, so callers work on a
    // clone and leave the template alone.
    std::unique_ptr<icu::Calendar> fresh() const { return std::unique_ptr<icu::Calendar>(calendar->clone()); }
};

Calendar Calendar::current() { return Calendar({}, {}); }

Calendar::Calendar(const std::string& timeZone, const std::string& locale) : state_(std::make_unique<State>()) {
    // ICU answers an unknown zone name with its "Etc/Unknown" zone, which behaves as GMT, rather
    // than with a null pointer.
    std::unique_ptr<icu::TimeZone> zone(timeZone.empty()
                                            ? icu::TimeZone::createDefault()
                                            : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    // The name must be read before `zone.release()` below gives the zone to the calendar, which
    // owns it from then on.
    icu::UnicodeString zoneID;
    zone->getID(zoneID);
    zoneID.toUTF8String(state_->timeZone);
    const icu::Locale place = locale.empty() ? icu::Locale::getDefault() : icu::Locale::createFromName(locale.c_str());
    state_->locale = place.getName();
    UErrorCode status = U_ZERO_ERROR;
    state_->calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), place, status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        state_->calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), status);
    }
    // Lenient means out-of-range fields roll over instead of failing: 30 February 2024 becomes 1
    // March.
    state_->calendar->setLenient(true);
}

Calendar::~Calendar() = default;

// Clones the ICU object so that two Calendars never share one.
Calendar::Calendar(const Calendar& other) : state_(std::make_unique<State>()) {
    state_->timeZone = other.state_->timeZone;
    state_->locale = other.state_->locale;
    state_->calendar = other.state_->fresh();
}

Calendar& Calendar::operator=(const Calendar& other) {
    if (this != &other) *this = Calendar(other);
    return *this;
}

std::string Calendar::timeZone() const { return state_->timeZone; }

std::string Calendar::locale() const { return state_->locale; }

std::optional<Date> Calendar::startOfDay(Date date) const {
    auto calendar = state_->fresh();
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    const int year = calendar->get(UCAL_YEAR, status);
    const int month = calendar->get(UCAL_MONTH, status);
    const int day = calendar->get(UCAL_DAY_OF_MONTH, status);
    if (U_FAILURE(status)) return std::nullopt;
    // ICU counts months from 0 and `date` from 1, hence the added one. `this->` is needed because
    // the parameter hides the method of the same name.
    return this->date(year, month + 1, day);
}

std::optional<Date> Calendar::adding(Unit unit, int amount, Date date) const {
    auto calendar = state_->fresh();
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    // ICU pins the day when the target month is shorter: 31 January 2024 plus one month is 29
    // February. A negative amount moves back.
    calendar->add(field(unit), amount, status);
    const UDate moved = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(moved);
}

std::optional<std::pair<Date, Date>> Calendar::interval(Unit unit, Date date) const {
    // Starting from midnight means the steps below have to change just the day; the time is
    // already at zero.
    const auto day = startOfDay(date);
    if (!day) return std::nullopt;
    auto calendar = state_->fresh();
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(*day), status);
    switch (unit) {
        case Unit::day: break;
        // Moves within the current week to its first day. With weeks starting on Monday, Wednesday
        // 14 February 2024 gives Monday the 12th, and the interval ends on the 19th.
        case Unit::week: calendar->set(UCAL_DAY_OF_WEEK, calendar->getFirstDayOfWeek(status)); break;
        case Unit::month: calendar->set(UCAL_DAY_OF_MONTH, 1); break;
        case Unit::year: calendar->set(UCAL_DAY_OF_YEAR, 1); break;
    }
    const UDate start = calendar->getTime(status);
    // Adding a calendar unit rather than a fixed number of seconds keeps the end right when the
    // clocks change and a day lasts 23 or 25 hours.
    calendar->add(field(unit), 1, status);
    const UDate end = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::pair{fromUDate(start), fromUDate(end)};
}

std::optional<Date> Calendar::date(int year, int month, int day) const {
    auto calendar = state_->fresh();
    // `set` below leaves the milliseconds alone, so without the clear those of the cloned calendar
    // would remain in the result.
    calendar->clear();
    calendar->set(year, month - 1, day, 0, 0, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate value = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(value);
}

int Calendar::year(Date date) const {
    auto calendar = state_->fresh();
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    const int value = calendar->get(UCAL_YEAR, status);
    return U_FAILURE(status) ? 0 : value;
}

void setDeviceTimeZone(const std::string& timeZone) {
    // ICU takes ownership of the new zone. Calendars built earlier keep the zone they were given;
    // those built later with an empty zone name get this one.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
}

std::optional<Date> dateFromTimeT(std::time_t seconds) {
    // Truncated toward zero, so both ends convert back into Date's own range.
    constexpr auto earliest = std::chrono::duration_cast<std::chrono::seconds>(Date::duration::min());
    constexpr auto latest = std::chrono::duration_cast<std::chrono::seconds>(Date::duration::max());
    // The comparison is made in whole seconds, before the conversion to Date's finer ticks could
    // overflow.
    if (seconds < earliest.count() || seconds > latest.count()) return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(seconds)));
}

}  // namespace skerro
