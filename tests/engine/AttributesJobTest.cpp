#include "engine/AttributesJob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using test::TempTree;

mode_t attributesModeOf(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// A tree whose folders hold ordinary files and, among them, named pipes: a mode change refuses a pipe
// (not a file or a folder), so each pipe is one failing entry in the middle of the walk.
class AttributesJobTest : public ::testing::Test {
protected:
    TempTree tree{{"top/a.txt", "a"}, {"top/c.txt", "c"}, {"top/sub/e.txt", "e"}};
    SafeCopyStore store{tree.path("SafeCopy")};
    const std::vector<std::string> pipes = {"top/b.pipe", "top/d.pipe", "top/sub/f.pipe"};
    const std::vector<std::string> changeable = {"top", "top/a.txt", "top/c.txt", "top/sub", "top/sub/e.txt"};

    void SetUp() override {
        for (const std::string& pipe : pipes) ASSERT_EQ(::mkfifo(tree.path(pipe).c_str(), 0644), 0) << pipe;
        for (const std::string& path : changeable) ::chmod(tree.path(path).c_str(), 0755);
    }

    // Runs a recursive change to 0700 on top, answering each question with the next of `answers`.
    TransferResult run(std::vector<ErrorAnswer> answers, std::vector<fs::path>& asked,
                       std::vector<fs::path> items = {}) {
        AttributesJob::Change change;
        change.items = items.empty() ? std::vector<fs::path>{tree.path("top")} : std::move(items);
        change.mode = 0700;
        change.recursive = true;
        change.spread = FileActions::ModeSpread::uniform;
        AttributesJob job("Apply", change, store);
        JobContext context(nullptr);
        context.errorHandler = [&](const std::exception_ptr& error, const fs::path& item) {
            EXPECT_EQ(errorFacts(error).kind, DuvaneError::Kind::unsupportedType) << item;
            asked.push_back(item);
            const ErrorAnswer answer = answers.empty() ? ErrorAnswer::skip : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return answer;
        };
        return job.run(context);
    }
};

// Skip asks again at the next failing entry; Skip All holds for every later one of the run. Either
// way the failures are recorded with their kind, and every other entry gets its mode.
TEST_F(AttributesJobTest, SkipAllHoldsForTheRestOfTheRun) {
    struct Case {
        const char* what;
        ErrorAnswer answer;
        std::size_t questions;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"Skip", ErrorAnswer::skip, 3},
             {"Skip All", ErrorAnswer::skipAll, 1},
         }) {
        SCOPED_TRACE(c.what);
        for (const std::string& path : changeable) ::chmod(tree.path(path).c_str(), 0755);
        std::vector<fs::path> asked;
        const TransferResult result = run({c.answer, c.answer, c.answer}, asked);
        EXPECT_FALSE(result.cancelled);
        EXPECT_EQ(asked.size(), c.questions);
        ASSERT_EQ(result.failures.size(), pipes.size());
        for (std::size_t index = 0; index < pipes.size(); ++index) {
            EXPECT_EQ(result.failures[index].path, tree.path(pipes[index]).string());
            EXPECT_EQ(result.failures[index].kind, DuvaneError::Kind::unsupportedType);
        }
        for (const std::string& path : changeable) EXPECT_EQ(attributesModeOf(tree.path(path)), 0700u) << path;
        for (const std::string& pipe : pipes) EXPECT_EQ(attributesModeOf(tree.path(pipe)), 0644u) << pipe;
    }
}

