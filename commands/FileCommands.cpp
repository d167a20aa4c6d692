/*
 * Turns the active panel's selection, or files dropped on a panel, into jobs of the transfer
 * queue. copyOrMove checks both panels, settles the destination, then takes one of three routes:
 * an upload when the target is not local, a download when the source is not, else a local request.
 * Local copies, moves, duplicates and drops meet in enqueueLocalTransfer, whose completion goes
 * through jobFinished. A job can outlast the commands object, so completions hold that object
 * weakly and the UI strongly.
 */
#include "commands/FileCommands.h"

#include "commands/FileCommandHost.h"
#include "commands/FileCommandUI.h"
#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "engine/LocalFileProvider.h"
#include "engine/ProgressWindowPresenter.h"
#include "engine/QueueJob.h"
#include "engine/TransferQueue.h"
#include "panels/PanelController.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/Translatable.h"
#include "platform/UserDefaults.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;

namespace {

std::string kindTitle(Kind kind) { return localized(kind == Kind::copy ? "Copy" : translatable("Move")); }
FileActionSound kindSound(Kind kind) { return kind == Kind::copy ? FileActionSound::copy : FileActionSound::move; }

}  // namespace

// The object must be owned by a shared_ptr: completions use weak_from_this, which is empty
// otherwise, and the reload after a job would then be skipped. The private constructor rules out
// std::make_shared, hence the plain new.
std::shared_ptr<FileCommands> FileCommands::make(FileCommandHost& host, std::shared_ptr<FileCommandUI> ui,
                                                 TransferQueue* queue, UserDefaults* defaults) {
    return std::shared_ptr<FileCommands>(new FileCommands(host, std::move(ui),
                                                          queue != nullptr ? *queue : TransferQueue::shared(),
                                                          defaults != nullptr ? *defaults : UserDefaults::standard()));
}

// Host, queue and defaults are kept as references and must outlive this object. The UI is shared,
// since job completions keep it for their failure summary.
FileCommands::FileCommands(FileCommandHost& host, std::shared_ptr<FileCommandUI> ui, TransferQueue& queue,
                           UserDefaults& defaults)
    : host_(host), ui_(std::move(ui)), queue_(queue), defaults_(defaults) {}

PanelController* FileCommands::activePanel() { return host_.panel(host_.activeIndex()); }
PanelController* FileCommands::otherPanel() { return host_.panel(host_.activeIndex() == 0 ? 1 : 0); }

void FileCommands::reloadAllPanels() {
    for (int index = 0; index < 2; ++index)
        if (PanelController* panel = host_.panel(index)) panel->reloadListing(std::nullopt, true, false, {});
}

std::string FileCommands::subjectText(const std::vector<FileItem>& items) {
    if (items.size() == 1) return "\u201E" + items.front().name + "\u201C";
    return localizedFormat("%ld items", {items.size()});
}

// ---- Copy and move ----

