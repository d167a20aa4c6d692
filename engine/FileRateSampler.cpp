#include "engine/FileRateSampler.h"

namespace skerro {

double FileRateSampler::filesPerSecond(std::int64_t done, bool paused, double now) {
    if (paused) {
        samples_.clear();
        return 0;
    }
    samples_.push_back({now, done});
    // Samples older than five seconds go, but never below three, so a slow stream of updates still
    // has a span to measure over.
    while (samples_.size() >= 3 && now - samples_.front().time > 5) samples_.erase(samples_.begin());
    const Sample& oldest = samples_.front();
    const Sample& newest = samples_.back();
    const double span = newest.time - oldest.time;
    if (span < 1) return 0;
    return static_cast<double>(newest.files - oldest.files) / span;
}

}  // namespace skerro
