// Moving items to the Trash, each one a journalled protected operation verified after the move.
#include <cerrno>
#include <system_error>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileActions.h"
#include "engine/FileSystemSupport.h"
#include "engine/Job.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "engine/SafeRename.h"
#include "engine/TransferSupport.h"
#include "platform/Localizer.h"
#include "platform/Trash.h"

namespace skerro {

namespace fs = std::filesystem;
using State = SafeCopyRecord::State;

namespace {

// For failures noticed after the move, when it is no longer certain where the item is.
DuvaneError manualReview() { return DuvaneError::general(localized("Trash operation requires manual review.")); }

// Claims a name in the Trash and moves the item into its held "files/" folder without replacing
// anything. A name taken between the claim and the move is given up and another one claimed.
Trash::Slot moveIntoTrash(const fs::path& item) {
    // At most four names are claimed: EEXIST on attempts 0, 1 and 2 goes round again, and on
    // attempt 3 it is thrown to the caller.
    for (int attempt = 0;; ++attempt) {
        Trash::Slot slot;
        try {
            slot = Trash::claimSlot(item, SafeCopyRecord::now());
        } catch (const Trash::Refusal& refusal) {
            throw DuvaneError::general(refusal.what());
        }
        try {
            Trash::moveItem(slot);
            return slot;
        } catch (const std::system_error& error) {
            // Each way out other than success gives the claim back, so a failed move does not
            // leave a claimed name behind.
            Trash::releaseSlot(slot);
            if (error.code().value() == EEXIST && attempt < 3) continue;
            // Another mount of the same file system: never copy an item into a trash.
            if (error.code().value() == EXDEV)
                throw DuvaneError::general(
                    localizedFormat("“%@” cannot be moved to the Trash of its volume. Nothing was moved.",
                                    {item.string()}))
                    .withCode(error.code());
            throw;
        } catch (...) {
            Trash::releaseSlot(slot);
            throw;
        }
    }
}

}  // namespace

// Expects the caller to have journalled `record` as pending already. It only fills in the record's
// Trash path and identity; writing it to the store is left to the caller, on success and on
// failure.
fs::path FileActions::trashItem(const fs::path& item, const SafeFileIdentity& expected, SafeCopyRecord& record) {
    std::optional<SafeFileIdentity> current = SafeFileIdentity::capture(item);
    // Compared before a name is claimed, so an item replaced since `expected` was captured stays
    // where it is.
    if (!current || *current != expected) throw DuvaneError::sourceChanged();

    Trash::Slot slot = moveIntoTrash(item);
    // Set before the flushes and checks that may still throw: the record the caller then writes
    // tells where the item went.
    record.trashPath = slot.target;
    // The move changed two folders, the one that gained the entry and the one that lost it, so
    // both are flushed.
    fsyncDirectory(slot.target.parent_path());
    fsyncDirectory(item.parent_path());

    std::optional<SafeFileIdentity> trashed = SafeFileIdentity::capture(slot.target);
    if (!trashed) throw manualReview();
    // Something at the old path after the move means that the item did not leave or that another
    // took its name.
    if (SafeFileIdentity::capture(item)) throw manualReview();
    // The move never leaves the volume, so the trashed item must be the very same node.
    if (trashed->sameVolume(expected) && trashed->inode != expected.inode) throw manualReview();
    record.temporaryIdentity = trashed;
    return slot.target;
}

// Takes the lock once for the whole list, then handles the items one after another. Without a
// `context`, an item's failure is collected in the result and the next item follows; with one,
// errors are left to `perform`, and what it throws leaves this method, except a cancellation.
FileActions::TrashResult FileActions::moveToTrash(const std::vector<fs::path>& items, OperationControl* control,
                                                  SafeCopyStore& store, const TrashProgress& onItem, bool waitForLock,
                                                  JobContext* context) {
    TrashResult result;
    std::unique_lock<ProtectedOperationLock> held;
    try {
        held = waitForLock ? protectedOperationLock().acquireWaiting(control) : protectedOperationLock().acquireOnce();
    } catch (const DuvaneError& error) {
        // Cancelled while acquiring the lock: no item was touched, so none is reported as failed.
        if (error.isCancelled()) return result;
        for (const fs::path& item : items) result.failures.push_back(TransferFailure::of(item.string(), error));
        return result;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        for (const fs::path& item : items) result.failures.push_back(TransferFailure::of(item.string(), error));
        return result;
    }

    // Shared by the records of all items in this call, while each item has a record of its own.
    const Uuid operation = Uuid::random();
    for (std::size_t index = 0; index < items.size(); ++index) {
        // Items already moved stay in the result; those not reached appear neither as trashed nor
        // as failed.
        if (control != nullptr && control->isCancelled()) break;
        const fs::path item = standardizedPath(items[index]);
        if (onItem) onItem(index, item.filename().string());
        const auto trashOne = [&] {
            if (control != nullptr) control->checkpoint();
            store.assertOutsideStorage({item});
            store.assertNoUnfinishedOverlap(item, item);
            // The same identity is journalled and handed to `trashItem`, which compares it once
            // more just before the move.
            std::optional<SafeFileIdentity> identity = SafeFileIdentity::capture(item);
            if (!identity) throw DuvaneError::notFound(item.string());
            // A volume without a usable Trash is refused before anything is journalled or moved.
            try {
                Trash::trashFolderFor(item);
            } catch (const Trash::Refusal& refusal) {
                throw DuvaneError::general(refusal.what());
            }

            SafeCopyRecord record = SafeCopyRecord::make(SafeCopyRecord::Kind::trash, operation, item, item);
            record.sourceIdentity = identity;
            record.setState(State::trashPending);
            // Must be written before the move: if the process ends in between, the journal still
            // names the item as pending.
            store.write(record);
            try {
                fs::path trashed = trashItem(item, *identity, record);
                record.setState(State::completed);
                // Still inside the `try`: if this write fails, the item counts as failed and its
                // record is marked for recovery, although it already lies in the Trash.
                store.write(record);
                result.trashed.push_back(std::move(trashed));
            } catch (...) {
                std::exception_ptr error = std::current_exception();
                record.setState(State::recoveryRequired, errorDescription(error));
                try {
                    store.write(record);
                } catch (...) {
                    // The record stays "trashPending", which is unfinished as well.
                }
                // The caller gets the error that stopped the item, even when writing the record
                // failed as well.
                std::rethrow_exception(error);
            }
        };
        if (context != nullptr) {
            try {
                context->perform(item, trashOne);
            } catch (const DuvaneError& error) {
                if (error.isCancelled()) break;
                throw;
            }
            continue;
        }
        try {
            trashOne();
        } catch (...) {
            // The error is converted first, then thrown again only to find out its type: a
            // cancellation ends the loop without being listed as a failure.
            std::exception_ptr error = DuvaneError::fromErrno(item, std::current_exception());
            try {
                std::rethrow_exception(error);
            } catch (const DuvaneError& duvane) {
                if (duvane.isCancelled()) break;
            } catch (...) {
            }
            result.failures.push_back(TransferFailure::of(item.string(), error));
        }
    }
    return result;
}

}  // namespace skerro