void FileCommands::copyOrMove(Kind kind) {
    PanelController* source = activePanel();
    PanelController* target = otherPanel();
    if (source == nullptr || target == nullptr || source->isLoadingListing() || target->isLoadingListing()) {
        ui_->beep();
        return;
    }
    const std::vector<FileItem> items = source->selectedItems();
    if (items.empty()) {
        ui_->beep();
        return;
    }
    const std::shared_ptr<FileProvider> sourceProvider = source->tabs().current().provider;
    const std::shared_ptr<FileProvider> targetProvider = target->tabs().current().provider;
    if (kind == Kind::move && !sourceProvider->isWritable()) {
        ui_->beep();
        return;
    }
    if (!targetProvider->isWritable()) {
        ui_->showAlert(localized("The target panel is read-only."),
                       localized("Open a writable folder in the other panel."));
        return;
    }
    // A move across the local file system's edge is refused before anything is asked.
    const bool remote = !sourceProvider->isLocal() || !targetProvider->isLocal();
    if (remote && kind == Kind::move) {
        refuseRemoteMove();
        return;
    }

    // Without the question below, the target panel's own folder stands as the answer and passes
    // through the same resolving step as typed text.
    const fs::path targetFolder = target->tabs().current().directory;
    std::string text = targetFolder.native();
    // For a copy the source's administrative access does not count, since nothing is written
    // there. When this is true, the question is asked even if the setting turns confirmation off.
    const bool administrative =
        targetProvider->hasAdministrativeAccess() || (kind == Kind::move && sourceProvider->hasAdministrativeAccess());
    if (host_.settings().confirmCopyDialog() || administrative) {
        TransferDestinationQuestion question;
        question.message =
            localizedFormat(kind == Kind::copy ? "Copy %@ to:" : translatable("Move %@ to:"), {subjectText(items)});
        if (!targetProvider->isLocal())
            question.informativeText = localizedFormat("Destination: %@", {targetProvider->title()});
        if (administrative)
            question.informativeText += "\n" + localized("This operation uses administrative write access.");
        question.confirmTitle = kindTitle(kind);
        // The field's text ends in a slash without doubling one: "/srv/data" becomes "/srv/data/",
        // while "/" stays as it is.
        question.text = text.ends_with('/') ? text : text + "/";
        std::optional<std::string> answer = ui_->askTransferDestination(question);
        if (!answer) return;
        text = *answer;
    }

    std::optional<TransferDestination> destination =
        resolveTransferDestination(text, items.size(), targetProvider->isLocal(), targetFolder);
    if (!destination) return;
    // Comes after the questions asked here, so a cancelled dialog or a declined folder leaves the
    // remembered selection as it was.
    source->rememberSelection();
    // A move with a non-local side has already returned, so kind is copy in both branches. The
    // target is tested first: when neither side is local, the transfer goes out as an upload.
    if (!targetProvider->isLocal()) {
        queueRemoteUpload(items, sourceProvider, destination->folder, targetProvider, kind);
        return;
    }
    if (!sourceProvider->isLocal()) {
        queueRemoteDownload(items, sourceProvider, destination->folder, destination->newName, kind);
        return;
    }

    LocalTransferRequest request;
    request.kind = kind;
    for (const FileItem& item : items) request.sources.push_back(item.url);
    request.destinationDirectory = destination->folder;
    request.renameSingleTo = destination->newName;
    request.title = kindTitle(kind);
    // The marks stay while the job runs and go when it has ended, however it ended.
    const int sourceIndex = host_.activeIndex();
    // The job may end long after this call, so the callback checks that the commands still exist
    // and that the host still has the same panel at that index. The source pointer is compared
    // before it is used, so a panel since removed or replaced is not called.
    std::weak_ptr<FileCommands> weak = weak_from_this();
    enqueueLocalTransfer(std::move(request), kindSound(kind), [weak, sourceIndex, source] {
        if (auto commands = weak.lock())
            if (commands->host_.panel(sourceIndex) == source) source->unmarkAll();
    });
}

std::optional<TransferDestination> FileCommands::resolveTransferDestination(const std::string& text,
                                                                            std::size_t itemCount, bool targetIsLocal,
                                                                            const fs::path& otherPanelFolder) {
    TransferDestination destination =
        TransferDestination::examine(text, itemCount, targetIsLocal, otherPanelFolder, StandardPaths::home());
    switch (destination.outcome) {
        case TransferDestination::Outcome::none: return std::nullopt;
        case TransferDestination::Outcome::resolved: return destination;
        case TransferDestination::Outcome::missingFolder: break;
    }
    if (!ui_->confirm(localized("The destination folder does not exist."),
                      localizedFormat("Create \u201C%@\u201D?", {destination.folder.native()}),
                      localized("Create Folder"), false))
        return std::nullopt;
    try {
        TransferDestination::createFolder(destination.folder);
    } catch (...) {
        ui_->showAlert(localized("The operation could not be completed."), errorDescription(std::current_exception()));
        return std::nullopt;
    }
    destination.outcome = TransferDestination::Outcome::resolved;
    // The missing path was just created as a folder, so the items go into it under their own
    // names; a leftover newName would reach the request as renameSingleTo.
    destination.newName.reset();
    return destination;
}

// ---- Queued local transfers ----

