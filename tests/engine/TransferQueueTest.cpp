// The transfer queue: starting jobs within the parallel limit, pause and cancel, progress handed to
// the main thread, the end of a job (state, sound, completion, badge, removal) and quitting.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "core/DuvaneError.h"
#include "core/FileOperationActivity.h"
#include "core/OperationControl.h"
#include "engine/FileTransferJob.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferQueue.h"
#include "platform/Dispatch.h"
#include "platform/DockBadge.h"
#include "platform/NotificationCenter.h"
#include "settings/AppSettings.h"
#include "support/QueueJobTesting.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;
using State = QueueJob::State;
using Phase = TransferProgress::Phase;

namespace {

// Keeps the whole history of written counts rather than the latest one, so a test can also tell
// that an unchanged count was not written a second time.
class RecordingBadge final : public DockBadge {
public:
    std::vector<std::int64_t> counts;
    void setCount(std::int64_t count) override { counts.push_back(count); }
};

// The body of a test job. It notes where it ran, runs `during` on the worker, then waits until the
// test releases it with a result or its job is cancelled. It keeps the queue's progress callback so
// the test can report "from the work" whenever it likes.
struct Probe {
    // Guards release and report, which the test thread and the worker both touch. The callback
    // during is not guarded, so a test has to set it before it enqueues the job.
    std::mutex mutex;
    std::condition_variable changed;
    // Empty means the work goes on. A default TransferResult would not do as the marker, because
    // it is itself a valid clean result.
    std::optional<TransferResult> release;
    QueueJob::ProgressCallback report;
    std::function<void(QueueJob&)> during;
    std::atomic<int> runs{0};
    std::atomic<bool> ranOnMainThread{false};
    std::atomic<bool> sawItsOwnLog{false};

    // May be called before the work has begun: the result stays stored, and run then returns it
    // without waiting. Several tests use this to make a job that ends as soon as it starts.
    void finish(TransferResult result = {}) {
        std::lock_guard guard(mutex);
        release = std::move(result);
        changed.notify_all();
    }

    TransferResult run(QueueJob& job, const JobContext::ProgressHandler& callback) {
        ranOnMainThread = Dispatch::isMainThread();
        sawItsOwnLog = JobFileLog::current() == job.fileLog();
        {
            std::lock_guard guard(mutex);
            report = callback;
        }
        if (during) during(job);
        // Counted after the callback is stored and during has returned. Whoever sees runs above 0
        // may therefore call reportFromWorker, and can rely on what during did.
        ++runs;
        // A cancel of the control does not signal this condition variable, so the wait wakes every
        // 2 milliseconds to look at the control again. Only finish wakes it earlier.
        std::unique_lock lock(mutex);
        while (!release && !job.control()->isCancelled()) changed.wait_for(lock, std::chrono::milliseconds(2));
        // A stored result wins over a cancel. If both are present, the job returns what the test
        // released and not a cancelled result.
        if (release) return *release;
        TransferResult cancelled;
        cancelled.cancelled = true;
        return cancelled;
    }

    // Reports as the work would, from a thread of its own.
    void reportFromWorker(const std::vector<TransferProgress>& values) {
        // The callback is copied under the lock and called after the lock is released, so the
        // queue's code does not run while the probe's mutex is held.
        QueueJob::ProgressCallback callback;
        {
            std::lock_guard guard(mutex);
            callback = report;
        }
        ASSERT_TRUE(callback) << "the work has not started yet";
        // The join returns once the values have been handed over. Called from the main thread, it
        // also keeps that thread from delivering between two reports, which the test of quick
        // reports relies on.
        std::thread([&] {
            for (const auto& value : values) callback(value);
        }).join();
    }
};

TransferProgress progressWith(Phase phase, std::int64_t doneFiles) {
    TransferProgress progress;
    progress.phase = phase;
    progress.doneFiles = doneFiles;
    return progress;
}

TransferResult skippedResult(std::int64_t skipped) {
    TransferResult result;
    result.skipped = skipped;
    return result;
}

TransferResult failedResult(std::size_t failures) {
    TransferResult result;
    // The index gives each failure its own path, /x/0, /x/1 and so on, so a result that lost or
    // swapped entries would not compare equal.
    for (std::size_t i = 0; i < failures; ++i) result.failures.push_back({"/x/" + std::to_string(i), "Broken"});
    return result;
}

TransferResult cancelledResult() {
    TransferResult result;
    result.cancelled = true;
    return result;
}

// The table is indexed by the enumerator's value, so its order must follow that of
// QueueJob::State. A state added there needs its name at the same position here.
const char* stateName(State state) {
    static const char* names[] = {"waiting", "running", "finished", "failed", "cancelled"};
    return names[static_cast<int>(state)];
}

}  // namespace

