// A real job in a forked child, killed with SIGKILL right after each journal state it stores; then
// the recovery check runs on what the crash left. No byte may be lost anywhere, the destination is
// always the old or the new item, and the check settles only what it can prove.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "TransferTestSupport.h"
#include "core/DuvaneError.h"
#include "engine/FileActions.h"
#include "engine/FileTransferJobTesting.h"
#include "support/CrashHarness.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestMount.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;
using State = SafeCopyRecord::State;
using RecordKind = SafeCopyRecord::Kind;
using Kind = FileTransferJob::Kind;

namespace {

const std::string destinationBytes = "the destination as it was, " + std::string(200000, 'o');
const std::string transferredBytes = "the source that is transferred, " + std::string(300000, 'n');

std::string contentsName(const fs::path& path) {
    if (!SafeFileIdentity::capture(path)) return "none";
    const std::string bytes = readFile(path);
    if (bytes == destinationBytes) return "old";
    if (bytes == transferredBytes) return "new";
    return "mixed";
}

struct Expectation {
    State crashAt;
    std::string destination;  // what the destination holds after the crash: "old", "new" or "none"
    std::string outcome;      // what the recovery check says
    std::string sourceAfterRecovery = "new";
};

// Groups of this many files: each unfinished record is recovered alone, a flush or more each, so
// the grouped cases span two groups with small ones (the program's own bound is larger).
constexpr std::size_t crashGroup = 32;

class FileTransferJobCrashTest : public TransferJobTest {
protected:
    void SetUp() override {
        TransferJobTest::SetUp();
        setGroupedFilesForTesting(crashGroup);
    }
    void TearDown() override {
        setGroupedFilesForTesting(0);
        TransferJobTest::TearDown();
    }

    // A job of `kind` on `source` into `destinationFolder`, journalled in `store`.
    void runJob(SafeCopyStore& store, Kind kind, const fs::path& source, const fs::path& destinationFolder) {
        FileTransferJob::Options o = options();
        o.store = &store;
        run(*makeJob(kind, {source}, destinationFolder, o));
    }
    const std::function<void(SafeCopyStore&, Kind, const fs::path&, const fs::path&)> jobRunner =
        [this](SafeCopyStore& store, Kind kind, const fs::path& source, const fs::path& destinationFolder) {
            runJob(store, kind, source, destinationFolder);
        };

    // Runs the job in a child killed after `e.crashAt`, then recovers and checks the disk. Each case
    // brings a tree and a store of its own, so nothing of an earlier case can stand in for a lost byte.
    void crashAndRecover(SafeCopyStore& caseStore, Kind kind, RecordKind recordKind, const fs::path& source,
                         const fs::path& destinationFolder, bool overwriting, const std::vector<fs::path>& roots,
                         const Expectation& e) {
        const std::string what = std::string(kind == Kind::copy ? "copy" : "move") +
                                 (overwriting ? " over an existing file" : " to a new name") + ", killed after " +
                                 std::string(SafeCopyRecord::rawValue(recordKind)) + ":" +
                                 std::string(SafeCopyRecord::rawValue(e.crashAt));
        const fs::path destination = destinationFolder / source.filename();
        CrashResult crash = runUntilCrash(CrashPoint::after(e.crashAt).ofKind(recordKind), [&] {
            FileTransferJob::Options o = options();
            o.store = &caseStore;
            auto job = makeJob(kind, {source}, destinationFolder, o);
            contextOf(*job).conflictHandler = [](const ConflictRequest&) {
                return ConflictAnswer{ConflictResolution::overwrite, false};
            };
            run(*job);
        });
        ASSERT_TRUE(crash.killed) << what << ": " << crash.describe();

        std::vector<std::string> files = everyFile(roots);
        EXPECT_TRUE(holds(files, transferredBytes)) << what << ": the new bytes are somewhere";
        if (overwriting) {
            EXPECT_TRUE(holds(files, destinationBytes)) << what << ": the old bytes are somewhere";
        }
        EXPECT_EQ(contentsName(destination), e.destination) << what;

        RecoveryCheck check = recoverAfterCrash(caseStore.root(), *crash.recordID);
        EXPECT_EQ(check.found.state, SafeCopyRecord::rawValue(e.crashAt)) << what;
        EXPECT_EQ(check.outcome, e.outcome) << what;
        EXPECT_EQ(contentsName(source), e.sourceAfterRecovery) << what;
        EXPECT_EQ(contentsName(destination), e.destination) << what << ": the check never changes the destination";
        if (check.settled) {
            for (const auto& entry : fs::directory_iterator(destinationFolder)) {
                EXPECT_FALSE(entry.path().filename().string().starts_with(".skerro-"))
                    << what << ": a settled check leaves no working name: " << entry.path();
            }
        }
        files = everyFile(roots);
        EXPECT_TRUE(holds(files, transferredBytes)) << what << " after recovery";
        if (overwriting) {
            EXPECT_TRUE(holds(files, destinationBytes)) << what << " after recovery";
        }
    }
};

}  // namespace

TEST_F(FileTransferJobCrashTest, CopyToANewNameKilledAfterEachStoredState) {
    for (const Expectation& e : std::initializer_list<Expectation>{
             {State::copying, "none", recoveryOutcome::unchanged},
             {State::commitPending, "none",
              recoveryOutcome::removedCopy},  // the verified ".part" goes: the source is whole
             {State::completed, "new", recoveryOutcome::settled},
         }) {
        TempTree cases{{"src/file", transferredBytes}, {"dst/", ""}};
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        crashAndRecover(caseStore, Kind::copy, RecordKind::copy, cases.path("src/file"), cases.path("dst"), false,
                        {cases.root()}, e);
    }
}

TEST_F(FileTransferJobCrashTest, OverwriteWithBackupKilledAfterEachStoredState) {
    for (const Expectation& e : std::initializer_list<Expectation>{
             {State::copying, "old", recoveryOutcome::unchanged},
             {State::backupPending, "old", recoveryOutcome::removedCopy},
             {State::backupVerified, "old", recoveryOutcome::removedCopy},
             {State::commitPending, "old", recoveryOutcome::removedCopy},
             {State::destinationCommitted, "new",
              recoveryOutcome::replacedRemoved},  // the displaced file waited at the ".part" name
             {State::completed, "new", recoveryOutcome::settled},
         }) {
        TempTree cases{{"src/file", transferredBytes}, {"dst/file", destinationBytes}};
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        crashAndRecover(caseStore, Kind::copy, RecordKind::copy, cases.path("src/file"), cases.path("dst"), true,
                        {cases.root()}, e);
    }
}

namespace {

// The unfinished records of the store at `root`, read afresh.
std::vector<SafeCopyRecord> unfinishedRecords(const fs::path& root) {
    std::vector<SafeCopyRecord> unfinished;
    SafeCopyStore fresh(root);
    for (SafeCopyRecord& record : fresh.loadRecords())
        if (!record.isFinished()) unfinished.push_back(std::move(record));
    return unfinished;
}

// The working names (".part") left in a folder.
std::vector<std::string> partNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".skerro-") && name.ends_with(".part")) names.push_back(name);
    }
    return names;
}

}  // namespace

