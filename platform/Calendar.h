#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/Clock.h"

namespace skerro {

// The Gregorian calendar of a time zone and a locale (the locale decides the week's first day).
// Immutable; safe to use from several threads, since every call works on its own copy.
class Calendar {
public:
    enum class Unit { day, week, month, year };

    // The device's calendar: the default time zone and locale at the moment of the call.
    static Calendar current();

    // An empty time zone or locale means the device's.
    explicit Calendar(const std::string& timeZone, const std::string& locale = {});
    ~Calendar();
    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar& other);

    std::string timeZone() const;
    std::string locale() const;

    // Midnight of the day that holds `date`.
    std::optional<Date> startOfDay(Date date) const;
    // `date` moved by `amount` units, the smaller fields kept where the calendar allows.
    std::optional<Date> adding(Unit unit, int amount, Date date) const;
    // The start of the unit that holds `date` and the start of the next one.
    std::optional<std::pair<Date, Date>> interval(Unit unit, Date date) const;
    // Midnight of a day given by its year, month (1-12) and day of month.
    std::optional<Date> date(int year, int month, int day) const;
    int year(Date date) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whole seconds since 1970 as a Date, or none when the moment lies outside what a Date holds (about
// 1677-09-21 to 2262-04-11): a date read from elsewhere (a server's listing) may name any year, and a
// wrapped one would put an old file ahead of today's.
std::optional<Date> dateFromTimeT(std::time_t seconds);

// Makes a time zone ("Europe/Berlin") the device's for the rest of the process. The program leaves the
// system's; tests fix one so that their days do not depend on the machine.
void setDeviceTimeZone(const std::string& timeZone);

}  // namespace skerro