// Builds a queue on recorded services in place of the badge, sounds and timers. The tests run on
// the main thread, so between two pumps nothing queued for that thread is handled, and the state
// after a call can be checked without a race.
class TransferQueueTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingBadge> badge = std::make_shared<RecordingBadge>();
    std::shared_ptr<FileOperationActivity> activity = FileOperationActivity::make();
    std::vector<FileActionSound> sounds;
    struct Scheduled {
        double seconds;
        std::function<void()> work;
    };
    std::vector<Scheduled> scheduled;  // the queue's timers, fired by the test
    std::shared_ptr<TransferQueue> queue;

    // A null entry marks a change of the list itself, as when jobs are removed, and not of a
    // single job.
    std::vector<const void*> notified;  // objects of "OSTRELTransferQueueDidChange", in order
    NotificationCenter::Observation observation;

    // Keeps the jobs alive for the whole test. The maps below use the bare address as key, and a
    // freed job's address could be given to a later one.
    std::vector<std::shared_ptr<QueueJob>> made;
    std::map<const QueueJob*, std::shared_ptr<Probe>> probes;
    // A list per job, so a completion called twice is noticed and not overwritten.
    std::map<const QueueJob*, std::vector<TransferResult>> completions;
    std::atomic<bool> completionOffMainThread{false};

    void SetUp() override {
        TransferQueue::Services services;
        services.dockBadge = badge;
        services.playSound = [this](FileActionSound sound) { sounds.push_back(sound); };
        // The work is stored and not run, so a finished job stays in the queue until the test
        // fires the timer by hand. No test has to wait for real seconds.
        services.afterDelay = [this](double seconds, std::function<void()> work) {
            scheduled.push_back({seconds, std::move(work)});
        };
        services.activity = activity;
        queue = TransferQueue::make(services);
        observation = NotificationCenter::shared().addObserver(
            TransferQueue::didChangeNotification,
            [this](const Notification& note) { notified.push_back(note.object); });
        // The settings are shared by the whole process. The limit is set here and again in
        // TearDown, so a value chosen by one test does not leak into the next.
        AppSettings::shared().setParallelTransfers(2);
    }

    void TearDown() override {
        // No worker may outlive the test's objects: let every job end and its end be handled.
        for (auto& [job, probe] : probes) probe->finish();
        // This covers jobs without a probe and those still waiting for a place. A job that has
        // already ended is not affected beyond its control.
        for (const auto& job : made) queue->cancel(job);
        // The end of a running job is handled on the main thread, so it has to be pumped here. The
        // workers use objects of the fixture and of the test.
        EXPECT_TRUE(pumpUntil([&] {
            return std::none_of(made.begin(), made.end(), [](const auto& job) { return job->isActive(); });
        })) << "a job did not end";
        // The observer captures this, so it is removed before the fixture goes away.
        observation.reset();
        AppSettings::shared().setParallelTransfers(2);
    }

    static bool pumpUntil(const std::function<bool()>& done) { return Dispatch::main().runUntil(done, 10); }

    std::shared_ptr<QueueJob> makeJob(const std::string& title,
                                      std::optional<FileActionSound> sound = FileActionSound::copy) {
        // The probe is shared with the work's closure, so it exists as long as the job may still
        // run, whatever happens to the map.
        auto probe = std::make_shared<Probe>();
        auto job = test::makeQueueJob(title, nullptr, sound,
                                      [probe](QueueJob& job, const auto& report) { return probe->run(job, report); });
        // The completion holds a bare pointer. A shared pointer to the job stored inside the job
        // would keep it alive for good.
        job->completion = [this, raw = job.get()](const TransferResult& result) {
            if (!Dispatch::isMainThread()) completionOffMainThread = true;
            completions[raw].push_back(result);
        };
        probes[job.get()] = probe;
        made.push_back(job);
        return job;
    }

    std::vector<std::shared_ptr<QueueJob>> enqueueJobs(int count) {
        std::vector<std::shared_ptr<QueueJob>> jobs;
        for (int i = 0; i < count; ++i) {
            jobs.push_back(makeJob("Job " + std::to_string(i)));
            queue->enqueue(jobs.back());
        }
        return jobs;
    }

    Probe& probe(const std::shared_ptr<QueueJob>& job) { return *probes.at(job.get()); }

    // Waiting here also pumps the main queue. That is what lets a job start that depends on the
    // end of an earlier one being handled first.
    bool waitUntilStarted(const std::shared_ptr<QueueJob>& job) {
        return pumpUntil([&] { return probe(job).runs.load() > 0; });
    }
    bool waitUntilEnded(const std::shared_ptr<QueueJob>& job) {
        return pumpUntil([&] { return !job->isActive(); });
    }

    static std::string states(const std::vector<std::shared_ptr<QueueJob>>& jobs) {
        std::string text;
        for (const auto& job : jobs) text += std::string(text.empty() ? "" : " ") + stateName(job->state());
        return text;
    }
};

