/*
 * Runs file jobs on background workers and brings their outcome back to the main thread. enqueue
 * lists a job, then startNext marks it running and hands it to runWorker. From there progress
 * passes through the coalescer to deliverProgress, and the result goes to finish, which sets the
 * end state, calls the completion and starts the next job. Job states, the list and the badge
 * count belong to the main thread and therefore carry no lock. A worker holds the queue only
 * weakly and passes that pointer on without using the queue itself.
 */
#include "engine/TransferQueue.h"

#include <algorithm>

#include "core/DuvaneError.h"
#include "core/FileOperationActivity.h"
#include "core/OperationControl.h"
#include "engine/ProgressCoalescer.h"
#include "platform/Dispatch.h"
#include "platform/DockBadge.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace {

using State = QueueJob::State;
using Phase = TransferProgress::Phase;

const Log queueLog("TransferQueue");

}  // namespace

bool isCleanResult(const TransferResult& result) {
    return result.failures.empty() && result.skipped == 0 && !result.cancelled;
}

TransferQueue& TransferQueue::shared() {
    // The pointer is allocated and never deleted, so the queue is not torn down by static
    // destruction while a worker may still be running at exit.
    static std::shared_ptr<TransferQueue>* queue = new std::shared_ptr<TransferQueue>(make());
    return **queue;
}

std::shared_ptr<TransferQueue> TransferQueue::make(Services services) {
    // The constructor is private, so std::make_shared cannot reach it. Ownership by a shared_ptr
    // is required, because startNext relies on weak_from_this.
    return std::shared_ptr<TransferQueue>(new TransferQueue(std::move(services)));
}

TransferQueue::TransferQueue(Services services) : services_(std::move(services)) {
    if (!services_.afterDelay) {
        services_.afterDelay = [](double seconds, std::function<void()> work) {
            Dispatch::main().asyncAfter(seconds, std::move(work));
        };
    }
    if (!services_.activity) services_.activity = FileOperationActivity::shared().shared_from_this();
}

void TransferQueue::setDockBadge(std::shared_ptr<DockBadge> badge) {
    services_.dockBadge = std::move(badge);
    // A badge installed while jobs are active shows them at once.
    if (services_.dockBadge && dockBadgeCount_ > 0) services_.dockBadge->setCount(dockBadgeCount_);
}

void TransferQueue::setSoundPlayer(SoundPlayer player) { services_.playSound = std::move(player); }

// ---- Operations (main thread) ---------------------------------------------------------------------

void TransferQueue::enqueue(const std::shared_ptr<QueueJob>& job) {
    // The activity begun here is ended by endWaitingJob or by finish, whichever ends the job.
    job->activity_ = services_.activity->begin(job->title_);
    jobs_.push_back(job);
    post(job.get());
    updateDockBadge();
    startNext();
}

void TransferQueue::cancel(const std::shared_ptr<QueueJob>& job) {
    // Cancelled first, then woken: a paused worker sees the cancellation as soon as it wakes.
    job->control_->cancel();
    job->control_->resume();
    // A running job is left to its worker, whose result arrives through finish; an ended job keeps
    // its state.
    if (job->state_ != State::waiting) return;
    endWaitingJob(job);
}

void TransferQueue::endWaitingJob(const std::shared_ptr<QueueJob>& job) {
    // State, phase and result are set before the post and the completion, so both find the job
    // already ended.
    job->state_ = State::cancelled;
    job->progress_.phase = Phase::cancelled;
    TransferResult result;
    result.cancelled = true;
    job->result_ = result;
    job->body_ = nullptr;
    post(job.get());
    updateDockBadge();
    // Taking the completion out of the job first means it cannot be called a second time, even if
    // it calls back into the queue.
    if (QueueJob::Completion completion = std::exchange(job->completion, nullptr)) completion(result);
    if (auto activity = std::exchange(job->activity_, nullptr)) activity->end();
    // A waiting job held no slot, but a limit raised in the meantime takes effect here.
    startNext();
}