// An overwrite killed at any of its states settles at the next check while its source and the
// destination are as recorded, and the next run over the same file goes through: a copy job with or
// without a backup, and the editor's protected save. A verified vault copy stays; one cut short goes.
TEST_F(FileTransferJobCrashTest, AnOverwriteKilledAnywhereSettlesAndTheNextRunGoesThrough) {
    struct Case {
        bool editorSave;
        bool backup;
        State crashAt;
    };
    std::vector<Case> table;
    for (const bool editorSave : {false, true})
        for (const bool backup : {true, false})
            for (const State state :
                 {State::backupPending, State::backupVerified, State::commitPending, State::destinationCommitted})
                if (backup || (state != State::backupPending && state != State::backupVerified))
                    table.push_back({editorSave, backup, state});
    for (const Case& c : table) {
        const std::string what = std::string(c.editorSave ? "editor save" : "copy job") +
                                 (c.backup ? " with backup" : " without backup") + ", killed after " +
                                 std::string(SafeCopyRecord::rawValue(c.crashAt));
        TempTree cases{{"src/file", transferredBytes}, {"dst/file", destinationBytes}};
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        FileTransferJob::Options o = options();
        o.store = &caseStore;
        o.policy->backup = c.backup;
        const auto overwrite = [&](const std::string& bytes) {
            if (c.editorSave) {
                FileActions::saveEditedFile(bytes, cases.path("dst/file"),
                                            *SafeFileIdentity::capture(cases.path("dst/file")), *o.policy, caseStore);
                return;
            }
            cases.file("src/file", bytes);
            auto job = makeJob(Kind::copy, {cases.path("src/file")}, cases.path("dst"), o);
            contextOf(*job).conflictHandler = test::overwrite;
            const TransferResult result = run(*job);
            if (!result.failures.empty()) throw DuvaneError::general(result.failures.front().message);
        };
        CrashResult crash =
            runUntilCrash(CrashPoint::after(c.crashAt).ofKind(RecordKind::copy), [&] { overwrite(transferredBytes); });
        ASSERT_TRUE(crash.killed) << what << ": " << crash.describe();

        const RecoveryCheck check = recoverAfterCrash(caseStore.root(), *crash.recordID);
        const bool published = c.crashAt == State::destinationCommitted;
        EXPECT_EQ(check.outcome, published ? recoveryOutcome::replacedRemoved : recoveryOutcome::removedCopy) << what;
        EXPECT_EQ(contentsName(cases.path("dst/file")), published ? "new" : "old") << what;
        EXPECT_TRUE(partNames(cases.path("dst")).empty()) << what;
        EXPECT_TRUE(unfinishedRecords(caseStore.root()).empty()) << what;
        const fs::path vaultItem = caseStore.vaultFolder() / crash.recordID->uuidString();
        if (c.backup && c.crashAt != State::backupPending) {
            EXPECT_EQ(SafeFileIdentity::capture(vaultItem) ? readFile(vaultItem) : "none", destinationBytes)
                << what << ": the verified backup stays";
            ASSERT_TRUE(check.settled) << what;
            EXPECT_EQ(check.settled->backup, vaultItem) << what;
        } else {
            EXPECT_FALSE(SafeFileIdentity::capture(vaultItem)) << what << ": no unverified vault item stays";
            if (check.settled) {
                EXPECT_FALSE(check.settled->backup) << what;
            }
        }

        EXPECT_NO_THROW(overwrite("the next version")) << what << ": the next run is not refused";
        EXPECT_EQ(cases.read("dst/file"), "the next version") << what;
    }
}

// The same overwrite killed with its source or destination changed afterwards is left to a person:
// the check refuses, and the record and its working name stay.
TEST_F(FileTransferJobCrashTest, AnOverwriteKilledAndThenChangedStaysForReview) {
    struct Case {
        const char* what;
        State crashAt;
        std::function<void(TempTree&, const std::string& part)> change;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"source rewritten", State::commitPending,
              [](TempTree&t, const std::string&) { t.file("src/file", "a newer source"); }},
             {"source touched", State::backupVerified,
              [](TempTree&t, const std::string&) {
                  const struct timespec times[2] = {{UTIME_OMIT, UTIME_OMIT}, {1'000'000, 0}};
                  ASSERT_EQ(::utimensat(AT_FDCWD, t.path("src/file").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
              }},
             {"destination rewritten", State::commitPending,
              [](TempTree&t, const std::string&) { t.file("dst/file", "someone else's version"); }},
             {"destination replaced", State::backupVerified,
              [](TempTree&t, const std::string&) {
                  fs::rename(t.path("dst/file"), t.path("kept"));
                  t.file("dst/file", destinationBytes);
              }},
             {"published copy rewritten", State::destinationCommitted,
              [](TempTree&t, const std::string&) { t.file("dst/file", "someone else's version"); }},
             {"replaced version changed at its working name", State::destinationCommitted,
              [](TempTree&t, const std::string&part) { t.file("dst/" + part, "changed"); }},
         }) {
        TempTree cases{{"src/file", transferredBytes}, {"dst/file", destinationBytes}};
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        CrashResult crash = runUntilCrash(CrashPoint::after(c.crashAt).ofKind(RecordKind::copy), [&] {
            FileTransferJob::Options o = options();
            o.store = &caseStore;
            auto job = makeJob(Kind::copy, {cases.path("src/file")}, cases.path("dst"), o);
            contextOf(*job).conflictHandler = test::overwrite;
            run(*job);
        });
        ASSERT_TRUE(crash.killed) << c.what << ": " << crash.describe();
        const std::string part = ".skerro-" + crash.recordID->uuidString() + ".part";
        c.change(cases, part);

        const RecoveryCheck check = recoverAfterCrash(caseStore.root(), *crash.recordID);
        EXPECT_EQ(check.outcome, recoveryOutcome::manualReview) << c.what;
        EXPECT_EQ(unfinishedRecords(caseStore.root()).size(), 1u) << c.what;
        EXPECT_TRUE(cases.exists("dst/" + part)) << c.what;
    }
}

