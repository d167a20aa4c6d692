/*
 * Turns a progress snapshot into the texts and bar values to display. make fills a fresh state
 * from its arguments and keeps nothing between calls. One decision, whether the totals are final,
 * steers both the byte and the file block: with it they get a fraction, a percentage and "of",
 * without it only "of at least".
 */
#include "engine/ProgressWindowState.h"

#include <algorithm>
#include <vector>

#include "engine/TransferTexts.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "settings/Formatters.h"

namespace skerro {

namespace {

using Phase = TransferProgress::Phase;

// Bars are determinate once the totals are known and the job is past its preparation.
bool totalsKnown(const TransferProgress& progress) {
    // A finished job counts as known even if countingComplete was never set.
    return progress.phase != Phase::preparing && (progress.phase == Phase::finished || progress.countingComplete);
}

// total must be at least 1, which both callers check first. Until the job is finished the share
// stops at 0.99: 999 of 1000 and 1200 of 1000 both give 0.99, and only the finished phase lets
// 1200 of 1000 become 1. A negative count is taken as 0.
double cappedFraction(std::int64_t done, std::int64_t total, Phase phase) {
    const double share = static_cast<double>(std::max<std::int64_t>(done, 0)) / static_cast<double>(total);
    return std::min(share, phase == Phase::finished ? 1.0 : 0.99);
}

}  // namespace

std::string lowercasedPathExtension(const std::string& fileText) {
    // Cuts the folders off first, so the dot in "a.d/readme" is not taken for the start of an
    // extension.
    const std::size_t slash = fileText.rfind('/');
    const std::string name = slash == std::string::npos ? fileText : fileText.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return lowercasedKeepingInvalidBytes(name.substr(dot + 1));
}

bool ProgressWindowState::isPaused(const TransferProgress& progress, bool controlPaused) {
    return progress.phase == Phase::paused || controlPaused;
}

ProgressWindowState ProgressWindowState::make(const std::string& title, const TransferProgress& progress,
                                              bool controlPaused, double filesPerSecond) {
    ProgressWindowState state;
    state.fileText = progress.currentFile.empty() ? title : progress.currentFile;
    state.iconExtension = lowercasedPathExtension(state.fileText);
    state.paused = isPaused(progress, controlPaused);

    std::vector<std::string> status{progress.stage};
    // Pause is tested first, so a job paused while preparing reads "Paused" and its message is
    // left out.
    if (state.paused)
        status.push_back(localized("Paused"));
    else if (progress.phase == Phase::preparing)
        status.push_back(progress.message.empty() ? localized("Preparing…") : progress.message);
    else
        status.push_back(progress.message);
    state.statusText = joinedStatusParts(status);

    const bool determinate = totalsKnown(progress);
    const ByteCountFormatter& bytes = byteCountFormatter();
    state.bytesVisible = progress.totalBytes >= 1;
    if (state.bytesVisible) {
        const std::string done = bytes.string(std::max<std::int64_t>(progress.doneBytes, 0));
        const std::string total = bytes.string(progress.totalBytes);
        if (determinate) {
            const double fraction = cappedFraction(progress.doneBytes, progress.totalBytes, progress.phase);
            state.bytesBar = {true, fraction};
            state.bytesPercent = percentText(fraction);
            state.bytesValue = localizedFormat("%@ of %@", {done, total});
        } else {
            // The bar and the percentage keep their defaults here, which mean indeterminate and
            // empty.
            state.bytesValue = localizedFormat("%@ of at least %@", {done, total});
        }
        if (progress.bytesPerSecond > 0 && !state.paused)
            state.bytesValue += statusSeparator + formatTransferRate(progress.bytesPerSecond);
    }

    // Without a file total there is nothing to divide by, so the bar stays indeterminate even for
    // a finished job and only the done count shows.
    if (progress.totalFiles < 1) {
        if (progress.doneFiles >= 1) state.filesValue = localizedFormat("%ld files transferred", {progress.doneFiles});
    } else {
        if (determinate) {
            const double fraction = cappedFraction(progress.doneFiles, progress.totalFiles, progress.phase);
            state.filesBar = {true, fraction};
            state.filesPercent = percentText(fraction);
            state.filesValue = localizedFormat("%ld of %ld", {progress.doneFiles, progress.totalFiles});
        } else {
            state.filesValue = localizedFormat("%ld of at least %ld", {progress.doneFiles, progress.totalFiles});
        }
        // Rates below 1 are left out, since "%.0f" would show 0.4 as 0.
        if (filesPerSecond >= 1)
            state.filesValue +=
                statusSeparator + localizedFormat("%@ files/s", {formatString("%.0f", {filesPerSecond})});
    }

    std::vector<std::string> left;
    if (progress.phase != Phase::preparing && !progress.countingComplete) {
        left.push_back(localized("still counting…"));
    } else if (progress.phase != Phase::preparing && progress.totalFiles > 0) {
        // Clamped in case the done count passes the total: 12 of 10 leaves 0, not -2.
        const std::int64_t remaining = std::max<std::int64_t>(progress.totalFiles - progress.doneFiles, 0);
        left.push_back(remaining == 1 ? localized("1 file left") : localizedFormat("%ld files left", {remaining}));
    }
    if (progress.skippedCount > 0) left.push_back(localizedFormat("%ld skipped", {progress.skippedCount}));
    if (progress.errorCount > 0) left.push_back(localizedFormat("%ld errors", {progress.errorCount}));
    state.leftText = joinedStatusParts(left);
    if (state.leftText.empty()) state.leftText = " ";

    if (state.paused)
        state.remainingText = localized("Paused");
    else
        state.remainingText = remainingTimeText(progress.remainingSeconds).value_or(" ");

    state.fromText = progress.sourceDirectory.empty() ? "–" : progress.sourceDirectory;
    state.toText = progress.destinationDirectory.empty() ? "–" : progress.destinationDirectory;
    // Follows the control alone: with a paused phase but a control that is not paused, the state
    // reads "Paused" while this title stays "Pause".
    state.pauseTitle = controlPaused ? localized("Resume") : localized("Pause");
    return state;
}

}  // namespace skerro
