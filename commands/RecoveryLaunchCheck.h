#pragma once

#include <string>

namespace skerro {

class SafeCopyStore;

// What the launch check found in the journal of protected operations. It only reads: nothing is
// resumed, rolled back, reconciled or deleted because of it.
struct RecoveryLaunchCheck {
    enum class Outcome {
        nothing,             // every record is finished (or there are none): show nothing
        openRecoveryCenter,  // an unfinished record, or a journal file that is not a valid record
        alert,               // the journal could not be read at all
    };

    Outcome outcome = Outcome::nothing;
    std::string message;  // the alert's message and informative text (alert only)
    std::string informativeText;

    // Reads the whole journal; call it off the main thread. A record is unfinished unless its state
    // is exactly "completed", "failed", "cancelled" or "reconciled". A damaged journal file counts as
    // needing attention too: it stops every protected operation until it is dealt with, and the
    // Recovery Center lists it beside the readable records.
    static RecoveryLaunchCheck scan(SafeCopyStore& store);
};

}  // namespace skerro