TEST_F(TransferQueueTest, StartsJobsUpToTheParallelLimitInListOrderAndTheNextWhenOneEnds) {
    AppSettings::shared().setParallelTransfers(3);
    auto jobs = enqueueJobs(5);
    // Checked without pumping: jobs start inside enqueue as long as there is room, so with a limit
    // of 3 the first three run and the last two wait.
    EXPECT_EQ(states(jobs), "running running running waiting waiting");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(waitUntilStarted(jobs[i])) << "job " << i;
    EXPECT_FALSE(probe(jobs[0]).ranOnMainThread) << "the work runs on a worker";

    // The middle job ends, not the first, so the place that becomes free is not at the head of the
    // list. The next waiting job in list order, job 3, has to take it while job 4 stays where it
    // is.
    probe(jobs[1]).finish();
    ASSERT_TRUE(waitUntilEnded(jobs[1]));
    EXPECT_EQ(states(jobs), "running finished running running waiting");
    ASSERT_TRUE(waitUntilStarted(jobs[3]));
    EXPECT_EQ(probe(jobs[4]).runs, 0);
}

TEST_F(TransferQueueTest, ALimitBelowOneRunsOneJobAtATime) {
    // Both 0 and -3 have to act as 1, otherwise nothing would ever start. The ended jobs of the
    // first round are still listed in the second, which shows that they take up no place.
    for (std::int64_t limit : {0, -3}) {
        AppSettings::shared().setParallelTransfers(limit);
        auto jobs = enqueueJobs(2);
        EXPECT_EQ(states(jobs), "running waiting") << "parallelTransfers " << limit;
        probe(jobs[0]).finish();
        ASSERT_TRUE(waitUntilStarted(jobs[1])) << "parallelTransfers " << limit;
        EXPECT_EQ(states(jobs), "finished running") << "parallelTransfers " << limit;
        probe(jobs[1]).finish();
        ASSERT_TRUE(waitUntilEnded(jobs[1]));
    }
}

