/*
 * Runs a job's steps and turns their exceptions into recorded failures, retries or a cancel.
 * perform() is the centre: it loops over one step until that completes, is skipped or is
 * cancelled, and performOnly() wraps it into a whole result. Contexts form a chain through
 * `parent_`, sharing one control and the Skip All state, while each keeps its own failures.
 */
#include "engine/Job.h"

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/TransferErrors.h"

namespace skerro {

JobContext::JobContext(std::shared_ptr<OperationControl> control)
    : control_(control ? std::move(control) : std::make_shared<OperationControl>()) {}

void JobContext::report(const TransferProgress& progress) const {
    if (progressHandler) progressHandler(progress);
}

ConflictAnswer JobContext::askConflict(const ConflictRequest& request) const {
    if (conflictHandler) return conflictHandler(request);
    return ConflictAnswer{ConflictResolution::skip, false};
}

TransferResult JobContext::performOnly(const std::filesystem::path& item, std::int64_t files,
                                       const std::function<void()>& step) {
    TransferResult result;
    try {
        control().checkpoint();
        if (perform(item, step)) result.processedFiles = files;
    } catch (const DuvaneError& error) {
        // A cancel ends here as a normal return, with `processedFiles` left at its default.
        if (!error.isCancelled()) throw;
    }
    result.failures = failures();
    result.cancelled = control().isCancelled();
    return result;
}

bool JobContext::perform(const std::filesystem::path& item, const std::function<void()>& step,
                         const ErrorMapper& mapError) {
    for (;;) {
        try {
            step();
            return true;
        } catch (...) {
            std::exception_ptr error = std::current_exception();
            if (isCancellation(error)) throw;
            error = DuvaneError::fromErrno(item, error);
            // Checked again because the mapping may itself have turned the error into a
            // cancellation, which must not be offered for retry or skipping.
            if (isCancellation(error)) std::rethrow_exception(error);
            if (mapError) error = mapError(error);
            if (skipsAllErrors()) {
                recordFailure(item, error);
                return false;
            }
            const ErrorAnswer answer = errorHandler ? errorHandler(error, item) : ErrorAnswer::skip;
            switch (answer) {
                // Continues the outer loop, whereas `break` leaves only the switch and reaches
                // recordFailure.
                case ErrorAnswer::retry: continue;
                case ErrorAnswer::skip: break;
                case ErrorAnswer::skipAll:
                    // Marking the ancestors too lets sibling contexts see the answer, since
                    // skipsAllErrors() looks up the same chain.
                    for (JobContext* context = this; context; context = context->parent_)
                        context->skipAllErrors_ = true;
                    break;
                case ErrorAnswer::cancel: control_->cancel(); throw DuvaneError::cancelled();
            }
            recordFailure(item, error);
            return false;
        }
    }
}

bool JobContext::skipsAllErrors() const {
    for (const JobContext* context = this; context; context = context->parent_)
        if (context->skipAllErrors_) return true;
    return false;
}

JobContext JobContext::child(ProgressMapper progress) {
    JobContext child(control_);
    child.parent_ = this;
    child.queueJobID = queueJobID;
    child.conflictHandler = conflictHandler;
    child.errorHandler = errorHandler;
    // Looks up this context's progress handler at each report, while the conflict and error
    // handlers above are copied now.
    child.progressHandler = [this, progress = std::move(progress)](const TransferProgress& childProgress) {
        report(progress ? progress(childProgress) : childProgress);
    };
    return child;
}

void JobContext::recordFailure(const std::filesystem::path& item, const std::exception_ptr& error) {
    record(TransferFailure::of(item.string(), error));
}

void JobContext::recordFailure(const std::filesystem::path& item, const std::exception& error) {
    record(TransferFailure::of(item.string(), error));
}

void JobContext::record(TransferFailure failure) {
    failures_.push_back(std::move(failure));
    // The observer gets a reference into `failures_`, which a later push_back may invalidate.
    if (failureObserver) failureObserver(failures_.back());
}

}  // namespace skerro
