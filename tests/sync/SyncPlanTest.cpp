/*
 * Tests how a sync plan is built from compared entries and how paths are checked against it before
 * use. Planning turns entries into copies, deletions and expected states, and records the identity
 * of both root folders. The later checks look at the disk again and compare it with that record.
 * The tests therefore build a plan first, then change the temporary folders and expect a
 * particular refusal code.
 */
#include "sync/SyncPlan.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/DuvaneError.h"
#include "engine/SafeCopyStore.h"
#include "support/TempTree.h"
#include "sync/SyncRefusal.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Action = SyncEntry::Action;
using SyncEngine::ExecutionPlan;
using test::TempTree;

// Combines the file type bits with rights 0644, so a case can pose as a link or a regular file
// without one on disk.
SafeFileIdentity identityOfType(mode_t type) {
    SafeFileIdentity identity;
    identity.mode = type | 0644;
    return identity;
}

SyncEntry entry(std::string path, Action action) {
    SyncEntry made;
    made.relativePath = std::move(path);
    made.action = action;
    return made;
}

// The combination under which a deletion on the right is kept; the deletion cases below each break
// one condition.
SyncOptions mirrorOptions() {
    SyncOptions options;
    options.studioMode = SyncMode::mirror;
    options.direction = SyncOptions::Direction::leftToRight;
    options.deleteOrphans = true;
    return options;
}

// The code of the error the call throws (a refusal's own code); none when it throws nothing.
std::error_code planRefusalOf(const std::function<void()>& call) {
    // Only DuvaneError is caught. Anything else escapes and fails the test, so an unexpected
    // exception cannot pass for a refusal.
    try {
        call();
    } catch (const DuvaneError& error) {
        return error.code();
    }
    return {};
}

// Returns the description instead of the code, so a check that should pass prints the reason when
// it does not.
std::string planErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const DuvaneError& error) {
        return error.description();
    }
    return "no error";
}

TEST(SyncPlanTest, FreezesCopiesAndExpectedEntries) {
    TempTree tree({{"L/"}, {"R/"}});
    const fs::path left = tree.path("L"), right = tree.path("R");
    const auto empty = SyncEngine::makeExecutionPlan({}, left, right, false, {}, "Photos");
    EXPECT_TRUE(empty.copies.empty() && empty.deletions.empty() && empty.expected.empty());
    EXPECT_EQ(empty.roots.size(), 2u);
    EXPECT_EQ(empty.leftRoot, left);
    EXPECT_EQ(empty.profileName, "Photos");

    // A blocked entry must yield neither a copy nor an expected state, although its action asks
    // for a copy.
    SyncEntry blocked = entry("blocked.txt", Action::copyToRight);
    blocked.blocked = true;
    const std::vector<SyncEntry> entries = {entry("a/b.txt", Action::copyToRight), entry("idle", Action::none),
                                            entry("c.txt", Action::copyToLeft), blocked};
    const auto plan = SyncEngine::makeExecutionPlan(entries, left, right, false, {}, "p");
    // A copy names its source file and the folder it goes into, not the target file: "a/b.txt"
    // goes to the right root's "a", and "c.txt" straight into the left root.
    EXPECT_EQ(plan.copies,
              (std::vector<ExecutionPlan::Copy>{{left / "a/b.txt", right / "a"}, {right / "c.txt", left}}));
    // Three unblocked entries times two sides gives six. The idle entry counts too, though nothing
    // is copied for it.
    EXPECT_EQ(plan.expected.size(), 6u);
    EXPECT_EQ(plan.expected.at((right / "a/b.txt").string()), entries[0]);
    EXPECT_TRUE(plan.expected.contains((left / "idle").string()));
    EXPECT_FALSE(plan.expected.contains((left / "blocked.txt").string()));

    // Compare mode empties the plan even though the same entries gave two copies above.
    SyncOptions compare;
    compare.studioMode = SyncMode::compare;
    const auto compared = SyncEngine::makeExecutionPlan(entries, left, right, false, compare, "p");
    EXPECT_TRUE(compared.copies.empty() && compared.expected.empty());

    // A root that does not exist gets no recorded identity; planning itself still succeeds.
    fs::remove(right);
    EXPECT_EQ(SyncEngine::makeExecutionPlan({}, left, right, false, {}, "p").roots.size(), 1u);
}

TEST(SyncPlanTest, KeepsOnlyDeletionsOfReviewedRegularFilesInAOneWayMirror) {
    // The first case is kept with paths under /nowhere, so the decision rests on the entry, the
    // options and the flag, not on finding the file.
    const fs::path left = "/nowhere/L", right = "/nowhere/R";
    SyncEntry good = entry("old.txt", Action::deleteRight);
    good.rightIdentity = identityOfType(S_IFREG);
    struct Case {
        const char* what;
        // Each change receives the entry, the options and the permission flag by reference and
        // spoils one of them.
        std::function<void(SyncEntry&, SyncOptions&, bool&)> change;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"as reviewed", [](SyncEntry&, SyncOptions&, bool&) {}, true},
        {"a link", [](SyncEntry& e, SyncOptions&, bool&) { e.rightIdentity = identityOfType(S_IFLNK); }, false},
        {"a folder", [](SyncEntry& e, SyncOptions&, bool&) { e.isDirectory = true; }, false},
        {"a package", [](SyncEntry& e, SyncOptions&, bool&) { e.isPackage = true; }, false},
        {"custom mode", [](SyncEntry&, SyncOptions& o, bool&) { o.studioMode = SyncMode::custom; }, false},
        {"oneway mode", [](SyncEntry&, SyncOptions& o, bool&) { o.studioMode = SyncMode::oneway; }, false},
        {"right to left", [](SyncEntry&, SyncOptions& o, bool&) { o.direction = SyncOptions::Direction::rightToLeft; },
         false},
        {"left present", [](SyncEntry& e, SyncOptions&, bool&) { e.leftIdentity = identityOfType(S_IFREG); }, false},
        {"right absent", [](SyncEntry& e, SyncOptions&, bool&) { e.rightIdentity.reset(); }, false},
        {"deletions not allowed", [](SyncEntry&, SyncOptions&, bool& allow) { allow = false; }, false},
    };
    for (const Case& c : cases) {
        // Fresh copies for each case keep one change from leaking into the next.
        SyncEntry changed = good;
        SyncOptions options = mirrorOptions();
        bool allow = true;
        c.change(changed, options, allow);
        const auto plan = SyncEngine::makeExecutionPlan({changed}, left, right, allow, options, "p");
        EXPECT_EQ(plan.deletions, c.kept ? std::vector<fs::path>{right / "old.txt"} : std::vector<fs::path>{})
            << c.what;
    }
}