TEST_F(TransferQueueTest, CancellingAWaitingJobEndsItAtOnceWithoutItsWorkAndLetsTheNextStart) {
    AppSettings::shared().setParallelTransfers(1);
    auto jobs = enqueueJobs(3);
    ASSERT_TRUE(waitUntilStarted(jobs[0]));
    EXPECT_EQ(activity->activeCount(), 3u) << "waiting jobs count as running file operations too";

    // A raised limit counts from the next cancel: the cancel of the second job starts the third.
    AppSettings::shared().setParallelTransfers(2);
    // Remembers how many notifications there were, so the check looks at what the cancel alone
    // caused.
    const std::size_t before = notified.size();
    queue->cancel(jobs[1]);
    EXPECT_EQ(std::vector<const void*>(notified.begin() + before, notified.end()),
              (std::vector<const void*>{jobs[1].get(), jobs[2].get()}))
        << "the cancelled job is announced, then the one that started";
    // The count goes from 3 to 2. The start of the third job does not change it, since waiting and
    // running jobs both count.
    EXPECT_EQ(badge->counts.back(), 2) << "the badge counts one job less";
    EXPECT_EQ(jobs[1]->state(), State::cancelled);
    EXPECT_EQ(jobs[1]->progress().phase, Phase::cancelled);
    EXPECT_EQ(jobs[1]->result(), cancelledResult());
    // Nothing has been pumped since the cancel, so a completion found here must have been called
    // from within cancel itself.
    EXPECT_EQ(completions[jobs[1].get()], std::vector<TransferResult>{cancelledResult()})
        << "the completion is called at once, without waiting for the main queue";
    EXPECT_TRUE(jobs[1]->control()->isCancelled());
    EXPECT_EQ(jobs[1]->activity(), nullptr);
    EXPECT_EQ(activity->activeCount(), 2u);
    EXPECT_EQ(jobs[2]->state(), State::running);

    probe(jobs[0]).finish();
    probe(jobs[2]).finish();
    ASSERT_TRUE(waitUntilEnded(jobs[0]) && waitUntilEnded(jobs[2]));
    EXPECT_EQ(probe(jobs[1]).runs, 0) << "a cancelled waiting job never runs its work";
    EXPECT_EQ(activity->activeCount(), 0u);

    // Cancelling an ended job marks its control and nothing else.
    const auto notifications = notified.size();
    queue->cancel(jobs[0]);
    EXPECT_EQ(jobs[0]->state(), State::finished);
    EXPECT_EQ(completions[jobs[0].get()].size(), 1u);
    EXPECT_EQ(notified.size(), notifications);
}

TEST_F(TransferQueueTest, PauseShowsInThePhaseAndCancelWakesAPausedJob) {
    auto job = enqueueJobs(1).front();
    ASSERT_TRUE(waitUntilStarted(job));

    // Pausing shows in the control and in the phase of the progress, while the state stays
    // running. The test follows the three separately through pause, resume and cancel.
    queue->togglePause(job);
    EXPECT_TRUE(job->control()->isPaused());
    EXPECT_EQ(job->progress().phase, Phase::paused);
    EXPECT_EQ(job->state(), State::running) << "pausing is not a state of the job";

    // Progress the work sends while paused still shows paused.
    probe(job).reportFromWorker({progressWith(Phase::running, 1)});
    // Waits for the file count and not for the phase. The phase is already paused before the
    // report arrives and would not show that it was delivered.
    ASSERT_TRUE(pumpUntil([&] { return job->progress().doneFiles == 1; }));
    EXPECT_EQ(job->progress().phase, Phase::paused);

    queue->togglePause(job);
    EXPECT_FALSE(job->control()->isPaused());
    EXPECT_EQ(job->progress().phase, Phase::running);
    probe(job).reportFromWorker({progressWith(Phase::running, 2)});
    ASSERT_TRUE(pumpUntil([&] { return job->progress().doneFiles == 2; }));
    EXPECT_EQ(job->progress().phase, Phase::running);

    // Cancelling a paused running job wakes it; it ends when its work returns.
    queue->togglePause(job);
    // A paused job has to be released by the cancel, or its work would keep waiting and never
    // return. The state still reads running because the end is handled later, on the main thread.
    queue->cancel(job);
    EXPECT_TRUE(job->control()->isCancelled());
    EXPECT_FALSE(job->control()->isPaused());
    EXPECT_EQ(job->state(), State::running);
    queue->togglePause(job);
    EXPECT_FALSE(job->control()->isPaused()) << "a cancelled job cannot be paused";

    ASSERT_TRUE(waitUntilEnded(job));
    EXPECT_EQ(job->state(), State::cancelled);
    EXPECT_EQ(job->progress().phase, Phase::cancelled);
    EXPECT_TRUE(sounds.empty());
    // No timer was set, so the job is not removed by itself and remains visible until it is
    // cleared.
    EXPECT_TRUE(scheduled.empty()) << "a cancelled job stays listed";

    queue->togglePause(job);
    EXPECT_EQ(job->progress().phase, Phase::cancelled) << "an ended job keeps the phase it ended with";
}

