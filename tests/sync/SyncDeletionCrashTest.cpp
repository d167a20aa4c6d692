/*
 * Runs a mirror that has one orphan to trash, stops it at a chosen state of the orphan's record
 * and then lets recovery finish. Comparison and planning happen before the crash run, so only the
 * execution is interrupted. The record id reported by the crash is handed to the recovery check,
 * and the file is then looked for in both places.
 */
#include <gtest/gtest.h>

#include "core/OperationControl.h"
#include "engine/SafeCopyStore.h"
#include "platform/Trash.h"
#include "support/CrashHarness.h"
#include "support/TempTree.h"
#include "sync/SyncEngine.h"
#include "sync/SyncExecution.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using RecordState = SafeCopyRecord::State;

// A child killed after each durable state of a deletion to the Trash: the recovery check settles the
// record, and the file is either still in its folder or in the Trash, never lost.
TEST(SyncDeletionCrashTest, EveryStateOfAMoveToTheTrashIsSettledWithoutLosingTheFile) {
    for (const RecordState state :
         {RecordState::planned, RecordState::backupPending, RecordState::backupVerified, RecordState::trashPending}) {
        const std::string name(SafeCopyRecord::rawValue(state));
        SCOPED_TRACE(name);
        // The state is part of the file name, as in "orphan-planned.txt", so a file trashed in one
        // round can't be taken for that of another.
        test::TempTree tree({{"L/"}, {"R/orphan-" + name + ".txt", "precious " + name}});
        SyncOptions options;
        options.studioMode = SyncMode::mirror;
        options.direction = SyncOptions::Direction::leftToRight;
        options.deleteOrphans = true;
        const auto entries = SyncEngine::compareFolders(tree.path("L"), tree.path("R"), options);
        const auto plan = SyncEngine::makeExecutionPlan(entries, tree.path("L"), tree.path("R"), true, options, "p");
        // With exactly one deletion planned, the syncTrash record that the crash stops at can only
        // be this orphan's.
        ASSERT_EQ(plan.deletions.size(), 1u);
        SafeCopyStore& store = SafeCopyStore::shared();
        store.prepare();

        const test::CrashResult crash =
            test::runUntilCrash(test::CrashPoint::after(state).ofKind(SafeCopyRecord::Kind::syncTrash), [&] {
                JobContext context(nullptr);
                SyncEngine::executePlan(plan, context, std::nullopt, store);
            });
        ASSERT_TRUE(crash.killed) << crash.describe();
        const test::RecoveryCheck check = test::recoverAfterCrash(store.root(), *crash.recordID);
        EXPECT_TRUE(check.settled.has_value()) << check.outcome;

        const bool inPlace = tree.exists("R/orphan-" + name + ".txt");
        const bool inTrash = fs::exists(Trash::homeTrash() / "files" / ("orphan-" + name + ".txt"));
        // Exactly one place may hold the file: neither means it was lost, both means it was
        // duplicated.
        EXPECT_TRUE(inPlace != inTrash) << "in place " << inPlace << ", in the Trash " << inTrash;
    }
}

}  // namespace
}  // namespace skerro
