/*
 * Converts Date to and from floating-point seconds and reads the monotonic clock, whose values are
 * meaningful just as differences and never as a Date.
 */
#include "platform/Clock.h"

#include <time.h>

#include <cmath>

namespace skerro {

double secondsSince1970(Date date) { return std::chrono::duration<double>(date.time_since_epoch()).count(); }

Date dateFromSecondsSince1970(double seconds) {
    // The cast truncates toward zero to Date's own tick.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace skerro
