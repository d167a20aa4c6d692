#pragma once

#include <chrono>

namespace skerro {

// Calendar time, as stored in records and shown to the user.
using Date = std::chrono::system_clock::time_point;

// Seconds since 1970 as a floating-point number, and back.
double secondsSince1970(Date date);
Date dateFromSecondsSince1970(double seconds);

// Seconds on a clock that never jumps (system uptime); every interval and rate is measured on it.
double monotonicSeconds();

}  // namespace skerro
