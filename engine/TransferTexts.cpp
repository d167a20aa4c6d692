/*
 * Turns job states, progress numbers and file log counts into localized text. A queue row starts
 * in rowStatusText, which hands a running job to runningText; that gathers the byte, file, rate
 * and time parts in a fixed order and leaves it to joinedStatusParts to drop the empty ones. The
 * functions keep no state of their own between calls.
 */
#include "engine/TransferTexts.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/Localizer.h"
#include "platform/Translatable.h"
#include "settings/Formatters.h"

namespace skerro {

namespace {

using Phase = TransferProgress::Phase;

// The singular is a whole text without a number, so only the plural goes through the format. Zero
// would take the plural, but the caller leaves zero units out.
std::string unitText(std::int64_t count, const char* one, const char* many) {
    return count == 1 ? localized(one) : localizedFormat(many, {count});
}

// The running text of a row: what the job does, how far it is, and how fast it goes.
std::string runningText(const TransferProgress& progress) {
    // While preparing, the byte and file numbers are left out even if they are already set.
    if (progress.phase == Phase::preparing)
        return joinedStatusParts(
            {progress.stage, progress.message.empty() ? localized("Preparing…") : progress.message});

    std::vector<std::string> parts{progress.stage, progress.message};
    // A total of 0 leaves the byte part out. While counting goes on the total is only a lower
    // bound, which the "≥" in front of it says.
    if (progress.totalBytes > 0) {
        const ByteCountFormatter& bytes = byteCountFormatter();
        parts.push_back(bytes.string(std::max<std::int64_t>(progress.doneBytes, 0)) + " / " +
                        (progress.countingComplete ? "" : "≥ ") + bytes.string(progress.totalBytes));
    }
    if (!progress.countingComplete) parts.push_back(localized("still counting…"));
    // Without a total the files done are shown alone, from the first one on; with neither number
    // there is no file part.
    if (progress.totalFiles >= 1)
        parts.push_back(localizedFormat("%ld of %ld files", {progress.doneFiles, progress.totalFiles}));
    else if (progress.doneFiles >= 1)
        parts.push_back(localizedFormat("%ld files transferred", {progress.doneFiles}));
    if (progress.phase == Phase::paused) {
        parts.push_back(localized("Paused"));
    } else {
        parts.push_back(formatTransferRate(progress.bytesPerSecond));
        if (std::optional<std::string> remaining = remainingTimeText(progress.remainingSeconds))
            parts.push_back(*remaining);
    }
    return joinedStatusParts(parts);
}

}  // namespace

std::string joinedStatusParts(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        // The separator is written only once there is text before it, so skipped parts leave no
        // leading or doubled one: "A", "" and "B" give A and B with one separator between them.
        if (!text.empty()) text += statusSeparator;
        text += part;
    }
    return text;
}

std::string percentText(double fraction) {
    // NaN and infinity become 0 before the cast, because converting them to an integer is
    // undefined. The max below turns a negative fraction into 0 as well.
    const double percent = std::isfinite(fraction) ? std::floor(fraction * 100) : 0;
    return std::to_string(static_cast<std::int64_t>(std::max(percent, 0.0))) + " %";
}

std::optional<std::string> remainingTimeText(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return std::nullopt;
    // Rounding can carry into the next unit: 58 seconds give round(11.6) * 5 = 60, shown as 1
    // minute, and 3590 seconds give 60 * 60 = 3600, shown as 1 hour.
    std::int64_t rounded;
    if (*seconds < 60)
        rounded = std::max<std::int64_t>(5, static_cast<std::int64_t>(std::round(*seconds / 5)) * 5);
    else if (*seconds < 3600)
        rounded = static_cast<std::int64_t>(std::round(*seconds / 60)) * 60;
    else
        rounded = static_cast<std::int64_t>(std::round(*seconds / 900)) * 900;

    // Hours, minutes and seconds, the largest units first, leaving out the ones that are zero.
    const std::int64_t hours = rounded / 3600;
    const std::int64_t minutes = rounded % 3600 / 60;
    const std::int64_t secs = rounded % 60;
    // 5000 seconds were rounded to 6 * 900 = 5400, which fills this list with 1 hour and 30
    // minutes and no seconds.
    std::vector<std::string> units;
    if (hours > 0) units.push_back(unitText(hours, translatable("1 hour"), translatable("%ld hours")));
    if (minutes > 0) units.push_back(unitText(minutes, translatable("1 minute"), translatable("%ld minutes")));
    if (secs > 0) units.push_back(unitText(secs, translatable("1 second"), translatable("%ld seconds")));
    const std::size_t allowed = rounded >= 3600 ? 2 : 1;
    std::string interval;
    for (std::size_t index = 0; index < units.size() && index < allowed; ++index) {
        if (index > 0) interval += ", ";
        interval += units[index];
    }
    return localizedFormat("About %@ remaining", {interval});
}

std::string rowStatusText(QueueJob::State state, const TransferProgress& progress) {
    switch (state) {
        case QueueJob::State::waiting: return localized("Waiting…");
        case QueueJob::State::running: return runningText(progress);
        case QueueJob::State::finished:
            return progress.skippedCount < 1 ? localized("Done")
                                             : localizedFormat("Done – %ld skipped", {progress.skippedCount});
        case QueueJob::State::failed: return localizedFormat("Finished with %ld errors", {progress.errorCount});
        case QueueJob::State::cancelled: return localized("Cancelled");
    }
    // Reached only by a value outside the listed states; with no default branch, a compiler can
    // warn about a state that has no text.
    return {};
}

std::string rowStatusText(const QueueJob& job) { return rowStatusText(job.state(), job.progress()); }

std::string queueSummaryText(std::size_t activeJobs) {
    if (activeJobs < 1) return localized("No active transfers");
    return localizedFormat("%ld active", {activeJobs});
}

std::string fileListSummary(std::int64_t nextID, std::size_t entryCount) {
    if (nextID <= 0) return localized("No files yet");
    // nextID stands for the number of files logged so far, so fewer entries than that means some
    // are no longer held.
    if (static_cast<std::int64_t>(entryCount) < nextID)
        return localizedFormat("%ld items · latest %ld shown", {nextID, entryCount});
    if (nextID == 1) return localized("1 item");
    return localizedFormat("%ld items", {nextID});
}

std::string fileStateText(JobFileLog::State state) {
    switch (state) {
        case JobFileLog::State::active: return localized("in progress");
        case JobFileLog::State::done: return localized("done");
        case JobFileLog::State::skipped: return localized("skipped");
        case JobFileLog::State::failed: return localized("failed");
        case JobFileLog::State::trashed: return localized("moved to Trash");
        case JobFileLog::State::cancelled: return localized("cancelled");
    }
    return {};
}

}  // namespace skerro
