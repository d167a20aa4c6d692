#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "engine/FileActions.h"
#include "engine/Job.h"
#include "engine/LocalFileProvider.h"
#include "engine/PermanentDeleteJob.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/RemoteDeleteJob.h"
#include "engine/RenameJob.h"
#include "engine/SafeCopyStore.h"
#include "engine/TrashJob.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

using namespace skerro;
using namespace skerro::test;

namespace fs = std::filesystem;

TEST(JobContextTest, PerformAsksOncePerFailureAndFollowsTheAnswer) {
    struct Case {
        const char* name;
        std::vector<ErrorAnswer> answers;  // one per question, in order
        int runsOfFirst;                   // how often the first item's step ran
        int questions;
        std::size_t failures;
        bool cancelled;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"retry then skip", {ErrorAnswer::retry, ErrorAnswer::skip, ErrorAnswer::skip}, 2, 3, 2, false},
             {"skip", {ErrorAnswer::skip, ErrorAnswer::skip}, 1, 2, 2, false},
             {"skip all", {ErrorAnswer::skipAll}, 1, 1, 2, false},
             {"cancel", {ErrorAnswer::cancel}, 1, 1, 0, true},
         }) {
        JobContext context(nullptr);
        int questions = 0;
        context.errorHandler = [&](const std::exception_ptr& error, const fs::path& item) {
            EXPECT_EQ(errorFacts(error).kind, DuvaneError::Kind::permissionDenied) << c.name;
            EXPECT_EQ(errorFacts(error).code, std::errc::permission_denied) << c.name;
            EXPECT_EQ(errorDescription(error), DuvaneError::permissionDenied(item.string()).description()) << c.name;
            return c.answers.at(static_cast<std::size_t>(questions++));
        };
        int runsOfFirst = 0;
        bool cancelled = false;
        try {
            // A failing system call reads as its kind, named by the item.
            context.perform("/data/first", [&] {
                ++runsOfFirst;
                throw std::system_error(EACCES, std::generic_category());
            });
            context.perform("/data/second", [&] { throw std::system_error(EACCES, std::generic_category()); });
            EXPECT_TRUE(context.perform("/data/third", [] {})) << c.name;
        } catch (const DuvaneError& error) {
            cancelled = error.isCancelled();
        }
        EXPECT_EQ(runsOfFirst, c.runsOfFirst) << c.name;
        EXPECT_EQ(questions, c.questions) << c.name;
        EXPECT_EQ(context.failures().size(), c.failures) << c.name;
        EXPECT_EQ(cancelled, c.cancelled) << c.name;
        EXPECT_EQ(context.control().isCancelled(), c.cancelled) << c.name;
        for (const TransferFailure& failure : context.failures())
            EXPECT_EQ(failure.kind, DuvaneError::Kind::permissionDenied) << c.name << " " << failure.path;
    }
}