// The steps share one plan and one tree and build on each other, so their order matters: each one
// alters the disk after the plan recorded its roots.
TEST(SyncPlanTest, PathChecksRefuseWhatNoLongerLiesWhereTheReviewSawIt) {
    TempTree tree({{"L/sub/f", "1"}, {"R/"}, {"elsewhere/f", "x"}});
    const fs::path left = tree.path("L"), right = tree.path("R");
    SafeCopyStore& store = SafeCopyStore::shared();
    auto plan = SyncEngine::makeExecutionPlan({entry("sub/f", Action::copyToRight)}, left, right, false, {}, "p");
    EXPECT_EQ(planErrorOf([&] { SyncEngine::assertInsideRoots(left / "sub/f", plan, store); }), "no error");
    EXPECT_EQ(planErrorOf([&] { SyncEngine::assertInsideRoots(right / "new/deeper/f", plan, store); }), "no error")
        << "folders a copy will create do not exist yet";
    // A root itself is refused as well; only paths below it count as inside.
    EXPECT_EQ(planRefusalOf([&] { SyncEngine::assertInsideRoots(left, plan, store); }), SyncRefusal::unsafePath);
    EXPECT_EQ(planRefusalOf([&] { SyncEngine::assertInsideRoots(tree.path("elsewhere/f"), plan, store); }),
              SyncRefusal::unsafePath);
    // Root identity must not depend on permission bits, or a harmless chmod would stop a run.
    ASSERT_EQ(::chmod(left.c_str(), 0700), 0);
    EXPECT_EQ(planErrorOf([&] { SyncEngine::assertInsideRoots(left / "sub/f", plan, store); }), "no error")
        << "the same folder with other rights";

    // The file is still reachable under the same path, but now through a link leading out of the
    // root. Comparing path text alone would not notice this.
    fs::rename(left / "sub", tree.path("elsewhere/sub"));
    fs::create_directory_symlink(tree.path("elsewhere/sub"), left / "sub");
    EXPECT_EQ(planRefusalOf([&] { SyncEngine::assertInsideRoots(left / "sub/f", plan, store); }),
              SyncRefusal::unsafePath)
        << "a parent swapped for a link";

    // The path is the same but the folder is a different one, so the recorded identity no longer
    // matches. The old folder is renamed rather than deleted, so its inode cannot be reused for
    // the new one.
    fs::rename(right, tree.path("oldR"));
    fs::create_directory(right);
    EXPECT_EQ(planRefusalOf([&] { SyncEngine::assertInsideRoots(right / "x", plan, store); }), SyncRefusal::unsafePath)
        << "a root replaced by another folder";

    plan.roots.erase(left);
    EXPECT_EQ(planRefusalOf([&] { SyncEngine::assertInsideRoots(right / "x", plan, store); }), SyncRefusal::unsafePath);
}

TEST(SyncPlanTest, ADeletionNeedsItsCounterpartStillAbsent) {
    TempTree tree({{"L/"}, {"R/gone.txt", "old"}});
    const fs::path left = tree.path("L"), right = tree.path("R");
    SyncEntry deletion = entry("gone.txt", Action::deleteRight);
    // The identity is captured from the real file before planning, since a deletion is kept only
    // with a regular file recorded on the right and nothing on the left.
    deletion.rightIdentity = SafeFileIdentity::capture(right / "gone.txt");
    const auto plan = SyncEngine::makeExecutionPlan({deletion}, left, right, true, mirrorOptions(), "p");
    ASSERT_EQ(plan.deletions.size(), 1u);
    SafeCopyStore& store = SafeCopyStore::shared();
    EXPECT_EQ(planErrorOf([&] { SyncEngine::assertCounterpartAbsent(plan.deletions[0], plan, store); }), "no error");
    // With false the lookup gives the identity recorded for the path itself; with true it gives
    // none, as the entry has no left identity.
    EXPECT_EQ(SyncEngine::expectedIdentity(plan.deletions[0], false, plan), deletion.rightIdentity);
    EXPECT_FALSE(SyncEngine::expectedIdentity(plan.deletions[0], true, plan).has_value());
    // A file appearing on the left after planning means the right one is no longer an orphan, so
    // deleting it must be refused.
    tree.file("L/gone.txt", "appeared");
    EXPECT_EQ(planRefusalOf([&] { SyncEngine::assertCounterpartAbsent(plan.deletions[0], plan, store); }),
              SyncRefusal::targetChanged);
    // A path the plan does not know gets a different code than a changed counterpart, even though
    // nothing lies on the left under that name.
    EXPECT_EQ(planRefusalOf([&] { SyncEngine::assertCounterpartAbsent(right / "unplanned", plan, store); }),
              SyncRefusal::unsafePath);
}

}  // namespace
}  // namespace skerro