// A publishing rename that fails with an I/O error while the job runs on leaves its file's record
// unfinished with the working name; the check settles it as an interrupted commit, and the copy
// then runs again to its end. The same for a folder whose journal write failed once it was made.
TEST_F(FileTransferJobCrashTest, AnIOErrorAtPublishingSettlesAtTheNextCheckAndTheCopyRunsAgain) {
    struct Case {
        const char* what;
        std::vector<TempTree::Entry> files;
        int failAt;  // the rename that fails; 0: the journal write of the first folder made fails instead
        std::string outcome;
    };
    std::vector<TempTree::Entry> small;
    for (int i = 0; i < 12; ++i)
        small.push_back({"src/top/f" + std::to_string(100 + i), "small file " + std::string(1000 + i, 's')});
    const std::string removedFolder =
        "reconciled / Source unchanged; the folder this operation had just made was "
        "removed and the operation may be started again.";
    for (const Case& c : std::initializer_list<Case>{
             {"a folder of small files", small, 5, recoveryOutcome::removedCopy},
             {"a large file", {{"src/top/big", transferredBytes}}, 1, recoveryOutcome::removedCopy},
             {"a large file over an older one",
              {{"src/top/big", transferredBytes}, {"dst/top/big", destinationBytes}},
              1,
              recoveryOutcome::removedCopy},
             {"a folder's journal write", small, 0, removedFolder},
         }) {
        TempTree cases{{"dst/", ""}};
        for (const TempTree::Entry& e : c.files) cases.file(e.path, e.contents);
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        FileTransferJob::Options o = options();
        o.store = &caseStore;
        auto seen = std::make_shared<int>(0);
        if (c.failAt > 0) {
            FileTransferJob::setTestHookForTesting(
                [seen, failAt = c.failAt](FileTransferJob::TestPoint point, const SafeCopyRecord& record) {
                    if (point == FileTransferJob::TestPoint::beforeCommitRename && ++*seen == failAt)
                        throw DuvaneError::fromErrno(record.destination, EIO);
                });
        } else {
            SafeCopyStore::setAfterWriteHookForTesting([seen](const SafeCopyRecord& record) {
                if (record.hasKind(RecordKind::createDirectory) && record.hasState(State::completed) && ++*seen == 1)
                    throw DuvaneError::fromErrno(record.destination, EIO);
            });
        }
        auto job = makeJob(Kind::copy, {cases.path("src/top")}, cases.path("dst"), o);
        contextOf(*job).conflictHandler = test::overwrite;
        contextOf(*job).errorHandler = [](const std::exception_ptr&, const fs::path&) { return ErrorAnswer::skip; };
        const TransferResult first = run(*job);
        FileTransferJob::setTestHookForTesting(nullptr);
        SafeCopyStore::setAfterWriteHookForTesting(nullptr);
        ASSERT_EQ(first.failures.size(), 1u) << c.what;
        EXPECT_EQ(first.failures.front().code, std::error_code(EIO, std::generic_category())) << c.what;

        const std::vector<SafeCopyRecord> unfinished = unfinishedRecords(caseStore.root());
        ASSERT_EQ(unfinished.size(), 1u) << c.what;
        EXPECT_EQ(unfinished.front().state, SafeCopyRecord::rawValue(State::recoveryRequired)) << c.what;
        EXPECT_EQ(recoverAfterCrash(caseStore.root(), unfinished.front().id).outcome, c.outcome) << c.what;
        EXPECT_TRUE(unfinishedRecords(caseStore.root()).empty()) << c.what;

        auto again = makeJob(Kind::copy, {cases.path("src/top")}, cases.path("dst"), o);
        contextOf(*again).conflictHandler = test::overwrite;
        const TransferResult second = run(*again);
        EXPECT_TRUE(second.failures.empty()) << c.what << ": " << testing::PrintToString(second.failures);
        for (const TempTree::Entry& file : c.files) {
            if (!file.path.starts_with("src/")) continue;
            const std::string copied = "dst/" + file.path.substr(4);
            EXPECT_EQ(cases.exists(copied) ? cases.read(copied) : "none", file.contents) << c.what << ": " << copied;
        }
        EXPECT_TRUE(partNames(cases.path("dst/top")).empty()) << c.what;
    }
}

TEST_F(FileTransferJobCrashTest, CrossVolumeMoveKilledAfterEachStoredState) {
    if (!onAnotherFileSystem("/dev/shm", tree.root()))
        SKERRO_SKIP_WITHOUT_FIXTURE("second file system", "/dev/shm is not a second file system here");
    for (const Expectation& e : std::initializer_list<Expectation>{
             {State::copying, "none", recoveryOutcome::unchanged},
             {State::commitPending, "none", recoveryOutcome::removedCopy},
             {State::sourceRemovalPending, "new", recoveryOutcome::verified},
             {State::sourceQuarantined, "new", recoveryOutcome::restored},
             {State::sourceRemoved, "new", recoveryOutcome::verified, "none"},
             {State::completed, "new", recoveryOutcome::settled, "none"},
         }) {
        TempTree cases{{"dst/", ""}};
        TempTree other = TempTree::under("/dev/shm");
        other.file("file", transferredBytes);
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        crashAndRecover(caseStore, Kind::move, RecordKind::move, other.path("file"), cases.path("dst"), false,
                        {cases.root(), other.root()}, e);
    }
}

TEST_F(FileTransferJobCrashTest, NativeMoveKilledAfterEachStoredState) {
    for (const Expectation& e : std::initializer_list<Expectation>{
             {State::commitPending, "none", recoveryOutcome::unchanged},
             {State::completed, "new", recoveryOutcome::settled, "none"},
         }) {
        TempTree cases{{"src/file", transferredBytes}, {"dst/", ""}};
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        crashAndRecover(caseStore, Kind::move, RecordKind::nativeMove, cases.path("src/file"), cases.path("dst"), false,
                        {cases.root()}, e);
    }
}

// A tree moved from /dev/shm onto the disk: folders are created, each file is copied, verified and
// its source removed, and each emptied folder is removed last. Whenever the process dies, both
// files' bytes are still somewhere, and the check settles what it can prove.
TEST_F(FileTransferJobCrashTest, CrossVolumeTreeMoveKilledAfterEachStoredState) {
    if (!onAnotherFileSystem("/dev/shm", tree.root()))
        SKERRO_SKIP_WITHOUT_FIXTURE("second file system", "/dev/shm is not a second file system here");
    struct TreeCase {
        State crashAt;
        RecordKind kind;
        int occurrence;
        std::string outcome;
    };
    for (const TreeCase& c : std::initializer_list<TreeCase>{
             {State::commitPending, RecordKind::createDirectory, 1,
              recoveryOutcome::unchanged},                                                  // dst/top, not made yet
             {State::completed, RecordKind::createDirectory, 2, recoveryOutcome::settled},  // dst/top/a
             {State::copying, RecordKind::move, 1, recoveryOutcome::unchanged},             // top/a/one
             {State::commitPending, RecordKind::move, 1, recoveryOutcome::removedCopy},     // its verified ".part" goes
             {State::sourceRemovalPending, RecordKind::move, 1, recoveryOutcome::verified},
             {State::sourceQuarantined, RecordKind::move, 1, recoveryOutcome::restored},
             {State::sourceRemoved, RecordKind::move, 1, recoveryOutcome::verified},
             // The emptied top/a goes while it is still the empty folder the move left.
             {State::sourceRemovalPending, RecordKind::removeEmptyDirectory, 1,
              "reconciled / The emptied source folder was removed."},
             {State::completed, RecordKind::removeEmptyDirectory, 2, recoveryOutcome::settled},  // top itself
         }) {
        const std::string what = "killed after " + std::string(SafeCopyRecord::rawValue(c.kind)) + ":" +
                                 std::string(SafeCopyRecord::rawValue(c.crashAt)) + " #" + std::to_string(c.occurrence);
        TempTree cases{{"dst/", ""}};
        TempTree other = TempTree::under("/dev/shm");
        other.file("top/a/one", transferredBytes);
        other.file("top/two", destinationBytes);
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        CrashResult crash = runUntilCrash(CrashPoint::after(c.crashAt, c.occurrence).ofKind(c.kind), [&] {
            FileTransferJob::Options o = options();
            o.store = &caseStore;
            run(*makeJob(Kind::move, {other.path("top")}, cases.path("dst"), o));
        });
        ASSERT_TRUE(crash.killed) << what << ": " << crash.describe();

        for (const char* when : {"after the crash", "after recovery"}) {
            if (std::string(when) == "after recovery") {
                RecoveryCheck check = recoverAfterCrash(caseStore.root(), *crash.recordID);
                EXPECT_EQ(check.found.state, SafeCopyRecord::rawValue(c.crashAt)) << what;
                EXPECT_EQ(check.outcome, c.outcome) << what;
            }
            const std::vector<std::string> files = everyFile({cases.root(), other.root()});
            EXPECT_TRUE(holds(files, transferredBytes))
                << what << ", " << when << ": the first file's bytes are somewhere";
            EXPECT_TRUE(holds(files, destinationBytes))
                << what << ", " << when << ": the second file's bytes are somewhere";
        }
    }
}

