// Copies across the local file system's edge: downloads from a server or an archive into a local
// folder (staged by the provider, then moved into place by a protected local job), and uploads into
// a server folder (staged when the source is not local, then published by the server's provider).
// Moves never cross: a remote source cannot be removed without end-to-end verification.
#include <algorithm>
#include <cmath>
#include <set>

#include "commands/FileCommandUI.h"
#include "commands/FileCommands.h"
#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "engine/BackgroundJob.h"
#include "engine/ProgressWindowPresenter.h"
#include "engine/QueueJob.h"
#include "engine/RemoteTransferJobs.h"
#include "engine/SafeCopyPolicy.h"
#include "engine/TransferQueue.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;

namespace {

// Limits the names in the conflict question, not the count in its message: with 25 conflicts the
// message says 25 and ten names follow.
constexpr std::size_t listedConflictLimit = 10;

}  // namespace

// Both queue methods call this before they build a request, so a refused move leaves nothing in
// the queue and no listing running.
void FileCommands::refuseRemoteMove() {
    ui_->showAlert(localized("Remote move is not verified."),
                   localized("Use Copy instead. Remote source files will not be removed without end-to-end "
                             "verification."));
}

// Common last step of downloads and uploads: wraps the body in a queue job with a fresh control,
// attaches the completion, queues the job and asks for its progress window. The completion is
// attached before the job is queued, because the job may finish soon after.
std::shared_ptr<QueueJob> FileCommands::enqueueRemoteJob(const std::string& title, std::unique_ptr<Job> body) {
    auto job =
        std::make_shared<QueueJob>(title, std::make_shared<OperationControl>(), FileActionSound::copy, std::move(body));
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
    RemoteDownloadJob::Request request;
    request.title = localizedFormat("Download from %@", {source->title()});
    // The title above reads the source, so it has to be built before the source is moved into the
    // request.
    request.source = std::move(source);
    request.items = items;
    request.destination = destination;
    request.renameSingleTo = renameSingleTo;
    // A copy is needed because the request, with its own title, is moved into the job within the
    // next call. A reference to request.title could be read after its text has gone.
    const std::string title = request.title;
    enqueueRemoteJob(title, std::make_unique<RemoteDownloadJob>(std::move(request)));
}

// Runs in two halves. This one refuses what cannot be uploaded and starts listing the server
// folder; continueRemoteUpload then asks about conflicts and queues the job. Nothing is queued
// until the listing has answered.
void FileCommands::queueRemoteUpload(const std::vector<FileItem>& items, std::shared_ptr<FileProvider> source,
                                     const fs::path& destination, std::shared_ptr<FileProvider> target, Kind kind) {
    if (kind == Kind::move) {
        refuseRemoteMove();
        return;
    }
    // The policy is read once and travels with the upload through the questions into the job, so a
    // setting changed while the listing runs does not alter the rules halfway.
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
    // the questions follow on the main thread. The listing has a control of its own: past the time-out
    // it is cancelled and the upload ends with the time-out's alert, whether or not the provider
    // noticed the cancel; an answer that comes later is dropped.
    std::weak_ptr<FileCommands> weak = weak_from_this();
    auto control = std::make_shared<OperationControl>();
    // The time-out and the listing each hold a copy of the answer function, so the flag must be
    // shared between the copies rather than stored in each.
    auto answered = std::make_shared<bool>(false);  // main thread only
    const auto answer = [weak, answered, items, source, destination, target, policy, targetIsSFTP](
                            std::vector<FileItem> listed, std::exception_ptr error) {
        // The first answer wins. Without this check a late listing would lower the pending count a
        // second time and could continue an upload that has already been reported as timed out.
        if (*answered) return;
        *answered = true;
        auto commands = weak.lock();
        if (!commands) return;
        --commands->pendingUploadListings_;
        commands->continueRemoteUpload(items, source, destination, target, policy, targetIsSFTP, listed, error);
    };
    // Raised before either callback is set up and lowered once by the first answer, so the count
    // stays balanced whether the listing succeeds, fails or times out.
    ++pendingUploadListings_;
    const double timeout = uploadListingTimeout_;
    // The timer is not withdrawn when the listing answers first. It still fires, cancels a control
    // that is no longer needed, and its answer is dropped by the flag.
    Dispatch::main().asyncAfter(timeout, [answer, control, timeout] {
        control->cancel();
        // Rounded up, so a time-out of 2.5 seconds reads as 3 and a fraction of a second never
        // reads as 0.
        answer({}, std::make_exception_ptr(DuvaneError::network(localizedFormat(
                       "Timeout after %ld seconds.", {static_cast<std::int64_t>(std::ceil(timeout))}))));
    });
    // The work captures the folder and the provider by value, so it does not depend on the
    // commands object still being there.
    BackgroundJob::call(
        [destination, target](OperationControl& listing) { return target->listItems(destination, true, &listing); },
        control, AfterCancel::drop,
        [answer](CallResult<std::vector<FileItem>> listed) {
            if (listed.succeeded())
                answer(std::move(listed.value()), nullptr);
            else
                answer({}, listed.error());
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
    // Names are compared exactly and without regard to type: a folder on the server conflicts with
    // a file of the same name.
    std::set<std::string> existing;
    for (const FileItem& entry : listed) existing.insert(entry.name);
    std::vector<FileItem> conflicts;
    for (const FileItem& item : items)
        if (existing.count(item.name) != 0) conflicts.push_back(item);

    // Starts as the full list and is narrowed only by Skip Existing; without conflicts, or after
    // Overwrite, all items go to the job.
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
                // Filters the original items, so their order is kept: of a, b and c with b on the
                // server, a and c remain.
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
            // New Files Only is answer 0 and leaves the chosen items whole, with the overwrite
            // flag still false. Overwriting takes a second, explicit confirmation, and declining
            // that ends the upload rather than falling back to new files.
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
    // Happens when Skip Existing was chosen and each item was already on the server.
    if (chosen.empty()) return;

    RemoteUploadJob::Request request;
    request.title = localizedFormat("Upload to %@", {target->title()});
    request.source = std::move(source);
    request.destination = destination;
    request.target = std::move(target);
    request.items = std::move(chosen);
    request.policy = policy;
    request.allowUnprotectedOverwrite = allowUnprotectedOverwrite;
    const std::string title = request.title;
    enqueueRemoteJob(title, std::make_unique<RemoteUploadJob>(std::move(request)));
}

// Paths for which no item can be made are left out without a report, so the result may be shorter
// than the input; the order is kept.
std::vector<FileItem> FileCommands::localItems(const std::vector<fs::path>& files) {
    std::vector<FileItem> items;
    for (const fs::path& file : files)
        if (std::optional<FileItem> item = FileItem::fromLocalPath(file)) items.push_back(std::move(*item));
    return items;
}

}  // namespace skerro