// A job run inside another is its child: one control both ways, its questions asked through the
// parent's prompt with Skip All holding for the parent and every other child, its progress summed
// into the parent's.
TEST(JobContextTest, AChildSharesTheControlThePromptAndSkipAllAndSumsItsProgress) {
    JobContext parent(nullptr);
    parent.queueJobID = Uuid::random();
    std::vector<std::string> asked;
    std::vector<ErrorAnswer> answers = {ErrorAnswer::retry, ErrorAnswer::skipAll};
    parent.errorHandler = [&](const std::exception_ptr&, const fs::path& item) {
        asked.push_back(item.string());
        const ErrorAnswer answer = answers.at(0);
        answers.erase(answers.begin());
        return answer;
    };
    std::vector<std::int64_t> reported;
    parent.progressHandler = [&](const TransferProgress& progress) { reported.push_back(progress.doneBytes); };
    const auto failing = [] { throw std::system_error(EACCES, std::generic_category()); };

    JobContext first = parent.child([](const TransferProgress& child) {
        TransferProgress summed = child;
        summed.doneBytes += 100;
        return summed;
    });
    EXPECT_EQ(first.queueJobID, parent.queueJobID);
    TransferProgress progress;
    progress.doneBytes = 5;
    first.report(progress);
    EXPECT_FALSE(first.perform("/data/a", failing));
    JobContext second = parent.child();
    second.report(progress);
    EXPECT_FALSE(second.perform("/data/b", failing));
    EXPECT_EQ(asked, (std::vector<std::string>{"/data/a", "/data/a"})) << "retry, then Skip All for the run";
    EXPECT_TRUE(parent.skipsAllErrors());
    EXPECT_EQ(first.failures().size(), 1u);
    EXPECT_EQ(second.failures().size(), 1u);
    EXPECT_TRUE(parent.failures().empty()) << "the children's results carry their failures";
    EXPECT_EQ(reported, (std::vector<std::int64_t>{105, 5}));

    // Pause and cancel of the parent reach the child; Cancel answered in a child cancels the parent.
    parent.control().pause();
    EXPECT_TRUE(second.control().isPaused());
    parent.control().resume();
    JobContext outer(nullptr);
    outer.errorHandler = [](const std::exception_ptr&, const fs::path&) { return ErrorAnswer::cancel; };
    JobContext inner = outer.child();
    EXPECT_THROW(inner.perform("/data/c", failing), DuvaneError);
    EXPECT_TRUE(outer.control().isCancelled());
    parent.control().cancel();
    EXPECT_TRUE(first.control().isCancelled());
}

namespace {

// Trash and delete as the unprivileged user "nobody": "open/" is theirs, "locked/" (and what is in it)
// belongs to root, so removing an item there fails with "permission denied" whatever is retried.
class FileActionJobsTest : public ::testing::Test {
protected:
    TempTree tree{{"open/", ""}, {"locked/", ""}, {"nobody/", ""}};