// A volume that comes back under another device number (a loop or removable disk attached again
// after a restart) is the same volume to the recovery check: records know it by its file system.
TEST_F(FileTransferJobCrashTest, AVolumeBackUnderAnotherDeviceNumberIsTheSameVolume) {
    struct VolumeCase {
        Kind kind;
        State crashAt;
        std::string outcome;
    };
    for (const VolumeCase& c : std::initializer_list<VolumeCase>{
             // Into the volume: its verified temporary goes.
             {Kind::copy, State::commitPending, recoveryOutcome::removedCopy},
             // Out of the volume: the source there is proven as recorded.
             {Kind::move, State::sourceRemovalPending, recoveryOutcome::verified},
         }) {
        const std::string what = c.kind == Kind::copy ? "copy onto the volume" : "move off the volume";
        TempTree cases{{"volume/", ""}, {"disk/", ""}};
        auto mount = TestMount::loopImage(cases.path("disk.img"), cases.path("volume"));
        if (!mount) SKERRO_SKIP_WITHOUT_FIXTURE("loop device", "a loop device cannot be attached here");
        const fs::path from = c.kind == Kind::copy ? cases.path("disk") : cases.path("volume");
        const fs::path to = c.kind == Kind::copy ? cases.path("volume") : cases.path("disk");
        writeFile(from / "file", transferredBytes);
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        const CrashResult crash = runUntilCrash(
            CrashPoint::after(c.crashAt).ofKind(c.kind == Kind::copy ? RecordKind::copy : RecordKind::move),
            [&] { runJob(caseStore, c.kind, from / "file", to); });
        ASSERT_TRUE(crash.killed) << what << ": " << crash.describe();

        struct stat before {};
        ASSERT_EQ(::stat(cases.path("volume").c_str(), &before), 0);
        const std::optional<dev_t> device = mount->reattach();
        ASSERT_TRUE(device) << what << ": the image attached again";
        ASSERT_NE(*device, before.st_dev) << what << ": under another device number";
        const RecoveryCheck check = recoverAfterCrash(caseStore.root(), *crash.recordID);
        EXPECT_EQ(check.outcome, c.outcome) << what;
        EXPECT_TRUE(holds(everyFile({cases.root()}), transferredBytes)) << what;
        EXPECT_TRUE(caseStore.pendingEntries().empty()) << what << ": nothing refuses later work";
    }
}

namespace {

// Runs the copy of src/top into dst in a child that kills itself right before the first folder
// ("sub") is given its attributes: "b" is in place, both folders are still being filled. The last
// files' finished states ride along with a later write, so no journal state marks that moment.
CrashResult copyKilledBeforeTheFirstFolderAttributes(const std::function<void()>& copy) {
    return runUntilCrash(CrashPoint::after(State::failed), [&] {
        FileTransferJob::setTestHookForTesting([](FileTransferJob::TestPoint point, const SafeCopyRecord&) {
            if (point == FileTransferJob::TestPoint::beforeFolderAttributes) ::kill(::getpid(), SIGKILL);
        });
        copy();
    });
}

}  // namespace

// The folders of a copy killed halfway stay as they were made, owner-only, however open their
// source is: nobody else sees into a copy its owner never finished.
TEST_F(FileTransferJobCrashTest, FoldersOfACopyKilledHalfwayStayOwnerOnly) {
    for (const mode_t source : {0700u, 0755u}) {
        const std::string what = "source mode " + std::to_string(source);
        TempTree cases{{"src/top/a", "a"}, {"src/top/sub/b", "b"}, {"src/top/z", "z"}, {"dst/", ""}};
        for (const char* folder : {"src/top/sub", "src/top"}) ASSERT_EQ(::chmod(cases.path(folder).c_str(), source), 0);
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        CrashResult crash = copyKilledBeforeTheFirstFolderAttributes([&] {
            FileTransferJob::Options o = options();
            o.store = &caseStore;
            run(*makeJob(Kind::copy, {cases.path("src/top")}, cases.path("dst"), o));
        });
        ASSERT_EQ(crash.childOutcome, "died of signal 9") << what;
        EXPECT_EQ(cases.read("dst/top/sub/b"), "b") << what;
        EXPECT_FALSE(cases.exists("dst/top/z")) << what;
        for (const char* folder : {"dst/top", "dst/top/sub"}) {
            EXPECT_EQ(SafeFileIdentity::capture(cases.path(folder))->mode & 07777, 0700u) << what << ": " << folder;
        }
    }
}

