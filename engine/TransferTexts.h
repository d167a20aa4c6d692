#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/JobFileLog.h"
#include "engine/QueueJob.h"
#include "engine/TransferProgress.h"

namespace skerro {

// The texts of the queue pane and the progress window, decided without a widget. Every text is
// localized with its English text as key; numbers are filled in with localizedFormat.

// Joins the parts of a combined status text.
inline constexpr const char* statusSeparator = "  ·  ";
// The non-empty parts joined by the separator; empty when every part is.
std::string joinedStatusParts(const std::vector<std::string>& parts);

// The fraction times 100, rounded down, then " %": 0.425 gives "42 %". Callers cap the fraction
// (0.99 until the job has finished), so a running job never reads 100 %.
std::string percentText(double fraction);

// "About 5 seconds remaining", "About 2 minutes remaining", "About 1 hour, 30 minutes remaining".
// Below a minute the seconds are rounded to a multiple of 5 (at least 5), below an hour to whole
// minutes, from an hour on to quarter hours, which are then shown with up to two units. Nothing for
// no value, a negative one or one that is not finite.
std::optional<std::string> remainingTimeText(std::optional<double> seconds);

// The status line of a queue pane row: "Waiting…", the running text (stage, message, bytes, files,
// and the rate and time left, or "Paused"), "Done", "Done – 2 skipped", "Finished with 3 errors" or
// "Cancelled".
std::string rowStatusText(QueueJob::State state, const TransferProgress& progress);
std::string rowStatusText(const QueueJob& job);  // main thread

// The queue pane's header count: "3 active", or "No active transfers".
std::string queueSummaryText(std::size_t activeJobs);

// The summary beside the progress window's file list: "No files yet", "1 item", "12 items", or
// "601 items · latest 500 shown" once the log has dropped its oldest entries.
std::string fileListSummary(std::int64_t nextID, std::size_t entryCount);

// How a state of the file log reads in the progress window's list: "in progress", "done",
// "skipped", "failed", "moved to Trash", "cancelled".
std::string fileStateText(JobFileLog::State state);

}  // namespace skerro
