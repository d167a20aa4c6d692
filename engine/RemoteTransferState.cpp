/*
 * Keeps a transfer's running totals and derives its speed and remaining time. Each event passed to
 * apply() updates the counters first, then the meter, then the estimate, which needs the new
 * totals. The caller sets the totals and serializes calls, as nothing here locks.
 */
#include "engine/RemoteTransferState.h"

#include <algorithm>

#include "platform/Clock.h"

namespace skerro {

RemoteTransferState::RemoteTransferState(TransferProgress progress)
    : RemoteTransferState(std::move(progress), monotonicSeconds()) {}

RemoteTransferState::RemoteTransferState(TransferProgress initial, double now)
    : progress(std::move(initial)), meter(5.0, now), startedAt(now) {
    meter.samples.push_back({now, progress.doneBytes});
}

void RemoteTransferState::apply(const RemoteFileEvent& event, double at) {
    switch (event.kind) {
        case RemoteFileEvent::Kind::started: progress.currentFile = event.name; break;
        case RemoteFileEvent::Kind::transferred: progress.doneBytes += event.bytes; break;
        case RemoteFileEvent::Kind::finished:
            progress.doneFiles += 1;
            // Bytes are increments here too: a 10-byte file with 6 already transferred must finish
            // with 4, or some count twice.
            progress.doneBytes += event.bytes;
            finishedFiles += 1;
            break;
        case RemoteFileEvent::Kind::skipped:
            // A skipped file advances the progress but not finishedFiles.
            progress.doneFiles += 1;
            progress.doneBytes += event.bytes;
            progress.skippedCount += 1;
            break;
    }
    meter.add(progress.doneBytes, at);
    progress.bytesPerSecond = meter.bytesPerSecond();
    progress.remainingSeconds = estimate(progress, at - startedAt);
}

void RemoteTransferState::restartClock() { restartClock(monotonicSeconds()); }

void RemoteTransferState::restartClock(double now) {
    // Time before this no longer counts as elapsed in the estimate.
    startedAt = now;
    meter.reset(progress.doneBytes, now);
}

std::optional<double> RemoteTransferState::estimate(const TransferProgress& progress, double elapsed) {
    if (elapsed < 2) return std::nullopt;
    double sum = 0;
    int shares = 0;
    if (progress.totalBytes >= 1) {
        sum += std::min(static_cast<double>(progress.doneBytes) / static_cast<double>(progress.totalBytes), 1.0);
        ++shares;
    }
    if (progress.totalFiles >= 1) {
        sum += std::min(static_cast<double>(progress.doneFiles) / static_cast<double>(progress.totalFiles), 1.0);
        ++shares;
    }
    if (shares == 0) return std::nullopt;
    const double mean = sum / shares;
    // A tiny share would give a huge estimate, and zero would divide by zero.
    if (mean <= 0.005) return std::nullopt;
    // With 50 of 100 bytes and 1 of 4 files done, the mean is 0.375; after 30 seconds, 50 remain.
    return std::max(elapsed * (1 - mean) / mean, 0.0);
}

}  // namespace skerro
