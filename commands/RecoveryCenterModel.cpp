#include "commands/RecoveryCenterModel.h"

#include <nlohmann/json.hpp>

#include "core/DuvaneError.h"
#include "core/FileOperationActivity.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "engine/BackgroundJob.h"
#include "engine/FileTransferJob.h"
#include "engine/QueueJob.h"
#include "engine/SafeCopyPolicy.h"
#include "engine/TransferQueue.h"
#include "platform/Dispatch.h"
#include "platform/DurableWrite.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// A path as the window shows it; the record keeps the bytes.
std::string shownPath(const fs::path& path) { return sanitizedUTF8(path.native()); }

// The last component of a path, as a URL's last path component reads: trailing slashes do not count.
}  // namespace

std::shared_ptr<RecoveryCenterModel> RecoveryCenterModel::make(SafeCopyStore& store,
                                                               std::shared_ptr<FileOperationActivity> activity,
                                                               std::shared_ptr<TransferQueue> queue) {
    return std::shared_ptr<RecoveryCenterModel>(new RecoveryCenterModel(store, std::move(activity), std::move(queue)));
}

RecoveryCenterModel::RecoveryCenterModel(SafeCopyStore& store, std::shared_ptr<FileOperationActivity> activity,
                                         std::shared_ptr<TransferQueue> queue)
    : store_(store), activity_(std::move(activity)), queue_(std::move(queue)) {
    if (!queue_ && activity_) {
        TransferQueue::Services services;
        services.activity = activity_;
        queue_ = TransferQueue::make(std::move(services));
    }
}

TransferQueue& RecoveryCenterModel::queue() const { return queue_ ? *queue_ : TransferQueue::shared(); }

FileOperationActivity& RecoveryCenterModel::activity() const {
    return activity_ ? *activity_ : FileOperationActivity::shared();
}

void RecoveryCenterModel::changed() {
    if (onChange) onChange();
}

void RecoveryCenterModel::setFilter(int filter) {
    filter_ = filter;
    changed();
}

void RecoveryCenterModel::setQuery(std::string query) {
    query_ = std::move(query);
    changed();
}

void RecoveryCenterModel::setSelection(std::optional<std::string> key) {
    selection_ = std::move(key);
    changed();
}

// ---- What is listed and shown ----

std::string RecoveryCenterModel::selectionKey(const SafeCopyRecord& record) { return record.idText(); }

std::string RecoveryCenterModel::selectionKey(const DamagedRecordFile& damaged) {
    return damaged.file.filename().native();
}

bool RecoveryCenterModel::matchesFilterAndQuery(const SafeCopyRecord& record) const {
    switch (filter_) {
        case historyFilter: break;
        case interruptedFilter:
            if (record.isFinished()) return false;
            break;
        case vaultFilter:
            // A backup path alone proves nothing: only a verified backup can be restored.
            if (!record.backupDigest) return false;
            break;
        default: return false;
    }
    if (query_.empty()) return true;
    // The kind, the ids, the digests, the note and the other paths are not searched.
    const std::string searched = record.source.native() + " " + record.destination.native() + " " + record.state + " " +
                                 record.syncProfileName.value_or("");
    return localizedCaseInsensitiveContains(searched, query_);
}

bool RecoveryCenterModel::matchesFilterAndQuery(const DamagedRecordFile& damaged) const {
    // A damaged file blocks every protected operation, so it is listed with the interruptions.
    if (filter_ != historyFilter && filter_ != interruptedFilter) return false;
    return query_.empty() || localizedCaseInsensitiveContains(damaged.file.native(), query_);
}

std::vector<SafeCopyRecord> RecoveryCenterModel::filteredRecords() const {
    std::vector<SafeCopyRecord> listed;
    for (const SafeCopyRecord& record : records_)
        if (matchesFilterAndQuery(record)) listed.push_back(record);
    return listed;
}

std::vector<RecoveryCenterModel::DamagedRecordFile> RecoveryCenterModel::filteredDamaged() const {
    std::vector<DamagedRecordFile> listed;
    for (const DamagedRecordFile& damaged : damaged_)
        if (matchesFilterAndQuery(damaged)) listed.push_back(damaged);
    return listed;
}

std::optional<SafeCopyRecord> RecoveryCenterModel::selectedRecord() const {
    if (!selection_) return std::nullopt;
    for (const SafeCopyRecord& record : records_)
        if (selectionKey(record) == *selection_) return record;
    return std::nullopt;
}

std::optional<RecoveryCenterModel::DamagedRecordFile> RecoveryCenterModel::selectedDamaged() const {
    if (!selection_) return std::nullopt;
    for (const DamagedRecordFile& damaged : damaged_)
        if (selectionKey(damaged) == *selection_) return damaged;
    return std::nullopt;
}

