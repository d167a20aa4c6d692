/*
 * Runs a job on the global pool and keeps a process-wide list of the background work that has not
 * ended. A detail::Outstanding object puts itself and its control on that list when built and
 * takes itself off when destroyed, so its lifetime is the count. The worker owns that object while
 * the job runs, then hands the result to the main thread. outstandingCount() and cancelAll() read
 * the same list, each under its mutex.
 */
#include "engine/BackgroundJob.h"

#include "core/DuvaneError.h"
#include "core/OperationControl.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace skerro::BackgroundJob {

namespace {

// Entries are keyed by the address of their Outstanding object, so that object must neither be
// copied nor moved while it is listed.
struct OutstandingWork {
    std::mutex mutex;
    std::vector<std::pair<const detail::Outstanding*, std::shared_ptr<OperationControl>>> entries;
};

// Never destroyed: a worker may end after static destruction has begun.
OutstandingWork& outstandingWork() {
    static auto* work = new OutstandingWork();
    return *work;
}

}  // namespace

detail::Outstanding::Outstanding(std::shared_ptr<OperationControl> control) {
    OutstandingWork& work = outstandingWork();
    const std::lock_guard lock(work.mutex);
    work.entries.emplace_back(this, std::move(control));
}

detail::Outstanding::~Outstanding() {
    OutstandingWork& work = outstandingWork();
    const std::lock_guard lock(work.mutex);
    std::erase_if(work.entries, [this](const auto& entry) { return entry.first == this; });
}

std::size_t outstandingCount() {
    OutstandingWork& work = outstandingWork();
    const std::lock_guard lock(work.mutex);
    return work.entries.size();
}

void cancelAll() {
    // The controls are copied under the lock and cancelled after it is released, so whatever a
    // cancel sets off can take the mutex again, and a control outlives work that ends meanwhile.
    std::vector<std::shared_ptr<OperationControl>> controls;
    {
        OutstandingWork& work = outstandingWork();
        const std::lock_guard lock(work.mutex);
        for (const auto& entry : work.entries) controls.push_back(entry.second);
    }
    for (const auto& control : controls)
        if (control) control->cancel();
}

void run(std::shared_ptr<Job> job, std::shared_ptr<OperationControl> control, QualityOfService quality,
         JobContext::ProgressHandler progress, Finished finished) {
    if (!control) control = std::make_shared<OperationControl>();
    // Made on the calling thread, so a run still waiting in the queue is already counted and can
    // be cancelled.
    auto outstanding = std::make_shared<detail::Outstanding>(control);
    Dispatch::global(quality).async([job = std::move(job), control = std::move(control), progress = std::move(progress),
                                     finished = std::move(finished), outstanding = std::move(outstanding)]() mutable {
        // Declared first and so destroyed last: the context and the result are gone before the run
        // stops counting. The count may reach zero before `finished` has run on the main thread.
        const std::shared_ptr<detail::Outstanding> ending = std::move(outstanding);
        JobContext context(std::move(control));
        context.progressHandler = std::move(progress);
        TransferResult result;
        try {
            result = job->run(context);
        } catch (...) {
            result = TransferResult::ofThrown(std::current_exception());
        }
        Dispatch::main().async([job = std::move(job), finished = std::move(finished), result = std::move(result)] {
            if (finished) finished(result);
        });
    });
}

}  // namespace skerro::BackgroundJob