void TransferQueue::startNext() {
    if (holdStarts_) return;
    for (;;) {
        // Counted anew on each pass, since the previous pass added a running job. With a limit of
        // 2, one job running and three waiting, the first pass starts one and the second returns.
        const auto running =
            std::count_if(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->state_ == State::running; });
        // Read on every call, so a changed setting counts from the next enqueue, cancel or end.
        const std::int64_t limit = std::max<std::int64_t>(1, AppSettings::shared().parallelTransfers());
        if (running >= limit) return;
        auto next =
            std::find_if(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->state_ == State::waiting; });
        if (next == jobs_.end()) return;
        // This copy keeps the job independent of the list, whose iterators do not survive an
        // erase.
        std::shared_ptr<QueueJob> job = *next;

        // Marked running before the dispatch, otherwise the next pass would find the same job
        // waiting and start it twice.
        job->state_ = State::running;
        job->progress_.phase = Phase::preparing;
        post(job.get());
        updateDockBadge();

        auto coalescer = std::make_shared<ProgressCoalescer>();
        // The worker owns the job but not the queue, so the job reaches its completion even if the
        // queue is gone. The sound player is copied now; one installed later applies only to jobs
        // started after that.
        Dispatch::global(QualityOfService::userInitiated)
            .async([job, coalescer, queue = weak_from_this(), playSound = services_.playSound] {
                runWorker(job, coalescer, queue, playSound);
            });
    }
}

void TransferQueue::togglePause(const std::shared_ptr<QueueJob>& job) {
    OperationControl& control = *job->control_;
    // An ended job keeps the phase it ended with; toggling only touches its control.
    const bool active = job->isActive();
    // Only the phase changes, not the state, so a paused running job still occupies one of the
    // parallel slots.
    if (control.isPaused()) {
        control.resume();
        if (active) job->progress_.phase = Phase::running;
    } else {
        control.pause();
        // A cancelled control does not pause, and the job must not look paused while it winds down.
        if (active && control.isPaused()) job->progress_.phase = Phase::paused;
    }
    post(job.get());
    updateDockBadge();
}

void TransferQueue::clearFinished() {
    std::erase_if(jobs_, [](const auto& job) { return !job->isActive(); });
    post(nullptr);
}

std::size_t TransferQueue::activeJobCount() const {
    return static_cast<std::size_t>(
        std::count_if(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->isActive(); }));
}

void TransferQueue::cancelAll() {
    // Each cancelled waiting job would otherwise start the next waiting one, whose work would then
    // begin only to be cancelled a moment later.
    holdStarts_ = true;
    // cancel runs completions, which may change the list, so the loop walks a copy.
    const std::vector<std::shared_ptr<QueueJob>> snapshot = jobs_;
    for (const auto& job : snapshot) cancel(job);
    // The hold must be lifted first, because startNext returns at once while it is set.
    holdStarts_ = false;
    startNext();
}

// ---- Notification and badge ---------------------------------------------------------------------

void TransferQueue::post(const QueueJob* job) { NotificationCenter::shared().post(didChangeNotification, job); }

void TransferQueue::updateDockBadge() {
    const auto count = static_cast<std::int64_t>(activeJobCount());
    // deliverProgress calls this for every report it accepts, so an unchanged count stops here and
    // does not reach the badge.
    if (count == dockBadgeCount_) return;
    dockBadgeCount_ = count;
    if (services_.dockBadge) services_.dockBadge->setCount(count);
}

// ---- Worker (background thread) -------------------------------------------------------------------

