// Groups of small files: a folder's small files with free names go through the journal states in
// bounded groups, each file still passing every state in order, and a file that fails or a cancel
// inside a group ends each file as its one-by-one copy would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>

#include "TransferTestSupport.h"
#include "core/DuvaneError.h"
#include "support/FailureFacts.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;
using TestPoint = FileTransferJob::TestPoint;

namespace {

std::string nameOf(int index) { return "f" + std::to_string(100 + index); }
std::string bytesOf(int index) { return "small file " + std::to_string(index) + std::string(index * 37, 'x'); }

class FileTransferJobBatchTest : public TransferJobTest {
protected:
    // Every record's states in the order they became durable, and the most copy records ever
    // unfinished at once.
    std::map<Uuid, std::vector<std::string>> states;
    std::size_t mostInFlight = 0;
    std::mutex statesMutex;

    void SetUp() override {
        TransferJobTest::SetUp();
        SafeCopyStore::setAfterWriteHookForTesting([this](const SafeCopyRecord& record) {
            std::lock_guard guard(statesMutex);
            states[record.id].push_back(record.state);
            std::size_t inFlight = 0;
            for (const auto& [id, list] : states)
                if (list.back() != "completed" && list.back() != "failed" && list.back() != "cancelled") ++inFlight;
            mostInFlight = std::max(mostInFlight, inFlight);
        });
    }
};

}  // namespace

// Small files for more than two groups, a link, a file too large for a group, a taken name and a
// folder between them: everything arrives as it was, each file's record passes "copying",
// "commitPending" and "completed" in that order, no more than one group is ever in flight, and the
// job's file log lists each file once, done, however many of a group were in flight together.
TEST_F(FileTransferJobBatchTest, AFoldersSmallFilesPassEveryStateInOrderInBoundedGroups) {
    constexpr int count = 2 * static_cast<int>(FileTransferJobTestAccess::groupedFiles) + 6;
    for (int i = 0; i < count; ++i) tree.file("src/top/" + nameOf(i), bytesOf(i));
    tree.file("src/top/f150-big", std::string(FileTransferJobTestAccess::largestGroupedFile + 1, 'b'));
    tree.symlink("src/top/f120-link", "f100");
    tree.file("src/top/f130-sub/inner", "inner");
    tree.file("dst/top/f110", "taken");
    int asked = 0;
    auto log = std::make_shared<JobFileLog>();
    auto job = makeJob(Kind::copy, {tree.path("src/top")}, tree.path("dst"));
    job->fileLog = log;
    contextOf(*job).conflictHandler = [&](const ConflictRequest& request) {
        ++asked;
        EXPECT_EQ(request.destination, tree.path("dst/top/f110"));
        return ConflictAnswer{ConflictResolution::overwrite, false};
    };
    const TransferResult result = run(*job);

    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(result.processedFiles, count + 3);
    for (int i = 0; i < count; ++i) EXPECT_EQ(tree.read("dst/top/" + nameOf(i)), bytesOf(i)) << nameOf(i);
    EXPECT_EQ(tree.read("dst/top/f150-big"), tree.read("src/top/f150-big"));
    EXPECT_EQ(fs::read_symlink(tree.path("dst/top/f120-link")), "f100");
    EXPECT_EQ(tree.read("dst/top/f130-sub/inner"), "inner");
    EXPECT_TRUE(workingNames(tree.path("dst/top")).empty());

    std::size_t copies = 0;
    for (const SafeCopyRecord& record : store.loadRecords()) {
        if (record.kind != "copy") continue;
        ++copies;
        const std::vector<std::string>& list = states[record.id];
        if (record.destination == tree.path("dst/top/f110")) continue;  // the overwrite passes more states
        EXPECT_EQ(list, (std::vector<std::string>{"copying", "commitPending", "completed"})) << record.source;
    }
    EXPECT_EQ(copies, static_cast<std::size_t>(count + 3));
    EXPECT_LE(mostInFlight, FileTransferJobTestAccess::groupedFiles);

    std::map<std::string, std::vector<JobFileLog::State>> logged;
    for (const JobFileLog::Entry& entry : log->entries()) logged[entry.path].push_back(entry.state);
    EXPECT_EQ(logged.size(), static_cast<std::size_t>(count + 3));
    for (const auto& [path, states] : logged)
        EXPECT_EQ(states, std::vector<JobFileLog::State>{JobFileLog::State::done}) << path;
}