std::string RecoveryCenterModel::statusText(const SafeCopyRecord& record) {
    if (record.state == "completed") return localized("Completed");
    if (record.state == "failed") return localized("Failed");
    if (record.state == "cancelled") return localized("Cancelled");
    if (record.state == "reconciled") return localized("Reviewed");
    // The state is shown as stored, so an unknown one reads as it was written.
    return localized("Recovery required") + " (" + sanitizedUTF8(record.state) + ")";
}

std::string RecoveryCenterModel::rowTitle(const SafeCopyRecord& record) {
    return sanitizedUTF8(lastPathComponent(record.destination));
}

std::string RecoveryCenterModel::rowTitle(const DamagedRecordFile& damaged) {
    return sanitizedUTF8(lastPathComponent(damaged.file));
}

std::vector<RecoveryCenterModel::DetailRow> RecoveryCenterModel::detailRows(const SafeCopyRecord& record) {
    std::vector<DetailRow> rows;
    rows.push_back({localized("Source"), shownPath(record.source)});
    rows.push_back({localized("Destination"), shownPath(record.destination)});
    rows.push_back({localized("Operation ID"), record.operationID.uuidString()});
    if (record.syncProfileName) rows.push_back({localized("Sync profile"), sanitizedUTF8(*record.syncProfileName)});
    if (record.queueJobID) rows.push_back({localized("Transfer ID"), record.queueJobID->uuidString()});
    rows.push_back({localized("SHA-256 or link target"),
                    record.digest ? sanitizedUTF8(*record.digest) : localized("Not verified")});
    if (record.temporary) rows.push_back({localized("Temporary file"), shownPath(*record.temporary)});
    if (record.quarantine) rows.push_back({localized("Quarantined source"), shownPath(*record.quarantine)});
    if (record.backup) rows.push_back({localized("Backup"), shownPath(*record.backup)});
    if (record.trashPath) rows.push_back({localized("Trash location"), shownPath(*record.trashPath)});
    if (record.note) rows.push_back({localized("Details"), sanitizedUTF8(*record.note)});
    return rows;
}

std::vector<RecoveryCenterModel::DetailRow> RecoveryCenterModel::detailRows(const DamagedRecordFile& damaged) {
    return {{localized("Journal file"), shownPath(damaged.file)}, {localized("Details"), damaged.message}};
}

RecoveryCenterModel::Actions RecoveryCenterModel::actions(const SafeCopyRecord& record) const {
    Actions actions;
    const bool finished = record.isFinished();
    actions.showsWarning = !finished;
    actions.reconcileEnabled = !busy_;
    if (record.trashPath) actions.reveals.push_back({localized("Reveal in Trash"), *record.trashPath});
    if (record.quarantine) actions.reveals.push_back({localized("Reveal quarantined source"), *record.quarantine});
    if (record.temporary) actions.reveals.push_back({localized("Reveal temporary file"), *record.temporary});
    actions.showsBackupActions = record.backupDigest.has_value();
    actions.restoreInPlaceEnabled = !busy_ && finished;
    actions.restoreToFolderEnabled = !busy_;
    // A deletion that stopped half-way is retried with the same button, or the record would stay
    // unfinished for good.
    actions.deleteBackupEnabled = !busy_ && (finished || record.hasState(SafeCopyRecord::State::backupDeletionPending));
    return actions;
}

// ---- Actions ----

void RecoveryCenterModel::reload() {
    if (busy_) return;
    busy_ = true;
    error_.clear();
    changed();
    SafeCopyStore* store = &store_;
    // Nothing cancels a load; a model gone meanwhile lets its result go.
    BackgroundJob::call([store] { return store->loadJournal(); }, nullptr, AfterCancel::deliver,
                        [weak = weak_from_this()](CallResult<SafeCopyStore::Journal> journal) {
                            std::shared_ptr<RecoveryCenterModel> model = weak.lock();
                            if (!model) return;
                            if (journal.succeeded()) {
                                SafeCopyStore::Journal& loaded = journal.value();
                                model->records_ = std::move(loaded.records);
                                model->damaged_ = std::move(loaded.damaged);
                            } else {
                                model->error_ = errorDescription(journal.error());
                            }
                            model->busy_ = false;
                            model->changed();
                        },
                        QualityOfService::utility);
}