    void SetUp() override {
        if (!canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to drop to an unprivileged user");
        for (const char* file : {"locked/one", "locked/two"}) tree.file(file, "x");
        for (const char* folder : {"open", "nobody"}) ASSERT_EQ(::chown(tree.path(folder).c_str(), 65534, 65534), 0);
        ::chmod(tree.root().c_str(), 0755);
        // The shared lock file must open for the child: let it pass through the store's folders.
        lockFolder = SafeCopyStore::shared().root();
        { auto held = protectedOperationLock().acquireOnce(); }
        for (fs::path folder = lockFolder; folder != folder.root_path(); folder = folder.parent_path()) {
            struct stat status {};
            if (::stat(folder.c_str(), &status) != 0) continue;
            saved.push_back({folder, status.st_mode & 07777});
            ::chmod(folder.c_str(), (status.st_mode & 07777) | 0011);
        }
        ::chmod((lockFolder / "Operation.lock").c_str(), 0666);
    }

    // Nobody's own items, made again for each case.
    void refill() {
        for (const char* file : {"open/a", "open/b"}) {
            if (tree.exists(file)) continue;
            tree.file(file, "x");
            EXPECT_EQ(::chown(tree.path(file).c_str(), 65534, 65534), 0) << file;
        }
    }

    void TearDown() override {
        ::chmod((lockFolder / "Operation.lock").c_str(), 0600);
        for (const auto& [folder, mode] : saved) ::chmod(folder.c_str(), mode);
    }

    // Runs the job as nobody with a context that answers `answers` in order; the child's exit status
    // packs the result: questions asked, failures, a failure says "permission denied", cancelled.
    // (A retried trash meets the journal record its first attempt left for the recovery check.)
    // `beforeAnswer` runs in the child before each answer is given (to give a permission back).
    template <typename MakeJob>
    int runAsNobody(const std::vector<ErrorAnswer>& answers, MakeJob makeJob,
                    const std::function<void()>& beforeAnswer = {}) {
        ++runs;
        return runUnprivileged([&] {
            ::setenv("XDG_DATA_HOME", tree.path("nobody/share").c_str(), 1);
            SafeCopyStore store(tree.path("nobody") / ("SafeCopy-" + std::to_string(runs)));
            auto job = makeJob(store);
            JobContext context(std::make_shared<OperationControl>());
            std::size_t asked = 0;
            bool askedDenied = true;  // the first question was about a denied permission
            context.errorHandler = [&](const std::exception_ptr& error, const fs::path&) {
                if (asked == 0) askedDenied = errorFacts(error).kind == DuvaneError::Kind::permissionDenied;
                if (beforeAnswer) beforeAnswer();
                return asked < answers.size() ? answers[asked++] : ErrorAnswer::skip;
            };
            TransferResult result = job->run(context);
            bool denied = askedDenied && result.failures.empty();
            for (const TransferFailure& failure : result.failures)
                denied = denied || (askedDenied && failure.kind == DuvaneError::Kind::permissionDenied);
            return static_cast<int>(asked) * 16 + static_cast<int>(result.failures.size()) * 4 + (denied ? 2 : 0) +
                   (result.cancelled ? 1 : 0);
        });
    }

    int runs = 0;
    fs::path lockFolder;
    std::vector<std::pair<fs::path, mode_t>> saved;
};

// The local provider, with its rename journalled in a store of the test's choosing (the shared store
// belongs to root, so nobody could not journal there).
class StoreRenamingProvider final : public FileProvider {
public:
    explicit StoreRenamingProvider(SafeCopyStore& store) : store_(store) {}
    std::string identifier() const override { return local_->identifier(); }
    std::string title() const override { return local_->title(); }
    bool isLocal() const override { return true; }
    bool isWritable() const override { return true; }
    fs::path rootURL() const override { return local_->rootURL(); }
    std::vector<FileItem> listItems(const fs::path& folder, bool showHidden, OperationControl* control) override {
        return local_->listItems(folder, showHidden, control);
    }
    std::string displayPath(const fs::path& url) const override { return local_->displayPath(url); }
    void createFolder(const std::string& name, const fs::path& parent) override { local_->createFolder(name, parent); }
    void deleteItems(const std::vector<FileItem>& items, OperationControl* control) override {
        local_->deleteItems(items, control);
    }
    void rename(const FileItem& item, const std::string& newName) override {
        FileActions::rename(item.url, newName, store_);
    }
    std::vector<fs::path> fetchLocalCopies(const std::vector<FileItem>& items, OperationControl* control,
                                           const ItemHandler& onItem) override {
        return local_->fetchLocalCopies(items, control, onItem);
    }
    void upload(const std::vector<fs::path>& files, const fs::path& folder, OperationControl* control,
                const ItemHandler& onItem) override {
        local_->upload(files, folder, control, onItem);
    }

private:
    SafeCopyStore& store_;
    std::shared_ptr<FileProvider> local_ = LocalFileProvider::shared();
};

struct AnswerCase {
    const char* name;
    std::vector<ErrorAnswer> answers;
    int questions;
    int failures;
    bool cancelled;
};

const std::initializer_list<AnswerCase> answerCases = {
    // Retry runs the failing step again (and it fails again); Skip goes on with the next item.
    {"retry, skip, skip", {ErrorAnswer::retry, ErrorAnswer::skip, ErrorAnswer::skip}, 3, 2, false},
    {"skip all", {ErrorAnswer::skipAll}, 1, 2, false},
    {"cancel", {ErrorAnswer::cancel}, 1, 0, true},
};

int expectedStatus(const AnswerCase& c) { return c.questions * 16 + c.failures * 4 + 2 + (c.cancelled ? 1 : 0); }

}  // namespace

TEST_F(FileActionJobsTest, TrashAsksRetryOrSkipForEachFailingItem) {
    for (const AnswerCase& c : answerCases) {
        refill();
        const std::vector<fs::path> items = {tree.path("open/a"), tree.path("locked/one"), tree.path("locked/two"),
                                             tree.path("open/b")};
        const int status = runAsNobody(
            c.answers, [&](SafeCopyStore& store) { return std::make_unique<TrashJob>("Move to Trash", items, store); });
        EXPECT_EQ(status, expectedStatus(c)) << c.name;
        EXPECT_FALSE(tree.exists("open/a")) << c.name << ": the item before the failure is trashed";
        EXPECT_EQ(tree.exists("open/b"), c.cancelled)
            << c.name << ": the item after the failure is trashed unless cancelled";
        EXPECT_TRUE(tree.exists("locked/one") && tree.exists("locked/two")) << c.name;
    }
}

TEST_F(FileActionJobsTest, PermanentDeleteAsksRetryOrSkipForEachFailingItem) {
    for (const AnswerCase& c : answerCases) {
        refill();
        const std::vector<fs::path> items = {tree.path("open/a"), tree.path("locked/one"), tree.path("locked/two"),
                                             tree.path("open/b")};
        const int status = runAsNobody(c.answers, [&](SafeCopyStore& store) {
            return std::make_unique<PermanentDeleteJob>("Delete Permanently", "Local", items, store);
        });
        EXPECT_EQ(status, expectedStatus(c)) << c.name;
        EXPECT_FALSE(tree.exists("open/a")) << c.name;
        EXPECT_EQ(tree.exists("open/b"), c.cancelled) << c.name;
        EXPECT_TRUE(tree.exists("locked/one") && tree.exists("locked/two")) << c.name;
    }
}

// A rename never replaces: a taken name fails the item. Retry after the name was freed renames it;
// Skip and Skip All go on with the other items; Cancel ends the job.
TEST(RenameJobTest, ATakenNameAsksRetryOrSkipAndRetryWorksOnceTheNameIsFree) {
    struct Case {
        const char* name;
        std::vector<ErrorAnswer> answers;
        bool freeBeforeRetry;
        std::vector<const char*> existing;  // afterwards
        std::size_t failures;
        bool cancelled;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"retry", {ErrorAnswer::retry, ErrorAnswer::skip}, true, {"a2", "b-taken", "c"}, 1, false},
             {"skip", {ErrorAnswer::skip, ErrorAnswer::skip}, false, {"a2", "b", "c"}, 2, false},
             {"skip all", {ErrorAnswer::skipAll}, false, {"a2", "b", "c"}, 2, false},
             {"cancel", {ErrorAnswer::cancel}, false, {"a2", "b", "c"}, 0, true},
         }) {
        TempTree tree{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"b-taken", "x"}, {"c-taken", "y"}};
        std::vector<RenameJob::Item> items;
        for (const auto& [from, to] : {std::pair{"a", "a2"}, std::pair{"b", "b-taken"}, std::pair{"c", "c-taken"}})
            items.push_back({*FileItem::fromLocalPath(tree.path(from)), to});
        RenameJob job("Rename", LocalFileProvider::shared(), items);
        JobContext context(nullptr);
        std::size_t asked = 0;
        context.errorHandler = [&](const std::exception_ptr& error, const fs::path& item) {
            EXPECT_EQ(errorFacts(error).kind, DuvaneError::Kind::destinationExists) << c.name << " " << item;
            if (c.freeBeforeRetry && asked == 0) fs::remove(tree.path("b-taken"));
            return asked < c.answers.size() ? c.answers[asked++] : ErrorAnswer::skip;
        };
        const TransferResult result = job.run(context);
        EXPECT_EQ(result.failures.size(), c.failures) << c.name;
        EXPECT_EQ(result.cancelled, c.cancelled) << c.name;
        for (const TransferFailure& failure : result.failures)
            EXPECT_EQ(failure.kind, DuvaneError::Kind::destinationExists) << c.name << " " << failure.path;
        for (const char* name : c.existing) EXPECT_TRUE(tree.exists(name)) << c.name << ": " << name;
        if (c.freeBeforeRetry) {
            EXPECT_EQ(tree.read("b-taken"), "2") << c.name << ": the retry renamed the item";
        }
    }
}

