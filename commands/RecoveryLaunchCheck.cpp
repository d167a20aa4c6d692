/*
 * Turns one load of the protected operations' journal into a startup verdict: a load that throws
 * becomes an alert carrying the error's text, unfinished or damaged entries ask for the Recovery
 * Center, and otherwise the default outcome stands.
 */
#include "commands/RecoveryLaunchCheck.h"

#include <algorithm>

#include "core/DuvaneError.h"
#include "engine/SafeCopyStore.h"
#include "platform/Localizer.h"

namespace skerro {

RecoveryLaunchCheck RecoveryLaunchCheck::scan(SafeCopyStore& store) {
    RecoveryLaunchCheck check;
    SafeCopyStore::Journal journal;
    try {
        journal = store.loadJournal();
    } catch (const std::exception& error) {
        check.outcome = Outcome::alert;
        check.message = localized("Recovery journal could not be opened.");
        check.informativeText = errorDescription(error);
        return check;
    }
    // An empty journal gives false here, so without damaged files the outcome stays `nothing`.
    const bool unfinished = std::any_of(journal.records.begin(), journal.records.end(),
                                        [](const SafeCopyRecord& record) { return !record.isFinished(); });
    if (unfinished || !journal.damaged.empty()) check.outcome = Outcome::openRecoveryCenter;
    return check;
}

}  // namespace skerro
