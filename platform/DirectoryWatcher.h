#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace skerro {

// Watches one folder and calls back on the main queue once a burst of changes is over: when the
// folder has been quiet for `quietSeconds` after the last event, or at the latest `maximumDelaySeconds`
// after the burst's first event, so that a folder written to without pause (a log folder) is still
// reloaded now and then. Changes: an entry created, deleted, moved in or out, or its attributes
// changed; the folder itself changed, deleted, moved or unmounted; a lost event queue.
//
// Linux: one inotify descriptor and one reader thread per watcher. The descriptor is closed by the
// watcher's end of life and nothing else; a callback still queued then never runs.
class DirectoryWatcher {
public:
    struct Timing {
        double quietSeconds = 0.3;
        double maximumDelaySeconds = 2.0;
    };

    // None when the folder cannot be watched (missing, not a folder, no permission, no descriptors).
    static std::unique_ptr<DirectoryWatcher> make(const std::filesystem::path& folder, std::function<void()> onChange,
                                                  Timing timing);
    static std::unique_ptr<DirectoryWatcher> make(const std::filesystem::path& folder, std::function<void()> onChange) {
        return make(folder, std::move(onChange), Timing{});
    }

    // Main thread: stops the reader, closes the descriptor and drops a callback still queued.
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

private:
    DirectoryWatcher(int inotifyFd, int stopFd, std::function<void()> onChange, Timing timing);
    void readLoop();

    int inotifyFd_;
    int stopFd_;
    std::function<void()> onChange_;
    Timing timing_;
    // Read on the main queue before a callback runs; cleared (main thread) at the end of life.
    std::shared_ptr<std::atomic<bool>> alive_;
    std::thread reader_;
};

}  // namespace skerro
