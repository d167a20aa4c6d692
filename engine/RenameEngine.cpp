/*
 * Renames a batch of local items in two rounds, each item going first to a temporary name and then
 * to its new one, so that items can swap names or take over each other's. performRename plans one
 * journal record per changed preview, checks the batch as a whole, stores the records and hands
 * them to a Transaction, which works on the same vector by index. An exception during the moves
 * leads to rollBack, which ends by throwing. undoRename turns a completed batch into reverse
 * previews and sends them through performRename again.
 */
#include "engine/RenameEngine.h"

#include <cerrno>
#include <set>
#include <string>
#include <system_error>
#include <unordered_set>

#include "core/DuvaneError.h"
#include "core/PathRoutines.h"
#include "engine/FileSystemSupport.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "engine/SafeRename.h"
#include "engine/TransferSupport.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace fs = std::filesystem;
using State = SafeCopyRecord::State;

namespace {

DuvaneError unresolvedConflicts() { return DuvaneError::general(localized("Resolve all conflicts before renaming.")); }
DuvaneError manualReview() { return DuvaneError::general(localized("Recovery requires manual review.")); }

// Paths compared the way the conflict rules do: letter case ignored, bytes that are not UTF-8 kept.
std::string caseKey(const fs::path& path) { return lowercasedKeepingInvalidBytes(path.string()); }

// The two index sets tell where an item is now: in neither it is at its source, in staged_ at its
// temporary path, in published_ at its destination. They change right after each move and before
// the checks that follow, so rollBack can rely on them. The caller's vector must not grow or
// shrink meanwhile.
class Transaction {
public:
    Transaction(SafeCopyStore& store, std::vector<SafeCopyRecord>& records) : store_(store), records_(records) {}

    void stage(std::size_t i) {
        SafeCopyRecord& record = records_[i];
        std::optional<SafeFileIdentity> current = SafeFileIdentity::capture(record.source);
        if (!current || *current != *record.sourceIdentity) throw sourceChangedError();
        // The pending state reaches the journal before the move, so after a crash the record shows
        // that the item may be at either path.
        record.setState(State::renameStagePending);
        store_.write(record);
        exclusiveRename(record.source, *record.temporary);
        staged_.insert(i);
        verifyRenameItem(i, *record.temporary, records_);
        // Captured again because the rename has just altered the full identity, and publish
        // compares that, not just the node.
        record.temporaryIdentity = SafeFileIdentity::capture(*record.temporary);
        // The folder is synced before the record says the move is done; in the other order the
        // journal could claim a move that the disk has lost.
        fsyncDirectory(record.source.parent_path());
        record.setState(State::renameStaged);
        store_.write(record);
    }

    void publish(std::size_t i) {
        SafeCopyRecord& record = records_[i];
        std::optional<SafeFileIdentity> current = SafeFileIdentity::capture(*record.temporary);
        if (!current || !record.temporaryIdentity || *current != *record.temporaryIdentity) throw sourceChangedError();
        record.setState(State::renamePublishPending);
        store_.write(record);
        // By now the whole batch has left its sources, so a name held by another member is free.
        // An outsider that took the name meanwhile makes this throw.
        exclusiveRename(*record.temporary, record.destination);
        staged_.erase(i);
        published_.insert(i);
        verifyRenameItem(i, record.destination, records_);
        // From here the field holds the identity at the destination, which makeUndoPreview later
        // compares in full.
        record.temporaryIdentity = SafeFileIdentity::capture(record.destination);
        fsyncDirectory(record.destination.parent_path());
        record.setState(State::renamePublished);
        store_.write(record);
    }

    // Runs once the whole batch is published, as undoRename refuses it unless each record is
    // completed. A failed write here still leads to rollBack.
    void complete(std::size_t i) {
        records_[i].setState(State::completed);
        store_.write(records_[i]);
    }

