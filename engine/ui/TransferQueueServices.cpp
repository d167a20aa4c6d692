/*
 * Connects the shared transfer queue and the engine's prompt and progress hooks to their Qt
 * versions, as callbacks. No question or progress window opens during installation: a job that
 * later needs one reaches it through the callback set here.
 */
#include "engine/ui/TransferQueueServices.h"

#include "engine/ProgressWindowPresenter.h"
#include "engine/QueueJob.h"
#include "engine/TransferPrompts.h"
#include "engine/TransferQueue.h"
#include "engine/ui/ConflictDialog.h"
#include "engine/ui/ErrorPrompt.h"
#include "engine/ui/ProgressWindowController.h"
#include "platform/ui/LauncherEntryBadge.h"
#include "settings/ui/FileActionSoundPlayback.h"

namespace skerro {

void installTransferQueueServices() {
    TransferQueue& queue = TransferQueue::shared();
    queue.setSoundPlayer([](FileActionSound sound) { play(sound); });
    queue.setDockBadge(LauncherEntryBadge::onSessionBus());
    // A question belongs to the window of the job that asks it, so it opens in front of that window.
    setConflictPresenter([](const ConflictRequest& request) -> std::optional<ConflictAnswer> {
        // QueueJob::current() is read when the question is asked, not at installation, so the
        // parent belongs to whichever job is asking at that moment.
        return ConflictDialog::run(request, ProgressWindowController::questionParent(QueueJob::current()));
    });
    setErrorPresenter(
        [](const std::exception_ptr& error, const std::filesystem::path& item) -> std::optional<ErrorAnswer> {
            return ErrorPrompt::run(error, item, ProgressWindowController::questionParent(QueueJob::current()));
        });
    setProgressWindowPresenter([](const std::shared_ptr<QueueJob>& job, double afterSeconds) {
        ProgressWindowController::show(job, afterSeconds);
    });
}

}  // namespace skerro
