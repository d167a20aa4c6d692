// Folders a transfer creates, journalled, and the attributes they get from their source.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "TransferTestSupport.h"
#include "core/DuvaneError.h"
#include "engine/ProtectedOperationLock.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;

using FileTransferJobFolderTest = TransferJobTest;

namespace {

// The source and destination folders of the tests below, held as a job holds them.
struct Folders {
    HeldFolder source;
    HeldFolder destination;
    // Both folders are opened at construction, so src and dst must already be on disk when a test
    // declares its Folders; that is why each test builds the tree first.
    explicit Folders(const TempTree& tree)
        : source(HeldFolder::open(tree.path("src"))), destination(HeldFolder::open(tree.path("dst"))) {}
};

}  // namespace

// Calls createDirectory directly instead of running the job, which is why the job's list of
// sources can stay empty.
TEST_F(FileTransferJobFolderTest, CreatesAFolderUnderItsOwnRecordOwnerOnlyAndHeld) {
    tree.build({{"src/folder/", ""}, {"dst/", ""}});
    store.prepare();
    Folders folders(tree);
    FileTransferJob job(Kind::copy, {}, tree.path("dst"), control, options());
    auto held = protectedOperationLock().acquireOnce();
    const HeldFolder created = FileTransferJobTestAccess::createDirectory(job, FolderEntry(folders.source, "folder"),
                                                                          FolderEntry(folders.destination, "folder"));
    EXPECT_TRUE(fs::is_directory(tree.path("dst/folder")));
    // The mask 07777 drops the file type and keeps the permission, set-ID and sticky bits, so a
    // stray special bit would fail the comparison as well.
    EXPECT_EQ(SafeFileIdentity::capture(tree.path("dst/folder"))->mode & 07777, 0700u)
        << "nobody else sees into it yet";
    EXPECT_EQ(created.path(), tree.path("dst/folder"));
    EXPECT_TRUE(created.inPlace());
    // Each entry is a record's kind and state, in the order written. commitPending goes to the
    // journal before the folder is made, which is what lets the hook two tests further down slip a
    // folder of its own in between.
    EXPECT_EQ(written(), (Strings{"createDirectory:commitPending", "createDirectory:completed"}));
    SafeCopyRecord record = onlyRecord();
    // Even the completed record holds no identity for the new folder, so a reader of the journal
    // has only its path to go by.
    EXPECT_EQ(record.destinationIdentity, std::nullopt);
    EXPECT_EQ(record.operationID, job.operationID());
}

// The name is taken before the call, so the check ahead of the first journal write catches it and
// reports destinationChanged. A folder that turns up after that write is reported as
// destinationExists instead, as the next test shows.
TEST_F(FileTransferJobFolderTest, AFolderThatIsAlreadyThereIsRefusedBeforeAnythingIsJournalled) {
    tree.build({{"src/folder/", ""}, {"dst/folder/", ""}});
    store.prepare();
    Folders folders(tree);
    FileTransferJob job(Kind::copy, {}, tree.path("dst"), control, options());
    try {
        FileTransferJobTestAccess::createDirectory(job, FolderEntry(folders.source, "folder"),
                                                   FolderEntry(folders.destination, "folder"));
        // Reached only if nothing was thrown: FAIL() records the failure and returns from the
        // test. An exception of another type passes the catch below and fails the test too.
        FAIL();
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.kind(), DuvaneError::Kind::destinationChanged) << error.description();
    }
    EXPECT_TRUE(written().empty());
}

TEST_F(FileTransferJobFolderTest, AFolderCreatedByOthersInBetweenLeavesTheRecordForRecovery) {
    tree.build({{"src/folder/", ""}, {"dst/", ""}});
    store.prepare();
    // Runs once commitPending is written but before the job creates its folder, so the earlier
    // check has passed and the creation itself meets the taken name.
    SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
        if (record.state == "commitPending") fs::create_directory(tree.path("dst/folder"));
    });
    Folders folders(tree);
    FileTransferJob job(Kind::copy, {}, tree.path("dst"), control, options());
    try {
        FileTransferJobTestAccess::createDirectory(job, FolderEntry(folders.source, "folder"),
                                                   FolderEntry(folders.destination, "folder"));
        FAIL();
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.kind(), DuvaneError::Kind::destinationExists) << error.description();
        EXPECT_EQ(error.code(), std::errc::file_exists);
        EXPECT_EQ(error.payload(), tree.path("dst/folder").string());
    }
    // The record is neither completed nor dropped: a folder stands at the recorded name, and this
    // job did not make it.
    EXPECT_EQ(onlyRecord().state, "recoveryRequired");
}

