#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/FileTransferJob.h"
#include "engine/QueueJob.h"

namespace skerro {

// One protected local copy or move as the file commands queue it (F5, F6, duplicate, dropped items,
// paste): what goes where, under which names, and the job's title. Fixed when the job is queued and
// read by its work on the worker thread.
struct LocalTransferRequest {
    FileTransferJob::Kind kind = FileTransferJob::Kind::copy;
    std::vector<std::filesystem::path> sources;  // in order
    std::filesystem::path destinationDirectory;
    std::optional<std::string> renameSingleTo;  // used only when there is exactly one source
    std::map<std::filesystem::path, std::string> renameOverrides;
    bool refuseExistingDestinations = false;  // an existing destination is skipped, never asked about
    std::string title;                        // "Copy", "Move", "Duplicate"
};

// The work of a queued local transfer, on the queue's worker: a FileTransferJob with the queue job's
// control and id, the protected-copy settings in force now, the conflict and error prompts of the
// program, and progress handed on under the request's title. Waits for a running protected
// operation (pause and cancel stay effective) rather than failing.
TransferResult runLocalTransfer(const LocalTransferRequest& request, QueueJob& job,
                                const QueueJob::ProgressCallback& report);

}  // namespace skerro
