#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Job.h"
#include "engine/TransferProgress.h"
#include "engine/TransferResult.h"
#include "platform/Uuid.h"
#include "sync/SyncModel.h"
#include "sync/SyncPlan.h"

namespace skerro {

class SafeCopyStore;

namespace SyncEngine {

// Carries out a reviewed plan as a step of the job that runs it (`context`: its control and its
// progress): every deletion re-read first, each copy re-checked against the review and run as a
// protected copy job of its own, a child of that job (a failing item is skipped without asking and
// ends the copy stage), deletions (to the Trash, journalled) only after every copy succeeded. Never
// throws: every problem is a failure of the result.
TransferResult executePlan(const ExecutionPlan& plan, JobContext& context, const std::optional<Uuid>& queueJobID,
                           SafeCopyStore& store);

// The reviewed and the fresh comparison agree on everything but the user's choices (action, reason).
bool reviewMatches(const std::vector<SyncEntry>& reviewed, const std::vector<SyncEntry>& fresh);

// Test seam: runs in the deletion stage right after the pre-check, before the lock is taken.
void setBeforeDeletionsHookForTesting(std::function<void()> hook);

}  // namespace SyncEngine

}  // namespace skerro
