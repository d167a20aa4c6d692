#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/TransferProgress.h"
#include "engine/TransferResult.h"
#include "platform/Uuid.h"
#include "sync/SyncModel.h"
#include "sync/SyncPlan.h"

namespace skerro {

class OperationControl;
class SafeCopyStore;

// What one confirmed synchronisation hands to its queue job; fixed when the user confirms.
struct SyncJobContext {
    std::string profileName;
    std::pair<std::filesystem::path, std::filesystem::path> folders;
    SyncOptions options;
    SyncEngine::ExecutionPlan plan;
    std::vector<SyncEntry> entries;  // as reviewed, every row
    std::optional<Uuid> profileID;
};

namespace SyncEngine {

using ProgressReport = std::function<void(const TransferProgress&)>;

// Carries out a reviewed plan: every deletion re-read first, each copy re-checked against the review
// and run as a protected copy job of its own, deletions (to the Trash, journalled) only after every copy
// succeeded. Never throws: every problem is a failure of the result.
TransferResult executePlan(const ExecutionPlan& plan, OperationControl& control, const std::optional<Uuid>& queueJobID,
                           SafeCopyStore& store, const ProgressReport& progress);

// The reviewed and the fresh comparison agree on everything but the user's choices (action, reason).
bool reviewMatches(const std::vector<SyncEntry>& reviewed, const std::vector<SyncEntry>& fresh);

// The work of a synchronisation's queue job: waits for any other synchronisation, compares again and
// refuses a changed tree before touching anything, records the run, executes, saves a baseline after a
// clean run with content comparison, and records the outcome. Never throws.
TransferResult runSyncJob(const SyncJobContext& context, const Uuid& jobID, OperationControl& control,
                          const ProgressReport& progress);

// Test seam: runs in the deletion stage right after the pre-check, before the lock is taken.
void setBeforeDeletionsHookForTesting(std::function<void()> hook);

}  // namespace SyncEngine

}  // namespace skerro
