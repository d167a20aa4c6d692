// Folders a transfer creates, journalled, and the attributes they get from their source.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "core/DuvaneError.h"
#include "engine/ProtectedOperationLock.h"
#include "support/TempTree.h"
#include "TransferTestSupport.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;

using FileTransferJobFolderTest = TransferJobTest;

TEST_F(FileTransferJobFolderTest, CreatesAFolderUnderItsOwnRecord) {
    tree.build({{"src/folder/", ""}, {"dst/", ""}});
    store.prepare();
    FileTransferJob job(Kind::copy, {}, tree.path("dst"), control, options());
    auto held = protectedOperationLock().acquireOnce();
    job.createDirectory(tree.path("src/folder"), tree.path("dst/folder"));
    EXPECT_TRUE(fs::is_directory(tree.path("dst/folder")));
    EXPECT_EQ(written(), (Strings{"createDirectory:commitPending", "createDirectory:completed"}));
    SafeCopyRecord record = onlyRecord();
    EXPECT_EQ(record.destinationIdentity, std::nullopt);
    EXPECT_EQ(record.operationID, job.operationID());
}

TEST_F(FileTransferJobFolderTest, AFolderThatIsAlreadyThereIsRefusedBeforeAnythingIsJournalled) {
    tree.build({{"src/folder/", ""}, {"dst/folder/", ""}});
    store.prepare();
    FileTransferJob job(Kind::copy, {}, tree.path("dst"), control, options());
    try {
        job.createDirectory(tree.path("src/folder"), tree.path("dst/folder"));
        FAIL();
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.description(), "The destination changed during the operation.");
    }
    EXPECT_TRUE(written().empty());
}

TEST_F(FileTransferJobFolderTest, AFolderCreatedByOthersInBetweenLeavesTheRecordForRecovery) {
    tree.build({{"src/folder/", ""}, {"dst/", ""}});
    store.prepare();
    SafeCopyStore::setAfterWriteHookForTesting([&](const SafeCopyRecord& record) {
        if (record.state == "commitPending") fs::create_directory(tree.path("dst/folder"));
    });
    FileTransferJob job(Kind::copy, {}, tree.path("dst"), control, options());
    try {
        job.createDirectory(tree.path("src/folder"), tree.path("dst/folder"));
        FAIL();
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error.description(), tree.path("dst/folder").string() + ": File exists");
    }
    EXPECT_EQ(onlyRecord().state, "recoveryRequired");
}

TEST_F(FileTransferJobFolderTest, FolderAttributesArePermissionsAndModificationTime) {
    tree.build({{"src/", ""}, {"dst/", ""}});
    ASSERT_EQ(::chmod(tree.path("src").c_str(), 0750), 0);
    const struct timespec times[2] = {{1000, 0}, {1500000000, 250}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.path("src").c_str(), times, 0), 0);
    struct stat before {};
    ASSERT_EQ(::stat(tree.path("dst").c_str(), &before), 0);
    FileTransferJob::copyFolderAttributes(tree.path("src"), tree.path("dst"));
    struct stat after {};
    ASSERT_EQ(::stat(tree.path("dst").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0750u);
    EXPECT_EQ(after.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(after.st_mtim.tv_nsec, 250);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec) << "the access time is not taken";
    EXPECT_THROW(FileTransferJob::copyFolderAttributes(tree.path("missing"), tree.path("dst")), std::system_error);
}
