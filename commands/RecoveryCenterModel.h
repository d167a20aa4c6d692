#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/SafeCopyRecord.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferResult.h"
#include "platform/Translatable.h"

namespace skerro {

class FileOperationActivity;
class QueueJob;
class TransferQueue;

// The Recovery Center without its window: the journal of protected operations as last loaded, the
// filter, the search text, the selection, the error line and the busy flag; which records are listed
// and how each reads; what the details pane offers for a record; and the work of its actions, always
// through the protected copy store (its reconcile, its backup lookup and deletion) and the ordinary
// protected copy job, never around them. The window asks the user first and then calls in here.
//
// Lives on the main thread: every member function is called there, `onChange` is called there, and
// background work reports back through Dispatch::main(). Made with make(), since that work holds the
// model weakly and drops its result when the model is gone.
class RecoveryCenterModel : public std::enable_shared_from_this<RecoveryCenterModel> {
public:
    using DamagedRecordFile = SafeCopyStore::DamagedRecordFile;

    // The filter's values. Any other value shows no record.
    static constexpr int historyFilter = 0;      // every record
    static constexpr int interruptedFilter = 1;  // unfinished records (and damaged journal files)
    static constexpr int vaultFilter = 2;        // records with a verified vault backup

    // Labels under which the background actions count as running file operations.
    static constexpr const char* reconcileActivityLabel = "Recovery: reconcile";
    static constexpr const char* deleteBackupActivityLabel = "Recovery: delete backup";
    // The restore job's title, also the title of its failure summary (looked up in the string table).
    static constexpr const char* restoreTitle = translatable("Restore previous version");

    // One labelled field of the details pane, its value as it is to be shown.
    struct DetailRow {
        std::string label;
        std::string value;
        friend bool operator==(const DetailRow&, const DetailRow&) = default;
    };

    // A "Reveal ..." button of the details pane for one more path of the record.
    struct RevealButton {
        std::string title;
        std::filesystem::path path;
        friend bool operator==(const RevealButton&, const RevealButton&) = default;
    };

    // What the details pane offers for a record. Reveal source, reveal destination and export are
    // always there and never disabled.
    struct Actions {
        bool showsWarning = false;  // the note about interrupted operations, with the reconcile button
        bool reconcileEnabled = false;
        std::vector<RevealButton> reveals;  // trash location, quarantined source, temporary file
        bool showsBackupActions = false;    // the record has a backup digest
        bool restoreInPlaceEnabled = false;
        bool restoreToFolderEnabled = false;
        bool deleteBackupEnabled = false;
    };

    // The recovery actions run as jobs of `queue`; none: the application's queue, or, when an
    // `activity` registry is given, a queue of the model's own that registers there.
    static std::shared_ptr<RecoveryCenterModel> make(SafeCopyStore& store = SafeCopyStore::shared(),
                                                     std::shared_ptr<FileOperationActivity> activity = nullptr,
                                                     std::shared_ptr<TransferQueue> queue = nullptr);
    RecoveryCenterModel(const RecoveryCenterModel&) = delete;
    RecoveryCenterModel& operator=(const RecoveryCenterModel&) = delete;

    // Called on the main thread after every change of the state below.
    std::function<void()> onChange;

    // ---- State ----
    const std::vector<SafeCopyRecord>& records() const { return records_; }  // as the store returns them
    const std::vector<DamagedRecordFile>& damaged() const { return damaged_; }
    int filter() const { return filter_; }
    const std::string& query() const { return query_; }
    // The key of the selected row (selectionKey), kept across reloads and filter changes.
    const std::optional<std::string>& selection() const { return selection_; }
    const std::string& error() const { return error_; }
    bool busy() const { return busy_; }

    void setFilter(int filter);
    void setQuery(std::string query);
    void setSelection(std::optional<std::string> key);

    // ---- What is listed and shown ----
    // Rows are keyed by the record's id text, or by the damaged journal file's name (which ends in
    // ".json" and so never equals an id).
    static std::string selectionKey(const SafeCopyRecord& record);
    static std::string selectionKey(const DamagedRecordFile& damaged);

