#pragma once

#include <cstdint>
#include <optional>

#include "core/FileProvider.h"
#include "engine/SpeedMeter.h"
#include "engine/TransferProgress.h"

namespace skerro {

// Drives a TransferProgress from the transfer events of a remote file provider (downloads after
// staging, uploads). Times are seconds of the monotonic clock.
struct RemoteTransferState {
    TransferProgress progress;
    std::int64_t finishedFiles = 0;
    SpeedMeter meter;
    double startedAt = 0;

    explicit RemoteTransferState(TransferProgress progress);
    RemoteTransferState(TransferProgress progress, double now);

    void apply(const RemoteFileEvent& event, double at);
    // Starts the elapsed time and the meter anew (after a pause or a reconnect).
    void restartClock();
    void restartClock(double now);

    // The estimate a remote transfer shows: from the elapsed time and the average of the byte and
    // file shares done, once 2 s have passed and more than half a percent is done.
    static std::optional<double> estimate(const TransferProgress& progress, double elapsed);
};

}  // namespace skerro
