#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace skerro {

// Counts the files and bytes of a selection on a background queue while the job already copies.
// Links are never followed; a folder itself is not counted; folders 512 levels below a source are
// not listed. Totals are published in batches, so readers see them grow.
class SelectionCounter : public std::enable_shared_from_this<SelectionCounter> {
public:
    struct Totals {
        std::int64_t bytes = 0;
        std::int64_t files = 0;
        bool done = false;
    };

    static std::shared_ptr<SelectionCounter> make();

    // Starts the walk on the global queue of utility priority and returns at once. Call once.
    void start(std::vector<std::filesystem::path> sources);
    // Makes a walk still running end early; it still adds what it has and says it is done.
    void stop();
    Totals totals() const;
    // Waits until the walk has ended.
    void wait() const;

private:
    SelectionCounter() = default;
    struct Batch {
        std::int64_t files = 0;
        std::int64_t bytes = 0;
    };
    void walk(const std::filesystem::path& path, int depth, Batch& batch);
    void publish(Batch& batch);
    bool isStopped() const;

    mutable std::mutex lock_;
    mutable std::condition_variable finished_;
    bool running_ = false;  // the walk was started and has not ended
    std::int64_t bytes_ = 0;
    std::int64_t files_ = 0;
    bool done_ = false;
    bool stopped_ = false;
};

}  // namespace skerro