// A file of a group that changes before it is copied fails alone: the error prompt is asked about it
// once, its record closes as failed with no working name left, and a retry copies it one by one.
TEST_F(FileTransferJobBatchTest, AFileThatFailsInAGroupIsAskedAboutAloneAndARetryCopiesIt) {
    for (int i = 0; i < 5; ++i) tree.file("src/top/" + nameOf(i), bytesOf(i));
    tree.folder("dst");
    FileTransferJob::setTestHookForTesting([&](TestPoint point, const SafeCopyRecord& record) {
        if (point == TestPoint::beforeWritingTemporary && record.source == tree.path("src/top/f102") &&
            tree.read("src/top/f102") == bytesOf(2))
            tree.file("src/top/f102", "changed meanwhile, and longer than it was");
    });
    std::vector<FailureFacts> prompts;
    auto job = makeJob(Kind::copy, {tree.path("src/top")}, tree.path("dst"));
    contextOf(*job).errorHandler = [&](const std::exception_ptr& error, const fs::path& item) {
        const ErrorFacts facts = errorFacts(error);
        prompts.push_back({item.string(), facts.kind, facts.code, errorDescription(error)});
        return ErrorAnswer::retry;
    };
    const TransferResult result = run(*job);

    EXPECT_EQ(prompts,
              (std::vector<FailureFacts>{{tree.path("src/top/f102").string(), DuvaneError::Kind::sourceChanged}}));
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.processedFiles, 5);
    EXPECT_EQ(tree.read("dst/top/f102"), "changed meanwhile, and longer than it was");
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(tree.read("dst/top/" + nameOf(i)), bytesOf(i)) << nameOf(i);
    EXPECT_TRUE(workingNames(tree.path("dst/top")).empty());
    int failed = 0;
    for (const SafeCopyRecord& record : store.loadRecords()) {
        if (record.source != tree.path("src/top/f102")) continue;
        if (record.state == "failed") {
            ++failed;
        } else {
            EXPECT_EQ(record.state, "completed");
        }
    }
    EXPECT_EQ(failed, 1);
}

// A cancel in the middle of a group: nothing of the group is published, every temporary is gone,
// every record of the group is closed as cancelled, and the job ends cancelled.
TEST_F(FileTransferJobBatchTest, ACancelInTheMiddleOfAGroupClosesEveryRecordAndLeavesNoWorkingName) {
    for (int i = 0; i < 6; ++i) tree.file("src/top/" + nameOf(i), bytesOf(i));
    tree.folder("dst");
    FileTransferJob::setTestHookForTesting([&](TestPoint point, const SafeCopyRecord& record) {
        if (point == TestPoint::beforeVerification && record.source == tree.path("src/top/f103")) control->cancel();
    });
    const TransferResult result = run(*makeJob(Kind::copy, {tree.path("src/top")}, tree.path("dst")));

    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.processedFiles, 0);
    EXPECT_TRUE(workingNames(tree.path("dst/top")).empty());
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(tree.exists("dst/top/" + nameOf(i))) << nameOf(i);
    std::size_t copies = 0;
    for (const SafeCopyRecord& record : store.loadRecords()) {
        if (record.kind != "copy") continue;
        ++copies;
        EXPECT_EQ(record.state, "cancelled") << record.source;
    }
    EXPECT_EQ(copies, 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(tree.read("src/top/" + nameOf(i)), bytesOf(i)) << "the source is untouched";
}

