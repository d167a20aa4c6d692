/*
 * Runs the archive jobs on real archives in temporary trees and checks both the returned result
 * and what is left on disk. Several unpack tests interrupt or disturb a job at a chosen journal
 * record, then hand the unfinished record to a store's reconcile and compare the state and note it
 * settles on. The journal under SafeCopyStore::shared() and the after-write hook outlive a single
 * job, so a hook has to be cleared before the locals it captures go away. The remaining tests
 * cover command failures, names for new archives, and the provider that shows an archive as a
 * folder tree.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "ArchiveTestSupport.h"
#include "archives/ArchiveFileProvider.h"
#include "archives/ArchiveJobs.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/StagingFolders.h"
#include "engine/HeldFolder.h"
#include "engine/QueueJob.h"
#include "engine/SafeCopyRecord.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferQueue.h"
#include "platform/Dispatch.h"
#include "platform/Uuid.h"
#include "support/CrashHarness.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestMount.h"

namespace fs = std::filesystem;

namespace skerro {
namespace {

using test::ArchiveItem;
using test::makeArchive;
using test::sortedNamesIn;
using test::TempTree;
using Type = ArchiveItem::Type;

// Dereferences the lookup's result without a check, so callers create the file or folder before
// they ask for its item.
FileItem itemAt(const fs::path& path) { return *FileItem::fromLocalPath(path); }

TEST(UnpackJobTest, SubfolderNamesCountUpPastWhatExists) {
    TempTree tree{{{"photos/", ""}, {"my.photos/", ""}, {"notes (2)/", ""}, {"notes/", ""}}};
    // The archive extension is dropped whatever its case, and a double one such as .tar.gz goes as
    // a whole. A taken name gets a counter before its last dot, hence "my (2).photos", and a
    // counter that is already there is raised, so "notes (2)" becomes "notes (3)" and not "notes
    // (2) (2)".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"photos.zip", "photos (2)"}, {"photos.tar.gz", "photos (2)"},    {"photos.TGZ", "photos (2)"},
        {"fresh.tar", "fresh"},       {"my.photos.zip", "my (2).photos"}, {"notes (2).zip", "notes (3)"},
    };
    for (const auto& [archive, expected] : cases)
        EXPECT_EQ(UnpackJob::subfolderName(tree.path(archive), HeldFolder::open(tree.root())), expected) << archive;
    // With "photos" and "photos (2)" both present the search has to go on to 3, which shows that
    // it tests each candidate against the folder.
    tree.folder("photos (2)");
    EXPECT_EQ(UnpackJob::subfolderName(tree.path("photos.zip"), HeldFolder::open(tree.root())), "photos (3)");
}

// Runs a job as the queue would, with a fresh control; conflicts are answered by `conflicts` when given.
TransferResult runJob(Job& job, JobContext::ConflictHandler conflicts = {},
                      std::shared_ptr<OperationControl> control = nullptr) {
    // The control may be null; only a test that cancels passes one of its own.
    JobContext context(std::move(control));
    context.conflictHandler = std::move(conflicts);
    return job.run(context);
}

TEST(UnpackJobTest, StopsAtTheFirstFailingArchive) {
    TempTree tree;
    tree.folder("out");
    makeArchive(tree.path("one.zip"), "zip", {{"a.txt", "A"}});
    // The entry climbs out of the target folder, which is what makes the second archive fail. The
    // third archive is sound, so a missing "three" folder shows that the job stopped and did not
    // just skip the bad one.
    makeArchive(tree.path("two.tar"), "tar", {{"../evil", "E"}});
    makeArchive(tree.path("three.tar.gz"), "tar.gz", {{"c.txt", "C"}});
    UnpackJob job("Unpack", {tree.path("one.zip"), tree.path("two.tar"), tree.path("three.tar.gz")}, true,
                  tree.path("out"));
    const TransferResult result = runJob(job);
    ASSERT_EQ(result.failures.size(), 1u);
    // The failure carries the job's title and not the archive's path. The processed count stays 0
    // although one.zip was unpacked in full, and that first folder is kept: a later failure does
    // not undo earlier archives.
    EXPECT_EQ(result.failures[0].path, "Unpack");
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::unsafeArchiveEntry);
    EXPECT_EQ(result.processedFiles, 0);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(sortedNamesIn(tree.path("out")), std::vector<std::string>{"one"})
        << "the failed archive leaves no folder";
    EXPECT_EQ(test::readFile(tree.path("out/one/a.txt")), "A");
}

// The subfolders are made in the destination as it was when the job began: a link put in its
// place meanwhile leads nothing elsewhere.
TEST(UnpackJobTest, SubfoldersGoIntoTheFolderHeldWhenTheJobBegan) {
    TempTree tree;
    tree.folder("out");
    tree.folder("elsewhere");
    makeArchive(tree.path("one.zip"), "zip", {{"a.txt", "A"}});
    makeArchive(tree.path("two.tar"), "tar", {{"b.txt", "B"}});
    UnpackJob job("Unpack", {tree.path("one.zip"), tree.path("two.tar")}, true, tree.path("out"));
    int asked = 0;
    JobContext context(nullptr);
    context.progressHandler = [&](const TransferProgress& progress) {
        EXPECT_EQ(progress.title, "Unpack");
        EXPECT_EQ(progress.phase, TransferProgress::Phase::running);
        ++asked;
    };
    // The first archive's journal write is the moment: the destination is held by then.
    SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord&) {
        // The hook runs after every record write, so the check for "moved" limits the swap to the
        // first one. Without it the next write would rename the new link onto the moved folder.
        if (fs::exists(tree.path("moved"))) return;
        fs::rename(tree.path("out"), tree.path("moved"));
        fs::create_directory_symlink(tree.path("elsewhere"), tree.path("out"));
    });
    const TransferResult result = job.run(context);
    // The hook is static and captures this test's tree by reference, so it has to be cleared
    // before the test returns or a later journal write would call into dead locals.
    SafeCopyStore::setAfterWriteHookForTesting({});
    // The streamed message is evaluated only when the expectation fails, so front() is not reached
    // on an empty list.
    EXPECT_TRUE(result.failures.empty()) << result.failures.front().message;
    // Two archives still count as 1: the job reports itself as one processed item, not each
    // archive.
    EXPECT_EQ(result.processedFiles, 1);
    EXPECT_EQ(asked, 1) << "one running snapshot";
    EXPECT_EQ(sortedNamesIn(tree.path("moved")), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(test::readFile(tree.path("moved/two/b.txt")), "B");
    EXPECT_TRUE(fs::is_empty(tree.path("elsewhere")));
}

// An unpack killed at any point leaves nothing hidden: the recovery check either finishes publishing
// (once everything staged was verified and flushed) or removes the staging folder and the folder the
// unpack made, says which, and the archive then unpacks under its own name again.
TEST(UnpackJobTest, AKilledUnpackIsFinishedOrRemovedByTheRecoveryCheck) {
    using State = SafeCopyRecord::State;
    using Kind = SafeCopyRecord::Kind;
    using test::CrashPoint;
    // Each expected outcome is the settled record's state and its note joined by " / ", the same
    // form that is built after reconcile below. A reworded note therefore has to be changed here
    // as well.
    const std::string finished =
        "reconciled / The interrupted unpacking was finished: every item it had verified was moved into its folder.";
    const std::string removedWithFolder =
        "reconciled / The unfinished unpacking was removed with the folder it had made; the archive may be "
        "unpacked again.";
    const std::string removedOnly =
        "reconciled / The unfinished unpacking was removed; the archive may be unpacked again.";
    const std::string leftNothing =
        "reconciled / The unfinished unpacking left nothing behind; the archive may be unpacked again.";
    const std::string failed =
        "failed / The unpacking failed; what it had not yet moved into its folder was "
        "removed, and the archive may be unpacked again.";
    // The two disturbance flags change what happens before the crash, while `recorded` selects the
    // checks after it. A case that is not recorded leaves the loop before any outcome is compared,
    // which is why its outcome can stay empty.
    struct Case {
        const char* name;
        CrashPoint point;
        std::string outcome;
        bool userFile = false;   // the user put a file into the unpack's folder before the crash
        bool takenName = false;  // the second item's name is taken right before its publishing rename
        bool recorded = true;    // the crash left the unpack's record
    };
    // The number given to a crash point counts matching records. The archive has three top-level
    // items, a.txt, b and d.txt, and each is published under a nativeMove record of its own. So
    // commitPending number 2 falls between the first and second rename, and completed number 3
    // comes after the last one.
    const std::vector<Case> cases = {
        // Its record is not stored yet: nor is its folder made.
        {"while storing its first state", CrashPoint::whileStoring(State::planned).ofKind(Kind::unpack), "", false,
         false, false},
        {"before its folder", CrashPoint::after(State::planned).ofKind(Kind::unpack), leftNothing},
        {"staging folder made", CrashPoint::after(State::copying).ofKind(Kind::unpack), removedWithFolder},
        // The publishing state was on its way to disk but never got there: everything is staged.
        {"extracted, not yet publishing", CrashPoint::whileStoring(State::commitPending).ofKind(Kind::unpack),
         removedWithFolder},
        {"with a file of the user's", CrashPoint::after(State::copying).ofKind(Kind::unpack), removedOnly, true},
        {"before the first rename", CrashPoint::after(State::commitPending).ofKind(Kind::unpack), finished},
        {"between two renames", CrashPoint::after(State::commitPending, 2).ofKind(Kind::nativeMove), finished},
        {"after the last rename", CrashPoint::after(State::completed, 3).ofKind(Kind::nativeMove), finished},
        // A publishing rename failed: killed as it cleans up, the rest is removed, never "finished".
        {"cleaning up after a failed rename", CrashPoint::after(State::recoveryRequired).ofKind(Kind::unpack), failed,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const fs::path archive = tree.path("pkg.tar.gz");
        makeArchive(archive, "tar.gz", {{"a.txt", "A"}, {"b/c.txt", "C"}, {"d.txt", "D"}});
        const fs::path out = tree.folder("out");
        // A copy, because the table is const and disturbing() changes the crash point it is called
        // on.
        CrashPoint point = c.point;
        if (c.userFile)
            point.disturbing([&](const SafeCopyRecord& record) {
                // The file is written at the very state this case crashes at, so recovery finds
                // the unpack's folder holding something that is not its own. It may then remove
                // its staged items but has to leave the folder.
                if (record.hasState(State::copying)) test::writeFile(out / "pkg" / "mine.txt", "mine");
            });
        int publishing = 0;
        if (c.takenName)
            point.disturbing([&](const SafeCopyRecord& record) {
                // The order of the conditions matters: the counter goes up only for a nativeMove
                // record in commitPending, so 2 means the second item to be published. Its
                // destination is filled just before the rename, which then finds the name taken.
                if (record.hasKind(Kind::nativeMove) && record.hasState(State::commitPending) && ++publishing == 2)
                    test::writeFile(record.destination, "taken");
            });
        const test::CrashResult crash = test::runUntilCrash(point, [&] {
            UnpackJob job("Unpack", {archive}, true, out);
            JobContext context(nullptr);
            const TransferResult result = job.run(context);
            // The job puts failures into its result and does not throw them. Throwing the first
            // one here keeps a failed unpack from looking like a body that simply ran to its end.
            if (!result.failures.empty()) throw std::runtime_error(result.failures.front().message);
        });
        // Records the failure and goes on to the next case; an ASSERT would return from the test
        // and hide the remaining crash points.
        if (!crash.killed) {
            ADD_FAILURE() << crash.describe();
            continue;
        }

        // A new store object on the shared root, so recovery works from the journal the killed run
        // left and not from objects that run had in memory.
        SafeCopyStore store(SafeCopyStore::shared().root());
        std::vector<SafeCopyRecord> unpacks;
        std::string seen;
        // Finished records are only listed for the failure message. Unfinished ones of other
        // kinds, such as a pending nativeMove, are not collected either: settling the unpack has
        // to settle them too, which is checked further down.
        for (const SafeCopyRecord& record : store.loadRecords()) {
            seen += record.kind + " " + record.state + " " + record.destination.string() + "\n";
            if (!record.isFinished() && record.hasKind(Kind::unpack)) unpacks.push_back(record);
        }
        if (unpacks.size() != (c.recorded ? 1u : 0u)) {
            ADD_FAILURE() << "the unpack is not in the journal as expected:\n" << seen;
            continue;
        }
        // Without a record there is nothing to reconcile, so the folder must be empty already. The
        // second unpack proves it: a leftover "pkg" would push the new name to "pkg (2)".
        if (!c.recorded) {
            EXPECT_TRUE(fs::is_empty(out)) << "no folder that no record names";
            UnpackJob again("Unpack", {archive}, true, out);
            EXPECT_TRUE(runJob(again).failures.empty());
            EXPECT_EQ(sortedNamesIn(out), std::vector<std::string>{"pkg"}) << "not \"pkg (2)\"";
            continue;
        }
        EXPECT_EQ(unpacks[0].destination, out / "pkg");
        std::string outcome;
        // An exception from reconcile becomes the outcome text, so the comparison below fails with
        // the reason in its output and the other cases still run.
        try {
            const SafeCopyRecord settled = store.reconcile(unpacks[0]);
            outcome = settled.state + " / " + settled.note.value_or("");
        } catch (const std::exception& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.outcome);
        // Covers every record in the journal, including the moves of single items, although only
        // the unpack's record was passed to reconcile.
        for (const SafeCopyRecord& record : store.loadRecords())
            EXPECT_TRUE(record.isFinished()) << record.kind << " " << record.state;

        // The end state is the same whether none, one or all three renames had been done before
        // the crash, so one set of checks serves all finished cases.
        if (c.outcome == finished) {
            EXPECT_EQ(sortedNamesIn(out), std::vector<std::string>{"pkg"});
            EXPECT_EQ(sortedNamesIn(out / "pkg"), (std::vector<std::string>{"a.txt", "b", "d.txt"}));
            EXPECT_EQ(test::readFile(out / "pkg/b/c.txt"), "C");
            EXPECT_EQ(test::readFile(out / "pkg/d.txt"), "D");
            continue;
        }
        if (c.userFile) {
            EXPECT_EQ(sortedNamesIn(out / "pkg"), std::vector<std::string>{"mine.txt"}) << "only the user's file stays";
            continue;
        }
        if (c.takenName) {
            // The item published first and the file at the taken name; nothing staged is left.
            const std::vector<std::string> left = sortedNamesIn(out / "pkg");
            // Only the count is checked, so the test does not depend on which item is published
            // first. The two are that item and the "taken" file; the third item was still staged
            // and is gone.
            EXPECT_EQ(left.size(), 2u);
            for (const std::string& name : left) EXPECT_FALSE(name.starts_with(".")) << name;
            continue;
        }
        // Reached by the cases that leave nothing behind. The archive has to unpack under the
        // plain name again, with all three items.
        EXPECT_TRUE(fs::is_empty(out)) << "nothing of the unpack is left";
        UnpackJob again("Unpack", {archive}, true, out);
        EXPECT_TRUE(runJob(again).failures.empty());
        EXPECT_EQ(sortedNamesIn(out), std::vector<std::string>{"pkg"}) << "not \"pkg (2)\"";
        EXPECT_EQ(sortedNamesIn(out / "pkg"), (std::vector<std::string>{"a.txt", "b", "d.txt"}));
    }
}

// An unpack onto a volume that comes back under another device number (a disk attached again after
// a restart) is settled as on any other: its record knows the volume by its file system.
TEST(UnpackJobTest, AnUnpackOnAVolumeBackUnderAnotherDeviceNumberIsSettled) {
    using State = SafeCopyRecord::State;
    using Kind = SafeCopyRecord::Kind;
    struct Case {
        State crashAt;
        std::string outcome;
        std::vector<std::string> left;
    };
    for (const Case& c : std::initializer_list<Case>{
             {State::commitPending,
              "reconciled / The interrupted unpacking was finished: every item it had verified was moved into its "
              "folder.",
              {"pkg"}},
             {State::copying,
              "reconciled / The unfinished unpacking was removed with the folder it had made; the archive may be "
              "unpacked again.",
              {}},
         }) {
        SCOPED_TRACE(std::string(SafeCopyRecord::rawValue(c.crashAt)));
        TempTree tree;
        const fs::path archive = tree.path("pkg.tar.gz");
        makeArchive(archive, "tar.gz", {{"a.txt", "A"}, {"b/c.txt", "C"}});
        const fs::path out = tree.folder("out");
        // The image file lies beside the mount point and not in it, so it stays reachable while
        // the volume is detached. `out` must exist before the mount, and the archive stays on the
        // tree's own file system.
        auto mount = test::TestMount::loopImage(tree.path("disk.img"), out);
        if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("loop device", "a loop device cannot be attached here");
        const test::CrashResult crash =
            test::runUntilCrash(test::CrashPoint::after(c.crashAt).ofKind(Kind::unpack), [&] {
                UnpackJob job("Unpack", {archive}, true, out);
                JobContext context(nullptr);
                job.run(context);
            });
        ASSERT_TRUE(crash.killed) << crash.describe();
        // Taken while the first mount is still in place, to have a device number to compare with.
        // If the number did not change after reattaching, the case would prove nothing, so that is
        // an ASSERT.
        struct stat before {};
        ASSERT_EQ(::stat(out.c_str(), &before), 0);
        const std::optional<dev_t> device = mount->reattach();
        ASSERT_TRUE(device) << "the image attached again";
        ASSERT_NE(*device, before.st_dev) << "under another device number";

        SafeCopyStore store(SafeCopyStore::shared().root());
        std::string outcome;
        for (const SafeCopyRecord& record : store.loadRecords()) {
            // If no unfinished unpack is found, the outcome stays empty and the comparison after
            // the loop fails, so a lost record cannot pass unnoticed.
            if (record.isFinished() || !record.hasKind(Kind::unpack)) continue;
            try {
                const SafeCopyRecord settled = store.reconcile(record);
                outcome = settled.state + " / " + settled.note.value_or("");
            } catch (const std::exception& error) {
                outcome = error.what();
            }
        }
        EXPECT_EQ(outcome, c.outcome);
        std::vector<std::string> left = sortedNamesIn(out);
        // A new ext file system has this folder at its root. It belongs to the volume and not to
        // the unpack, so it is taken out before the names are compared.
        std::erase(left, "lost+found");
        EXPECT_EQ(left, c.left);
        if (!c.left.empty()) {
            EXPECT_EQ(test::readFile(out / "pkg/b/c.txt"), "C");
        }
        EXPECT_TRUE(store.pendingEntries().empty()) << "nothing refuses later work";
    }
}

// An unpack straight into the folder, killed at any point, never leaves the rest of the archive
// hidden for good: its record names its hidden folder from before it is made, and the recovery check
// removes it (nothing was extracted whole yet) or moves out what the move had not taken.
TEST(UnpackJobTest, AKilledStraightUnpackIsFinishedOrRemovedByTheRecoveryCheck) {
    using State = SafeCopyRecord::State;
    using Kind = SafeCopyRecord::Kind;
    using test::CrashPoint;
    const std::string finished =
        "reconciled / The interrupted unpacking was finished: every item it had verified was moved into its folder.";
    // The three items of the archive plus the user's own keep.txt, in the order sortedNamesIn
    // gives. The same list also serves below to tell the finished cases from the removed one.
    const std::vector<std::string> all = {"a.txt", "b", "d.txt", "keep.txt"};
    struct Case {
        const char* name;
        CrashPoint point;
        std::string outcome;
        std::vector<std::string> left;
    };
    // The cases follow the course of a straight unpack: extract, publish into the hidden folder,
    // move out to the destination, remove the hidden folder, store the end. Only the first crash
    // comes before everything was extracted and verified, so it is the only one that ends with
    // nothing but keep.txt.
    const std::vector<Case> cases = {
        {"extracting",
         CrashPoint::after(State::copying).ofKind(Kind::unpack),
         "reconciled / The unfinished unpacking was removed with the folder it had made; the archive may be unpacked "
         "again.",
         {"keep.txt"}},
        {"publishing into the hidden folder", CrashPoint::after(State::commitPending, 2).ofKind(Kind::nativeMove),
         finished, all},
        {"extracted, before the move", CrashPoint::after(State::destinationCommitted).ofKind(Kind::unpack), finished,
         all},
        // The move's second item (after the three renames into the hidden folder).
        {"moving out", CrashPoint::after(State::commitPending, 5).ofKind(Kind::nativeMove), finished, all},
        {"removing the hidden folder", CrashPoint::after(State::sourceRemovalPending).ofKind(Kind::unpack),
         "reconciled / The interrupted unpacking was finished; what was left in its hidden folder was removed.", all},
        // Its hidden folder is gone, the record's last state never reached the disk.
        {"hidden folder removed, the end not stored", CrashPoint::whileStoring(State::completed).ofKind(Kind::unpack),
         "reconciled / The interrupted unpacking was finished; what was left in its hidden folder was removed.", all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const fs::path archive = tree.path("pkg.tar.gz");
        makeArchive(archive, "tar.gz", {{"a.txt", "A"}, {"b/c.txt", "C"}, {"d.txt", "D"}});
        const fs::path out = tree.folder("out");
        test::writeFile(out / "keep.txt", "mine");
        const test::CrashResult crash = test::runUntilCrash(c.point, [&] {
            // With false the items go straight into `out` and not into a "pkg" subfolder. The
            // result is ignored because the run is expected to be killed; a run that ends by
            // itself fails the ASSERT after it.
            UnpackJob job("Unpack", {archive}, false, out);
            JobContext context(nullptr);
            job.run(context);
        });
        ASSERT_TRUE(crash.killed) << crash.describe();

        SafeCopyStore store(SafeCopyStore::shared().root());
        std::vector<SafeCopyRecord> unpacks;
        for (const SafeCopyRecord& record : store.loadRecords())
            if (!record.isFinished() && record.hasKind(Kind::unpack)) unpacks.push_back(record);
        ASSERT_EQ(unpacks.size(), 1u) << "the hidden folder is named by the unpack's record";
        std::string outcome;
        try {
            const SafeCopyRecord settled = store.reconcile(unpacks[0]);
            outcome = settled.state + " / " + settled.note.value_or("");
        } catch (const std::exception& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(sortedNamesIn(out), c.left) << "nothing stays hidden";
        if (c.left == all) {
            EXPECT_EQ(test::readFile(out / "b/c.txt"), "C");
        }
        // The unpack's record names the archive as its source, so this confirms that the settled
        // record no longer stands in the way of other work on that file.
        EXPECT_NO_THROW(store.assertNoUnfinishedOverlap(archive, tree.path("moved.tar.gz")))
            << "the archive may be moved";
        for (const SafeCopyRecord& record : store.loadRecords())
            EXPECT_TRUE(record.isFinished()) << record.kind << " " << record.state << " " << record.source;
    }
}

// A folder of the hidden folders' shape is ours only when a record of ours names it. A member of a
// shared folder can rename the user's own private folder to that shape, and a second instance with
// another data folder has its live one there: a straight unpack into that folder leaves each of them
// as it is, with everything in it.
TEST(UnpackJobTest, AStraightUnpackLeavesHiddenFoldersNoRecordOfOursNames) {
    TempTree tree;
    makeArchive(tree.path("one.zip"), "zip", {{"a.txt", "A"}});
    const fs::path out = tree.folder("out");
    const std::string prefix = ".SkerroDuvane-Staging-";
    // `what` is used both as the label in messages and as the content of the planted files.
    // Reading 2.txt back later therefore shows that each folder still holds its own files and not
    // those of another.
    struct Planted {
        const char* what;
        std::string name;
        mode_t mode;
    };
    const std::vector<Planted> planted = {
        // Renamed there by another member or made by the user: the same on disk.
        {"the user's private folder", prefix + Uuid::random().uuidString(), 0700},
        {"another instance's live hidden folder", prefix + Uuid::random().uuidString(), 0700},
        {"a folder open to others", prefix + Uuid::random().uuidString(), 0755},
        {"a folder without an id", prefix + "mine", 0700},
    };
    const std::vector<std::string> files = {"1.txt", "2.txt", "3.txt"};
    for (const Planted& p : planted) {
        for (const std::string& file : files) test::writeFile(tree.folder("out/" + p.name) / file, p.what);
        // The mode is set explicitly because the one a folder gets on creation depends on the
        // umask. The private and the open folder must really differ.
        ASSERT_EQ(::chmod((out / p.name).c_str(), p.mode), 0) << p.what;
    }
    // The second instance names its folder in the journal of its own data folder.
    SafeCopyStore other(tree.folder("other-data") / "SafeCopy");
    other.prepare();
    // Written only to the other instance's store. The journal of this instance gets no record for
    // the folder, so from its side the live folder looks the same as the user's private one.
    SafeCopyRecord live =
        SafeCopyRecord::make(SafeCopyRecord::Kind::unpack, Uuid::random(), tree.path("one.zip"), out / planted[1].name);
    live.temporary = out / planted[1].name / (".skerro-extract-" + Uuid::random().uuidString());
    other.write(live);

    UnpackJob job("Unpack", {tree.path("one.zip")}, false, out);
    const TransferResult result = runJob(job);
    EXPECT_TRUE(result.failures.empty()) << result.failures.front().message;
    // Exactly one new name may appear next to the planted folders, so the list also shows that the
    // job removed its own hidden folder. The ids are random, so the expected order has to be
    // sorted at run time.
    std::vector<std::string> expected = {"a.txt"};
    for (const Planted& p : planted) expected.push_back(p.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedNamesIn(out), expected);
    for (const Planted& p : planted) {
        // A missing folder has already failed the comparison above; skipping it here avoids
        // listing a path that does not exist.
        if (!fs::exists(out / p.name)) continue;
        EXPECT_EQ(sortedNamesIn(out / p.name), files) << p.what;
        EXPECT_EQ(test::readFile(out / p.name / "2.txt"), p.what);
    }
}

// The straight unpack moves out of the hidden folder it made and holds, never out of whatever has its
// name later. The owner of the destination folder swaps the hidden folder for a link to a folder only
// the unpacking user may read while the archive is extracted, and (second case) puts it back once the
// move is done. The other folder keeps its files, nothing of the unpack is removed or reported as
// done, and with the hidden folder back at its name the recovery check finishes the unpack.
TEST(UnpackJobTest, AStraightUnpackMovesOutOnlyOfTheHiddenFolderItMade) {
    using State = SafeCopyRecord::State;
    using Kind = SafeCopyRecord::Kind;
    // Without a value in putBackAt the link stays in place until the job has ended. With one, the
    // hook restores the folder when the unpack's record reaches that state.
    struct Case {
        const char* name;
        std::optional<State> putBackAt;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"swapped for a link while the archive is extracted", std::nullopt},
             {"put back once the move is done", State::sourceRemovalPending},
         }) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const fs::path archive = tree.path("pkg.tar.gz");
        makeArchive(archive, "tar.gz", {{"a.txt", "A"}, {"b/c.txt", "C"}});
        const fs::path out = tree.folder("out");
        test::writeFile(out / "keep.txt", "mine");
        const fs::path secret = tree.folder("secret");
        // Listed in sorted order, so the vector can be compared directly with sortedNamesIn.
        const std::vector<std::string> secrets = {"four", "one", "three", "two"};
        for (const std::string& name : secrets) test::writeFile(secret / name, "secret " + name);
        ASSERT_EQ(::chmod(secret.c_str(), 0700), 0);
        fs::path hidden;
        const fs::path parked = out / "parked";
        // May be called more than once: it returns when no swap took place or when the name is no
        // longer a link. The link has to go first, since a folder cannot be renamed onto it, and
        // fs::remove deletes the link itself and not the folder behind it.
        const auto putBack = [&] {
            if (hidden.empty() || !fs::is_symlink(hidden)) return;
            fs::remove(hidden);
            fs::rename(parked, hidden);
        };
        // The record's write of the finished extraction is the seam between extraction and the move.
        SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
            if (!record.hasKind(Kind::unpack)) return;
            // The hidden folder's random name is learned from the record's destination. The empty
            // check makes the swap happen once, so later writes can reach the branch that puts the
            // folder back.
            if (record.hasState(State::destinationCommitted) && hidden.empty()) {
                hidden = record.destination;
                fs::rename(hidden, parked);
                fs::create_directory_symlink(secret, hidden);
            } else if (c.putBackAt && record.hasState(*c.putBackAt)) {
                putBack();
            }
        });
        UnpackJob job("Unpack", {archive}, false, out);
        const TransferResult result = runJob(job);
        // Cleared before reconcile runs, because recovery writes records as well and must not set
        // off the swap logic. The hook also refers to locals of this loop pass.
        SafeCopyStore::setAfterWriteHookForTesting({});
        ASSERT_FALSE(hidden.empty()) << "the archive was extracted";
        EXPECT_FALSE(result.failures.empty()) << "never reported as done";
        EXPECT_EQ(sortedNamesIn(secret), secrets);
        for (const std::string& name : secrets) {
            EXPECT_TRUE(fs::exists(secret / name) && test::readFile(secret / name) == "secret " + name) << name;
            // symlink_status looks at the name itself, so even a link with no target would count
            // as something that came into the destination.
            EXPECT_FALSE(fs::exists(fs::symlink_status(out / name))) << name << " came into the destination";
        }

        // Restores the folder in the first case and does nothing if the hook has already done so.
        // Recovery needs the real folder at the recorded name, for that is where the remaining
        // items are.
        putBack();
        SafeCopyStore store(SafeCopyStore::shared().root());
        std::vector<SafeCopyRecord> unpacks;
        for (const SafeCopyRecord& record : store.loadRecords())
            if (!record.isFinished() && record.hasKind(Kind::unpack)) unpacks.push_back(record);
        if (unpacks.size() != 1u) {
            ADD_FAILURE() << "the unpack's record is left for the recovery check";
            continue;
        }
        std::string outcome;
        try {
            const SafeCopyRecord settled = store.reconcile(unpacks[0]);
            outcome = settled.state + " / " + settled.note.value_or("");
        } catch (const std::exception& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome,
                  "reconciled / The interrupted unpacking was finished: every item it had verified was moved into its "
                  "folder.");
        EXPECT_EQ(sortedNamesIn(out), (std::vector<std::string>{"a.txt", "b", "keep.txt"}));
        EXPECT_TRUE(fs::exists(out / "b/c.txt") && test::readFile(out / "b/c.txt") == "C");
        EXPECT_EQ(sortedNamesIn(secret), secrets);
    }
}

// One of the two items meets an existing file and the other does not. The skip answer leaves the
// old a.txt alone and makes the job report a failure, yet b.txt is still moved in, so a failed
// straight unpack can leave part of the archive in the destination.
TEST(UnpackJobTest, StraightIntoTheDestinationGoesThroughTheProtectedMove) {
    TempTree tree;
    tree.file("out/a.txt", "old");
    makeArchive(tree.path("one.zip"), "zip", {{"a.txt", "new"}, {"b.txt", "B"}});
    UnpackJob job("Unpack", {tree.path("one.zip")}, false, tree.path("out"));
    int asked = 0;
    ConflictRequest question;
    // The request is copied out so that its paths can be checked after the job. The counter shows
    // that only a.txt led to a question.
    const TransferResult result = runJob(job, [&](const ConflictRequest& request) {
        ++asked;
        question = request;
        return ConflictAnswer{ConflictResolution::skip, false};
    });
    EXPECT_EQ(question.source, tree.path("one.zip") / "a.txt") << "the archive's entry, not the staging folder";
    EXPECT_EQ(question.destination, tree.path("out/a.txt"));
    ASSERT_EQ(result.failures.size(), 1u) << "a skipped item fails the unpack";
    EXPECT_EQ(result.failures[0].path, "Unpack");
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::general);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(test::readFile(tree.path("out/a.txt")), "old");
    EXPECT_EQ(test::readFile(tree.path("out/b.txt")), "B");
    EXPECT_EQ(sortedNamesIn(tree.path("out")), (std::vector<std::string>{"a.txt", "b.txt"}))
        << "no staging folder stays";
}

TEST(UnpackJobTest, ACancelBeforeTheFirstArchiveEndsItAsCancelled) {
    TempTree tree;
    tree.folder("out");
    makeArchive(tree.path("one.zip"), "zip", {{"a.txt", "A"}});
    // Both modes can use the same destination because neither may create anything in it. The
    // control is cancelled before run() starts, and the result must show this as cancelled and not
    // as a failure.
    for (const bool ownSubfolders : {true, false}) {
        UnpackJob job("Unpack", {tree.path("one.zip")}, ownSubfolders, tree.path("out"));
        auto control = std::make_shared<OperationControl>();
        control->cancel();
        const TransferResult result = runJob(job, {}, control);
        EXPECT_TRUE(result.cancelled) << ownSubfolders;
        EXPECT_TRUE(result.failures.empty()) << ownSubfolders;
        EXPECT_TRUE(fs::is_empty(tree.path("out"))) << ownSubfolders;
    }
}

TEST(TestArchiveJobTest, ReportsASoundArchive) {
    TempTree tree;
    makeArchive(tree.path("photos.zip"), "zip", {{"a.txt", "A"}});
    TestArchiveJob job("Test Archive", itemAt(tree.path("photos.zip")));
    const TransferResult result = runJob(job);
    EXPECT_EQ(result.processedFiles, 1);
    EXPECT_TRUE(result.failures.empty());
    // report() gives a pointer to an optional, and an optional without a value compares unequal,
    // so a missing report fails here without being dereferenced.
    EXPECT_EQ(*job.report(), (CommandReport{"\u201Cphotos.zip\u201D is OK.", "No errors found."}));
}

// A command whose work fails as told.
class FailingCommand : public CommandJob {
public:
    FailingCommand(std::function<void()> fail) : CommandJob("Pack"), fail_(std::move(fail)) {}

protected:
    std::optional<CommandReport> work(JobContext&, std::vector<TransferFailure>&) override {
        // Expected to throw. The return after it only satisfies the signature, and its text would
        // show up in the report if a function came back normally.
        fail_();
        return CommandReport{"unreached", ""};
    }

private:
    std::function<void()> fail_;
};

TEST(CommandJobTest, AFailureKeepsTheErrorsKindAndCode) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        DuvaneError::Kind kind;
        int code;  // 0: no system code
    };
    // The kind and the system code are checked separately: ENOSPC becomes noSpace and EACCES
    // becomes permissionDenied, each keeping its errno, while errors without a system code give 0.
    // A plain runtime_error falls back to the general kind.
    const Case cases[] = {
        {"an error of our own", [] { throw DuvaneError::unsupported("Not here."); }, DuvaneError::Kind::unsupported, 0},
        {"a full volume", [] { throw DuvaneError::fromErrno("/out/a.zip", ENOSPC); }, DuvaneError::Kind::noSpace,
         ENOSPC},
        {"a system error", [] { throw std::system_error(EACCES, std::generic_category(), "open"); },
         DuvaneError::Kind::permissionDenied, EACCES},
        {"anything else", [] { throw std::runtime_error("odd"); }, DuvaneError::Kind::general, 0},
    };
    std::shared_ptr<TransferQueue> queue = TransferQueue::make({});
    for (const Case& c : cases) {
        auto body = std::make_unique<FailingCommand>(c.fail);
        // Fetched before the body is moved into the queue job, since `body` is null afterwards.
        // The shared pointer keeps the report readable once the job has ended.
        const std::shared_ptr<std::optional<CommandReport>> report = body->report();
        auto job = std::make_shared<QueueJob>("Pack", nullptr, std::nullopt, std::move(body));
        queue->enqueue(job);
        // Runs the main dispatch loop until the job is no longer active. The limit turns a stuck
        // job into a failed expectation instead of a test that hangs.
        EXPECT_TRUE(Dispatch::main().runUntil([&] { return !job->isActive(); }, 20)) << c.what;
        EXPECT_FALSE(report->has_value()) << c.what;
        EXPECT_EQ(job->state(), QueueJob::State::failed) << c.what;
        // Guards the front() below: without a result, or with an empty failure list, there is
        // nothing to refer to.
        if (!job->result() || job->result()->failures.size() != 1) {
            ADD_FAILURE() << c.what << ": one failure expected";
            continue;
        }
        const TransferFailure& failure = job->result()->failures.front();
        EXPECT_EQ(failure.path, "Pack") << c.what;
        EXPECT_EQ(failure.kind, c.kind) << c.what;
        EXPECT_EQ(failure.code.value(), c.code) << c.what;
        EXPECT_EQ(job->result()->processedFiles, 0) << c.what;
    }

    // A thrown cancellation is no failure: it sets the cancelled flag, leaves the failure list
    // empty and produces no report. This one runs without the queue.
    FailingCommand cancelled([] { throw DuvaneError::cancelled(); });
    const TransferResult result = runJob(cancelled);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_FALSE(cancelled.report()->has_value());
}

TEST(PackNamingTest, DefaultNamesAndFormatChanges) {
    TempTree tree{{{"Photos/", ""}, {"report.final.pdf", ""}, {"README", ""}}};
    // A single item gives its own name without the last extension, so "report.final.pdf" keeps
    // "report.final". Several items share no name, so the last part of the folder's path is used;
    // that folder need not exist.
    EXPECT_EQ(PackNaming::defaultBaseName({itemAt(tree.path("Photos"))}, "/x/Documents"), "Photos");
    EXPECT_EQ(PackNaming::defaultBaseName({itemAt(tree.path("report.final.pdf"))}, "/x/Documents"), "report.final");
    EXPECT_EQ(PackNaming::defaultBaseName({itemAt(tree.path("README"))}, "/x/Documents"), "README");
    EXPECT_EQ(PackNaming::defaultBaseName({itemAt(tree.path("README")), itemAt(tree.path("Photos"))}, "/x/Documents"),
              "Documents");
    // The index picks the new format: 0 is zip, 1 is tar.gz and 2 is tar. A known ending is
    // replaced whatever its case, and tar.gz is replaced as a whole. The ending .tgz is not among
    // those replaced, so it stays part of the name and gives "backup.tgz.zip".
    const std::vector<std::tuple<std::string, int, std::string>> changes = {
        {"Photos.zip", 1, "Photos.tar.gz"},
        {"Photos.tar.gz", 0, "Photos.zip"},
        {"Notes.TAR", 0, "Notes.zip"},
        {"backup.tgz", 0, "backup.tgz.zip"},
        {"a.ZIP", 2, "a.tar"},
    };
    for (const auto& [text, index, expected] : changes)
        EXPECT_EQ(PackNaming::renamedForChoice(text, index), expected) << text;
}

class ArchiveFileProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only files are listed, so a, a/b and .hidden appear in the provider only because it
        // derives them from the paths.
        makeArchive(archive, "zip", {{"a/b/c.txt", "C"}, {".DS_Store", "ds"}, {".hidden/x", "x"}, {"top.txt", "T"}});
    }
    // Must stay above `archive`: members are initialised in the order they are declared, and the
    // archive's path is built from the tree.
    TempTree tree;
    fs::path archive = tree.path("x.zip");
};

TEST_F(ArchiveFileProviderTest, ListsFoldersFromMemoryWithMadeUpFolders) {
    ArchiveFileProvider provider(archive);
    // Adds "/" to folders and "*" to hidden items, so one list of strings checks name, type,
    // visibility and order together.
    const auto names = [&](const fs::path& folder, bool hidden) {
        std::vector<std::string> result;
        for (const FileItem& item : provider.listItems(folder, hidden, nullptr))
            result.push_back(item.name + (item.isDirectory ? "/" : "") + (item.isHidden ? "*" : ""));
        return result;
    };
    EXPECT_EQ(names("/", false), (std::vector<std::string>{"a/", "top.txt"}));
    EXPECT_EQ(names("/", true), (std::vector<std::string>{".DS_Store*", ".hidden/*", "a/", "top.txt"}));
    // Only the direct children are listed: b appears, but the c.txt inside it does not.
    EXPECT_EQ(names("/a", false), std::vector<std::string>{"b/"});
    const std::vector<FileItem> deep = provider.listItems("/a/b", false, nullptr);
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_EQ(deep[0].url, fs::path("/a/b/c.txt"));
    EXPECT_EQ(deep[0].size, 1);
    // The first item is the folder a, and folders report -1 as their size, while c.txt above
    // reports the single byte of its content.
    EXPECT_EQ(provider.listItems("/", false, nullptr)[0].size, -1);
    EXPECT_EQ(provider.displayPath("/"), archive.string());
    EXPECT_EQ(provider.displayPath("/a/b"), archive.string() + "/a/b");
    EXPECT_FALSE(provider.isLocal());
    EXPECT_EQ(provider.archiveURL(), archive);
}

TEST_F(ArchiveFileProviderTest, CopiesOutAreExtractionsIntoAStagingFolder) {
    ArchiveFileProvider provider(archive);
    std::vector<std::string> reported;
    // The copies come back in the order of the items asked for, here a and then top.txt. Folder a
    // brings its whole subtree along, and the progress callback hears the archive's name once, not
    // each item.
    const std::vector<fs::path> copies = provider.fetchLocalCopies(
        provider.listItems("/", false, nullptr), nullptr, [&](const std::string& name) { reported.push_back(name); });
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].filename(), "a");
    EXPECT_EQ(test::readFile(copies[0] / "b/c.txt"), "C");
    EXPECT_EQ(test::readFile(copies[1]), "T");
    EXPECT_EQ(reported, std::vector<std::string>{"x.zip"});
    // The copies are the caller's to clean up, and their staging folder stays until this call.
    removeStagingFolders(copies);

    reported.clear();
    // Compared with a count taken beforehand and not with zero, so staging folders that are live
    // for another reason do not disturb the check. An empty request still reports the archive's
    // name once.
    const std::size_t stagingBefore = liveStagingFolders().size();
    EXPECT_TRUE(
        provider.fetchLocalCopies({}, nullptr, [&](const std::string& name) { reported.push_back(name); }).empty());
    EXPECT_EQ(reported, std::vector<std::string>{"x.zip"});
    EXPECT_EQ(liveStagingFolders().size(), stagingBefore) << "nothing copied, no staging folder left behind";
}

TEST_F(ArchiveFileProviderTest, IsReadOnlyAndRefusesUnsafeArchives) {
    ArchiveFileProvider provider(archive);
    // Turns a refusal into its payload so that it can be compared as text. "ok" means that the
    // call went through, and an exception of another type is not caught and fails the test.
    const auto refusal = [](auto&& call) {
        try {
            call();
            return std::string("ok");
        } catch (const DuvaneError& error) {
            return error.payload();
        }
    };
    const FileItem item = provider.listItems("/", false, nullptr)[0];
    EXPECT_EQ(refusal([&] { provider.createFolder("n", "/"); }), "Archives are read-only.");
    EXPECT_EQ(refusal([&] { provider.deleteItems({item}, nullptr); }), "Archives are read-only.");
    EXPECT_EQ(refusal([&] { provider.rename(item, "n"); }), "Archives are read-only.");
    EXPECT_EQ(refusal([&] { provider.upload({archive}, "/", nullptr, {}); }), "Archives are read-only.");

    // The two names differ only in case and would collide on a file system that ignores it. The
    // refusal comes from the constructor, before anything can be listed, and its payload names the
    // second of the two entries.
    const fs::path twins = tree.path("twins.zip");
    makeArchive(twins, "zip", {{"A.txt", "1"}, {"a.txt", "2"}});
    EXPECT_EQ(refusal([&] { ArchiveFileProvider unsafe(twins); }), "a.txt");
}

}  // namespace
}  // namespace skerro