// A copy killed halfway, then run again: the folders the first run made (still owner-only) end with
// their sources' mode, owner and times, exactly as a clean run gives them, with history kept or not.
TEST_F(FileTransferJobCrashTest, ARunAfterAKillFinishesTheFoldersTheKilledRunMade) {
    for (const bool history : {true, false}) {
        const std::string what = history ? "history kept" : "history off";
        TempTree cases{{"src/top/a", "a"}, {"src/top/sub/b", "b"}, {"src/top/z", "z"}, {"dst/", ""}, {"clean/", ""}};
        const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        for (const char* folder : {"src/top/sub", "src/top"}) {
            ASSERT_EQ(::chmod(cases.path(folder).c_str(), 0750), 0);
            ASSERT_EQ(::lchown(cases.path(folder).c_str(), 1234, 1235), 0);
            ASSERT_EQ(::utimensat(AT_FDCWD, cases.path(folder).c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
        }
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        FileTransferJob::Options o = options();
        o.store = &caseStore;
        o.policy->history = history;
        CrashResult crash = copyKilledBeforeTheFirstFolderAttributes(
            [&] { run(*makeJob(Kind::copy, {cases.path("src/top")}, cases.path("dst"), o)); });
        ASSERT_EQ(crash.childOutcome, "died of signal 9") << what;
        ASSERT_EQ(SafeFileIdentity::capture(cases.path("dst/top/sub"))->mode & 07777, 0700u) << what;
        // The files whose finished states the kill lost are settled first, as the Recovery Center
        // does; until then a new run refuses their paths.
        std::vector<Uuid> unfinished;
        for (const SafeCopyRecord& record : SafeCopyStore(caseStore.root()).loadRecords())
            if (!record.isFinished()) unfinished.push_back(record.id);
        for (const Uuid& id : unfinished)
            EXPECT_EQ(recoverAfterCrash(caseStore.root(), id).outcome, recoveryOutcome::verified) << what;

        for (const char* into : {"dst", "clean"}) {
            auto job = makeJob(Kind::copy, {cases.path("src/top")}, cases.path(into), o);
            contextOf(*job).conflictHandler = [](const ConflictRequest&) {
                return ConflictAnswer{ConflictResolution::overwrite, true};
            };
            EXPECT_TRUE(run(*job).failures.empty()) << what << ": into " << into;
        }
        for (const char* folder : {"top", "top/sub"}) {
            struct stat rerun {
            }, clean{};
            ASSERT_EQ(::lstat(cases.path(std::string("dst/") + folder).c_str(), &rerun), 0);
            ASSERT_EQ(::lstat(cases.path(std::string("clean/") + folder).c_str(), &clean), 0);
            EXPECT_EQ(rerun.st_mode, clean.st_mode) << what << ": " << folder;
            EXPECT_EQ(rerun.st_uid, clean.st_uid) << what << ": " << folder;
            EXPECT_EQ(rerun.st_gid, clean.st_gid) << what << ": " << folder;
            EXPECT_EQ(rerun.st_mtim.tv_sec, clean.st_mtim.tv_sec) << what << ": " << folder;
            EXPECT_EQ(clean.st_mode & 07777, 0750u) << what << ": " << folder;
        }
        EXPECT_EQ(cases.read("dst/top/z"), "z") << what;
    }
}

// A tree of another user's files killed anywhere, checked, and run again answering "Skip" to every
// file already there: the folders the killed run made end with their sources' owner, mode,
// extended attributes and times, exactly as a clean run gives them, though a child was skipped.
TEST_F(FileTransferJobCrashTest, ARunWithSkipAfterAKillFinishesTheFoldersTheKilledRunMade) {
    struct KillPoint {
        RecordKind kind;
        State state;
        int occurrence;
    };
    for (const KillPoint& k : std::initializer_list<KillPoint>{
             {RecordKind::createDirectory, State::completed, 2},  // both folders made, nothing copied
             {RecordKind::copy, State::completed, 1},             // "a" in place
             {RecordKind::copy, State::commitPending, 2},         // "b" waiting at its working name
             {RecordKind::copy, State::completed, 2},             // "b" in place, "z" not yet
         }) {
        const std::string what = "killed after " + std::string(SafeCopyRecord::rawValue(k.kind)) + ":" +
                                 std::string(SafeCopyRecord::rawValue(k.state)) + " #" + std::to_string(k.occurrence);
        TempTree cases{{"src/top/a", "a"}, {"src/top/sub/b", "b"}, {"src/top/z", "z"}, {"dst/", ""}, {"clean/", ""}};
        const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        for (const char* item : {"src/top/a", "src/top/sub/b", "src/top/z", "src/top/sub", "src/top"}) {
            ASSERT_EQ(::lchown(cases.path(item).c_str(), 1234, 1235), 0);
            ASSERT_EQ(::setxattr(cases.path(item).c_str(), "user.note", "kept", 4, 0), 0) << "user xattrs needed";
        }
        for (const char* folder : {"src/top/sub", "src/top"}) {
            ASSERT_EQ(::chmod(cases.path(folder).c_str(), 0750), 0);
            ASSERT_EQ(::utimensat(AT_FDCWD, cases.path(folder).c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
        }
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        FileTransferJob::Options o = options();
        o.store = &caseStore;
        CrashResult crash = runUntilCrash(CrashPoint::after(k.state, k.occurrence).ofKind(k.kind), [&] {
            run(*makeJob(Kind::copy, {cases.path("src/top")}, cases.path("dst"), o));
        });
        ASSERT_TRUE(crash.killed) << what << ": " << crash.describe();
        for (const SafeCopyRecord& record : unfinishedRecords(caseStore.root()))
            EXPECT_TRUE(recoverAfterCrash(caseStore.root(), record.id).settled) << what << ": " << record.destination;

        for (const char* into : {"dst", "clean"}) {
            auto job = makeJob(Kind::copy, {cases.path("src/top")}, cases.path(into), o);
            contextOf(*job).conflictHandler = [](const ConflictRequest&) {
                return ConflictAnswer{ConflictResolution::skip, true};
            };
            EXPECT_TRUE(run(*job).failures.empty()) << what << ": into " << into;
        }
        for (const char* item : {"top", "top/sub", "top/a", "top/sub/b", "top/z"}) {
            struct stat rerun {
            }, clean{};
            ASSERT_EQ(::lstat(cases.path(std::string("dst/") + item).c_str(), &rerun), 0) << what << ": " << item;
            ASSERT_EQ(::lstat(cases.path(std::string("clean/") + item).c_str(), &clean), 0) << what << ": " << item;
            EXPECT_EQ(rerun.st_mode, clean.st_mode) << what << ": " << item;
            EXPECT_EQ(rerun.st_uid, clean.st_uid) << what << ": " << item;
            EXPECT_EQ(rerun.st_gid, clean.st_gid) << what << ": " << item;
            EXPECT_EQ(rerun.st_mtim.tv_sec, clean.st_mtim.tv_sec) << what << ": " << item;
            EXPECT_EQ(rerun.st_mtim.tv_nsec, clean.st_mtim.tv_nsec) << what << ": " << item;
            char note[16] = {};
            EXPECT_EQ(::lgetxattr(cases.path(std::string("dst/") + item).c_str(), "user.note", note, sizeof note), 4)
                << what << ": " << item;
            EXPECT_EQ(clean.st_uid, 1234u) << what << ": " << item;
        }
    }
}

// The same for a move from /dev/shm onto the disk, whose folders cannot move in one rename.
TEST_F(FileTransferJobCrashTest, AMoveRunAfterAKillFinishesTheFoldersTheKilledRunMade) {
    if (!onAnotherFileSystem("/dev/shm", tree.root()))
        SKERRO_SKIP_WITHOUT_FIXTURE("second file system", "/dev/shm is not a second file system here");
    TempTree cases{{"dst/", ""}};
    TempTree other = TempTree::under("/dev/shm");
    other.build({{"top/a", "a"}, {"top/sub/b", "b"}, {"top/z", "z"}});
    for (const char* folder : {"top/sub", "top"}) {
        ASSERT_EQ(::chmod(other.path(folder).c_str(), 0750), 0);
        ASSERT_EQ(::lchown(other.path(folder).c_str(), 1234, 1235), 0);
    }
    SafeCopyStore caseStore(cases.path("SafeCopy"));
    FileTransferJob::Options o = options();
    o.store = &caseStore;
    o.policy->history = false;
    CrashResult crash = runUntilCrash(CrashPoint::after(State::completed, 2).ofKind(RecordKind::move),
                                      [&] { run(*makeJob(Kind::move, {other.path("top")}, cases.path("dst"), o)); });
    ASSERT_TRUE(crash.killed) << crash.describe();
    ASSERT_EQ(SafeFileIdentity::capture(cases.path("dst/top"))->mode & 07777, 0700u);

    EXPECT_TRUE(run(*makeJob(Kind::move, {other.path("top")}, cases.path("dst"), o)).failures.empty());
    for (const char* folder : {"dst/top", "dst/top/sub"}) {
        struct stat status {};
        ASSERT_EQ(::lstat(cases.path(folder).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0750u) << folder;
        EXPECT_EQ(status.st_uid, 1234u) << folder;
        EXPECT_EQ(status.st_gid, 1235u) << folder;
    }
    EXPECT_FALSE(other.exists("top"));
    EXPECT_EQ(cases.read("dst/top/z"), "z");
}

// ---- Groups of small files ----

namespace {

// A full group and the start of the next one, of the crash tests' groups (crashGroup).
constexpr int groupedCount = static_cast<int>(crashGroup) + 8;
// A file of the second group.
constexpr int inSecondGroup = static_cast<int>(crashGroup) + 3;

std::string groupedName(int index) { return "f" + std::to_string(100 + index); }
// The bytes of grouped file `index`; a `variant` tells one folder's files from another's.
std::string groupedBytes(int index, std::string_view variant = {}) {
    return "file " + std::string(variant) + std::to_string(index) + " " + std::string(1000 + index, 'g');
}

// After a crash in a grouped copy or move of `groupedCount` files from `sourceFolder` into
// `destinationFolder`: every file's bytes are somewhere, the unfinished records are few (one group's
// worth), each is settled or refused by the recovery check as its single copy would be, and
// afterwards every file is whole at its source or its destination, with no working name left in
// the destination that no record names. A destination folder the job never made is fine: the
// sources must then be whole. With a `variant` (the files made with groupedBytes(i, variant)), the
// folder is one of several: only the records of its own files are settled and checked, the rest
// are the caller's.
void expectGroupRecovers(const std::string& what, const fs::path& storeRoot, const std::vector<fs::path>& roots,
                         const fs::path& sourceFolder, const fs::path& destinationFolder,
                         std::string_view variant = {}) {
    const std::vector<std::string> files = everyFile(roots);
    for (int i = 0; i < groupedCount; ++i)
        EXPECT_TRUE(holds(files, groupedBytes(i, variant)))
            << what << ": the bytes of " << groupedName(i) << " are somewhere";

    const auto ours = [&](const SafeCopyRecord& record) {
        return variant.empty() || record.source.parent_path() == sourceFolder;
    };
    std::vector<SafeCopyRecord> unfinished;
    {
        SafeCopyStore fresh(storeRoot);
        for (SafeCopyRecord& record : fresh.loadRecords())
            if (!record.isFinished() && ours(record)) unfinished.push_back(std::move(record));
    }
    EXPECT_LE(unfinished.size(), crashGroup) << what << ": files in flight stay bounded";
    std::set<std::string> namedTemporaries;
    for (const SafeCopyRecord& record : unfinished) {
        if (record.temporary) namedTemporaries.insert(record.temporary->filename().string());
        const bool temporaryThere = record.temporary && SafeFileIdentity::capture(*record.temporary).has_value();
        const RecoveryCheck check = recoverAfterCrash(storeRoot, record.id);
        if (temporaryThere) {
            // Its source is whole and unchanged: the leftover goes and the record is settled.
            EXPECT_EQ(check.outcome, recoveryOutcome::removedCopy) << what << ": " << record.source;
            EXPECT_FALSE(SafeFileIdentity::capture(*record.temporary)) << what << ": " << *record.temporary;
        } else {
            EXPECT_TRUE(check.outcome == recoveryOutcome::unchanged || check.outcome == recoveryOutcome::verified ||
                        check.outcome == recoveryOutcome::restored)
                << what << ": " << record.source << " at " << record.state << ": " << check.outcome;
        }
    }
    {
        SafeCopyStore fresh(storeRoot);
        for (const SafeCopyRecord& record : fresh.loadRecords())
            EXPECT_TRUE(record.isFinished() || !ours(record))
                << what << ": nothing changed, so nothing is left for review: " << record.source << " at "
                << record.state;
    }
    if (fs::exists(destinationFolder)) {
        for (const auto& entry : fs::directory_iterator(destinationFolder)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".skerro-")) {
                EXPECT_TRUE(namedTemporaries.contains(name)) << what << ": stray working name " << name;
            }
        }
    }
    for (int i = 0; i < groupedCount; ++i) {
        const std::string bytes = groupedBytes(i, variant);
        const fs::path atSource = sourceFolder / groupedName(i);
        const fs::path atDestination = destinationFolder / groupedName(i);
        const bool whole = (SafeFileIdentity::capture(atSource) && readFile(atSource) == bytes) ||
                           (SafeFileIdentity::capture(atDestination) && readFile(atDestination) == bytes);
        EXPECT_TRUE(whole) << what << ": " << groupedName(i) << " whole at its source or destination";
        if (SafeFileIdentity::capture(atDestination)) {
            EXPECT_EQ(readFile(atDestination), bytes) << what << ": a published name holds the whole file";
        }
    }
}

// Kills the child itself at the `occurrence`-th rename of a group's publishing: some files of the
// group are at their names, the others still at their working names.
void killAtCommitRename(int occurrence) {
    auto seen = std::make_shared<int>(0);
    FileTransferJob::setTestHookForTesting([seen, occurrence](FileTransferJob::TestPoint point, const SafeCopyRecord&) {
        if (point == FileTransferJob::TestPoint::beforeCommitRename && ++*seen == occurrence)
            ::kill(::getpid(), SIGKILL);
    });
}

}  // namespace

// A folder of small files copied in groups, killed between the states of a group, after part of a
// group's renames, and at the finished states that ride along with the next group's first write.
TEST_F(FileTransferJobCrashTest, AGroupedCopyKilledInTheMiddleOfAGroupRecovers) {
    struct GroupCase {
        State crashAt;
        int occurrence;  // 0: killed at that many renames of publishing instead
    };
    for (const GroupCase& c : std::initializer_list<GroupCase>{
             {State::copying, 5},                    // the first group's records durable, no temporary yet
             {State::commitPending, 5},              // its temporaries durable, nothing published
             {State::copying, 0},                    // the 10th file of the first group about to be published
             {State::completed, 5},                  // the first group's finished states, with the second's "copying"
             {State::copying, inSecondGroup},        // the second group's records
             {State::commitPending, inSecondGroup},  // its temporaries
             {State::completed, inSecondGroup},      // the folder's last write
         }) {
        const std::string what = c.occurrence == 0
                                     ? std::string("killed at the 10th commit rename")
                                     : "killed after copy:" + std::string(SafeCopyRecord::rawValue(c.crashAt)) + " #" +
                                           std::to_string(c.occurrence);
        TempTree cases{{"dst/", ""}};
        for (int i = 0; i < groupedCount; ++i) cases.file("src/top/" + groupedName(i), groupedBytes(i));
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        const CrashPoint point = c.occurrence == 0
                                     ? CrashPoint::after(State::failed)
                                     : CrashPoint::after(c.crashAt, c.occurrence).ofKind(RecordKind::copy);
        CrashResult crash = runUntilCrash(point, [&] {
            if (c.occurrence == 0) killAtCommitRename(10);
            FileTransferJob::Options o = options();
            o.store = &caseStore;
            run(*makeJob(Kind::copy, {cases.path("src/top")}, cases.path("dst"), o));
        });
        if (c.occurrence == 0) {
            ASSERT_EQ(crash.childOutcome, "died of signal 9") << what;
            EXPECT_TRUE(cases.exists("dst/top/" + groupedName(8))) << what << ": published before the kill";
            EXPECT_FALSE(cases.exists("dst/top/" + groupedName(9))) << what << ": not published";
        } else {
            ASSERT_TRUE(crash.killed) << what << ": " << crash.describe();
        }
        expectGroupRecovers(what, caseStore.root(), {cases.root()}, cases.path("src/top"), cases.path("dst/top"));
    }
}

// Two folders of small files copied in groups: the first folder's finished states are not stored on
// their own but carried to the next write, the creation of the second folder, and to the job's last
// write after the second folder. A kill at such a write, before it (its new journal files not yet
// flushed nor renamed) or right after it, leaves every file whole at its source or its destination.
TEST_F(FileTransferJobCrashTest, FinishedStatesCarriedToTheNextFolderRecoverWhereverKilled) {
    struct CarriedCase {
        CrashPoint point;
        std::string what;
    };
    for (const CarriedCase& c : std::initializer_list<CarriedCase>{
             // dst/top, dst/top/a, then dst/top/b with a's last group's finished states.
             {CrashPoint::after(State::commitPending, 3).ofKind(RecordKind::createDirectory),
              "killed after the creation of b carrying a's finished states"},
             // The first creation whose write carries states along: the others were written alone.
             {CrashPoint::whileStoring(State::commitPending, 1).ofKind(RecordKind::createDirectory),
              "killed while storing the creation of b with a's finished states"},
             {CrashPoint::after(State::completed, groupedCount).ofKind(RecordKind::copy),
              "killed after a's last finished state, stored with the creation of b"},
             {CrashPoint::after(State::completed, 2 * groupedCount).ofKind(RecordKind::copy),
              "killed after b's last finished state, the job's last write"},
         }) {
        // Each folder's files have bytes of their own: one folder's copy never stands in for the other's.
        TempTree cases{{"dst/", ""}};
        for (const char* folder : {"a", "b"})
            for (int i = 0; i < groupedCount; ++i)
                cases.file("src/top/" + std::string(folder) + "/" + groupedName(i), groupedBytes(i, folder));
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        CrashResult crash = runUntilCrash(c.point, [&] {
            FileTransferJob::Options o = options();
            o.store = &caseStore;
            run(*makeJob(Kind::copy, {cases.path("src/top")}, cases.path("dst"), o));
        });
        ASSERT_TRUE(crash.killed) << c.what << ": " << crash.describe();
        // Each folder on its own, b also when the kill came before its destination folder was made.
        for (const char* folder : {"a", "b"}) {
            expectGroupRecovers(c.what + ", folder " + folder, caseStore.root(), {cases.root()},
                                cases.path("src/top/" + std::string(folder)),
                                cases.path("dst/top/" + std::string(folder)), folder);
        }
        // What is left is the folders' own records, which change nothing a file's check looks at.
        std::vector<SafeCopyRecord> left;
        {
            SafeCopyStore loaded(caseStore.root());
            for (SafeCopyRecord& record : loaded.loadRecords())
                if (!record.isFinished()) left.push_back(std::move(record));
        }
        for (const SafeCopyRecord& record : left) {
            EXPECT_NE(record.kind, SafeCopyRecord::rawValue(RecordKind::copy))
                << c.what << ": a file's record was left to the end: " << record.source;
            const std::string outcome = recoverAfterCrash(caseStore.root(), record.id).outcome;
            EXPECT_TRUE(outcome == recoveryOutcome::unchanged || outcome == recoveryOutcome::verified)
                << c.what << ": " << record.destination << " at " << record.state << ": " << outcome;
        }
        SafeCopyStore fresh(caseStore.root());
        for (const SafeCopyRecord& record : fresh.loadRecords())
            EXPECT_TRUE(record.isFinished()) << c.what << ": left unsettled: " << record.destination;
    }
}

// The same for a tree moved from /dev/shm onto the disk: the sources of a group are quarantined and
// removed together, and a kill at any of those states leaves each file whole at one of its places.
TEST_F(FileTransferJobCrashTest, AGroupedCrossVolumeMoveKilledInTheMiddleOfAGroupRecovers) {
    if (!onAnotherFileSystem("/dev/shm", tree.root()))
        SKERRO_SKIP_WITHOUT_FIXTURE("second file system", "/dev/shm is not a second file system here");
    for (const auto& [crashAt, occurrence] : std::initializer_list<std::pair<State, int>>{
             {State::copying, 5},
             {State::commitPending, 5},
             {State::sourceRemovalPending, 5},
             {State::sourceQuarantined, 5},
             {State::sourceRemoved, 5},
             {State::completed, 5},
             {State::sourceQuarantined, inSecondGroup},
             {State::completed, inSecondGroup},
         }) {
        const std::string what =
            "killed after move:" + std::string(SafeCopyRecord::rawValue(crashAt)) + " #" + std::to_string(occurrence);
        TempTree cases{{"dst/", ""}};
        TempTree other = TempTree::under("/dev/shm");
        for (int i = 0; i < groupedCount; ++i) other.file("top/" + groupedName(i), groupedBytes(i));
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        CrashResult crash = runUntilCrash(CrashPoint::after(crashAt, occurrence).ofKind(RecordKind::move), [&] {
            FileTransferJob::Options o = options();
            o.store = &caseStore;
            run(*makeJob(Kind::move, {other.path("top")}, cases.path("dst"), o));
        });
        ASSERT_TRUE(crash.killed) << what << ": " << crash.describe();
        expectGroupRecovers(what, caseStore.root(), {cases.root(), other.root()}, other.path("top"),
                            cases.path("dst/top"));
    }
}

namespace {

// A grouped copy or move of `groupedCount` files killed at a point; each case brings its own trees and store.
struct GroupCrash {
    Kind kind;
    CrashPoint point;
    std::string what;
};

// What the test does with (or checks of) the journal between the crash and the recovery, or after it;
// `killedAt`: the record whose write was the crash point.
using JournalChange = std::function<void(const fs::path& storeRoot, const Uuid& killedAt)>;
// Runs the job of `kind` on `source` into `destinationFolder` with `store`.
using RunJob =
    std::function<void(SafeCopyStore& store, Kind kind, const fs::path& source, const fs::path& destinationFolder)>;

void crashGroupAndRecover(const GroupCrash& c, const RunJob& runJob, const JournalChange& change,
                          const JournalChange& afterwards = {}) {
    TempTree cases{{"dst/", ""}};
    std::optional<TempTree> other;
    if (c.kind == Kind::move) other.emplace(TempTree::under("/dev/shm"));
    TempTree& sources = other ? *other : cases;
    for (int i = 0; i < groupedCount; ++i) sources.file("src/top/" + groupedName(i), groupedBytes(i));
    SafeCopyStore caseStore(cases.path("SafeCopy"));
    CrashResult crash =
        runUntilCrash(c.point, [&] { runJob(caseStore, c.kind, sources.path("src/top"), cases.path("dst")); });
    ASSERT_TRUE(crash.killed) << c.what << ": " << crash.describe();
    change(caseStore.root(), *crash.recordID);
    std::vector<fs::path> roots{cases.root()};
    if (other) roots.push_back(other->root());
    expectGroupRecovers(c.what, caseStore.root(), roots, sources.path("src/top"), cases.path("dst/top"));
    if (afterwards) afterwards(caseStore.root(), *crash.recordID);
}

}  // namespace

// Killed while a group's journal file is being replaced: its new version written under a working
// name (and here torn in half, as a power cut may leave it) but not flushed nor renamed. The journal
// still holds the group's previous state, which recovers as always; the working name is never read.
TEST_F(FileTransferJobCrashTest, AGroupKilledWhileItsJournalFileIsReplacedRecovers) {
    std::vector<GroupCrash> crashes;
    for (const auto& [state, occurrence] : std::initializer_list<std::pair<State, int>>{
             {State::copying, 5},                    // the group file's first version
             {State::commitPending, 5},              // its temporaries written
             {State::completed, 5},                  // the finished states, with the next group's first version
             {State::commitPending, inSecondGroup},  // the second group
             {State::completed, inSecondGroup},      // the folder's last write
         })
        crashes.push_back({Kind::copy, CrashPoint::whileStoring(state, occurrence).ofKind(RecordKind::copy),
                           "copy killed while storing " + std::string(SafeCopyRecord::rawValue(state)) + " #" +
                               std::to_string(occurrence)});
    if (onAnotherFileSystem("/dev/shm", tree.root())) {
        for (const State state :
             {State::sourceRemovalPending, State::sourceQuarantined, State::sourceRemoved, State::completed})
            crashes.push_back({Kind::move, CrashPoint::whileStoring(state, 5).ofKind(RecordKind::move),
                               "move killed while storing " + std::string(SafeCopyRecord::rawValue(state))});
    }
    for (const GroupCrash& c : crashes) {
        crashGroupAndRecover(c, jobRunner, [&](const fs::path& storeRoot, const Uuid& killedAt) {
            int torn = 0;
            for (const auto& entry : fs::directory_iterator(storeRoot / "Journal")) {
                if (entry.path().extension() != ".tmp") continue;
                fs::resize_file(entry.path(), fs::file_size(entry.path()) / 2);
                torn += 1;
            }
            EXPECT_GT(torn, 0) << c.what << ": the new version was left under its working name";
            SafeCopyStore fresh(storeRoot);
            for (const SafeCopyRecord& record : fresh.loadRecords())
                if (record.id == killedAt) {
                    EXPECT_NE(record.state, c.point.state) << c.what << ": the cut write never landed";
                }
        });
    }
}

// Journals on users' disks written by earlier versions hold one file per record, groups included:
// the same crashes, their group files split into such files, recover the same way, and the
// recovery keeps each record in its own file.
TEST_F(FileTransferJobCrashTest, AGroupJournalOfOneFilePerRecordAsEarlierVersionsWroteItRecovers) {
    std::vector<GroupCrash> crashes;
    for (const auto& [state, occurrence] :
         std::initializer_list<std::pair<State, int>>{{State::copying, 5},
                                                      {State::commitPending, 5},
                                                      {State::completed, 5},
                                                      {State::commitPending, inSecondGroup}})
        crashes.push_back({Kind::copy, CrashPoint::after(state, occurrence).ofKind(RecordKind::copy),
                           "copy killed after " + std::string(SafeCopyRecord::rawValue(state)) + " #" +
                               std::to_string(occurrence) + ", one file per record"});
    if (onAnotherFileSystem("/dev/shm", tree.root())) {
        for (const State state : {State::sourceRemovalPending, State::sourceQuarantined, State::sourceRemoved})
            crashes.push_back(
                {Kind::move, CrashPoint::after(state, 5).ofKind(RecordKind::move),
                 "move killed after " + std::string(SafeCopyRecord::rawValue(state)) + ", one file per record"});
    }
    for (const GroupCrash& c : crashes) {
        crashGroupAndRecover(
            c, jobRunner,
            [&](const fs::path& storeRoot, const Uuid&) {
                const fs::path journal = storeRoot / "Journal";
                std::vector<SafeCopyRecord> records;
                {
                    SafeCopyStore reader(storeRoot);
                    records = reader.loadRecords();
                }
                for (const auto& entry : fs::directory_iterator(journal))
                    if (entry.path().extension() != ".json") fs::remove(entry.path());
                fs::remove(storeRoot / "Journal.index");
                for (const SafeCopyRecord& record : records)
                    writeFile(journal / (record.idText() + ".json"), record.encoded(), 0600);
                SafeCopyStore fresh(storeRoot);
                EXPECT_EQ(fresh.loadRecords().size(), records.size()) << c.what;
            },
            [&](const fs::path& storeRoot, const Uuid&) {
                for (const auto& entry : fs::directory_iterator(storeRoot / "Journal"))
                    EXPECT_NE(entry.path().extension(), ".group") << c.what << ": " << entry.path();
            });
    }
}

// A job killed while the journal holds spare record files (".tmp", older versions kept for reuse):
// the next job removes them as it starts, under the lock.
TEST_F(FileTransferJobCrashTest, SpareJournalFilesACrashLeftAreGoneAfterTheNextStart) {
    TempTree cases{{"dst/", ""}, {"other/file", "x"}};
    for (int i = 0; i < 3; ++i) cases.file("src/top/" + groupedName(i), groupedBytes(i));
    SafeCopyStore caseStore(cases.path("SafeCopy"));
    const auto spares = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(caseStore.journalFolder()))
            count += entry.path().extension() == ".tmp" ? 1 : 0;
        return count;
    };
    CrashResult crash = runUntilCrash(CrashPoint::after(State::commitPending).ofKind(RecordKind::copy), [&] {
        FileTransferJob::Options o = options();
        o.store = &caseStore;
        run(*makeJob(Kind::copy, {cases.path("src/top")}, cases.path("dst"), o));
    });
    ASSERT_TRUE(crash.killed) << crash.describe();
    ASSERT_GT(spares(), 0) << "the crash left spare files";

    SafeCopyStore fresh(cases.path("SafeCopy"));
    FileTransferJob::Options o = options();
    o.store = &fresh;
    EXPECT_TRUE(run(*makeJob(Kind::copy, {cases.path("other/file")}, cases.path("dst"), o)).failures.empty());
    EXPECT_EQ(spares(), 0);
    EXPECT_EQ(fresh.pendingEntries().size(), 3u) << "the interrupted records themselves stay";
}
