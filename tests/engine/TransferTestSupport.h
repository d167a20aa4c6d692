#pragma once

// What the transfer job's tests share: a tree with a store of its own, a job made the way callers
// make one, and a record of every journal state the store writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "FileTransferJobTestAccess.h"
#include "core/OperationControl.h"
#include "engine/FileTransferJob.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "support/TempTree.h"
#include "support/TestEnvironment.h"

namespace skerro {

// So a failed comparison of failures shows their paths and messages rather than their bytes.
inline void PrintTo(const TransferFailure& failure, std::ostream* out) {
    *out << "{" << failure.path << ": " << failure.message << "}";
}

}  // namespace skerro

namespace skerro::test {

// A conflict handler that replaces every existing destination, one item at a time.
inline ConflictAnswer overwrite(const ConflictRequest&) { return {ConflictResolution::overwrite, false}; }

// Lets a job of the unprivileged user take the program's lock: the lock file (made here when it is
// not there yet) and the folders above it in the sandbox open to everyone.
inline void openLockFileToEveryone() {
    namespace fs = std::filesystem;
    const fs::path lockFile = protectedOperationLock().lockFile();
    fs::create_directories(lockFile.parent_path());
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(::chmod(lockFile.c_str(), 0666), 0);
    for (fs::path folder = lockFile.parent_path(); folder != sandboxRoot() && folder != folder.root_path();
         folder = folder.parent_path())
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0) << folder;
}

class TransferJobTest : public ::testing::Test {
protected:
    TempTree tree;
    SafeCopyStore store{tree.path("SafeCopy")};
    SafeCopyPolicy policy{true, true, true, SafeCopyPolicy::gibibyte};
    std::shared_ptr<OperationControl> control = std::make_shared<OperationControl>();

    void SetUp() override {
        SafeCopyStore::setAfterWriteHookForTesting([this](const SafeCopyRecord& record) {
            std::lock_guard guard(journalMutex_);
            written_.push_back(record.kind + ":" + record.state);
        });
    }
    void TearDown() override {
        SafeCopyStore::setAfterWriteHookForTesting(nullptr);
        FileTransferJob::setTestHookForTesting(nullptr);
    }

    FileTransferJob::Options options() const {
        FileTransferJob::Options result;
        result.policy = policy;
        result.store = const_cast<SafeCopyStore*>(&store);
        return result;
    }

    std::unique_ptr<FileTransferJob> makeJob(FileTransferJob::Kind kind, std::vector<std::filesystem::path> sources,
                                             const std::filesystem::path& destination) {
        return makeJob(kind, std::move(sources), destination, options());
    }
    std::unique_ptr<FileTransferJob> makeJob(FileTransferJob::Kind kind, std::vector<std::filesystem::path> sources,
                                             const std::filesystem::path& destination, FileTransferJob::Options o) {
        auto job = std::make_unique<FileTransferJob>(kind, std::move(sources), destination, control, std::move(o));
        // A job that a test ran itself left its context behind at an address the new job may have taken.
        std::lock_guard guard(contextsMutex_);
        contexts_.erase(job.get());
        return job;
    }

    // The context the next run of `job` asks and reports through: made with the job's control when a
    // test first sets one of its handlers, dropped once the job has run through run() and when makeJob
    // hands out a job at the same address (a freed job's address comes back in the next allocation). A
    // job run without one gets a fresh context, whose defaults skip and report nowhere.
    JobContext& contextOf(const FileTransferJob& job) {
        std::lock_guard guard(contextsMutex_);
        auto& context = contexts_[&job];
        if (!context) context = std::make_unique<JobContext>(job.control());
        return *context;
    }
    TransferResult run(FileTransferJob& job) {
        JobContext& context = contextOf(job);
        TransferResult result = job.run(context);
        std::lock_guard guard(contextsMutex_);
        contexts_.erase(&job);
        return result;
    }

    // "kind:state" of every durable journal write since the test began, in order.
    std::vector<std::string> written() {
        std::lock_guard guard(journalMutex_);
        return written_;
    }
    void forgetWritten() {
        std::lock_guard guard(journalMutex_);
        written_.clear();
    }

    // The one record of the journal (fails the test when there is not exactly one).
    SafeCopyRecord onlyRecord() {
        std::vector<SafeCopyRecord> records = store.loadRecords();
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? SafeCopyRecord{} : records.front();
    }

    // Hidden working names (".skerro-...") anywhere in the folder.
    static std::vector<std::string> workingNames(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            if (name.starts_with(".skerro-")) names.push_back(name);
        }
        return names;
    }

    static bool onAnotherFileSystem(const std::filesystem::path& a, const std::filesystem::path& b) {
        struct stat first {};
        struct stat second {};
        return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev != second.st_dev;
    }

private:
    std::mutex contextsMutex_;
    std::map<const FileTransferJob*, std::unique_ptr<JobContext>> contexts_;
    std::mutex journalMutex_;
    std::vector<std::string> written_;
};

using Strings = std::vector<std::string>;

}  // namespace skerro::test