    // Moves every item back to its source, newest step first undone, and settles every record.
    [[noreturn]] void rollBack(std::exception_ptr trigger) {
        std::vector<std::string> errors;
        // Published items go back to their temporary paths first, since a source may be occupied
        // by another published item: after a swap of a and b, moving b straight to a would meet
        // the item now there. The loop runs over a copy of the set because its body erases from
        // the original.
        for (std::size_t i : std::set<std::size_t>(published_)) {
            SafeCopyRecord& record = records_[i];
            try {
                std::optional<SafeFileIdentity> current = SafeFileIdentity::capture(record.destination);
                if (!current || !current->sameNode(*record.sourceIdentity)) throw sourceChangedError();
                exclusiveRename(record.destination, *record.temporary);
                published_.erase(i);
                staged_.insert(i);
                fsyncDirectory(record.temporary->parent_path());
            } catch (...) {
                errors.push_back(errorDescription(std::current_exception()));
            }
        }
        for (std::size_t i : std::set<std::size_t>(staged_)) {
            SafeCopyRecord& record = records_[i];
            try {
                std::optional<SafeFileIdentity> current = SafeFileIdentity::capture(*record.temporary);
                if (!current || !current->sameNode(*record.sourceIdentity)) throw sourceChangedError();
                exclusiveRename(*record.temporary, record.source);
                staged_.erase(i);
                fsyncDirectory(record.source.parent_path());
            } catch (...) {
                errors.push_back(errorDescription(std::current_exception()));
            }
        }

        const std::string triggerText = errorDescription(trigger);
        for (std::size_t i = 0; i < records_.size(); ++i) {
            SafeCopyRecord& record = records_[i];
            std::exception_ptr reason;
            try {
                // An item counts as undone when its node is at the source and neither set still
                // lists it. Items that were not moved at all pass too, and are marked failed with
                // the trigger's text.
                verifyRenameItem(i, record.source, records_);
                if (staged_.count(i) == 0 && published_.count(i) == 0) {
                    record.setState(State::failed, triggerText);
                    try {
                        store_.write(record);
                        continue;
                    } catch (...) {
                        reason = std::current_exception();
                    }
                } else {
                    reason = std::make_exception_ptr(manualReview());
                }
            } catch (...) {
                reason = std::current_exception();
            }
            std::string description = errorDescription(reason);
            errors.push_back(description);
            record.setState(State::recoveryRequired, description);
            try {
                store_.write(record);
            } catch (...) {
                errors.push_back(errorDescription(std::current_exception()));
            }
        }

        if (errors.empty()) std::rethrow_exception(trigger);
        std::string message =
            localized("Rename rollback incomplete. Review the Recovery Center; temporary files were retained.");
        for (const std::string& error : errors) message += "\n" + error;
        throw DuvaneError::general(message);
    }

private:
    SafeCopyStore& store_;
    std::vector<SafeCopyRecord>& records_;
    std::set<std::size_t> staged_;
    std::set<std::size_t> published_;
};

}  // namespace

void exclusiveRename(const fs::path& from, const fs::path& to) {
    try {
        renameExclusive(from, to);
    } catch (const std::system_error& error) {
        if (error.code().value() == EEXIST) throw DuvaneError::fromErrno(to, EEXIST);
        throw std::system_error(error.code().value(), std::generic_category(), from.string());
    }
}

void verifyRenameItem(std::size_t position, const fs::path& path, const std::vector<SafeCopyRecord>& records) {
    const SafeCopyRecord& record = records.at(position);
    if (!record.sourceIdentity) throw sourceChangedError();
    std::optional<SafeFileIdentity> current = SafeFileIdentity::capture(path);
    if (!current || !current->sameNode(*record.sourceIdentity)) throw sourceChangedError();
}

