/*
 * Grants one holder at a time in two stages: held_, guarded by mutex_, settles it between threads,
 * then an flock on the lock file settles it between processes. Whoever set held_ owns fd_ until
 * unlock clears it, which is why fd_ is used without the mutex. A counter in the file tells a new
 * holder whether another one had its turn in between. The acquire forms wrap lock and try_lock in
 * a std::unique_lock.
 */
#include "engine/ProtectedOperationLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileSystemSupport.h"
#include "engine/SafeCopyStore.h"
#include "platform/Localizer.h"

namespace skerro {

namespace {

std::atomic<std::uint64_t> foreignHoldCount{0};

}  // namespace

ProtectedOperationLock& ProtectedOperationLock::shared() {
    static ProtectedOperationLock* instance = [] {
        // Never deleted, so the destructor does not run for it at exit; the system drops the flock
        // when the process ends.
        auto* made = new ProtectedOperationLock(SafeCopyStore::shared().root() / "Operation.lock");
        made->savesStoreIndexes_ = true;
        return made;
    }();
    return *instance;
}

ProtectedOperationLock& protectedOperationLock() { return ProtectedOperationLock::shared(); }

ProtectedOperationLock::ProtectedOperationLock(std::filesystem::path lockFile) : lockFile_(std::move(lockFile)) {}

ProtectedOperationLock::~ProtectedOperationLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::uint64_t ProtectedOperationLock::foreignHolds() { return foreignHoldCount.load(); }

bool ProtectedOperationLock::takeFileLock(bool wait) {
    createFolders(lockFile_.parent_path(), 0700);
    int fd = ::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw posixError(lockFile_);
    for (;;) {
        if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) break;
        if (errno == EINTR) continue;
        int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return false;
        errno = error;
        throw posixError(lockFile_);
    }
    fd_ = fd;
    noteHolder();
    return true;
}

// The lock file holds a counter that every holder raises. When it is not what this process wrote
// last time, someone else held the lock in between.
void ProtectedOperationLock::noteHolder() {
    std::uint64_t generation = 0;
    ssize_t got = ::pread(fd_, &generation, sizeof generation, 0);
    if (got != static_cast<ssize_t>(sizeof generation)) generation = 0;
    // The first take always counts, as there is no earlier value to compare. After that, having
    // written 8, reading 8 means nobody came between, while 9 means another holder did.
    if (!wroteGeneration_ || generation != lastGeneration_) foreignHoldCount.fetch_add(1);
    std::uint64_t next = generation + 1;
    if (::pwrite(fd_, &next, sizeof next, 0) == static_cast<ssize_t>(sizeof next)) {
        wroteGeneration_ = true;
        lastGeneration_ = next;
    } else {
        // After a failed write there is no value to compare with, so the next take counts as
        // foreign.
        wroteGeneration_ = false;
    }
}

void ProtectedOperationLock::lock() {
    {
        // The mutex is let go before the wait for the file, so that try_lock in other threads can
        // return false at once meanwhile.
        std::unique_lock guard(mutex_);
        released_.wait(guard, [this] { return !held_; });
        held_ = true;
    }
    try {
        takeFileLock(true);
    } catch (...) {
        // If held_ were not given back here, later calls to lock would wait forever.
        std::lock_guard guard(mutex_);
        held_ = false;
        released_.notify_all();
        throw;
    }
}

bool ProtectedOperationLock::try_lock() {
    {
        std::lock_guard guard(mutex_);
        if (held_) return false;
        held_ = true;
    }
    bool taken = false;
    try {
        taken = takeFileLock(false);
    } catch (...) {
        std::lock_guard guard(mutex_);
        held_ = false;
        released_.notify_all();
        throw;
    }
    if (!taken) {
        std::lock_guard guard(mutex_);
        held_ = false;
        released_.notify_all();
    }
    return taken;
}

void ProtectedOperationLock::unlock() {
    if (fd_ >= 0) {
        // Still the holder: no other instance can change the journal under the saved index.
        if (savesStoreIndexes_) SafeCopyStore::saveIndexesBeforeUnlock();
        ::close(fd_);  // releases the flock
        // Reset before held_ is cleared, since the next holder may store its own descriptor the
        // moment held_ is false.
        fd_ = -1;
    }
    std::lock_guard guard(mutex_);
    held_ = false;
    released_.notify_all();
}

std::unique_lock<ProtectedOperationLock> ProtectedOperationLock::acquireOnce() {
    if (!try_lock()) throw DuvaneError::busy();
    // try_lock already took the lock; without adopt_lock the constructor would lock again and wait
    // on itself.
    return std::unique_lock<ProtectedOperationLock>(*this, std::adopt_lock);
}

std::unique_lock<ProtectedOperationLock> ProtectedOperationLock::acquireWaiting(OperationControl* control,
                                                                                double intervalSeconds) {
    while (!try_lock()) {
        // Reached only after a failed try: a free lock is taken without asking the control, and a
        // null control leaves no way to cancel the wait.
        if (control) control->checkpoint();
        std::this_thread::sleep_for(std::chrono::duration<double>(intervalSeconds));
    }
    return std::unique_lock<ProtectedOperationLock>(*this, std::adopt_lock);
}

std::unique_lock<ProtectedOperationLock> ProtectedOperationLock::acquire() {
    return std::unique_lock<ProtectedOperationLock>(*this);
}

}  // namespace skerro
