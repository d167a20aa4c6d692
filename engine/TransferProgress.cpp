/*
 * Derives a progress bar's share from bytes, or from file counts when no bytes are known.
 */
#include "engine/TransferProgress.h"

#include <algorithm>

namespace skerro {

std::optional<double> TransferProgress::fraction() const {
    const bool finished = phase == Phase::finished;
    if (!countingComplete && !finished) return std::nullopt;
    double share;
    if (totalBytes > 0)
        share = static_cast<double>(doneBytes) / static_cast<double>(totalBytes);
    else if (totalFiles > 0)
        share = static_cast<double>(doneFiles) / static_cast<double>(totalFiles);
    else
        return std::nullopt;
    // 1000 of 1000 bytes gives 0.99 while running and 1.0 once finished.
    return std::min(share, finished ? 1.0 : 0.99);
}

}  // namespace skerro
