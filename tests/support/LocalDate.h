#pragma once

#include <chrono>
#include <ctime>

#include "platform/Clock.h"

namespace skerro::test {

// The moment a wall clock in the local time zone shows the given date and time.
inline Date localDate(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

}  // namespace skerro::test