// Renaming as nobody inside "shut/", nobody's own folder without write permission: each item there
// fails with "permission denied". Retry after the permission was given back renames it and the rest;
// Skip and Skip All go on with the other items; Cancel ends the job.
TEST_F(FileActionJobsTest, RenameAsksRetryOrSkipForEachFailingItem) {
    struct Case {
        const char* name;
        std::vector<ErrorAnswer> answers;
        bool giveBackBeforeAnswer;
        int questions;
        int failures;
        bool cancelled;
        std::vector<const char*> renamed;    // afterwards under their new names
        std::vector<const char*> unrenamed;  // afterwards under their old names
    };
    for (const Case& c : std::initializer_list<Case>{
             {"retry once writable",
              {ErrorAnswer::retry},
              true,
              1,
              0,
              false,
              {"open/a2", "shut/one2", "shut/two2", "open/b2"},
              {}},
             {"skip, skip",
              {ErrorAnswer::skip, ErrorAnswer::skip},
              false,
              2,
              2,
              false,
              {"open/a2", "open/b2"},
              {"shut/one", "shut/two"}},
             {"skip all", {ErrorAnswer::skipAll}, false, 1, 2, false, {"open/a2", "open/b2"}, {"shut/one", "shut/two"}},
             {"cancel", {ErrorAnswer::cancel}, false, 1, 0, true, {"open/a2"}, {"shut/one", "shut/two", "open/b"}},
         }) {
        fs::remove_all(tree.path("open"));
        fs::remove_all(tree.path("shut"));
        for (const char* file : {"open/a", "open/b", "shut/one", "shut/two"}) tree.file(file, "x");
        for (const char* entry : {"open", "shut", "open/a", "open/b", "shut/one", "shut/two"})
            ASSERT_EQ(::chown(tree.path(entry).c_str(), 65534, 65534), 0) << entry;
        tree.folder("shut", 0555);
        std::vector<RenameJob::Item> items;
        for (const auto& [from, to] : {std::pair{"open/a", "a2"}, std::pair{"shut/one", "one2"},
                                       std::pair{"shut/two", "two2"}, std::pair{"open/b", "b2"}})
            items.push_back({*FileItem::fromLocalPath(tree.path(from)), to});
        const fs::path shut = tree.path("shut");
        const int status = runAsNobody(
            c.answers,
            [&](SafeCopyStore& store) {
                return std::make_unique<RenameJob>("Rename", std::make_shared<StoreRenamingProvider>(store), items);
            },
            [&] {
                if (c.giveBackBeforeAnswer) ::chmod(shut.c_str(), 0755);
            });
        EXPECT_EQ(status, c.questions * 16 + c.failures * 4 + 2 + (c.cancelled ? 1 : 0)) << c.name;
        for (const char* name : c.renamed) EXPECT_TRUE(tree.exists(name)) << c.name << ": " << name;
        for (const char* name : c.unrenamed) EXPECT_TRUE(tree.exists(name)) << c.name << ": " << name;
    }
}

