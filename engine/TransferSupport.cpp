/*
 * Compares a found item with its planned identity, tests how far a record has come, and turns a
 * changed-source error met while digesting a temporary into a changed-destination one.
 */
#include "engine/TransferSupport.h"

#include "engine/HeldFolder.h"
#include "engine/SafeCopyStore.h"

namespace skerro {

bool stillAsPlanned(const std::optional<SafeFileIdentity>& found, const SafeFileIdentity& planned, bool madeAsRead) {
    if (!found) return false;
    if (!madeAsRead) return *found == planned;
    return found->sameNode(planned) && found->mode == planned.mode;
}

bool isPreCommit(const SafeCopyRecord& record) {
    using State = SafeCopyRecord::State;
    // One matching state is enough. A state that is not listed gives false, so a new one before
    // the commit point has to be added here.
    for (State state :
         {State::planned, State::copying, State::verifying, State::ready, State::backupPending, State::backupVerified})
        if (record.hasState(state)) return true;
    return false;
}

std::string temporaryDigest(const FolderEntry& temporary, OperationControl* control,
                            const std::optional<SafeFileIdentity>& seen) {
    try {
        return SafeCopyStore::digest(temporary, control, seen);
    } catch (const DuvaneError& error) {
        // Errors of any other kind pass through unchanged.
        if (error.kind() == DuvaneError::Kind::sourceChanged) throw destinationChangedError();
        throw;
    }
}

}  // namespace skerro
