#include "engine/TransferPrompts.h"

#include <mutex>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/QueueJob.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"

namespace skerro {

namespace {

const Log promptLog("TransferPrompts");

struct Presenters {
    std::mutex lock;
    ConflictPresenter conflict;
    ErrorPresenter error;
};

Presenters& presenters() {
    static auto* installed = new Presenters();
    return *installed;
}

// Runs the presenter on the main thread and waits for it. A presenter that fails answers nothing:
// the job then stops rather than guessing what the user wanted. Nor is anything asked for a queued
// job that was cancelled while its question waited for the main thread.
template <typename Answer, typename Call>
std::optional<Answer> askOnMain(const Call& call) {
    std::optional<Answer> answer;
    const std::shared_ptr<QueueJob> asking = QueueJob::current();
    Dispatch::main().sync([&] {
        if (asking && asking->control()->isCancelled()) return;
        // The presenter finds the asking job (and so the window its question belongs to) as the
        // main thread's current one.
        QueueJob::CurrentScope scope(asking);
        try {
            answer = call();
        } catch (...) {
            promptLog.error("A transfer prompt failed: %@",
                            {LogArg::privateValue(errorDescription(std::current_exception()))});
        }
    });
    return answer;
}

}  // namespace

void setConflictPresenter(ConflictPresenter presenter) {
    std::lock_guard guard(presenters().lock);
    presenters().conflict = std::move(presenter);
}

void setErrorPresenter(ErrorPresenter presenter) {
    std::lock_guard guard(presenters().lock);
    presenters().error = std::move(presenter);
}

ConflictAnswer askConflictOnMain(const ConflictRequest& request) {
    const std::optional<ConflictAnswer> answer = askOnMain<ConflictAnswer>([&]() -> std::optional<ConflictAnswer> {
        ConflictPresenter presenter;
        {
            std::lock_guard guard(presenters().lock);
            presenter = presenters().conflict;
        }
        if (!presenter) return std::nullopt;
        return presenter(request);
    });
    return answer.value_or(ConflictAnswer{ConflictResolution::cancel, false});
}

ErrorAnswer askErrorOnMain(const std::exception_ptr& error, const std::filesystem::path& item) {
    const std::optional<ErrorAnswer> answer = askOnMain<ErrorAnswer>([&]() -> std::optional<ErrorAnswer> {
        ErrorPresenter presenter;
        {
            std::lock_guard guard(presenters().lock);
            presenter = presenters().error;
        }
        if (!presenter) return std::nullopt;
        return presenter(error, item);
    });
    return answer.value_or(ErrorAnswer::cancel);
}

}  // namespace skerro
