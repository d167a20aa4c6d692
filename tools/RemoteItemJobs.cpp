/*
 * Runs the work on a server item as jobs that report through a TransferResult. Three of them hand
 * a function to context.performOnly() and signal failure by throwing inside it, passing the
 * context's control on so that a cancel reaches the provider. The download keeps its fetched
 * copies in staging only until they are moved or the move fails. The time limit wraps another job
 * and shares that same control: a watchdog thread cancels it, and the cancelled result is then
 * turned into a timeout failure.
 */
#include "tools/RemoteItemJobs.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/ProviderCapabilities.h"
#include "core/StagingFolders.h"
#include "platform/Localizer.h"
#include "tools/ProtectedDownload.h"

namespace skerro {

namespace fs = std::filesystem;

RemotePermissionJob::RemotePermissionJob(std::shared_ptr<FileProvider> provider, FileItem item, int mode)
    : provider_(std::move(provider)), item_(std::move(item)), mode_(mode) {}

TransferResult RemotePermissionJob::run(JobContext& context) {
    return context.performOnly(item_.url, 1, [&] {
        RemotePermissions* permissions = provider_->remotePermissions();
        if (permissions == nullptr)
            throw DuvaneError::unsupported(localized("Remote permission change is not supported for this item."));
        permissions->setPermissions(mode_, item_, &context.control());
    });
}

ProtectedAccessCheckJob::ProtectedAccessCheckJob(std::shared_ptr<FileProvider> administrator, FileItem item)
    : administrator_(std::move(administrator)), item_(std::move(item)) {}

TransferResult ProtectedAccessCheckJob::run(JobContext& context) {
    return context.performOnly(item_.url, 1, [&] {
        // A file is checked through the listing of its parent folder, so the check does not open
        // the file itself.
        const fs::path folder = item_.isDirectory ? item_.url : item_.url.parent_path();
        const std::vector<FileItem> listed = administrator_->listItems(folder, true, &context.control());
        if (item_.isDirectory) return;
        const bool found = std::any_of(listed.begin(), listed.end(), [&](const FileItem& entry) {
            return entry.name == item_.name && !entry.isSymlink && !entry.isDirectory;
        });
        if (!found) throw DuvaneError::fromErrno(item_.url, ENOENT);
    });
}

ProtectedDownloadJob::ProtectedDownloadJob(std::shared_ptr<FileProvider> administrator, FileItem item,
                                           fs::path destination)
    : administrator_(std::move(administrator)), item_(std::move(item)), destination_(std::move(destination)) {}

TransferResult ProtectedDownloadJob::run(JobContext& context) {
    return context.performOnly(item_.url, 1, [&] {
        // Declared outside the try block so that both the handler and the normal path can clear
        // the staging. If the fetch itself throws, the list is still empty and there is nothing to
        // remove here.
        std::vector<fs::path> copies;
        try {
            copies = administrator_->fetchLocalCopies({item_}, &context.control(), [](const std::string&) {}, {});
            // Assigned only once the move has returned, so a failed first run leaves folder()
            // empty.
            folder_ = moveIntoProtectedFolder(copies, destination_, &context.control());
        } catch (...) {
            if (!copies.empty()) removeStagingFolders(copies);
            throw;
        }
        if (!copies.empty()) removeStagingFolders(copies);
    });
}

TimeLimitedJob::TimeLimitedJob(std::unique_ptr<Job> body, std::chrono::milliseconds limit)
    : body_(std::move(body)), limit_(limit) {}

TransferResult TimeLimitedJob::run(JobContext& context) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool timedOut = false;
    // The thread uses this function's locals by reference, so it must be joined before run()
    // returns or throws.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // The predicate covers a spurious wakeup and a body that ended before the wait began.
        if (finished.wait_for(lock, limit_, [&] { return done; })) return;
        // A control that is already cancelled was not cancelled by the limit, so that case stays a
        // plain cancel.
        timedOut = !context.control().isCancelled();
        lock.unlock();
        if (timedOut) context.control().cancel();
    });
    // The watchdog is stopped and joined however the body ends.
    const auto stopWatchdog = [&] {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_all();
        watchdog.join();
    };
    TransferResult result;
    try {
        result = body_->run(context);
    } catch (...) {
        stopWatchdog();
        throw;
    }
    stopWatchdog();
    // Read without the lock, since the join has ended the only writer. A body that finished
    // uncancelled just as the limit passed keeps its own result.
    timedOut_ = timedOut && result.cancelled;
    if (timedOut_) {
        // The cast drops the fraction: a limit of 1500 ms is reported as 1 second.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit_).count();
        const DuvaneError error =
            DuvaneError::network(localizedFormat("Timeout after %ld seconds.", {static_cast<std::int64_t>(seconds)}))
                .withCode(std::make_error_code(std::errc::timed_out));
        result.failures.push_back(TransferFailure::of(std::string(), error));
        result.cancelled = false;
    }
    return result;
}

}  // namespace skerro