void RecoveryCenterModel::enqueueStoreAction(
    const char* title, std::function<void(SafeCopyStore&)> action,
    std::function<void(RecoveryCenterModel&, const std::optional<std::string>&)> finished) {
    busy_ = true;
    changed();
    const std::string localizedTitle = localized(title);
    SafeCopyStore* store = &store_;
    auto body = std::make_unique<FunctionJob>([store, action = std::move(action), localizedTitle](JobContext& context) {
        TransferProgress progress = QueueJob::startingProgress(localizedTitle);
        progress.phase = TransferProgress::Phase::running;
        context.report(progress);
        TransferResult result;
        try {
            action(*store);
        } catch (...) {
            result.failures.push_back(TransferFailure::of("", std::current_exception()));
        }
        return result;
    });
    auto job =
        std::make_shared<QueueJob>(localizedTitle, std::make_shared<OperationControl>(), std::nullopt, std::move(body));
    std::weak_ptr<RecoveryCenterModel> weak = weak_from_this();
    job->completion = [weak, finished = std::move(finished)](const TransferResult& result) {
        std::shared_ptr<RecoveryCenterModel> model = weak.lock();
        if (!model) return;
        model->busy_ = false;
        std::optional<std::string> failure;
        if (!result.failures.empty()) failure = result.failures.front().message;
        finished(*model, failure);
    };
    queue().enqueue(job);
}

void RecoveryCenterModel::reconcile(const SafeCopyRecord& record) {
    enqueueStoreAction(
        reconcileActivityLabel, [record](SafeCopyStore& store) { store.reconcile(record); },
        [](RecoveryCenterModel& model, const std::optional<std::string>& failure) {
            if (failure) {
                // No reload: the list keeps what it showed.
                model.error_ = *failure;
                model.changed();
            } else {
                model.reload();
            }
        });
}

void RecoveryCenterModel::deleteBackup(const SafeCopyRecord& record) {
    enqueueStoreAction(
        deleteBackupActivityLabel, [record](SafeCopyStore& store) { store.deleteBackup(record); },
        [](RecoveryCenterModel& model, const std::optional<std::string>& failure) {
            // The reload shows the journal as the deletion left it; its failure stays in the error line
            // (the reload empties the line first).
            model.reload();
            if (failure) {
                model.error_ = *failure;
                model.changed();
            }
        });
}

namespace {

// Copies a record's verified backup into a folder under the destination's name as a queued job: a
// protected copy (verified, with what it replaces saved into the vault first) whose items ask about
// conflicts and failures through the context. A backup that is missing or no longer the one that was
// verified fails the job at once, reported under the record's destination: asking again would find
// it no different.
class RestoreJob : public Job {
public:
    RestoreJob(SafeCopyStore& store, SafeCopyRecord record, fs::path targetFolder)
        : store_(store), record_(std::move(record)), targetFolder_(std::move(targetFolder)) {}

    TransferResult run(JobContext& context) override {
        fs::path backup;
        try {
            // The vault copy must still be where the record says, unchanged since it was verified.
            backup = store_.verifiedBackup(record_);
        } catch (const std::exception& error) {
            TransferResult result;
            result.failures.push_back(TransferFailure::of(record_.destination.native(), error));
            return result;
        }
        FileTransferJob::Options options;
        // The restored item takes the destination's name, not the vault's.
        options.renameSingleTo = lastPathComponent(record_.destination);
        SafeCopyPolicy policy = SafeCopyPolicy::current();
        policy.verify = true;
        policy.backup = true;  // what the restore replaces goes into the vault first
        policy.history = true;
        options.policy = policy;
        options.store = &store_;
        options.queueJobID = context.queueJobID;
        if (record_.backupDigest) options.requiredSourceDigests[backup] = *record_.backupDigest;
        FileTransferJob transfer(FileTransferJob::Kind::copy, {backup}, targetFolder_, context.sharedControl(),
                                 options);
        return transfer.run(context);
    }

private:
    SafeCopyStore& store_;
    SafeCopyRecord record_;
    fs::path targetFolder_;
};

}  // namespace

std::shared_ptr<QueueJob> RecoveryCenterModel::makeRestoreJob(
    const SafeCopyRecord& record, const fs::path& targetFolder,
    std::function<void(const std::vector<TransferFailure>&)> reportFailures) {
    auto job = std::make_shared<QueueJob>(localized(restoreTitle), std::make_shared<OperationControl>(), std::nullopt,
                                          std::make_unique<RestoreJob>(store_, record, targetFolder));
    std::weak_ptr<RecoveryCenterModel> weak = weak_from_this();
    job->completion = [weak, reportFailures = std::move(reportFailures)](const TransferResult& result) {
        if (reportFailures) reportFailures(result.failures);
        if (std::shared_ptr<RecoveryCenterModel> model = weak.lock()) model->reload();
    };
    return job;
}

// ---- Export ----

std::string RecoveryCenterModel::exportFileName(const SafeCopyRecord& record) { return record.idText() + ".json"; }

std::string RecoveryCenterModel::exportedRecord(const SafeCopyRecord& record) {
    // nlohmann keeps object keys sorted; "/" is escaped as the journal writes it.
    const std::string text = nlohmann::json(record).dump(2);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

void RecoveryCenterModel::writeExport(const SafeCopyRecord& record, const fs::path& target) {
    writeFileDurably(target, exportedRecord(record));
}

}  // namespace skerro
