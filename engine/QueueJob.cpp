/*
 * Builds a job in its waiting state and tracks, for each thread, which job is current through
 * nested scopes.
 */
#include "engine/QueueJob.h"

#include "core/OperationControl.h"
#include "engine/TransferPrompts.h"

namespace skerro {

namespace {

thread_local std::shared_ptr<QueueJob> currentJob;

}  // namespace

// progress_ is built from title_, which works because title_ is declared earlier and so is
// initialised first.
QueueJob::QueueJob(std::string title, std::shared_ptr<OperationControl> control,
                   std::optional<FileActionSound> successSound, std::unique_ptr<Job> body)
    : conflictHandler(askConflictOnMain),
      errorHandler(askErrorOnMain),
      id_(Uuid::random()),
      title_(std::move(title)),
      control_(control ? std::move(control) : std::make_shared<OperationControl>()),
      successSound_(successSound),
      fileLog_(std::make_shared<JobFileLog>()),
      progress_(startingProgress(title_)),
      body_(std::move(body)) {}

TransferProgress QueueJob::startingProgress(const std::string& title) {
    TransferProgress progress;
    progress.title = title;
    progress.phase = TransferProgress::Phase::preparing;
    // Set from the start so that a job that never counts does not show "still counting…" once it
    // runs.
    progress.countingComplete = true;
    return progress;
}

std::shared_ptr<QueueJob> QueueJob::current() { return currentJob; }

// Nested scopes must end in reverse order, on the thread that made them, or the wrong job is
// restored.
QueueJob::CurrentScope::CurrentScope(std::shared_ptr<QueueJob> job) : previous_(std::move(currentJob)) {
    currentJob = std::move(job);
}

QueueJob::CurrentScope::~CurrentScope() { currentJob = std::move(previous_); }

}  // namespace skerro
