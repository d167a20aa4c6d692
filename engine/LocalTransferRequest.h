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

// A local transfer as a step of a job, on its worker: a FileTransferJob with the context's control,
// conflict and error handlers, the queued job's id when there is one, the protected-copy settings in
// force now, and progress handed on under the request's title. Waits for a running protected
// operation (pause and cancel stay effective) rather than failing.
TransferResult runLocalTransfer(const LocalTransferRequest& request, JobContext& context,
                                const std::optional<Uuid>& queueJobID);

// A queued local transfer as a job: runLocalTransfer with the context, under the id of the queued job
// that runs it.
class LocalTransferJob : public Job {
public:
    explicit LocalTransferJob(LocalTransferRequest request) : request_(std::move(request)) {}
    TransferResult run(JobContext& context) override;

private:
    LocalTransferRequest request_;
};

}  // namespace skerro
