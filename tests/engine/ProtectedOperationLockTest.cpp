/*
 * Checks a lock kept in a file that has to exclude other threads of this process as well as other
 * processes. Rival threads are plain std::threads; a rival process is a forked child that takes
 * the lock on the same path and talks to the test over pipes. Apart from the first test, which
 * uses the shared lock, each works on a file in its own temporary tree, so they do not block one
 * another.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "support/TempTree.h"

using namespace skerro;
using skerro::test::TempTree;

namespace {

// Another running instance of the program: a forked child that holds the lock until it is told to
// let go (a byte on `release`), after saying so on `held`.
class OtherInstance {
public:
    // Returns once the child has the lock, so a test may expect contention straight away. The
    // child makes its own lock object after the fork, and leaves through _exit so that it does not
    // run the rest of the test program.
    explicit OtherInstance(const std::filesystem::path& lockFile) {
        int held[2], release[2];
        if (::pipe(held) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ProtectedOperationLock lock(lockFile);
            lock.lock();
            char byte = 1;
            (void)!::write(held[1], &byte, 1);
            (void)!::read(release[0], &byte, 1);
            lock.unlock();
            ::_exit(0);
        }
        ::close(held[1]);
        ::close(release[0]);
        char byte;
        // The parent's copy of the write end is closed by now, so a child that dies before writing
        // yields end of file, not an endless wait.
        if (::read(held[0], &byte, 1) != 1) throw std::runtime_error("the other instance did not take the lock");
        ::close(held[0]);
        release_ = release[1];
    }
    // Waiting for the child to exit means the lock has been given up by the time this returns. The
    // -1 makes a second call, such as the destructor's, do nothing.
    void release() {
        if (release_ < 0) return;
        char byte = 1;
        (void)!::write(release_, &byte, 1);
        ::close(release_);
        release_ = -1;
        int status;
        ::waitpid(pid_, &status, 0);
    }
    // SIGKILL leaves the child no chance to call unlock(), so the lock has to come free through
    // the end of the process. Setting release_ to -1 keeps the destructor from writing to a closed
    // pipe.
    void kill() {
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
        ::close(release_);
        release_ = -1;
    }
    ~OtherInstance() { release(); }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

}  // namespace

TEST(ProtectedOperationLockTest, TheSharedLockLivesInTheStoresRootAndIsCreatedThere) {
    EXPECT_EQ(protectedOperationLock().lockFile(), SafeCopyStore::shared().root() / "Operation.lock");
    {
        auto held = protectedOperationLock().acquireOnce();
        EXPECT_TRUE(held.owns_lock());
    }
    struct stat status {};
    // Masking with 0777 drops the file type bits, leaving the permissions: the root is open to its
    // owner alone.
    ASSERT_EQ(::lstat(SafeCopyStore::shared().root().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(ProtectedOperationLockTest, OneTryFailsWithTheMessageWhileAnotherThreadHoldsIt) {
    TempTree tree;
    ProtectedOperationLock lock(tree.path("root/Operation.lock"));
    auto held = lock.acquireOnce();
    std::thread other([&] {
        try {
            lock.acquireOnce();
            ADD_FAILURE() << "taken twice";
        } catch (const DuvaneError& error) {
            EXPECT_EQ(error.kind(), DuvaneError::Kind::busy) << error.description();
        }
    });
    other.join();
    held.unlock();
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST(ProtectedOperationLockTest, AnotherProcessHoldingItBlocksEveryFormUntilItLetsGo) {
    TempTree tree;
    const auto file = tree.path("Operation.lock");
    ProtectedOperationLock lock(file);
    OtherInstance other(file);

    EXPECT_THROW(lock.acquireOnce(), DuvaneError);

    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        auto held = lock.acquire();
        acquired = true;
    });
    // Gives the waiter time to reach acquire() while the child still holds the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(acquired.load()) << "waited through the other instance's hold";
    other.release();
    waiter.join();
    EXPECT_TRUE(acquired.load());
}

TEST(ProtectedOperationLockTest, AKilledHolderReleasesIt) {
    TempTree tree;
    const auto file = tree.path("Operation.lock");
    ProtectedOperationLock lock(file);
    OtherInstance other(file);
    EXPECT_FALSE(lock.try_lock());
    other.kill();
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST(ProtectedOperationLockTest, WaitingEndsOnCancelAndSucceedsOnceReleased) {
    TempTree tree;
    const auto file = tree.path("Operation.lock");
    ProtectedOperationLock lock(file);
    auto held = lock.acquire();

    OperationControl control;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        control.cancel();
    });
    try {
        lock.acquireWaiting(&control, 0.01);
        ADD_FAILURE() << "acquired a held lock";
    } catch (const DuvaneError& error) {
        EXPECT_TRUE(error.isCancelled());
    }
    canceller.join();

    OperationControl waiting;
    // The main thread is waiting below when this runs, so the hold must not be tied to the thread
    // that took it, as a std::mutex would be.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        held.unlock();  // from another thread than the one that took it
    });
    auto second = lock.acquireWaiting(&waiting, 0.01);
    EXPECT_TRUE(second.owns_lock());
    releaser.join();
}

TEST(ProtectedOperationLockTest, NoticesWhenAnotherProcessHeldItInBetween) {
    TempTree tree;
    const auto file = tree.path("Operation.lock");
    ProtectedOperationLock lock(file);
    lock.lock();
    lock.unlock();
    // The count is static, so tests compare it with this reading and not with zero.
    std::uint64_t before = ProtectedOperationLock::foreignHolds();
    lock.lock();
    lock.unlock();
    EXPECT_EQ(ProtectedOperationLock::foreignHolds(), before) << "only this process held it";
    { OtherInstance other(file); }
    // The child has exited by now, since `other` waits for it on leaving its scope. Its one hold
    // must raise the count by exactly one.
    lock.lock();
    lock.unlock();
    EXPECT_EQ(ProtectedOperationLock::foreignHolds(), before + 1);
}