namespace {

// A server that deletes a selection in one call, failing the first `failingCalls` calls as the server
// refusing the first item, or cancelling from inside the call when `cancelInside`.
class FailingServer final : public FileProvider {
public:
    int failingCalls = 0;
    bool cancelInside = false;
    std::vector<std::vector<fs::path>> calls;  // the items of each deleteItems call

    std::string identifier() const override { return "sftp://server"; }
    std::string title() const override { return "server"; }
    bool isLocal() const override { return false; }
    bool isWritable() const override { return true; }
    fs::path rootURL() const override { return "/"; }
    std::vector<FileItem> listItems(const fs::path&, bool, OperationControl*) override { return {}; }
    std::string displayPath(const fs::path& url) const override { return "server:" + url.string(); }
    void createFolder(const std::string&, const fs::path&) override {}
    void deleteItems(const std::vector<FileItem>& items, OperationControl* control) override {
        std::vector<fs::path> urls;
        for (const FileItem& item : items) urls.push_back(item.url);
        calls.push_back(urls);
        if (cancelInside) {
            control->cancel();
            control->checkpoint();
        }
        if (static_cast<int>(calls.size()) <= failingCalls) throw DuvaneError::permissionDenied(urls.front().string());
    }
    void rename(const FileItem&, const std::string&) override {}
    std::vector<fs::path> fetchLocalCopies(const std::vector<FileItem>&, OperationControl*,
                                           const ItemHandler&) override {
        return {};
    }
    void upload(const std::vector<fs::path>&, const fs::path&, OperationControl*, const ItemHandler&) override {}
};

FileItem remoteItem(const char* url) {
    FileItem item;
    item.url = url;
    item.name = fs::path(url).filename().string();
    return item;
}

}  // namespace