// Retry runs the failing step again: once the cause is gone, the entry is changed and no failure is
// left. Cancel stops the run where it is: what comes after keeps its mode.
TEST_F(AttributesJobTest, RetryRunsTheStepAgainAndCancelStopsTheRun) {
    {
        SCOPED_TRACE("Retry after the pipe became a file");
        std::vector<fs::path> asked;
        AttributesJob::Change change;
        change.items = {tree.path("top/b.pipe"), tree.path("top/a.txt")};
        change.mode = 0600;
        AttributesJob job("Apply", change, store);
        JobContext context(nullptr);
        context.errorHandler = [&](const std::exception_ptr&, const fs::path& item) {
            asked.push_back(item);
            fs::remove(item);
            std::ofstream(item) << "now a file";
            return ErrorAnswer::retry;
        };
        const TransferResult result = job.run(context);
        EXPECT_EQ(asked, (std::vector<fs::path>{tree.path("top/b.pipe")}));
        EXPECT_TRUE(result.failures.empty());
        EXPECT_EQ(attributesModeOf(tree.path("top/b.pipe")), 0600u);
        EXPECT_EQ(attributesModeOf(tree.path("top/a.txt")), 0600u);
    }
    {
        SCOPED_TRACE("Cancel");
        std::vector<fs::path> asked;
        const TransferResult result =
            run({ErrorAnswer::cancel}, asked, {tree.path("top/d.pipe"), tree.path("top/c.txt")});
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(asked.size(), 1u);
        EXPECT_EQ(attributesModeOf(tree.path("top/c.txt")), 0755u);
    }
}

// The progress counts the selected items and names each entry as the walk reaches it, with the errors
// so far; the result counts as processed only the items that went through, and lists what failed.
TEST_F(AttributesJobTest, ProgressAndResultCountWhatWentThroughAndWhatFailed) {
    AttributesJob::Change change;
    change.items = {tree.path("top/a.txt"), tree.path("top"), tree.path("top/c.txt")};
    change.mode = 0700;
    change.recursive = true;
    change.modified = std::chrono::system_clock::from_time_t(1'600'000'000);
    AttributesJob job("Change Attributes", change, store);
    JobContext context(nullptr);
    std::vector<TransferProgress> reports;
    context.progressHandler = [&](const TransferProgress& progress) { reports.push_back(progress); };
    const TransferResult result = job.run(context);

    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.failures.size(), pipes.size());
    EXPECT_EQ(result.processedFiles, 2) << "the folder holding the pipes is not done";
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().title, "Change Attributes");
    EXPECT_EQ(reports.back().totalFiles, 3);
    EXPECT_EQ(reports.back().doneFiles, 3);
    EXPECT_EQ(reports.back().errorCount, static_cast<std::int64_t>(pipes.size()));
    const auto named = [&](const std::string& relative) {
        const fs::path entry = tree.path(relative);
        return std::any_of(reports.begin(), reports.end(), [&](const TransferProgress& progress) {
            return progress.currentFile == entry.filename().string() &&
                   progress.sourceDirectory == entry.parent_path().string();
        });
    };
    for (const char* entry : {"top/sub/e.txt", "top/sub/f.pipe", "top/d.pipe"})
        EXPECT_TRUE(named(entry)) << entry << " is named while the walk is inside the tree";
}

// A cancel of the job's control (the progress window's Cancel) stops before the next step: the items
// after it keep their mode and date, and the result says cancelled with the done items counted.
TEST_F(AttributesJobTest, ACancelOfTheControlStopsBetweenItems) {
    AttributesJob::Change change;
    change.items = {tree.path("top/a.txt"), tree.path("top/c.txt"), tree.path("top/sub/e.txt")};
    change.mode = 0600;
    AttributesJob job("Change Attributes", change, store);
    auto control = std::make_shared<OperationControl>();
    JobContext context(control);
    context.progressHandler = [&](const TransferProgress& progress) {
        if (progress.doneFiles == 1) control->cancel();
    };
    const TransferResult result = job.run(context);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.processedFiles, 1);
    EXPECT_EQ(attributesModeOf(tree.path("top/a.txt")), 0600u);
    EXPECT_EQ(attributesModeOf(tree.path("top/c.txt")), 0755u);
    EXPECT_EQ(attributesModeOf(tree.path("top/sub/e.txt")), 0755u);
}

