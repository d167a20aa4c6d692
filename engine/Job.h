#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "engine/ConflictRequest.h"
#include "engine/TransferProgress.h"
#include "engine/TransferResult.h"
#include "platform/Uuid.h"

namespace skerro {

class OperationControl;

// What a running job may use of the world around it: the pause/cancel control, where progress goes,
// the conflict question, and perform(), which runs one item's step and asks Retry / Skip / Skip All /
// Cancel when it fails. The queue makes one per run (its handlers ask on the main thread); a test makes
// one with handlers that answer as told. Used on the job's thread only.
class JobContext {
public:
    using ProgressHandler = std::function<void(const TransferProgress&)>;
    using ConflictHandler = std::function<ConflictAnswer(const ConflictRequest&)>;
    // The error already mapped for the user (DuvaneError::fromErrno with the item's path) and the item.
    using ErrorHandler = std::function<ErrorAnswer(const std::exception_ptr& error, const std::filesystem::path& item)>;
    // Told of each failure as it is recorded.
    using FailureObserver = std::function<void(const TransferFailure&)>;

    // A null control gets a fresh one. Without handlers progress goes nowhere, conflicts are skipped
    // and failing items are skipped.
    explicit JobContext(std::shared_ptr<OperationControl> control);

    ProgressHandler progressHandler;
    ConflictHandler conflictHandler;
    ErrorHandler errorHandler;
    FailureObserver failureObserver;
    // The queued job this run belongs to (journal entries and run records carry its id); none when
    // the job runs outside the transfer queue.
    std::optional<Uuid> queueJobID;

    OperationControl& control() const { return *control_; }
    const std::shared_ptr<OperationControl>& sharedControl() const { return control_; }

    void report(const TransferProgress& progress) const;
    // The handler's answer; skip (not for all) without one.
    ConflictAnswer askConflict(const ConflictRequest& request) const;

    // Runs the step of `item`; when it fails, the error (mapped by DuvaneError::fromErrno with the
    // item's path, then by `mapError` when given) goes to the error handler unless Skip All was
    // answered before: Retry runs the step again, Skip records the failure, Skip All records it and
    // every later one without asking, Cancel cancels the control. True when the step completed; false
    // when its failure was recorded. Throws only DuvaneError::cancelled (a cancel inside the step or
    // the answer Cancel).
    using ErrorMapper = std::function<std::exception_ptr(const std::exception_ptr& error)>;
    bool perform(const std::filesystem::path& item, const std::function<void()>& step,
                 const ErrorMapper& mapError = {});

    // A job that is one step of `item`: the step performed as above, `files` counted as processed
    // when it completes, the failures recorded and a cancel (before or during it) reported as such.
    TransferResult performOnly(const std::filesystem::path& item, std::int64_t files,
                               const std::function<void()>& step);

    void recordFailure(const std::filesystem::path& item, const std::exception_ptr& error);
    void recordFailure(const std::filesystem::path& item, const std::exception& error);
    const std::vector<TransferFailure>& failures() const { return failures_; }
    // Skip All was answered here, or in the parent or another child of it.
    bool skipsAllErrors() const;

    // The context of a job this job runs as one of its steps (a sync run's copies, a request's
    // transfer), so the user sees one job: the same control (a pause or cancel of this job reaches the
    // child), the same queued job, the child's conflicts and item errors asked through this context's
    // handlers, and a Skip All answered by either holding for both and every other child. The child's
    // progress reaches this context's report through `progress` (what the child's report adds up to
    // in this job, e.g. its bytes on top of those already done), unchanged without one. The child's
    // failures stay its own: its job's result carries them to this job. Must not outlive this context.
    using ProgressMapper = std::function<TransferProgress(const TransferProgress& child)>;
    JobContext child(ProgressMapper progress = {});

private:
    void record(TransferFailure failure);

    JobContext* parent_ = nullptr;
    std::shared_ptr<OperationControl> control_;
    std::vector<TransferFailure> failures_;
    bool skipAllErrors_ = false;
};

// One long operation (a copy, a trash, a delete, a rename, a recovery action ...) in the one shape the
// queue, the prompts and the progress window serve alike. run() is called once, on a worker thread; it
// honours the context's control, asks through the context, never touches the user interface, and
// returns its result (cancelled when the control was cancelled) instead of throwing.
class Job {
public:
    virtual ~Job() = default;
    virtual TransferResult run(JobContext& context) = 0;
};

// A job whose body is a function, for work too small for a class of its own.
class FunctionJob : public Job {
public:
    using Body = std::function<TransferResult(JobContext& context)>;
    explicit FunctionJob(Body body) : body_(std::move(body)) {}
    TransferResult run(JobContext& context) override { return body_(context); }

private:
    Body body_;
};

}  // namespace skerro
