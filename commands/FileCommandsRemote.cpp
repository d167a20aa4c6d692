// Copies across the local file system's edge: downloads from a server or an archive into a local
// folder (staged by the provider, then moved into place by a protected local job), and uploads into
// a server folder (staged when the source is not local, then published by the server's provider).
// Moves never cross: a remote source cannot be removed without end-to-end verification.
#include <algorithm>
#include <set>

#include "commands/FileCommandUI.h"
#include "commands/FileCommands.h"
#include "commands/LocalTransferRequest.h"
#include "connections/SFTPFileProvider.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "core/StagingFolders.h"
#include "engine/ProgressWindowPresenter.h"
#include "engine/QueueJob.h"
#include "engine/RemoteTransferState.h"
#include "engine/SafeCopyPolicy.h"
#include "engine/TransferQueue.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;

namespace {

constexpr std::size_t listedConflictLimit = 10;

// The SFTP provider whose upload publishes exclusively with a verified backup (that type exactly); the
// confirmation and the job ask the same question here.
SFTPFileProvider* protectingSFTP(FileProvider* provider) {
    return provider != nullptr && typeid(*provider) == typeid(SFTPFileProvider)
               ? static_cast<SFTPFileProvider*>(provider)
               : nullptr;
}

fs::path folderOf(const std::vector<FileItem>& items, const FileProvider& provider) {
    if (items.empty()) return provider.rootURL();
    const fs::path parent = items.front().url.parent_path();
    return parent.empty() ? fs::path("/") : parent;
}

struct DownloadRequest {
    std::string title;
    std::shared_ptr<FileProvider> source;
    std::vector<FileItem> items;
    fs::path destination;
    std::optional<std::string> renameSingleTo;
};

struct UploadRequest {
    std::string title;
    std::shared_ptr<FileProvider> source;
    fs::path destination;
    std::shared_ptr<FileProvider> target;
    std::vector<FileItem> items;
    SafeCopyPolicy policy;
    bool allowUnprotectedOverwrite = false;
};

// The events of a provider drive one job's progress; the callbacks may come from any thread the
// provider uses, one at a time.
struct ProgressBox {
    explicit ProgressBox(TransferProgress progress) : state(std::move(progress), monotonicSeconds()) {}
    std::mutex lock;
    RemoteTransferState state;
};

TransferResult runRemoteDownload(const DownloadRequest& request, QueueJob& job,
                                 const QueueJob::ProgressCallback& report) {
    TransferProgress start;
    start.title = request.title;
    start.phase = TransferProgress::Phase::running;
    start.sourceDirectory = request.source->displayPath(folderOf(request.items, *request.source));
    start.destinationDirectory = request.destination.native();
    auto box = std::make_shared<ProgressBox>(start);
    std::vector<fs::path> copies;
    try {
        copies = request.source->fetchLocalCopies(
            request.items, job.control().get(),
            [&](const std::string& name) {
                std::lock_guard guard(box->lock);
                box->state.progress.currentFile = name;
                report(box->state.progress);
            },
            [&](const RemoteFileEvent& event) {
                std::lock_guard guard(box->lock);
                box->state.apply(event, monotonicSeconds());
                report(box->state.progress);
            });
    } catch (const DuvaneError& error) {
        TransferResult result;
        if (error.isCancelled())
            result.cancelled = true;
        else
            result.failures.push_back(TransferFailure::of(request.source->title(), error));
        return result;
    } catch (...) {
        TransferResult result;
        result.failures.push_back(TransferFailure::of(request.source->title(), std::current_exception()));
        return result;
    }
    LocalTransferRequest move;
    move.kind = Kind::move;  // the staged copies are consumed
    move.sources = copies;
    move.destinationDirectory = request.destination;
    if (copies.size() == 1) move.renameSingleTo = request.renameSingleTo;
    move.title = localized("Move");
    const TransferResult result = runLocalTransfer(move, job, report);
    if (!result.cancelled && result.failures.empty() && result.skipped == 0) removeStagingFolders(copies);
    return result;
}

TransferResult runRemoteUpload(const UploadRequest& request, QueueJob& job, const QueueJob::ProgressCallback& report) {
    TransferProgress start;
    start.title = request.title;
    start.sourceDirectory = request.source->displayPath(folderOf(request.items, *request.source));
    start.destinationDirectory = request.target->displayPath(request.destination);
    auto box = std::make_shared<ProgressBox>(start);
    TransferResult result;
    OperationControl* control = job.control().get();
    std::vector<fs::path> local;
    bool staged = false;
    auto onEvent = [&](const RemoteFileEvent& event) {
        std::lock_guard guard(box->lock);
        box->state.apply(event, monotonicSeconds());
        report(box->state.progress);
    };
    try {
        local = request.source->fetchLocalCopies(request.items, control, [](const std::string&) {});
        staged = !request.source->isLocal();
        const FileCount count = countFilesAndBytes(local, control);
        {
            std::lock_guard guard(box->lock);
            box->state.progress.totalFiles = count.files;
            box->state.progress.totalBytes = count.bytes;
            box->state.progress.phase = TransferProgress::Phase::running;
            box->state.restartClock(monotonicSeconds());
            report(box->state.progress);
        }
        if (SFTPFileProvider* sftp = protectingSFTP(request.target.get())) {
            // Protection asked for at confirmation or switched on since counts.
            const SafeCopyPolicy now = SafeCopyPolicy::current();
            SafeCopyPolicy policy = request.policy;
            policy.verify = request.policy.verify || now.verify;
            policy.backup = request.policy.backup || now.backup;
            policy.history = request.policy.history || now.history;
            sftp->upload(
                local, request.destination, policy, request.allowUnprotectedOverwrite, control,
                [&](const std::string& remotePath) {
                    std::lock_guard guard(box->lock);
                    ++result.skipped;
                    result.failures.emplace_back(remotePath,
                                                 localized("VavoZorev: existing remote file was not overwritten."));
                },
                [](const std::string&) {}, onEvent);
        } else {
            request.target->upload(
                local, request.destination, control, [](const std::string&) {}, onEvent);
        }
        std::lock_guard guard(box->lock);
        result.processedFiles = box->state.finishedFiles;
    } catch (...) {
        const ErrorFacts facts = errorFacts(std::current_exception());
        if (facts.kind == DuvaneError::Kind::cancelled)
            result.cancelled = true;
        else
            result.failures.push_back(TransferFailure::of(request.target->title(), std::current_exception()));
    }
    if (staged) removeStagingFolders(local);
    return result;
}

}  // namespace

