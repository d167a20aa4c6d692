#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "core/OperationControl.h"
#include "engine/SafeCopyStore.h"
#include "support/CrashHarness.h"
#include "support/TempTree.h"
#include "sync/SyncEngine.h"
#include "sync/SyncExecution.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using RecordState = SafeCopyRecord::State;

// A mirror of L onto R with deletions: the files that differ are overwritten, then the orphans deleted.
TransferResult mirrorLeftOntoRight(const test::TempTree& tree, SafeCopyStore& store) {
    SyncOptions options;
    options.studioMode = SyncMode::mirror;
    options.direction = SyncOptions::Direction::leftToRight;
    options.deleteOrphans = true;
    const auto entries = SyncEngine::compareFolders(tree.path("L"), tree.path("R"), options);
    const auto plan = SyncEngine::makeExecutionPlan(entries, tree.path("L"), tree.path("R"), true, options, "p");
    JobContext context(nullptr);
    return SyncEngine::executePlan(plan, context, std::nullopt, store);
}

// A sync killed at each state of its overwrite: the next check settles the record without a person
// while both files are as they were, and the next run of the same sync copies and deletes as planned.
TEST(SyncCopyCrashTest, AnOverwriteKilledAtEachStateSettlesAndTheNextRunGoesThrough) {
    const std::string newer = "the left version, " + std::string(200000, 'l');
    for (const RecordState state : {RecordState::backupPending, RecordState::backupVerified, RecordState::commitPending,
                                    RecordState::destinationCommitted}) {
        const std::string name(SafeCopyRecord::rawValue(state));
        SCOPED_TRACE(name);
        test::TempTree tree({{"L/file.txt", newer}, {"R/file.txt", "the older right version"}, {"R/orphan.txt", "x"}});
        const struct timespec older[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, tree.path("R/file.txt").c_str(), older, 0), 0);
        SafeCopyStore& store = SafeCopyStore::shared();
        store.prepare();

        const test::CrashResult crash =
            test::runUntilCrash(test::CrashPoint::after(state).ofKind(SafeCopyRecord::Kind::copy),
                                [&] { mirrorLeftOntoRight(tree, store); });
        ASSERT_TRUE(crash.killed) << crash.describe() << ": killed at the overwrite of the one file that differs";
        const test::RecoveryCheck check = test::recoverAfterCrash(store.root(), *crash.recordID);
        EXPECT_TRUE(check.settled.has_value()) << check.outcome;
        EXPECT_TRUE(tree.exists("R/orphan.txt")) << "nothing was deleted before the copy finished";

        const TransferResult again = mirrorLeftOntoRight(tree, store);
        EXPECT_TRUE(again.failures.empty()) << (again.failures.empty() ? "" : again.failures.front().message);
        EXPECT_EQ(tree.read("R/file.txt"), newer);
        EXPECT_FALSE(tree.exists("R/orphan.txt"));
    }
}

}  // namespace
}  // namespace skerro