// A journal write of a group that fails once (an I/O error of its flush): every file whose state
// rode on that flush is a failure, never a success the journal does not back (a second flush of the
// same descriptors would succeed without proving anything), and no record is left unsettled.
TEST_F(FileTransferJobBatchTest, AFailedGroupWriteIsNeverReportedAsSuccessNorLeavesAnUnsettledRecord) {
    using Records = std::vector<const SafeCopyRecord*>;
    const auto allIn = [](const Records& records, const char* state) {
        return std::all_of(records.begin(), records.end(), [&](const SafeCopyRecord* r) { return r->state == state; });
    };
    const auto anyIn = [](const Records& records, const char* state) {
        return std::any_of(records.begin(), records.end(), [&](const SafeCopyRecord* r) { return r->state == state; });
    };
    constexpr int fullGroup = static_cast<int>(FileTransferJobTestAccess::groupedFiles);
    struct Case {
        const char* what;
        Kind kind;
        int files;
        std::function<bool(const Records&)> fails;
        std::size_t failures;   // each a file whose state was not stored
        int processed;          // files reported done
        int arrived;            // files at the destination
        int inFirstFolder = 0;  // when set: files top/a/..., the rest top/b/... (a folder after them)
    };
    for (const Case& c : std::initializer_list<Case>{
             // The folder's last write, of the deferred "completed" states only.
             {"the last flush", Kind::copy, 20, [&](const Records& r) { return allIn(r, "completed"); }, 20, 0, 20},
             // The next group's "copying" carries the first group's "completed": both groups fail.
             {"a group write carrying earlier states", Kind::copy, fullGroup + 8,
              [&](const Records& r) { return anyIn(r, "completed") && anyIn(r, "copying"); }, fullGroup + 8, 0,
              fullGroup},
             // A folder's creation carries the finished states of the folder walked before it.
             {"a folder's creation carrying earlier states", Kind::copy, 6,
              [&](const Records& r) {
                  return anyIn(r, "completed") && std::any_of(r.begin(), r.end(), [](const SafeCopyRecord* x) {
                             return x->kind == "createDirectory";
                         });
              },
              5, 1, 6, 5},
             // The removals of the sources are not proven durable: the moved files are not either.
             {"a move's last report", Kind::move, 5, [&](const Records& r) { return allIn(r, "sourceRemoved"); }, 5, 0,
              5},
         }) {
        SCOPED_TRACE(c.what);
        const auto at = [&](int i) {
            if (c.inFirstFolder == 0) return "top/" + nameOf(i);
            return std::string(i < c.inFirstFolder ? "top/a/" : "top/b/") + nameOf(i);
        };
        TempTree other = TempTree::under("/dev/shm");
        for (int i = 0; i < c.files; ++i) other.file(at(i), bytesOf(i));
        tree.folder("dst");
        bool failed = false;
        SafeCopyStore::setBeforeFlushHookForTesting([&](const Records& records) {
            if (failed || !c.fails(records)) return;
            failed = true;
            throw std::system_error(EIO, std::generic_category(), "flush");
        });
        const auto failedRecords = [&] {
            std::lock_guard guard(statesMutex);
            return static_cast<std::size_t>(std::count_if(
                states.begin(), states.end(), [](const auto& entry) { return entry.second.back() == "failed"; }));
        };
        const std::size_t failedBefore = failedRecords();
        auto job = makeJob(c.kind, {other.path("top")}, tree.path("dst"));
        const TransferResult result = run(*job);
        SafeCopyStore::setBeforeFlushHookForTesting(nullptr);

        EXPECT_TRUE(failed) << "the failure was injected";
        EXPECT_EQ(result.failures.size(), c.failures);
        EXPECT_EQ(result.processedFiles, c.processed);
        for (const SafeCopyStore::PendingEntry& entry : store.pendingEntries())
            ADD_FAILURE() << "unsettled: " << entry.record.source << " " << entry.record.state;
        int arrived = 0;
        for (int i = 0; i < c.files; ++i) arrived += tree.exists("dst/" + at(i)) ? 1 : 0;
        EXPECT_EQ(arrived, c.arrived);
        EXPECT_EQ(failedRecords() - failedBefore, c.failures) << "each failure's record is stored failed";
        if (c.kind == Kind::move) {
            EXPECT_FALSE(fs::exists(other.path(at(0))));
        }
        fs::remove_all(tree.path("dst"));
    }
}