// Complete: the source's permission bits and modification time. Unfinished: the source's bits with
// the owner's added, never more for group and others, no set-ID bits, and the folder's own date.
TEST_F(FileTransferJobFolderTest, FolderAttributesAreTheSourcesOrOnlyItsBitsWhenUnfinished) {
    struct Case {
        mode_t source;
        bool complete;
        mode_t expected;
    };
    // Unfinished rows keep the source's bits and add 0700: 0505 becomes 0705, and 0 becomes 0700.
    // The sticky bit survives, so 01777 stays as it is, while the set-group-ID bit goes and 02755
    // ends as 0755. Complete rows take the mode unchanged, even 0500, which leaves the owner
    // without write permission.
    for (const Case& c : std::initializer_list<Case>{
             {0750, true, 0750},
             {0500, true, 0500},
             {01777, true, 01777},
             {0750, false, 0750},
             {0505, false, 0705},
             {0, false, 0700},
             {01777, false, 01777},
             {02755, false, 0755},
         }) {
        // The mode is printed in decimal, so a failure for 0750 reads "source 488".
        const std::string what = "source " + std::to_string(c.source) + (c.complete ? ", complete" : ", unfinished");
        TempTree cases{{"src/", ""}, {"dst/", ""}};
        ASSERT_EQ(::chmod(cases.path("src").c_str(), c.source), 0) << what;
        // The first value is the access time, the second the modification time. The 250
        // nanoseconds show whether the time is carried over in full or cut to whole seconds.
        const struct timespec times[2] = {{1000, 0}, {1500000000, 250}};
        ASSERT_EQ(::utimensat(AT_FDCWD, cases.path("src").c_str(), times, 0), 0) << what;
        // The baseline for the unfinished rows, taken before either method touches dst.
        struct stat before {};
        ASSERT_EQ(::stat(cases.path("dst").c_str(), &before), 0) << what;
        const HeldFolder source = HeldFolder::open(cases.path("src"));
        const HeldFolder destination = HeldFolder::open(cases.path("dst"));
        // closeUnfinishedFolder is handed only the source's mode, not the source folder, so it has
        // no dates to copy; giveFolderAttributes gets both folders and carries over the mode and
        // the times.
        if (c.complete)
            FileTransferJobTestAccess::giveFolderAttributes(source, destination);
        else
            FileTransferJobTestAccess::closeUnfinishedFolder(source.opened().st_mode, destination);
        struct stat after {};
        ASSERT_EQ(::stat(cases.path("dst").c_str(), &after), 0) << what;
        EXPECT_EQ(after.st_mode & 07777, c.expected) << what;
        if (c.complete) {
            EXPECT_EQ(after.st_mtim.tv_sec, 1500000000) << what;
            EXPECT_EQ(after.st_mtim.tv_nsec, 250) << what;
            EXPECT_EQ(after.st_atim.tv_sec, 1000) << what << ": the access time as the walk found it";
        } else {
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << what << ": an unfinished folder keeps its date";
            EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec) << what << ": and its access time";
        }
        ::chmod(cases.path("src").c_str(), 0700);
    }
}