TEST_F(TransferQueueTest, QuickReportsDeliverTheNewestOnceAndNothingAfterTheEnd) {
    auto job = enqueueJobs(1).front();
    ASSERT_TRUE(waitUntilStarted(job));
    // Handles what is left from the start and then empties the record, so the notifications
    // counted below come from the three reports alone.
    Dispatch::main().drain();
    notified.clear();

    probe(job).reportFromWorker(
        {progressWith(Phase::running, 1), progressWith(Phase::running, 2), progressWith(Phase::running, 3)});
    // A single drain: the three reports were handed over while this thread was blocked in the
    // join, so they wait together. The newest value, 3, is delivered, with one notification.
    Dispatch::main().drain();
    EXPECT_EQ(job->progress().doneFiles, 3);
    EXPECT_EQ(notified, std::vector<const void*>{job.get()}) << "three quick reports make one delivery";

    probe(job).finish();
    ASSERT_TRUE(waitUntilEnded(job));
    EXPECT_EQ(job->progress().phase, Phase::finished);

    notified.clear();
    // The probe still holds the callback after the job has ended, as a straggling worker might.
    // The report is dropped: the count stays 3 and not 99, and nothing is announced.
    probe(job).reportFromWorker({progressWith(Phase::running, 99)});
    Dispatch::main().drain();
    EXPECT_EQ(job->progress().phase, Phase::finished) << "a late report must not revive an ended job";
    EXPECT_EQ(job->progress().doneFiles, 3);
    EXPECT_TRUE(notified.empty());
}

TEST_F(TransferQueueTest, TheResultDecidesStateSoundAndWhetherTheJobLeavesByItself) {
    struct Case {
        const char* name;
        TransferResult result;
        State state;
        Phase phase;
        std::int64_t errors;
        std::int64_t skipped;
    };
    // Both flags at once: the cancel decides the state and the phase, while the failure is still
    // counted, giving one error on a cancelled job.
    TransferResult cancelledWithFailure = failedResult(1);
    cancelledWithFailure.cancelled = true;
    const std::vector<Case> cases = {
        {"clean", TransferResult{}, State::finished, Phase::finished, 0, 0},
        {"one skipped", skippedResult(1), State::finished, Phase::finished, 0, 1},
        {"two failures", failedResult(2), State::failed, Phase::failed, 2, 0},
        {"cancelled", cancelledResult(), State::cancelled, Phase::cancelled, 0, 0},
        {"cancelled with a failure", cancelledWithFailure, State::cancelled, Phase::cancelled, 1, 0},
    };
    // The limit equals the number of cases, so the five jobs run side by side and none has to wait
    // for another one's end.
    AppSettings::shared().setParallelTransfers(static_cast<std::int64_t>(cases.size()));
    auto jobs = enqueueJobs(static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(waitUntilStarted(jobs[i]));
        probe(jobs[i]).finish(cases[i].result);
        ASSERT_TRUE(waitUntilEnded(jobs[i])) << cases[i].name;
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const QueueJob& job = *jobs[i];
        EXPECT_EQ(job.state(), c.state) << c.name;
        EXPECT_EQ(job.progress().phase, c.phase) << c.name;
        EXPECT_EQ(job.progress().errorCount, c.errors) << c.name;
        EXPECT_EQ(job.progress().skippedCount, c.skipped) << c.name;
        EXPECT_EQ(job.result(), c.result) << c.name;
        EXPECT_EQ(completions[&job], std::vector<TransferResult>{c.result}) << c.name;
        EXPECT_EQ(job.activity(), nullptr) << c.name;
    }
    EXPECT_FALSE(completionOffMainThread);
    // Five jobs with the same sound have ended, yet one sound is recorded. A job with a skipped
    // file is finished too but stays silent, so the state alone does not decide it.
    EXPECT_EQ(sounds, std::vector<FileActionSound>{FileActionSound::copy}) << "only the clean job plays its sound";

    // Only the clean job leaves by itself, 3 seconds after its end; the others wait for Clear Finished.
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].seconds, 3.0);
    notified.clear();
    // Firing the timer by hand removes the clean job, jobs[0]. The other four keep their order,
    // and the change is announced with a null object because it concerns the list.
    scheduled[0].work();
    EXPECT_EQ(queue->jobs(), (std::vector<std::shared_ptr<QueueJob>>{jobs[1], jobs[2], jobs[3], jobs[4]}));
    EXPECT_EQ(notified, std::vector<const void*>{nullptr});

    queue->clearFinished();
    EXPECT_TRUE(queue->jobs().empty());
}

