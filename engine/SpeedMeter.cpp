/*
 * Keeps recent byte counts and divides the growth between the oldest and newest by the time
 * between them.
 */
#include "engine/SpeedMeter.h"

#include <algorithm>

#include "platform/Clock.h"

namespace skerro {

void SpeedMeter::reset(std::int64_t bytes, double now) {
    samples.clear();
    samples.push_back({now, bytes});
    started = now;
}

void SpeedMeter::reset(std::int64_t bytes) { reset(bytes, monotonicSeconds()); }

void SpeedMeter::add(std::int64_t bytes, double at) {
    // Two samples stay even after a long pause: with a window of 5, times 0, 1 and 10 leave 1 and
    // 10.
    samples.push_back({at, bytes});
    while (samples.size() >= 3 && at - samples.front().time > window) samples.pop_front();
}

double SpeedMeter::bytesPerSecond() const {
    if (samples.empty()) return 0;
    const double span = samples.back().time - samples.front().time;
    if (span <= 0.25) return 0;
    return static_cast<double>(samples.back().bytes - samples.front().bytes) / span;
}

std::optional<double> SpeedMeter::remainingSeconds(std::int64_t total, std::int64_t done) const {
    if (samples.empty() || samples.back().time - samples.front().time < 1.5) return std::nullopt;
    const double rate = bytesPerSecond();
    if (rate <= 0) return std::nullopt;
    // When `done` exceeds `total`, the estimate is 0, not negative.
    return static_cast<double>(std::max<std::int64_t>(total - done, 0)) / rate;
}

}  // namespace skerro
