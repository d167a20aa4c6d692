#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Job.h"
#include "platform/Uuid.h"
#include "sync/SyncModel.h"
#include "sync/SyncPlan.h"

namespace skerro {

// A confirmed synchronisation as a job of the one shape, queued by the sync window: waits for any
// other synchronisation, compares again and refuses a changed tree before touching anything, records
// the run, executes the plan, saves a baseline after a clean run with content comparison, and records
// the outcome. Its progress goes to the context and the context's control pauses and cancels it;
// every problem is a failure of the result with its kind and the system's code. Never throws.
//
// The run's id names its record in the history and its journal entries: the id of the queued job
// running it (JobContext::queueJobID), or a fresh one outside the queue.
class SyncJob : public Job {
public:
    // What the run needs; fixed when the user confirms.
    struct Request {
        std::string profileName;
        std::pair<std::filesystem::path, std::filesystem::path> folders;
        SyncOptions options;
        SyncEngine::ExecutionPlan plan;
        std::vector<SyncEntry> entries;  // as reviewed, every row
        std::optional<Uuid> profileID;
    };

    explicit SyncJob(Request request) : request_(std::move(request)) {}
    TransferResult run(JobContext& context) override;

private:
    Request request_;
};

}  // namespace skerro
