#pragma once

#include <functional>
#include <memory>

#include "engine/Job.h"
#include "engine/TransferResult.h"
#include "platform/Dispatch.h"

namespace skerro {

class OperationControl;

// Runs a job that is not a file operation of the transfer queue (an update's check or install, a
// volume's eject ...) on the global pool, through a context of its own over `control` (a fresh one
// when null) whose progress goes to `progress` on the worker; it asks nothing, so conflicts and
// failing items are skipped. `finished` gets the result on the main thread; the job lives until
// then. A job that throws instead of returning ends as one failure (cancelled for a cancel).
namespace BackgroundJob {

using Finished = std::function<void(const TransferResult& result)>;

void run(std::shared_ptr<Job> job, std::shared_ptr<OperationControl> control, QualityOfService quality,
         JobContext::ProgressHandler progress, Finished finished);

}  // namespace BackgroundJob

}  // namespace skerro
