/*
 * Changes real folders and counts how often a DirectoryWatcher calls back on the main thread. The
 * callback comes once the folder has been quiet for the first Timing value, or after the second
 * value if it never goes quiet. It is delivered through the main queue, so a test must run that
 * queue after changing the folder. The watcher's lifetime is tested as well: releasing it has to
 * stop callbacks that are pending or already queued.
 */
#include "platform/DirectoryWatcher.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;

// Counts the entries of /proc/self/fd, leaving out "." and "..". The descriptor that opendir
// itself holds is counted too, but equally in every call, so two results can still be compared.
int openDescriptors() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
    ::closedir(dir);
    return count;
}

// The callback writes here through a reference, so a test declares its Calls before the watcher
// and thereby destroys it after the watcher.
struct Calls {
    int count = 0;
    double last = 0;
};

std::unique_ptr<DirectoryWatcher> watch(const fs::path& folder, Calls& calls, DirectoryWatcher::Timing timing = {}) {
    return DirectoryWatcher::make(
        folder,
        [&calls] {
            EXPECT_TRUE(Dispatch::isMainThread());
            ++calls.count;
            calls.last = monotonicSeconds();
        },
        timing);
}

TEST(DirectoryWatcherTest, EveryKindOfChangeInTheFolderCallsBackOnce) {
    struct Case {
        const char* what;
        std::function<void(test::TempTree&)> change;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"entry created", [](test::TempTree& t) { t.file("w/new.txt"); }},
             {"entry deleted", [](test::TempTree& t) { fs::remove(t.path("w/old.txt")); }},
             {"entry renamed", [](test::TempTree& t) { fs::rename(t.path("w/old.txt"), t.path("w/other.txt")); }},
             {"moved in", [](test::TempTree& t) { fs::rename(t.path("outside.txt"), t.path("w/inside.txt")); }},
             {"moved out", [](test::TempTree& t) { fs::rename(t.path("w/old.txt"), t.path("gone.txt")); }},
             {"attributes changed", [](test::TempTree& t) { ::chmod(t.path("w/old.txt").c_str(), 0600); }},
             {"sub-folder created", [](test::TempTree& t) { t.folder("w/sub"); }},
             {"folder deleted", [](test::TempTree& t) { fs::remove_all(t.path("w")); }},
             {"folder renamed", [](test::TempTree& t) { fs::rename(t.path("w"), t.path("w2")); }},
         }) {
        SCOPED_TRACE(c.what);
        // A fresh tree for each case, since some cases delete or rename the watched folder itself.
        test::TempTree tree({{"w/old.txt"}, {"outside.txt"}});
        Calls calls;
        auto watcher = watch(tree.path("w"), calls, {0.2, 2.0});
        ASSERT_TRUE(watcher);
        c.change(tree);
        EXPECT_TRUE(Dispatch::main().runUntil([&] { return calls.count > 0; }, 20));
        // Keeps the main queue running for a moment after the first callback, so that a second one
        // would be counted.
        Dispatch::main().runFor(0.15);
        EXPECT_EQ(calls.count, 1);
    }
}

TEST(DirectoryWatcherTest, AHundredFilesGiveOneCallbackAfterTheFolderWentQuiet) {
    test::TempTree tree;
    Calls calls;
    auto watcher = watch(tree.root(), calls);
    ASSERT_TRUE(watcher);
    const double started = monotonicSeconds();
    for (int i = 0; i < 100; ++i) test::writeFile(tree.path("f" + std::to_string(i)), "x");
    const double lastCreation = monotonicSeconds();
    ASSERT_TRUE(Dispatch::main().runUntil([&] { return calls.count > 0; }, 20));
    // The watcher was made with the default timing, whose quiet time is 0.3 s; 0.02 s of that is
    // allowed as tolerance.
    EXPECT_GE(calls.last - lastCreation, 0.3 - 0.02);
    Dispatch::main().runFor(0.5);
    // Only when the hundred files really came within a moment (a loaded machine may pause longer).
    if (lastCreation - started < 0.2) {
        EXPECT_EQ(calls.count, 1);
    }
}

TEST(DirectoryWatcherTest, AFolderThatNeverGoesQuietStillCallsBackAfterTheMaximumDelay) {
    test::TempTree tree;
    Calls calls;
    auto watcher = watch(tree.root(), calls, {0.3, 0.5});
    ASSERT_TRUE(watcher);
    const double start = monotonicSeconds();
    int written = 0;
    // A log folder: a new file every 50 ms, never 0.3 s of quiet.
    while (monotonicSeconds() - start < 1.6) {
        test::writeFile(tree.path("log-" + std::to_string(written++)), "line");
        Dispatch::main().runFor(0.05);
    }
    // Writing goes on for 1.6 s with a maximum delay of 0.5 s, which leaves room for about three
    // callbacks. Asking for two shows that the delay starts again after the first.
    EXPECT_GE(calls.count, 2);
}

TEST(DirectoryWatcherTest, AReleasedWatcherNeverCallsBackAndClosesItsDescriptor) {
    test::TempTree tree;
    const int before = openDescriptors();
    Calls calls;
    auto watcher = watch(tree.root(), calls, {0.2, 2.0});
    ASSERT_TRUE(watcher);
    EXPECT_GT(openDescriptors(), before);
    test::writeFile(tree.path("a"), "x");
    watcher.reset();
    // Twice the quiet time of 0.2 s, long enough for a surviving callback to show up.
    Dispatch::main().runFor(0.4);
    EXPECT_EQ(calls.count, 0);
    EXPECT_EQ(openDescriptors(), before);

    // Also when the callback was already queued on the main queue.
    watcher = watch(tree.root(), calls, {0.01, 2.0});
    test::writeFile(tree.path("b"), "x");
    // Waits without running the main queue, so the callback stays queued.
    const double deadline = monotonicSeconds() + 5;
    while (Dispatch::main().pendingCount() == 0 && monotonicSeconds() < deadline) ::usleep(2000);
    // Without a queued callback the final check would pass without having tested anything.
    ASSERT_GT(Dispatch::main().pendingCount(), 0u);
    watcher.reset();
    Dispatch::main().runFor(0.1);
    EXPECT_EQ(calls.count, 0);
}

TEST(DirectoryWatcherTest, NoWatcherForAMissingPathOrAFile) {
    test::TempTree tree({{"file.txt"}});
    Calls calls;
    EXPECT_FALSE(watch(tree.path("missing"), calls));
    EXPECT_FALSE(watch(tree.path("file.txt"), calls));
}

}  // namespace
}  // namespace skerro