TEST_F(TransferQueueTest, TheRemovalLeavesAJobAlreadyClearedAndClearingKeepsActiveJobsInOrder) {
    AppSettings::shared().setParallelTransfers(1);
    auto jobs = enqueueJobs(3);
    probe(jobs[0]).finish();
    ASSERT_TRUE(waitUntilEnded(jobs[0]));
    ASSERT_TRUE(waitUntilStarted(jobs[1]));
    ASSERT_EQ(scheduled.size(), 1u);

    notified.clear();
    // The ended job is cleared while its removal timer is still pending. The running and the
    // waiting job stay, in their order.
    queue->clearFinished();
    EXPECT_EQ(queue->jobs(), (std::vector<std::shared_ptr<QueueJob>>{jobs[1], jobs[2]}));
    EXPECT_EQ(states(queue->jobs()), "running waiting");
    EXPECT_EQ(notified, std::vector<const void*>{nullptr});

    // The timer now looks for a job that is no longer listed. It must not remove another one
    // instead, so two jobs remain and the single notification is still the one from clearing.
    scheduled[0].work();
    EXPECT_EQ(queue->jobs().size(), 2u);
    EXPECT_EQ(notified.size(), 1u) << "nothing left to remove, nothing to announce";
}

TEST_F(TransferQueueTest, AJobStartsWithItsTitleShownAndRegisteredAsAFileOperation) {
    AppSettings::shared().setParallelTransfers(1);
    auto first = makeJob("Copy");
    auto second = makeJob("Move 3 items");
    // The title and the preparing phase are in place before the job is enqueued, so a waiting job
    // can be shown before any report has come from its work.
    EXPECT_EQ(second->progress().title, "Move 3 items");
    EXPECT_EQ(second->progress().phase, Phase::preparing);
    EXPECT_TRUE(second->progress().countingComplete);
    queue->enqueue(first);
    queue->enqueue(second);
    ASSERT_NE(second->activity(), nullptr);
    EXPECT_EQ(second->activity()->label(), "Move 3 items") << "a waiting job is a running operation by its title";
    // Both results are released up front. The second job starts when the end of the first is
    // handled, finds its result and returns at once.
    probe(first).finish();
    probe(second).finish();
    ASSERT_TRUE(waitUntilEnded(first) && waitUntilEnded(second));
}

TEST_F(TransferQueueTest, EveryChangeIsAnnouncedWithItsJob) {
    auto job = makeJob("Copy");
    queue->enqueue(job);  // enqueued, started
    ASSERT_TRUE(waitUntilStarted(job));
    probe(job).reportFromWorker({progressWith(Phase::running, 1)});
    ASSERT_TRUE(pumpUntil([&] { return job->progress().doneFiles == 1; }));
    queue->togglePause(job);
    queue->togglePause(job);
    probe(job).finish();
    ASSERT_TRUE(waitUntilEnded(job));
    ASSERT_EQ(scheduled.size(), 1u);
    scheduled[0].work();
    const void* j = job.get();
    // Six entries for the job and a null one for the removal. Enqueueing makes two of them, as the
    // job is announced when added and again when started.
    EXPECT_EQ(notified, (std::vector<const void*>{j, j, j, j, j, j, nullptr}))
        << "enqueue, start, progress, pause, resume, end, removal";
}

TEST_F(TransferQueueTest, TheBadgeShowsWaitingAndRunningJobs) {
    AppSettings::shared().setParallelTransfers(1);
    auto jobs = enqueueJobs(2);
    EXPECT_EQ(queue->dockBadgeCount(), 2);
    EXPECT_EQ(badge->counts, (std::vector<std::int64_t>{1, 2}));
    // Pausing and resuming both announce a change, but the number of active jobs stays 2, so the
    // badge is not written.
    queue->togglePause(jobs[0]);
    queue->togglePause(jobs[0]);
    EXPECT_EQ(badge->counts.size(), 2u) << "an unchanged count is not written again";

    probe(jobs[0]).finish();
    ASSERT_TRUE(waitUntilStarted(jobs[1]));
    probe(jobs[1]).finish(failedResult(1));
    ASSERT_TRUE(waitUntilEnded(jobs[1]));
    // The end of the first job writes 1, and the start of the second writes nothing because it was
    // counted while waiting. A failed job stays listed but no longer counts, which gives the final
    // 0.
    EXPECT_EQ(badge->counts, (std::vector<std::int64_t>{1, 2, 1, 0})) << "cleared when both have ended";
    EXPECT_EQ(queue->dockBadgeCount(), 0);
}