std::vector<RenamePair> performRename(const std::vector<RenamePreview>& previews, SafeCopyStore& store,
                                      const Uuid& operationID) {
    for (const RenamePreview& preview : previews)
        if (preview.problem) throw unresolvedConflicts();

    // Planning: nothing is written or moved until every item has passed.
    std::vector<SafeCopyRecord> records;
    std::unordered_set<std::string> sources;
    std::unordered_set<std::string> targets;
    for (const RenamePreview& preview : previews) {
        // An unchanged item gets no record. If another item aims for its name, the check of
        // occupied targets below finds nobody leaving and rejects the batch.
        if (preview.isUnchanged()) continue;
        const fs::path source = standardizedPath(preview.source);
        if (!isValidFileName(preview.newName) || source.filename().string() != preview.oldName)
            throw sourceChangedError();
        std::optional<SafeFileIdentity> identity = SafeFileIdentity::capture(source);
        if (!identity || (preview.reviewedIdentity && *preview.reviewedIdentity != *identity))
            throw sourceChangedError();
        const fs::path target = source.parent_path() / preview.newName;
        store.assertOutsideStorage({source, target});
        store.assertNoUnfinishedOverlap(source, target);
        // Sources are compared exactly, targets with letter case ignored: the new names "A.txt"
        // and "a.txt" in one folder are a conflict.
        if (!sources.insert(source.string()).second || !targets.insert(caseKey(target)).second)
            throw unresolvedConflicts();

        SafeCopyRecord record = SafeCopyRecord::make(SafeCopyRecord::Kind::rename, operationID, source, target);
        // Staying in the source's folder makes both moves renames within one directory, and the
        // record id keeps the temporary names apart.
        record.temporary = source.parent_path() / (".skerro-rename-" + record.idText());
        record.sourceIdentity = identity;
        record.destinationIdentity = SafeFileIdentity::capture(target);
        records.push_back(std::move(record));
    }
    if (records.empty()) return {};

    for (std::size_t i = 0; i < records.size(); ++i) {
        for (std::size_t j = 0; j < records.size(); ++j) {
            // An item and a folder containing it cannot share a batch: once /d has its temporary
            // name, the path /d/a leads nowhere. Each pair is tested in both orders.
            if (i != j && isSameOrDescendant(records[j].source, records[i].source)) throw unresolvedConflicts();
        }
        const SafeCopyRecord& record = records[i];
        if (!record.destinationIdentity) continue;
        // Something is at the target: it must leave in this batch, or be this very item under
        // another letter case.
        bool leaves = false;
        // For a to b and b to c, the second record is the one leaving b. "Photo" to "photo" on a
        // volume that ignores case matches its own record. The node alone would not do, as hard
        // links share it: if b is a hard link to a, renaming just a to b finds a's node at b, but
        // the paths differ, so the batch is refused.
        for (const SafeCopyRecord& other : records) {
            if (other.sourceIdentity && other.sourceIdentity->sameNode(*record.destinationIdentity) &&
                (other.source == record.destination || caseKey(other.source) == caseKey(record.destination))) {
                leaves = true;
                break;
            }
        }
        if (!leaves) throw DuvaneError::destinationExists(record.destination.string());
    }

    // The whole batch is in the journal before the first move, so an interruption at any move
    // finds each item's three paths recorded.
    for (const SafeCopyRecord& record : records) store.write(record);

    Transaction transaction(store, records);
    try {
        // Staging must finish for the batch before publishing begins. A swap runs a to temporary
        // 1, b to temporary 2, temporary 1 to b, temporary 2 to a.
        for (std::size_t i = 0; i < records.size(); ++i) transaction.stage(i);
        for (std::size_t i = 0; i < records.size(); ++i) transaction.publish(i);
        for (std::size_t i = 0; i < records.size(); ++i) transaction.complete(i);
    } catch (...) {
        transaction.rollBack(std::current_exception());
    }

    std::vector<RenamePair> pairs;
    pairs.reserve(records.size());
    // Taken from the records, so the paths are standardized and match as strings when
    // makeUndoPreview looks them up.
    for (const SafeCopyRecord& record : records) pairs.emplace_back(record.source, record.destination);
    return pairs;
}

RenamePreview makeUndoPreview(const RenamePair& pair, const std::vector<SafeCopyRecord>& records) {
    const auto& [oldPath, newPath] = pair;
    for (const SafeCopyRecord& record : records) {
        if (record.source.string() != oldPath.string() || record.destination.string() != newPath.string()) continue;
        std::optional<SafeFileIdentity> current = SafeFileIdentity::capture(newPath);
        // The item must be just as publishing left it; a replacement, or a later change to its
        // identity, refuses the undo.
        if (!record.temporaryIdentity || !current || *current != *record.temporaryIdentity) throw sourceChangedError();
        RenamePreview preview;
        preview.source = newPath;
        preview.oldName = newPath.filename().string();
        preview.newName = oldPath.filename().string();
        preview.reviewedIdentity = record.temporaryIdentity;
        return preview;
    }
    throw sourceChangedError();
}

void undoRename(const std::vector<RenamePair>& pairs, const Uuid& operationID, SafeCopyStore& store) {
    auto held = protectedOperationLock().acquireOnce();
    std::vector<SafeCopyRecord> records;
    for (SafeCopyRecord& record : store.loadRecords()) {
        if (record.operationID == operationID && record.hasKind(SafeCopyRecord::Kind::rename))
            records.push_back(std::move(record));
    }
    if (records.size() != pairs.size()) throw manualReview();
    for (const SafeCopyRecord& record : records)
        if (!record.hasState(State::completed)) throw manualReview();
    std::vector<RenamePreview> previews;
    previews.reserve(pairs.size());
    for (const RenamePair& pair : pairs) previews.push_back(makeUndoPreview(pair, records));
    // An id of its own keeps the undo's records out of the filter above, which selects the
    // original batch by its id.
    performRename(previews, store, Uuid::random());
}

}  // namespace skerro