std::shared_ptr<QueueJob> FileCommands::enqueueLocalTransfer(LocalTransferRequest request,
                                                             std::optional<FileActionSound> successSound,
                                                             std::function<void()> onDone) {
    // Copied before the request is moved into the job by the next statement, and needed again when
    // the completion builds its failure title.
    const std::string title = request.title;
    auto job = std::make_shared<QueueJob>(title, std::make_shared<OperationControl>(), successSound,
                                          std::make_unique<LocalTransferJob>(std::move(request)));
    // Set before the job is enqueued, so a job that finishes quickly already has it. An empty
    // onDone is allowed; jobFinished tests for it.
    job->completion = [weak = weak_from_this(), ui = ui_, title,
                       onDone = std::move(onDone)](const TransferResult& result) {
        jobFinished(result, weak, ui, localizedFormat("%@ finished with errors", {title}), onDone);
    };
    queue_.enqueue(job);
    showProgressWindow(job, progressWindowDelay);
    return job;
}

// Static, so it can run when the FileCommands object no longer exists; just the reload needs that
// object and goes through the weak pointer. onDone runs for cancelled and failed jobs as well.
void FileCommands::jobFinished(const TransferResult& result, const std::weak_ptr<FileCommands>& commands,
                               const std::shared_ptr<FileCommandUI>& ui, const std::string& failureTitle,
                               const std::function<void()>& onDone) {
    // Before the reload: a reload keeps the marks there are when it starts, so marks that `onDone`
    // clears must be gone by then.
    if (onDone) onDone();
    if (auto alive = commands.lock()) alive->reloadAllPanels();
    if (!result.cancelled) ui->showFailureSummary(result.failures, failureTitle);
}

// ---- Duplicate ----

void FileCommands::duplicate() {
    PanelController* panel = activePanel();
    // The provider is compared with the one shared local provider, which is stricter than the
    // isLocal test used elsewhere: another provider that calls itself local gets the beep.
    if (panel == nullptr || panel->tabs().current().provider != LocalFileProvider::shared()) {
        ui_->beep();
        return;
    }
    std::vector<fs::path> sources;
    for (const FileItem& item : panel->selectedItems()) sources.push_back(item.url);
    if (sources.empty()) {
        ui_->beep();
        return;
    }
    const fs::path folder = panel->tabs().current().directory;
    std::map<fs::path, std::string> names;
    try {
        names = uniqueTargetNames(sources, folder);
    } catch (...) {
        ui_->showAlert(localized("The operation could not be completed."), errorDescription(std::current_exception()));
        return;
    }
    LocalTransferRequest request;
    request.kind = Kind::copy;
    request.sources = std::move(sources);
    request.destinationDirectory = folder;
    request.renameOverrides = std::move(names);
    // The names are picked now, but the job may run later; this asks it to refuse a name that has
    // been taken in between.
    request.refuseExistingDestinations = true;
    request.title = localized("Duplicate");
    enqueueLocalTransfer(std::move(request), FileActionSound::copy);
}

// ---- Dropped items ----

void FileCommands::transferDroppedItems(const std::vector<fs::path>& files, PanelController& panel,
                                        const fs::path& destination, Kind kind) {
    const std::shared_ptr<FileProvider> provider = panel.tabs().current().provider;
    if (!provider->isLocal()) {
        // A drop onto a server always uploads copies; the user chose Move and must hear that it is not.
        const std::vector<FileItem> items = localItems(files);
        // localItems drops paths it cannot read. If none is left, the command ends before the
        // notice, which would announce a copy that does not happen.
        if (items.empty()) return;
        if (kind == Kind::move)
            ui_->showNotice(localized("The dropped items are copied to the server, not moved."),
                            localized("A move to a server cannot be verified, so the items stay where they are."));
        // The kind is fixed to copy, since queueRemoteUpload refuses a move with an alert.
        queueRemoteUpload(items, LocalFileProvider::shared(), destination, provider, Kind::copy);
        return;
    }
    LocalTransferRequest request;
    request.kind = kind;
    request.sources = files;
    request.destinationDirectory = destination;
    request.title = kindTitle(kind);
    enqueueLocalTransfer(std::move(request), kindSound(kind));
}

}  // namespace skerro