// Folders a copy creates are owner-only while their contents arrive, whatever the source allows;
// they end with the source's mode when everything arrived, and with the source's mode plus the
// owner's bits when a child failed or the job was cancelled: never more open than the source.
TEST_F(FileTransferJobFolderTest, ACreatedFolderIsNeverMoreOpenThanItsSource) {
    enum class Ending { complete, failedChild, cancelled };
    struct Case {
        const char* what;
        mode_t source;  // of src/top and src/top/sub
        Ending ending;
        mode_t expected;  // of dst/top and dst/top/sub afterwards
    };
    // Only rows that end early can differ from the source: 0550 with the owner's bits added gives
    // 0750, while 0700 and 0750 already contain them. The expected mode holds for top as well as
    // sub, so trouble inside sub leaves its parent unfinished too.
    for (const Case& c : std::initializer_list<Case>{
             {"a private folder, everything arrives", 0700, Ending::complete, 0700},
             {"an open folder, everything arrives", 0755, Ending::complete, 0755},
             {"a private folder, a child fails", 0700, Ending::failedChild, 0700},
             {"a read-only folder, a child fails", 0550, Ending::failedChild, 0750},
             {"a folder closed to others, cancelled", 0750, Ending::cancelled, 0750},
         }) {
        TempTree cases{{"src/top/a", "a"}, {"src/top/sub/b", "b"}, {"src/top/z", "z"}, {"dst/", ""}};
        // The named pipe is the child that fails. It has to be made before the chmod below, since
        // a folder of mode 0550 accepts no new entries from an ordinary user.
        if (c.ending == Ending::failedChild) {
            ASSERT_EQ(::mkfifo(cases.path("src/top/sub/pipe").c_str(), 0644), 0) << c.what;
        }
        for (const char* folder : {"src/top/sub", "src/top"})
            ASSERT_EQ(::chmod(cases.path(folder).c_str(), c.source), 0) << c.what;
        // What anyone else could see of the folders a file is arriving in, at its verification, looked
        // at from another thread.
        std::vector<unsigned> seen;
        // A control for each row, so that cancelling one job cannot reach the jobs of other rows.
        auto caseControl = std::make_shared<OperationControl>();
        FileTransferJob::setTestHookForTesting([&](FileTransferJob::TestPoint point, const SafeCopyRecord& record) {
            if (point != FileTransferJob::TestPoint::beforeVerification) return;
            // The hook waits for the thread, so the job stands still while the modes are read and
            // seen needs no lock. The walk goes from the file's parent up to dst, which is left
            // out: for b it looks at dst/top/sub and then dst/top.
            std::thread([&] {
                for (fs::path folder = record.destination.parent_path(); folder != cases.path("dst");
                     folder = folder.parent_path())
                    if (auto identity = SafeFileIdentity::capture(folder)) seen.push_back(identity->mode & 07777);
            }).join();
            // Cancels while b is about to be verified, when both sub and top have been created and
            // neither is finished.
            if (c.ending == Ending::cancelled && record.source.filename() == "b") caseControl->cancel();
        });
        FileTransferJob::Options o = options();
        // The store lies inside this row's tree, so rows share no journal. The options keep a
        // plain pointer to it, so it is declared before the job and outlives it.
        SafeCopyStore caseStore(cases.path("SafeCopy"));
        o.store = &caseStore;
        FileTransferJob job(Kind::copy, {cases.path("src/top")}, cases.path("dst"), caseControl, o);
        const TransferResult result = run(job);
        // The hook holds references to this row's locals and must be gone before they are.
        FileTransferJob::setTestHookForTesting(nullptr);

        EXPECT_EQ(result.cancelled, c.ending == Ending::cancelled) << c.what;
        // A cancelled job reports no failure; cancellation shows only in its own flag.
        EXPECT_EQ(result.failures.size(), c.ending == Ending::failedChild ? 1u : 0u) << c.what;
        // One folder looked at for a and two for b make three; z adds a fourth if it gets as far
        // as verification.
        EXPECT_GE(seen.size(), 3u) << c.what << ": a's folder and both of b's";
        for (unsigned mode : seen) EXPECT_EQ(mode, 0700u) << c.what << ": owner-only while its contents arrive";
        for (const char* folder : {"dst/top", "dst/top/sub"}) {
            const std::optional<SafeFileIdentity> copy = SafeFileIdentity::capture(cases.path(folder));
            ASSERT_TRUE(copy) << c.what << ": " << folder;
            EXPECT_EQ(copy->mode & 07777, c.expected) << c.what << ": " << folder;
        }
        // Gives the owner write permission again, without which an ordinary user could not delete
        // the contents of the 0550 folders.
        for (const char* folder : {"src/top/sub", "src/top"}) ::chmod(cases.path(folder).c_str(), 0700);
    }
}
