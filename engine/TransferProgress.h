#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace skerro {

// The snapshot of a copy or move job (or of a remote transfer) that its progress handler receives;
// the queue pane and the progress window show nothing else.
struct TransferProgress {
    enum class Phase { preparing = 0, running = 1, paused = 2, finished = 3, cancelled = 4, failed = 5 };

    std::string title;  // "Copy", "Move", ...
    Phase phase = Phase::preparing;
    std::string currentFile;           // name of the item being worked on
    std::string sourceDirectory;       // folder of the current source
    std::string destinationDirectory;  // the destination folder
    std::int64_t totalBytes = 0;       // as far as known
    std::int64_t doneBytes = 0;        // copied, skipped or moved
    std::int64_t totalFiles = 0;
    std::int64_t doneFiles = 0;
    double bytesPerSecond = 0;  // 0 when unknown
    std::optional<double> remainingSeconds;
    std::int64_t errorCount = 0;
    std::int64_t skippedCount = 0;
    // What the job is doing now ("Copying", "Verifying SHA-256", ...), or at the end the last
    // failure's message; empty when there is nothing to say.
    std::string message;
    // A second status line for operations that run several jobs as one; a transfer job leaves it.
    std::string stage;
    bool countingComplete = true;  // the totals are final

    // The completed share for a progress bar: nothing while the count is still running (unless
    // finished) or when there is nothing to measure; never full before the job has finished.
    std::optional<double> fraction() const;

    friend bool operator==(const TransferProgress&, const TransferProgress&) = default;
};

}  // namespace skerro