// The server deletes the whole selection in one call, so a failure asks once for the batch: Retry
// calls again with the same items, Skip and Skip All record one failure under the server's title,
// Cancel (answered, or from inside the call) ends the job without a failure.
TEST(RemoteDeleteJobTest, AFailingBatchAsksRetryOrSkipOnceAndRetryDeletesItAgain) {
    struct Case {
        const char* name;
        int failingCalls;
        bool cancelInside;
        std::vector<ErrorAnswer> answers;
        int questions;
        std::size_t calls;
        std::size_t failures;
        bool cancelled;
        std::int64_t processed;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"no failure", 0, false, {}, 0, 1, 0, false, 2},
             {"retry", 1, false, {ErrorAnswer::retry}, 1, 2, 0, false, 2},
             {"retry, skip", 2, false, {ErrorAnswer::retry, ErrorAnswer::skip}, 2, 2, 1, false, 0},
             {"skip", 1, false, {ErrorAnswer::skip}, 1, 1, 1, false, 0},
             {"skip all", 1, false, {ErrorAnswer::skipAll}, 1, 1, 1, false, 0},
             {"cancel", 1, false, {ErrorAnswer::cancel}, 1, 1, 0, true, 0},
             {"cancelled inside", 0, true, {}, 0, 1, 0, true, 0},
         }) {
        auto server = std::make_shared<FailingServer>();
        server->failingCalls = c.failingCalls;
        server->cancelInside = c.cancelInside;
        RemoteDeleteJob job("Delete Permanently", server, {remoteItem("/srv/a"), remoteItem("/srv/b")});
        JobContext context(nullptr);
        int questions = 0;
        context.errorHandler = [&](const std::exception_ptr& error, const fs::path& item) {
            EXPECT_EQ(errorFacts(error).kind, DuvaneError::Kind::permissionDenied) << c.name;
            EXPECT_EQ(item, "server") << c.name;
            return c.answers.at(static_cast<std::size_t>(questions++));
        };
        const TransferResult result = job.run(context);
        EXPECT_EQ(questions, c.questions) << c.name;
        EXPECT_EQ(result.failures.size(), c.failures) << c.name;
        EXPECT_EQ(result.cancelled, c.cancelled) << c.name;
        EXPECT_EQ(result.processedFiles, c.processed) << c.name;
        ASSERT_EQ(server->calls.size(), c.calls) << c.name;
        for (const std::vector<fs::path>& call : server->calls)
            EXPECT_EQ(call, (std::vector<fs::path>{"/srv/a", "/srv/b"})) << c.name << ": one call for the batch";
        for (const TransferFailure& failure : result.failures) {
            EXPECT_EQ(failure.path, "server") << c.name;
            EXPECT_EQ(failure.kind, DuvaneError::Kind::permissionDenied) << c.name;
        }
    }
}