TEST_F(TransferQueueTest, TheWorkRunsWithTheJobsLogAndWhatIsStillActiveIsSettledByTheResult) {
    struct Case {
        const char* name;
        TransferResult result;
        JobFileLog::State settled;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"clean", TransferResult{}, JobFileLog::State::done},
             {"failed", failedResult(1), JobFileLog::State::failed},
             {"cancelled", cancelledResult(), JobFileLog::State::cancelled},
         }) {
        auto job = makeJob(c.name);
        // One entry is left active on purpose and one is settled. When the job ends, the active
        // one takes the state that matches the result, and the done one must stay done even if the
        // job failed or was cancelled.
        probe(job).during = [](QueueJob&) {
            // Deep inside a work nothing but the thread's log is at hand.
            JobFileLog::current()->record("/src/open", 10, JobFileLog::State::active);
            JobFileLog::current()->record("/src/copied", 20, JobFileLog::State::done);
        };
        // Released before the job is enqueued, so the work runs during and then returns without
        // waiting.
        probe(job).finish(c.result);
        queue->enqueue(job);
        ASSERT_TRUE(waitUntilEnded(job)) << c.name;
        EXPECT_TRUE(probe(job).sawItsOwnLog) << c.name;
        const auto entries = job->fileLog()->entries();
        ASSERT_EQ(entries.size(), 2u) << c.name;
        EXPECT_EQ(entries[0].state, c.settled) << c.name;
        EXPECT_EQ(entries[1].state, JobFileLog::State::done) << c.name << ": a settled entry keeps its state";
    }
}

TEST_F(TransferQueueTest, AWorkThatThrowsEndsItsJobWithTheError) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        State state;
        std::vector<TransferFailure> failures;
    };
    // An exception becomes one failure with an empty path and the error's text, while a thrown
    // cancellation gives a cancelled job without failures. The system error's text is taken from
    // an equal error built here, as its wording depends on the platform.
    for (const Case& c : std::initializer_list<Case>{
             {"an error",
              [] { throw DuvaneError::general("The volume went away."); },
              State::failed,
              {{"", "The volume went away."}}},
             {"a system error",
              [] { throw std::system_error(EIO, std::generic_category(), "read"); },
              State::failed,
              {{"", std::system_error(EIO, std::generic_category(), "read").what()}}},
             {"cancellation", [] { throw DuvaneError::cancelled(); }, State::cancelled, {}},
         }) {
        auto job = test::makeQueueJob("Throws", nullptr, FileActionSound::copy,
                                      [fail = c.fail](QueueJob&, const auto&) -> TransferResult {
                                          fail();
                                          return {};
                                      });
        // This job does not come from makeJob and has no probe, so it is added by hand for
        // TearDown to cancel and wait for.
        made.push_back(job);
        // Recorded before the job starts, so an entry is open when the work throws. It must be
        // settled on this path too, not only when the work returns a result.
        job->fileLog()->record("/src/a", 1, JobFileLog::State::active);
        queue->enqueue(job);
        ASSERT_TRUE(waitUntilEnded(job)) << c.name;
        EXPECT_EQ(job->state(), c.state) << c.name;
        ASSERT_TRUE(job->result()) << c.name;
        EXPECT_EQ(job->result()->failures, c.failures) << c.name;
        EXPECT_NE(job->fileLog()->entries()[0].state, JobFileLog::State::active) << c.name;
    }
    EXPECT_TRUE(sounds.empty());
}