void TransferQueue::runWorker(const std::shared_ptr<QueueJob>& job, const std::shared_ptr<ProgressCoalescer>& coalescer,
                              const std::weak_ptr<TransferQueue>& queue, const SoundPlayer& playSound) {
    TransferResult result;
    {
        // Code deep inside the work finds the job's log through JobFileLog::current(), and the
        // prompts find the job asking through QueueJob::current().
        JobFileLog::CurrentScope scope(job->fileLog_);
        QueueJob::CurrentScope asking(job);
        const QueueJob::ProgressCallback report = [job, coalescer, queue](const TransferProgress& progress) {
            coalescer->submit(progress,
                              [job, queue](const TransferProgress& value) { deliverProgress(job, queue, value); });
        };
        // Run once; what the work holds is released on this thread as soon as it has returned.
        std::unique_ptr<Job> body = std::exchange(job->body_, nullptr);
        JobContext context(job->control_);
        context.progressHandler = report;
        context.conflictHandler = job->conflictHandler;
        context.errorHandler = job->errorHandler;
        context.queueJobID = job->id();
        try {
            if (body) result = body->run(context);
        } catch (...) {
            queueLog.error("A queued job's work threw instead of returning its result: %@",
                           {LogArg::privateValue(errorDescription(std::current_exception()))});
            // The exception becomes an ordinary result, so the job still goes through finish and
            // frees its slot.
            result = TransferResult::ofThrown(std::current_exception());
        }
    }
    // Cancellation outranks failures, in the same order as in finish, so the log and the job state
    // agree.
    JobFileLog::State finalState = JobFileLog::State::done;
    if (result.cancelled) {
        finalState = JobFileLog::State::cancelled;
    } else if (!result.failures.empty()) {
        finalState = JobFileLog::State::failed;
    }
    // The log gets its end state before finish is queued, hence before the completion can run.
    job->fileLog_->markActive(finalState);
    Dispatch::main().async([job, result = std::move(result), queue, playSound]() mutable {
        finish(job, std::move(result), queue, playSound);
    });
}

// ---- Back on the main thread ----------------------------------------------------------------------

void TransferQueue::deliverProgress(const std::shared_ptr<QueueJob>& job, const std::weak_ptr<TransferQueue>& queue,
                                    TransferProgress progress) {
    // A late report of an ended job (or one never started) would overwrite its final state.
    if (job->state_ != State::running) return;
    // A report made just before the pause can arrive after it still saying running, which would
    // undo the paused display.
    if (job->control_->isPaused() && progress.phase == Phase::running) progress.phase = Phase::paused;
    job->progress_ = std::move(progress);
    if (auto self = queue.lock()) {
        self->post(job.get());
        self->updateDockBadge();
    }
}

void TransferQueue::finish(const std::shared_ptr<QueueJob>& job, TransferResult result,
                           const std::weak_ptr<TransferQueue>& queue, const SoundPlayer& playSound) {
    // A result that is cancelled and also holds 2 failures ends as cancelled, with an errorCount
    // of 2.
    job->result_ = result;
    if (result.cancelled) {
        job->state_ = State::cancelled;
        job->progress_.phase = Phase::cancelled;
    } else if (!result.failures.empty()) {
        job->state_ = State::failed;
        job->progress_.phase = Phase::failed;
    } else {
        job->state_ = State::finished;
        job->progress_.phase = Phase::finished;
    }
    job->progress_.errorCount = static_cast<std::int64_t>(result.failures.size());
    job->progress_.skippedCount = result.skipped;

    // Locked once and held to the end, so the queue cannot disappear while the completion runs.
    const std::shared_ptr<TransferQueue> self = queue.lock();
    if (self) {
        self->post(job.get());
        self->updateDockBadge();
    }
    // Stricter than the finished state: no failures but 3 skipped items ends as finished, yet
    // plays no sound and stays listed.
    const bool clean = isCleanResult(result);
    if (clean && job->successSound_ && playSound) playSound(*job->successSound_);
    if (QueueJob::Completion completion = std::exchange(job->completion, nullptr)) completion(result);
    if (auto activity = std::exchange(job->activity_, nullptr)) activity->end();

    if (self && job->state_ == State::finished && clean) {
        // Weak captures keep the pending timer from prolonging the life of the queue or the job.
        self->services_.afterDelay(cleanJobRemovalDelay, [weakQueue = queue, weakJob = std::weak_ptr<QueueJob>(job)] {
            auto queue = weakQueue.lock();
            auto job = weakJob.lock();
            if (queue && job) queue->removeIfStillClean(job);
        });
    }
    // Comes last, so the next job starts only after this one's completion has returned.
    if (self) self->startNext();
}

void TransferQueue::removeIfStillClean(const std::shared_ptr<QueueJob>& job) {
    if (job->state_ != State::finished || !job->result_ || !isCleanResult(*job->result_)) return;
    // clearFinished may have removed the job during the delay; then there is nothing to erase or
    // announce.
    auto listed = std::find(jobs_.begin(), jobs_.end(), job);
    if (listed == jobs_.end()) return;
    jobs_.erase(listed);
    post(nullptr);
}

}  // namespace skerro
