#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>

namespace skerro {

class OperationControl;

// Lets one protected file operation run at a time: copy and move jobs, trash, permanent delete,
// rename, permission changes, sync runs and the recovery operations. Besides the lock inside this
// process it holds an exclusive flock on a file in the store's root, so two running instances of
// the program never interleave protected operations on one journal and vault.
//
// It is Lockable (lock, try_lock, unlock), and unlock may come from another thread than lock.
// The holder keeps it for the whole operation, journal writes included. Right before the program's
// lock lets go, the stores save their index files of unfinished records (SafeCopyStore::indexFile).
class ProtectedOperationLock {
public:
    // The lock of this program: the file "Operation.lock" in the shared store's root.
    static ProtectedOperationLock& shared();

    explicit ProtectedOperationLock(std::filesystem::path lockFile);
    ProtectedOperationLock(const ProtectedOperationLock&) = delete;
    ProtectedOperationLock& operator=(const ProtectedOperationLock&) = delete;
    ~ProtectedOperationLock();

    const std::filesystem::path& lockFile() const { return lockFile_; }

    // Waits as long as needed (the recovery operations).
    void lock();
    // One try. Failing to open the lock file throws its system error.
    bool try_lock();
    void unlock();

    // The forms the callers use; each returns the held lock, released when it goes.
    // File actions and the rename tool: one try, else "Another protected file operation is running.".
    std::unique_lock<ProtectedOperationLock> acquireOnce();
    // Transfer jobs that may wait and sync runs: checkpoint of the control (pause waits, cancel throws),
    // a pause of `intervalSeconds`, another try, until it is free.
    std::unique_lock<ProtectedOperationLock> acquireWaiting(OperationControl* control, double intervalSeconds = 0.05);
    // The recovery operations: waits without a time-out.
    std::unique_lock<ProtectedOperationLock> acquire();

    // Counts the times this process found, on taking a lock, that another process may have held it
    // since this process last did. Caches of what lives under the lock (the journal index, the vault
    // size) compare it, because another process's changes can land within the same tick of the file
    // system's clock and so leave a folder's modification time unchanged.
    static std::uint64_t foreignHolds();

private:
    bool takeFileLock(bool wait);
    void noteHolder();

    std::filesystem::path lockFile_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    int fd_ = -1;
    bool wroteGeneration_ = false;
    bool savesStoreIndexes_ = false;  // the program's lock: its holder saves the stores' index files
    std::uint64_t lastGeneration_ = 0;
};

// ProtectedOperationLock::shared().
ProtectedOperationLock& protectedOperationLock();

}  // namespace skerro