void FileCommands::refuseRemoteMove() {
    ui_->showAlert(localized("Remote move is not verified."),
                   localized("Use Copy instead. Remote source files will not be removed without end-to-end "
                             "verification."));
}

std::shared_ptr<QueueJob> FileCommands::enqueueRemoteJob(
    const std::string& title,
    std::function<TransferResult(QueueJob&, const std::function<void(const TransferProgress&)>&)> work) {
    auto job =
        std::make_shared<QueueJob>(title, std::make_shared<OperationControl>(), FileActionSound::copy, std::move(work));
    job->completion = [weak = weak_from_this(), ui = ui_, title](const TransferResult& result) {
        jobFinished(result, weak, ui, localizedFormat("%@ finished with errors", {title}), {});
    };
    queue_.enqueue(job);
    showProgressWindow(job, progressWindowDelay);
    return job;
}

void FileCommands::queueRemoteDownload(const std::vector<FileItem>& items, std::shared_ptr<FileProvider> source,
                                       const fs::path& destination, const std::optional<std::string>& renameSingleTo,
                                       Kind kind) {
    if (kind == Kind::move) {
        refuseRemoteMove();
        return;
    }
    DownloadRequest request;
    request.title = localizedFormat("Download from %@", {source->title()});
    request.source = std::move(source);
    request.items = items;
    request.destination = destination;
    request.renameSingleTo = renameSingleTo;
    const std::string title = request.title;
    enqueueRemoteJob(title, [request = std::move(request)](QueueJob& job, const QueueJob::ProgressCallback& report) {
        return runRemoteDownload(request, job, report);
    });
}