TEST_F(TransferQueueTest, QuittingCancelsEveryJobWithoutStartingTheWaitingOnes) {
    AppSettings::shared().setParallelTransfers(1);
    auto jobs = enqueueJobs(3);
    ASSERT_TRUE(waitUntilStarted(jobs[0]));
    EXPECT_EQ(queue->activeJobCount(), 3u);

    // Room for more, not yet used: a cancelled waiting job must not hand it to the next one.
    AppSettings::shared().setParallelTransfers(3);
    // Taken before cancelAll, so the counts below ignore the notifications from enqueueing.
    const std::size_t before = notified.size();
    queue->cancelAll();
    // The waiting jobs end within the call, while the running one has merely been told to stop.
    // With the limit now at 3, cancelling job 1 would have started job 2 if cancelAll filled free
    // places as a single cancel does.
    EXPECT_EQ(states(jobs), "running cancelled cancelled");
    for (int waiting : {1, 2})
        EXPECT_EQ(std::count(notified.begin() + before, notified.end(), jobs[waiting].get()), 1)
            << "each cancelled waiting job is announced";
    EXPECT_EQ(badge->counts.back(), 1) << "only the running job is left on the badge";
    EXPECT_TRUE(jobs[0]->control()->isCancelled());
    EXPECT_EQ(queue->activeJobCount(), 1u);
    EXPECT_EQ(completions[jobs[2].get()], std::vector<TransferResult>{cancelledResult()});

    ASSERT_TRUE(waitUntilEnded(jobs[0]));
    EXPECT_EQ(jobs[0]->state(), State::cancelled);
    EXPECT_EQ(queue->activeJobCount(), 0u);
    // Checked after the running job has ended too, since handling that end is another moment at
    // which a waiting job could have been started.
    EXPECT_EQ(probe(jobs[1]).runs + probe(jobs[2]).runs, 0);
}

TEST_F(TransferQueueTest, AQueuedCopyOfASmallTreeEndsFinishedWithTheFilesOnDisk) {
    // Four files, one of them empty and one inside a folder. The folder itself must not show up in
    // the file counts below.
    TempTree tree({{"src/a.txt", "alpha"},
                   {"src/b.bin", std::string(300 * 1024, 'b')},
                   {"src/empty", ""},
                   {"src/folder/inner.txt", "inner"},
                   {"dst/", ""}});
    SafeCopyStore store(tree.path("SafeCopy"));
    const std::vector<std::filesystem::path> sources = {tree.path("src/a.txt"), tree.path("src/b.bin"),
                                                        tree.path("src/empty"), tree.path("src/folder")};
    // Set on the worker and read after the job has ended, so it needs no lock. It shows that the
    // transfer carries the id of the queue job that runs it.
    std::optional<Uuid> passedID;
    auto job = test::makeQueueJob(
        "Copy", nullptr, FileActionSound::copy, [&](QueueJob& job, const JobContext::ProgressHandler& report) {
            FileTransferJob::Options options;
            options.store = &store;
            options.policy = SafeCopyPolicy{true, true, true, SafeCopyPolicy::gibibyte};
            options.queueJobID = job.id();
            FileTransferJob transfer(FileTransferJob::Kind::copy, sources, tree.path("dst"), job.control(), options);
            JobContext transferContext(transfer.control());
            transferContext.progressHandler = report;
            passedID = transfer.queueJobID();
            return transfer.run(transferContext);
        });
    made.push_back(job);
    queue->enqueue(job);
    ASSERT_TRUE(waitUntilEnded(job));

    ASSERT_TRUE(job->result());
    EXPECT_TRUE(job->result()->failures.empty()) << job->result()->failures.front().message;
    EXPECT_EQ(job->state(), State::finished);
    EXPECT_EQ(passedID, job->id());
    EXPECT_EQ(job->result()->processedFiles, 4);
    EXPECT_EQ(tree.read("dst/a.txt"), "alpha");
    EXPECT_EQ(tree.read("dst/b.bin"), tree.read("src/b.bin"));
    EXPECT_EQ(tree.read("dst/empty"), "");
    EXPECT_EQ(tree.read("dst/folder/inner.txt"), "inner");
    EXPECT_EQ(job->progress().phase, Phase::finished);
    // A report still on its way must be taken over before the job ends, because reports that
    // arrive later are dropped. Otherwise the final count could stop short of 4.
    EXPECT_EQ(job->progress().doneFiles, 4) << "the work's last report reached the job before its end";
    // The sizes are 5 bytes for alpha, 307200 for b.bin, 0 for the empty file and 5 for inner,
    // which makes 307210.
    EXPECT_EQ(job->progress().totalBytes, 5 + 300 * 1024 + 5);

    const auto entries = job->fileLog()->entries();
    // One entry per file, though the work passes no log to the transfer explicitly.
    ASSERT_EQ(entries.size(), 4u) << "the transfer found the queue job's log";
    for (const auto& entry : entries) EXPECT_EQ(entry.state, JobFileLog::State::done) << entry.path;
    EXPECT_EQ(sounds, std::vector<FileActionSound>{FileActionSound::copy});
    EXPECT_EQ(scheduled.size(), 1u);
}
