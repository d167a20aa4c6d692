#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/SafeCopyRecord.h"

namespace skerro {
class SafeCopyStore;
}

namespace skerro::test {

// Crash tests of protected operations: the work runs in a forked child, which is killed with SIGKILL
// right after the store has durably written a chosen journal state. The parent then finds on disk
// exactly what a power cut at that moment would have left, and runs the recovery check on it.
//
//     auto crash = runUntilCrash(CrashPoint::after(SafeCopyRecord::State::commitPending), [&] { job.run(); });
//     ASSERT_TRUE(crash.killed) << crash.describe();
//     RecoveryCheck check = recoverAfterCrash(store.root(), *crash.recordID);
//     EXPECT_EQ(check.outcome, recoveryOutcome::manualReview);

// Where the child dies: after the `occurrence`-th durable write of a record in `state` (and of
// `kind`, when given). Every write of any SafeCopyStore in the child counts.
struct CrashPoint {
    std::string state;
    std::optional<std::string> kind;
    int occurrence = 1;
    // Runs in the child after every durable record write, before the crash point is checked: lets a
    // test disturb the operation (change a file) on the way to the crash.
    std::function<void(const SafeCopyRecord&)> onWrite;
    // Killed in the middle of a journal write instead: its new files written but not yet flushed
    // nor renamed onto their names (the write of several records together that carries the
    // `occurrence`-th record in `state`).
    bool midWrite = false;

    static CrashPoint after(SafeCopyRecord::State state, int occurrence = 1);
    static CrashPoint whileStoring(SafeCopyRecord::State state, int occurrence = 1);
    CrashPoint& ofKind(SafeCopyRecord::Kind value);
    CrashPoint& disturbing(std::function<void(const SafeCopyRecord&)> action);
};

struct CrashResult {
    bool killed = false;           // died of SIGKILL at the crash point
    std::optional<Uuid> recordID;  // the record whose write was the crash point
    std::string childOutcome;      // otherwise: "finished", the child's error text, or how it died
    std::string describe() const;
};

// Runs `work` in a forked child until the crash point (the child never returns from there). Work
// queued on Dispatch in the child runs there: the pool resets itself in a forked child. The child is
// given up on (and killed) after `timeoutSeconds`.
CrashResult runUntilCrash(const CrashPoint& point, const std::function<void()>& work, double timeoutSeconds = 60);

// The journal after a crash and what the recovery check made of it.
struct RecoveryCheck {
    SafeCopyRecord found;                   // the record as the crash left it in the journal
    std::optional<SafeCopyRecord> settled;  // the record after a successful check
    std::string outcome;                    // "<state> / <note or (no note)>", or the refusal's text
};

// Loads the journal of the store at `root` afresh (a new store object, no cache from before the
// crash), takes the record with `id` and runs the recovery check on it.
RecoveryCheck recoverAfterCrash(const std::filesystem::path& root, const Uuid& id);

// What the recovery check reports (RecoveryCheck::outcome) in the cases the crash tests meet.
namespace recoveryOutcome {
inline const std::string manualReview = "Recovery requires manual review.";
inline const std::string unchanged = "reconciled / Source and destination unchanged; operation may be started again.";
inline const std::string verified =
    "reconciled / Verified destination retained; no source was deleted during recovery.";
inline const std::string restored = "reconciled / Original source restored; destination retained.";
inline const std::string nativeMoveDone = "completed / Native move reconciled.";
inline const std::string settled = "No interrupted operation was found.";
inline const std::string removedCopy =
    "reconciled / Source unchanged; the unfinished copy was removed and the operation may be started again.";
inline const std::string replacedRemoved =
    "reconciled / Verified destination retained; the version it replaced was removed.";
}  // namespace recoveryOutcome

// Every regular file's contents under the roots, the vault and working names included, the journal's
// records and the lock file left out: where a crash test looks for bytes that must survive.
std::vector<std::string> everyFile(const std::vector<std::filesystem::path>& roots);
// Whether one of the files holds exactly `bytes`.
bool holds(const std::vector<std::string>& contents, const std::string& bytes);

}  // namespace skerro::test