    bool matchesFilterAndQuery(const SafeCopyRecord& record) const;
    bool matchesFilterAndQuery(const DamagedRecordFile& damaged) const;
    // In the order of records() and damaged(); filtering never re-sorts.
    std::vector<SafeCopyRecord> filteredRecords() const;
    std::vector<DamagedRecordFile> filteredDamaged() const;
    // The selected row among all rows, listed or not; nothing once a reload no longer has it.
    std::optional<SafeCopyRecord> selectedRecord() const;
    std::optional<DamagedRecordFile> selectedDamaged() const;

    // "Completed", "Failed", "Cancelled", "Reviewed" (for "reconciled"), or "Recovery required (<state>)".
    static std::string statusText(const SafeCopyRecord& record);
    // The row's title: the last component of the destination, shown as text.
    static std::string rowTitle(const SafeCopyRecord& record);
    static std::string rowTitle(const DamagedRecordFile& damaged);
    // The fields of the details pane that matter to the user, in their order.
    static std::vector<DetailRow> detailRows(const SafeCopyRecord& record);
    static std::vector<DetailRow> detailRows(const DamagedRecordFile& damaged);
    Actions actions(const SafeCopyRecord& record) const;

    // ---- Actions (the window has asked the user first) ----
    // Loads the journal on a utility queue; ignored while busy. A failed load keeps the list and
    // shows the error. The selection is never changed.
    void reload();
    // The store's recovery check of the record as a queued job: success reloads, a refusal or
    // failure shows its text in the error line and keeps the list.
    void reconcile(const SafeCopyRecord& record);
    // The store's deletion of the record's vault backup as a queued job; also the retry of a deletion
    // that stopped in "backupDeletionPending". Reloads either way; a failure stays in the error line.
    void deleteBackup(const SafeCopyRecord& record);
    // The queue job that copies the record's verified backup into `targetFolder` under the name of
    // the record's destination, as a protected copy with verification and backups on (what it
    // replaces goes into the vault first). Its completion hands the failures to `reportFailures`
    // (nothing failed: an empty list) and reloads.
    std::shared_ptr<QueueJob> makeRestoreJob(const SafeCopyRecord& record, const std::filesystem::path& targetFolder,
                                             std::function<void(const std::vector<TransferFailure>&)> reportFailures);

    // The folder holding the vault's backups.
    std::filesystem::path vaultFolder() const { return store_.vaultFolder(); }

    // ---- Export ----
    // "<ID>.json".
    static std::string exportFileName(const SafeCopyRecord& record);
    // The record as pretty-printed JSON with sorted keys, encoded as in the journal.
    static std::string exportedRecord(const SafeCopyRecord& record);
    // Writes the export durably, replacing a file of that name; the file is readable by its owner
    // only (mode 0600), since it holds full paths. Throws on failure.
    static void writeExport(const SafeCopyRecord& record, const std::filesystem::path& target);

private:
    RecoveryCenterModel(SafeCopyStore& store, std::shared_ptr<FileOperationActivity> activity,
                        std::shared_ptr<TransferQueue> queue);

    // One store action as a queued job under `title`; on the main thread afterwards the model is no
    // longer busy and `finished` gets the failure's text, if any.
    void enqueueStoreAction(const char* title, std::function<void(SafeCopyStore&)> action,
                            std::function<void(RecoveryCenterModel&, const std::optional<std::string>&)> finished);
    TransferQueue& queue() const;

    void changed();
    FileOperationActivity& activity() const;

    SafeCopyStore& store_;
    std::shared_ptr<FileOperationActivity> activity_;  // none: FileOperationActivity::shared()
    std::shared_ptr<TransferQueue> queue_;             // none: TransferQueue::shared()

    std::vector<SafeCopyRecord> records_;
    std::vector<DamagedRecordFile> damaged_;
    int filter_ = historyFilter;
    std::string query_;
    std::optional<std::string> selection_;
    std::string error_;
    bool busy_ = false;
};

}  // namespace skerro
