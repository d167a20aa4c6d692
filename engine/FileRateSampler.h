#pragma once

#include <cstdint>
#include <vector>

namespace skerro {

// The rate of files per second that the progress window shows, measured over about the last five
// seconds of its updates.
class FileRateSampler {
public:
    struct Sample {
        double time;  // seconds of system uptime
        std::int64_t files;
        friend bool operator==(const Sample&, const Sample&) = default;
    };

    // Adds a sample of the files done at `now` and gives the rate between the oldest and the newest
    // kept sample; 0 while they lie less than a second apart. Paused: forgets every sample and gives
    // 0, so the rate after a pause starts afresh.
    double filesPerSecond(std::int64_t done, bool paused, double now);

    const std::vector<Sample>& samples() const { return samples_; }

private:
    std::vector<Sample> samples_;
};

}  // namespace skerro
