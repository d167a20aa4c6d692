#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/FileOperationActivity.h"
#include "engine/Job.h"
#include "engine/JobFileLog.h"
#include "engine/TransferProgress.h"
#include "engine/TransferResult.h"
#include "platform/Uuid.h"
#include "settings/FileActionSound.h"

namespace skerro {

class OperationControl;

// One long file job of the transfer queue: its body (a Job), the token that pauses and cancels it,
// and what the queue pane and the progress window show of it. Shared (std::shared_ptr) between the
// queue, the job's worker thread and the windows.
//
// The caller builds it, sets `completion` and hands it to TransferQueue::enqueue; from then on the
// queue alone writes its state, progress, result and activity, always on the main thread.
//
//     auto control = std::make_shared<OperationControl>();
//     auto job = std::make_shared<QueueJob>("Move to Trash", control, FileActionSound::delete_,
//         std::make_unique<TrashJob>("Move to Trash", items, SafeCopyStore::shared()));
//     job->completion = [](const TransferResult& result) { /* reload the panels */ };
//     TransferQueue::shared().enqueue(job);
class QueueJob {
public:
    // Raw values are those the queue pane and the quit check count with.
    enum class State { waiting = 0, running = 1, finished = 2, failed = 3, cancelled = 4 };

    // Takes a progress snapshot; callable from any thread, as often as the work likes.
    using ProgressCallback = std::function<void(const TransferProgress&)>;
    using Completion = std::function<void(const TransferResult&)>;

    // A new id, an empty file log, state waiting, and a starting progress carrying the title; `body`
    // runs once, on a worker thread, with a context holding `control` (a null control gets a fresh
    // one) that asks the conflict and error questions through conflictHandler and errorHandler.
    QueueJob(std::string title, std::shared_ptr<OperationControl> control, std::optional<FileActionSound> successSound,
             std::unique_ptr<Job> body);
    QueueJob(const QueueJob&) = delete;
    QueueJob& operator=(const QueueJob&) = delete;

    // Set after creation, before the job can end; called once, on the main thread, with the result.
    Completion completion;
    // How the body's context asks; by default on the main thread (askConflictOnMain, askErrorOnMain).
    // Set before enqueue.
    JobContext::ConflictHandler conflictHandler;
    JobContext::ErrorHandler errorHandler;

    // Fixed at creation; any thread.
    const Uuid& id() const { return id_; }
    const std::string& title() const { return title_; }
    const std::shared_ptr<OperationControl>& control() const { return control_; }
    const std::optional<FileActionSound>& successSound() const { return successSound_; }
    const std::shared_ptr<JobFileLog>& fileLog() const { return fileLog_; }

    // Written by the queue; main thread only.
    const TransferProgress& progress() const { return progress_; }
    State state() const { return state_; }
    const std::optional<TransferResult>& result() const { return result_; }
    // The registered file operation, held from enqueue to the job's end.
    const std::shared_ptr<FileOperationActivity::Token>& activity() const { return activity_; }
    // Waiting or running.
    bool isActive() const { return state_ == State::waiting || state_ == State::running; }

    // The progress a job shows before its first report: the title, phase preparing, empty texts,
    // zero counters, no remaining time, counting complete.
    static TransferProgress startingProgress(const std::string& title);

    // The job whose work runs on this thread (the queue's worker sets it for the length of the
    // work), or none. The prompts use it to tell whether the asking job was cancelled meanwhile; on
    // the main thread it is the job whose question is being shown.
    static std::shared_ptr<QueueJob> current();

    // Makes the job the thread's current one for its lifetime and restores the one before.
    class CurrentScope {
    public:
        explicit CurrentScope(std::shared_ptr<QueueJob> job);
        ~CurrentScope();
        CurrentScope(const CurrentScope&) = delete;
        CurrentScope& operator=(const CurrentScope&) = delete;

    private:
        std::shared_ptr<QueueJob> previous_;
    };

private:
    friend class TransferQueue;

    Uuid id_;
    std::string title_;
    std::shared_ptr<OperationControl> control_;
    std::optional<FileActionSound> successSound_;
    std::shared_ptr<JobFileLog> fileLog_;
    TransferProgress progress_;
    State state_ = State::waiting;
    std::optional<TransferResult> result_;
    std::unique_ptr<Job> body_;
    std::shared_ptr<FileOperationActivity::Token> activity_;
};

}  // namespace skerro
