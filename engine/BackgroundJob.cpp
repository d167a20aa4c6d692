#include "engine/BackgroundJob.h"

#include "core/DuvaneError.h"
#include "core/OperationControl.h"

namespace skerro::BackgroundJob {

void run(std::shared_ptr<Job> job, std::shared_ptr<OperationControl> control, QualityOfService quality,
         JobContext::ProgressHandler progress, Finished finished) {
    Dispatch::global(quality).async([job = std::move(job), control = std::move(control), progress = std::move(progress),
                                     finished = std::move(finished)]() mutable {
        JobContext context(std::move(control));
        context.progressHandler = std::move(progress);
        TransferResult result;
        try {
            result = job->run(context);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (errorFacts(error).kind == DuvaneError::Kind::cancelled)
                result.cancelled = true;
            else
                result.failures.push_back(TransferFailure::of(std::string(), error));
        }
        Dispatch::main().async([job = std::move(job), finished = std::move(finished), result = std::move(result)] {
            if (finished) finished(result);
        });
    });
}

}  // namespace skerro::BackgroundJob
