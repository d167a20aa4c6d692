#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace skerro {

// Turns byte counts over time into a rate and an estimate of the time left. Times are seconds of
// the monotonic clock (monotonicSeconds()); the meter keeps the samples of its window, but never
// fewer than two.
struct SpeedMeter {
    struct Sample {
        double time = 0;
        std::int64_t bytes = 0;
        friend bool operator==(const Sample&, const Sample&) = default;
    };

    std::deque<Sample> samples;  // oldest first
    double window = 5.0;
    double started = 0;  // when the meter was last reset

    SpeedMeter() = default;
    SpeedMeter(double window, double started) : window(window), started(started) {}

    // One sample (now, bytes) and `started` = now.
    void reset(std::int64_t bytes, double now);
    void reset(std::int64_t bytes);
    void add(std::int64_t bytes, double at);

    // Bytes per second between the first and the last sample once they are over 0.25 s apart, else 0.
    double bytesPerSecond() const;
    // Seconds left at the current rate, once the samples span at least 1.5 s and the rate is positive.
    std::optional<double> remainingSeconds(std::int64_t total, std::int64_t done) const;
};

}  // namespace skerro