void FileCommands::queueRemoteUpload(const std::vector<FileItem>& items, std::shared_ptr<FileProvider> source,
                                     const fs::path& destination, std::shared_ptr<FileProvider> target, Kind kind) {
    if (kind == Kind::move) {
        refuseRemoteMove();
        return;
    }
    const SafeCopyPolicy policy = SafeCopyPolicy::current();
    const bool targetIsSFTP = protectingSFTP(target.get()) != nullptr;
    if (policy.backup && !targetIsSFTP) {
        ui_->showAlert(localized("VavoZorev cannot protect remote uploads."),
                       localized("The server does not provide a verified backup and exclusive publication through "
                                 "this transfer path. Disable overwrite protection explicitly to use the legacy "
                                 "upload path."));
        return;
    }
    // A slow or hung server must not freeze the window: the folder is listed in the background and
    // the questions follow on the main thread.
    std::weak_ptr<FileCommands> weak = weak_from_this();
    ++pendingUploadListings_;
    Dispatch::global(QualityOfService::userInitiated)
        .async([weak, items, source, destination, target, policy, targetIsSFTP] {
            std::vector<FileItem> listed;
            std::exception_ptr error;
            try {
                listed = target->listItems(destination, true, nullptr);
            } catch (...) {
                error = std::current_exception();
            }
            Dispatch::main().async([weak, items, source, destination, target, policy, targetIsSFTP,
                                    listed = std::move(listed), error] {
                auto commands = weak.lock();
                if (!commands) return;
                --commands->pendingUploadListings_;
                commands->continueRemoteUpload(items, source, destination, target, policy, targetIsSFTP, listed, error);
            });
        });
}

void FileCommands::continueRemoteUpload(const std::vector<FileItem>& items, std::shared_ptr<FileProvider> source,
                                        const fs::path& destination, std::shared_ptr<FileProvider> target,
                                        const SafeCopyPolicy& policy, bool targetIsSFTP,
                                        const std::vector<FileItem>& listed, const std::exception_ptr& error) {
    if (error) {
        ui_->showAlert(localized("The operation could not be completed."), errorDescription(error));
        return;
    }
    std::set<std::string> existing;
    for (const FileItem& entry : listed) existing.insert(entry.name);
    std::vector<FileItem> conflicts;
    for (const FileItem& item : items)
        if (existing.count(item.name) != 0) conflicts.push_back(item);

    std::vector<FileItem> chosen = items;
    bool allowUnprotectedOverwrite = false;
    if (!conflicts.empty()) {
        const std::string message =
            localizedFormat("%ld items already exist on the server.", {static_cast<std::int64_t>(conflicts.size())});
        std::string names;
        for (std::size_t index = 0; index < std::min(conflicts.size(), listedConflictLimit); ++index)
            names += (index == 0 ? "" : "\n") + conflicts[index].name;
        if (!policy.backup) {
            const std::optional<std::size_t> answer =
                ui_->choose(message, names, {localized("Skip Existing"), localized("Overwrite"), localized("Cancel")});
            if (answer == 0u) {
                chosen.clear();
                for (const FileItem& item : items)
                    if (existing.count(item.name) == 0) chosen.push_back(item);
            } else if (answer != 1u) {
                return;
            }
        } else {
            // With backups on only an SFTP server gets here; other servers were refused before the listing.
            const std::optional<std::size_t> answer = ui_->choose(
                message,
                names + "\n\n" +
                    localized("Protected uploads add new files only. Existing files will not be replaced."),
                {localized("New Files Only"), localized("Allow Unprotected Overwrite\u2026"), localized("Cancel")});
            if (answer == 1u) {
                if (!ui_->confirm(localized("Overwrite without VavoZorev?"),
                                  localized("For this upload only, existing files in selected folders may be "
                                            "overwritten without verified backup or recovery. Global protection "
                                            "stays enabled."),
                                  localized("Allow Unprotected Overwrite"), true))
                    return;
                allowUnprotectedOverwrite = true;
            } else if (answer != 0u) {
                return;
            }
        }
    }
    if (chosen.empty()) return;

    UploadRequest request;
    request.title = localizedFormat("Upload to %@", {target->title()});
    request.source = std::move(source);
    request.destination = destination;
    request.target = std::move(target);
    request.items = std::move(chosen);
    request.policy = policy;
    request.allowUnprotectedOverwrite = allowUnprotectedOverwrite;
    const std::string title = request.title;
    enqueueRemoteJob(title, [request = std::move(request)](QueueJob& job, const QueueJob::ProgressCallback& report) {
        return runRemoteUpload(request, job, report);
    });
}

std::vector<FileItem> FileCommands::localItems(const std::vector<fs::path>& files) {
    std::vector<FileItem> items;
    for (const fs::path& file : files)
        if (std::optional<FileItem> item = FileItem::fromLocalPath(file)) items.push_back(std::move(*item));
    return items;
}

}  // namespace skerro
