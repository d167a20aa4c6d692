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
            result = TransferResult::ofThrown(std::current_exception());
        }
        Dispatch::main().async([job = std::move(job), finished = std::move(finished), result = std::move(result)] {
            if (finished) finished(result);
        });
    });
}

}  // namespace skerro::BackgroundJob
