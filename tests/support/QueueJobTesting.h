#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/Job.h"
#include "engine/QueueJob.h"

namespace skerro::test {

// A test's body for a queued job: it is given the queued job (its id and control) and where its
// progress goes.
using QueueJobBody = std::function<TransferResult(QueueJob& job, const JobContext::ProgressHandler& report)>;

// A queued job running `body`; the queue makes the job the worker thread's current one while it runs.
inline std::shared_ptr<QueueJob> makeQueueJob(std::string title, std::shared_ptr<OperationControl> control,
                                              std::optional<FileActionSound> sound, QueueJobBody body) {
    return std::make_shared<QueueJob>(std::move(title), std::move(control), sound,
                                      std::make_unique<FunctionJob>([body = std::move(body)](JobContext& context) {
                                          return body(*QueueJob::current(), context.progressHandler);
                                      }));
}

}  // namespace skerro::test