// The lock of another protected operation fails each item as busy (the date is still set), and a
// date that cannot be set fails its item alone.
TEST_F(AttributesJobTest, ABusyLockAndAMissingItemFailOnlyTheirItems) {
    const Date date = std::chrono::system_clock::from_time_t(1'600'000'000);
    AttributesJob::Change change;
    change.items = {tree.path("top/a.txt"), tree.path("top/gone")};
    change.mode = 0600;
    change.modified = date;
    AttributesJob job("Apply", change, store);
    JobContext context(nullptr);
    TransferResult result;
    {
        auto held = protectedOperationLock().acquireOnce();
        result = job.run(context);
    }
    ASSERT_EQ(result.failures.size(), 3u);
    EXPECT_EQ(result.failures[0].kind, DuvaneError::Kind::busy);
    EXPECT_EQ(result.failures[1].kind, DuvaneError::Kind::busy);
    EXPECT_EQ(result.failures[2].path, tree.path("top/gone").string());
    EXPECT_EQ(result.failures[2].kind, DuvaneError::Kind::notFound);
    EXPECT_EQ(attributesModeOf(tree.path("top/a.txt")), 0755u);
    struct stat status {};
    ASSERT_EQ(::lstat(tree.path("top/a.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1'600'000'000);
}

// Another user swaps a folder above the selected item for a link to a folder that is not theirs, after
// the panel listed the item: before the job starts, or once the job holds the item's folder. Neither
// a recursive mode change nor a date change may reach the link's target; the item fails as changed.
TEST(AttributesJobSwapTest, AFolderAboveTheItemSwappedForALinkIsRefused) {
    enum class When { beforeTheRun, onceTheFolderIsHeld };
    struct Case {
        const char* what;
        When when;
        bool permissions;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"recursive permissions, swapped before the run", When::beforeTheRun, true},
             {"recursive permissions, swapped once the folder is held", When::onceTheFolderIsHeld, true},
             {"date, swapped before the run", When::beforeTheRun, false},
             {"date, swapped once the folder is held", When::onceTheFolderIsHeld, false},
         }) {
        SCOPED_TRACE(c.what);
        TempTree tree{{"home/a/b/item/inner.txt", "mine"}, {"private/b/item/secret.txt", "root's"}};
        SafeCopyStore store{tree.path("SafeCopy")};
        for (const char* path : {"private", "private/b", "private/b/item"}) ::chmod(tree.path(path).c_str(), 0700);
        ::chmod(tree.path("private/b/item/secret.txt").c_str(), 0600);
        constexpr std::int64_t privateSeconds = 1'500'000'000;
        for (const char* path : {"private/b/item", "private/b/item/secret.txt"}) tree.setModified(path, privateSeconds);

        const fs::path item = tree.path("home/a/b/item");
        AttributesJob::Change change;
        change.items = {item};
        change.listedFolders = AttributesJob::captureListedFolders(change.items);
        if (c.permissions) {
            change.mode = 0777;
            change.recursive = true;
            change.spread = FileActions::ModeSpread::uniform;
        } else {
            change.modified = std::chrono::system_clock::from_time_t(1'600'000'000);
        }
        const auto swap = [&] {
            fs::rename(tree.path("home/a"), tree.path("home/a.moved"));
            fs::create_directory_symlink(tree.path("private"), tree.path("home/a"));
        };
        if (c.when == When::beforeTheRun) swap();
        std::size_t hookCalls = 0;
        AttributesJob::setTestHookForTesting([&](const fs::path& reached) {
            EXPECT_EQ(reached, item);
            if (c.when == When::onceTheFolderIsHeld && hookCalls++ == 0) swap();
        });
        AttributesJob job("Change Attributes", change, store);
        JobContext context(nullptr);
        const TransferResult result = job.run(context);
        AttributesJob::setTestHookForTesting({});

        EXPECT_EQ(result.failures.size(), 1u);
        for (const TransferFailure& failure : result.failures) {
            EXPECT_EQ(failure.path, item.string());
            EXPECT_EQ(failure.kind, DuvaneError::Kind::sourceChanged) << failure.message;
        }
        EXPECT_EQ(result.processedFiles, 0);
        for (const char* path : {"private", "private/b", "private/b/item"})
            EXPECT_EQ(attributesModeOf(tree.path(path)), 0700u) << path;
        EXPECT_EQ(attributesModeOf(tree.path("private/b/item/secret.txt")), 0600u);
        for (const char* path : {"private/b/item", "private/b/item/secret.txt"})
            EXPECT_EQ(test::lstatOf(tree.path(path)).st_mtim.tv_sec, privateSeconds) << path;
        // The listed item, moved aside with its folder, is left as it was too: the change is refused whole.
        EXPECT_EQ(attributesModeOf(tree.path("home/a.moved/b/item/inner.txt")), 0644u);
    }
}

}  // namespace
}  // namespace skerro
