/*
 * Turns the framework's check and install calls into jobs that report progress and end in a
 * TransferResult. UpdateJobRunner starts each job with its own OperationControl and hands back a
 * closure that cancels it. A job's run() asks that control before it starts and again in its
 * progress callback, and keeps the outcome in its own members, where the runner's completion
 * handler picks it up. The TransferResult carries the same outcome in general job terms.
 */
#include "preferences/UpdateJobs.h"

#include <cmath>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/BackgroundJob.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"

namespace skerro {

namespace {

// The result of a step that threw `error` while fetching `address`.
TransferResult resultOf(const std::string& address, const UpdateError& error) {
    TransferResult result;
    // A cancel is not listed as a failure: the early return sets the flag and leaves failures
    // empty.
    if (error.domain == updateErrorDomain && error.code == updateErrorInstallationCanceled) {
        result.cancelled = true;
        return result;
    }
    const DuvaneError::Kind kind =
        error.code == updateErrorDownload ? DuvaneError::Kind::network : DuvaneError::Kind::general;
    result.failures.emplace_back(address, error.localizedDescription, kind, error.systemCode);
    return result;
}

// Uses the same domain and code that resultOf() tests for, so a job stopped before it starts ends
// as cancelled and not as failed.
UpdateError canceled() {
    return UpdateError{updateErrorDomain, updateErrorInstallationCanceled, localized("The update was canceled."),
                       std::make_error_code(std::errc::operation_canceled)};
}

TransferProgress startingProgress() {
    TransferProgress progress;
    progress.title = localized("Software Update");
    progress.phase = TransferProgress::Phase::running;
    progress.countingComplete = false;
    return progress;
}

}  // namespace

TransferResult UpdateCheckJob::run(JobContext& context) {
    const std::string address = framework_->feedURL().value_or(std::string());
    if (context.control().isCancelled()) {
        error_ = canceled();
        return resultOf(address, *error_);
    }
    TransferProgress progress = startingProgress();
    context.report(progress);
    try {
        feed_ = framework_->check([&](std::int64_t received, std::int64_t total) {
            // One progress object serves the whole run, so title and phase carry over from report
            // to report. A total of zero or less leaves countingComplete false.
            progress.doneBytes = received;
            progress.totalBytes = total;
            progress.countingComplete = total > 0;
            context.report(progress);
            // The return value tells the framework whether to go on; this is how a cancel reaches
            // a check already under way.
            return !context.control().isCancelled();
        });
    } catch (const UpdateError& failure) {
        error_ = failure;
        return resultOf(address, failure);
    } catch (const std::exception& failure) {
        // Anything else (the staging clean-up, memory) keeps its own text and code instead of reading
        // as an update description that is not valid.
        error_ = UpdateError{updateErrorDomain, updateErrorFeed, errorDescription(failure), errorFacts(failure).code};
        return resultOf(address, *error_);
    }
    TransferResult result;
    result.processedFiles = 1;
    return result;
}

double UpdateInstallJob::fractionOf(const TransferProgress& progress) {
    // Gives 0 instead of dividing by zero when no total is known.
    if (progress.totalBytes <= 0) return 0;
    return static_cast<double>(progress.doneBytes) / static_cast<double>(progress.totalBytes);
}

TransferResult UpdateInstallJob::run(JobContext& context) {
    if (context.control().isCancelled()) {
        error_ = canceled();
        return resultOf(feed_.archiveURL, *error_);
    }
    TransferProgress progress = startingProgress();
    progress.totalBytes = feed_.length;
    progress.countingComplete = true;
    try {
        framework_->installUpdate(feed_, [&](double fraction) {
            // The framework reports a fraction but TransferProgress counts bytes, so the fraction
            // is mapped onto the archive length: 0.45 of 2000 bytes is 900, which fractionOf()
            // turns back into 0.45.
            progress.doneBytes = std::llround(fraction * static_cast<double>(feed_.length));
            if (fraction >= 1.0) progress.phase = TransferProgress::Phase::finished;
            context.report(progress);
            return !context.control().isCancelled();
        });
    } catch (const UpdateError& failure) {
        error_ = failure;
    } catch (const std::exception& failure) {
        error_ = UpdateError{updateErrorDomain, updateErrorArchive,
                             localized("The downloaded update could not be unpacked."), errorFacts(failure).code};
    }
    // Both catch blocks just store the error, so a failed or interrupted install leaves through
    // this one exit.
    if (error_) return resultOf(feed_.archiveURL, *error_);
    TransferResult result;
    result.processedFiles = 1;
    return result;
}

UpdateStepRunner::Cancel UpdateJobRunner::check(std::shared_ptr<FeedUpdateFramework> framework,
                                                CheckFinished finished) {
    auto control = std::make_shared<OperationControl>();
    auto job = std::make_shared<UpdateCheckJob>(std::move(framework));
    // The completion lambda shares ownership of the job, so feed() and error() can still be read
    // once run() has returned. The empty handler means a check passes on no progress.
    BackgroundJob::run(job, control, QualityOfService::utility, {},
                       [job, finished = std::move(finished)](const TransferResult&) {
                           if (finished) finished(job->feed(), job->error());
                       });
    return [control] { control->cancel(); };
}

UpdateStepRunner::Cancel UpdateJobRunner::install(std::shared_ptr<FeedUpdateFramework> framework,
                                                  const UpdateFeed& feed, InstallProgress progress,
                                                  InstallFinished finished) {
    auto control = std::make_shared<OperationControl>();
    auto job = std::make_shared<UpdateInstallJob>(std::move(framework), feed);
    JobContext::ProgressHandler report;
    if (progress)
        report = [progress = std::move(progress)](const TransferProgress& snapshot) {
            // The fraction is computed from the snapshot here and carried by value, so the block
            // on the main queue needs nothing from the running job.
            Dispatch::main().async(
                [progress, fraction = UpdateInstallJob::fractionOf(snapshot)] { progress(fraction); });
        };
    BackgroundJob::run(job, control, QualityOfService::userInitiated, std::move(report),
                       [job, finished = std::move(finished)](const TransferResult&) {
                           if (finished) finished(job->error());
                       });
    return [control] { control->cancel(); };
}

}  // namespace skerro
