/*
 * Tests measuring the size of files, links and folder trees. Each result is compared as bytes,
 * files, folders and issues, in that order; the measured folder itself is not counted, and content
 * that cannot be read or has changed becomes an issue instead of an error. The timing tests rely
 * on the walk consulting its control at entry 1024: their folders hold more entries than that, and
 * a paused control holds the walk there while the test acts. An inotify watch set up beforehand
 * tells them when the walk has opened the inner folder.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <string>
#include <thread>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileActions.h"
#include "engine/OpenDescriptor.h"
#include "support/MissingFixture.h"
#include "support/TempTree.h"
#include "support/TestProcess.h"

using namespace skerro;
using namespace skerro::test;

namespace fs = std::filesystem;

namespace {

// A link's size is the length of its target path, which here depends on where the temporary tree
// lies, so it is read with lstat instead of being written into the test.
std::int64_t linkSize(const fs::path& link) {
    struct stat status {};
    ::lstat(link.c_str(), &status);
    return status.st_size;
}

// The files are empty, so they add to the file count and leave the byte total at 0.
void makeFiles(const fs::path& folder, int count) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) writeFile(folder / std::to_string(i), "");
}
}  // namespace

TEST(FileActionsSizeTest, MeasuresFilesLinksAndTreesWithoutFollowingLinks) {
    TempTree tree{{"file", std::string(5000, 'x')},       {"empty/", ""},
                  {"big", std::string(100000, 'b')},      {"tree/one", std::string(10, '1')},
                  {"tree/sub/two", std::string(20, '2')}, {"bytes/caf\xE9/\xFF", "123"}};
    fs::path toBig = tree.symlink("tree/to-big", tree.path("big"));
    fs::path toFolder = tree.symlink("tree/to-folder", tree.path("empty"));
    int reports = 0;
    auto count = [&](const SizeMeasurement&) { ++reports; };

    EXPECT_EQ(FileActions::measureSize(tree.path("file"), nullptr, count), (SizeMeasurement{5000, 1, 0, 0}));
    EXPECT_EQ(FileActions::measureSize(tree.path("empty")), (SizeMeasurement{0, 0, 0, 0}));
    // 10 + 20 bytes plus the two links' own sizes. The 4 files are one, two and both links, and
    // the 1 folder is sub. Had to-big been followed, 100000 bytes would have been added.
    EXPECT_EQ(FileActions::measureSize(tree.path("tree"), nullptr, count),
              (SizeMeasurement{30 + linkSize(toBig) + linkSize(toFolder), 4, 1, 0}));
    EXPECT_EQ(FileActions::measureSize(toBig), (SizeMeasurement{linkSize(toBig), 1, 0, 0}))
        << "a link is measured itself";
    EXPECT_EQ(FileActions::measureSize(tree.path("bytes")), (SizeMeasurement{3, 1, 1, 0}));
    // These walks are too short to reach a progress report; the final totals arrive only as the
    // return value.
    EXPECT_EQ(reports, 0);
    try {
        // A missing starting point is thrown, unlike trouble below it, which is counted as an
        // issue.
        FileActions::measureSize(tree.path("gone"));
        ADD_FAILURE() << "measured nothing";
    } catch (const DuvaneError& error) {
        EXPECT_EQ(error, DuvaneError::notFound(tree.path("gone").string()));
    }
}

TEST(FileActionsSizeTest, FoldersBelow1023LevelsAreSkippedAsIssuesWithoutRunningOutOfDescriptors) {
    TempTree tree{{"deep/", ""}};
    makeFolderChain(tree.path("deep"), 1100);
    // The measured folder is depth 0; its chain holds folders at depths 1 to 1100.
    EXPECT_EQ(FileActions::measureSize(tree.path("deep")), (SizeMeasurement{0, 0, 1023, 1}));
    removeFolderChain(tree.path("deep"));
}

TEST(FileActionsSizeTest, UnreadableFoldersAreIssuesAndTheRestIsMeasured) {
    // Root may read a folder of mode 0, so the issue only appears when the walk runs as another
    // user.
    if (!canDropPrivileges()) SKERRO_SKIP_WITHOUT_FIXTURE("root", "needs root to drop to another user");
    TempTree tree{{"t/readable/a", "aa"}, {"t/closed/b", "bbb"}, {"t/c", "c"}};
    ::chmod(tree.path("t/closed").c_str(), 0);
    const fs::path measured = tree.path("t");
    int status = runUnprivileged([&] {
        SizeMeasurement result = FileActions::measureSize(measured);
        // "closed" is a folder below the measured one, and its unread content an issue.
        return result == SizeMeasurement{3, 2, 2, 1} ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(FileActionsSizeTest, ACancelledControlEndsTheWalkWithinTheNext1024Entries) {
    TempTree tree;
    // More than 1024 entries, so the walk is sure to reach a checkpoint before it ends.
    makeFiles(tree.path("many"), 1100);
    OperationControl control;
    control.cancel();
    try {
        FileActions::measureSize(tree.path("many"), &control);
        ADD_FAILURE() << "the walk ran to the end";
    } catch (const DuvaneError& error) {
        EXPECT_TRUE(error.isCancelled());
    }
}

TEST(FileActionsSizeTest, AFolderReplacedDuringTheWalkIsAnIssue) {
    TempTree tree;
    makeFiles(tree.path("measured/sub"), 1100);
    // The walk waits at its first checkpoint (entry 1024) while the control is paused; it opens
    // "sub" before that, which tells this thread it is past its first look at the folder.
    OpenDescriptor watch(::inotify_init1(IN_CLOEXEC));
    ASSERT_TRUE(watch);
    // The watch has to exist before the walk starts, or the opening could be missed and the poll
    // would run into its timeout.
    ASSERT_GE(::inotify_add_watch(watch.get(), tree.path("measured/sub").c_str(), IN_OPEN), 0);
    OperationControl control;
    control.pause();
    auto measuring =
        std::async(std::launch::async, [&] { return FileActions::measureSize(tree.path("measured"), &control); });
    pollfd wait{watch.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 60'000), 1);

    // The walk goes on in the folder it already has open, so all 1100 files are still counted. The
    // 1 issue comes from the path now leading to a different folder.
    fs::rename(tree.path("measured"), tree.path("moved-away"));
    tree.folder("measured");
    control.resume();
    SizeMeasurement result = measuring.get();
    EXPECT_EQ(result.files, 1100);
    EXPECT_EQ(result.issues, 1);
}

TEST(FileActionsSizeTest, ProgressArrivesWithTheTotalsSoFar) {
    TempTree tree;
    makeFiles(tree.path("many/a"), 1500);
    OpenDescriptor watch(::inotify_init1(IN_CLOEXEC));
    ASSERT_TRUE(watch);
    ASSERT_GE(::inotify_add_watch(watch.get(), tree.path("many/a").c_str(), IN_OPEN), 0);
    OperationControl control;
    control.pause();
    // Filled on the measuring thread and read only after get() has returned, so it needs no lock.
    std::vector<SizeMeasurement> reports;
    auto measuring = std::async(std::launch::async, [&] {
        return FileActions::measureSize(tree.path("many"), &control,
                                        [&](const SizeMeasurement& soFar) { reports.push_back(soFar); });
    });
    // Once the walk is inside "a" it has started its clock; held at entry 1024 for longer than a
    // report interval, it reports as it goes on.
    pollfd wait{watch.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 60'000), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    control.resume();
    SizeMeasurement result = measuring.get();
    EXPECT_EQ(result, (SizeMeasurement{0, 1500, 1, 0}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].folders, 1);
    // The report comes soon after the hold at entry 1024, so it shows a partial count, below the
    // final 1500.
    EXPECT_GT(reports[0].files, 1000);
    EXPECT_LT(reports[0].files, 1500);
}
