// The job's set-up, its run (lock, store, checks, background count, the loop over the sources) and
// its progress reports. The steps of one item live in the other FileTransferJob*.cpp files.
#include "engine/FileTransferJob.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <system_error>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "engine/FileSystemSupport.h"
#include "engine/PackageDigest.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferSupport.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"
#include "platform/Translatable.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// A required digest that starts with this prefix makes its source count as one file when measured,
// and exempts a folder from the rule that a reviewed folder must be empty.
constexpr const char* packagePrefix = "package-v1:";

// Allocated once and not deleted, so a job thread that still runs while the program's statics are
// destroyed finds a live mutex.
std::mutex& testHookMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

// Read and replaced only under testHookMutex. An empty function means that no hook is set.
std::function<void(FileTransferJob::TestPoint, const SafeCopyRecord&)>& testHook() {
    static auto* hook = new std::function<void(FileTransferJob::TestPoint, const SafeCopyRecord&)>();
    return *hook;
}

// Standardized, links resolved, no trailing "/": how the run tells whether a target is its source.
std::string canonicalText(const fs::path& path) {
    // weakly_canonical resolves the part of the path that exists and appends the rest, so a target
    // not yet created can be compared too. If resolving fails, the comparison falls back to the
    // standardized text with its links unresolved.
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(standardizedPath(path), error);
    if (error) canonical = standardizedPath(path);
    return standardizedPath(canonical).string();
}

}  // namespace

// Members are initialised in the order the class declares them, so control_ is already settled,
// and not null, when idleContext_ takes it. The options are a copy of the job's own, which is why
// their fields can be moved out one by one, the last of them in the body.
FileTransferJob::FileTransferJob(Kind kind, std::vector<fs::path> sources, fs::path destinationDirectory,
                                 std::shared_ptr<OperationControl> control, Options options)
    : kind_(kind),
      sources_(std::move(sources)),
      destinationDirectory_(std::move(destinationDirectory)),
      renameOverrides_(std::move(options.renameOverrides)),
      refuseExistingDestinations_(options.refuseExistingDestinations),
      control_(control ? std::move(control) : std::make_shared<OperationControl>()),
      meter_(5.0, monotonicSeconds()),
      stickyConflict_(options.presetConflictResolution),
      policy_(options.policy ? *options.policy : SafeCopyPolicy::current()),
      store_(options.store ? options.store : &SafeCopyStore::shared()),
      operationID_(Uuid::random()),
      queueJobID_(options.queueJobID),
      syncProfileName_(std::move(options.syncProfileName)),
      requiredSourceDigests_(std::move(options.requiredSourceDigests)),
      reviewedSource_(options.reviewedSource),
      reviewedTarget_(options.reviewedTarget),
      enforceReviewedTarget_(options.enforceReviewedTarget),
      reviewedPackageTargetDigest_(std::move(options.reviewedPackageTargetDigest)),
      reviewedPathCheck_(std::move(options.reviewedPathCheck)),
      waitForLock_(options.waitForLock),
      withinRecord_(options.withinRecord),
      sourceFolder_(options.sourceFolder),
      idleContext_(control_) {
    // The lambda keeps `this`, which stays valid because a job can be neither copied nor moved. It
    // lets steps driven outside run() record their failures in the same result.
    idleContext_.failureObserver = [this](const TransferFailure& failure) { noteFailure(failure); };
    // With several sources one name would send them all to the same target, so it is dropped and
    // targetName falls back to each source's own name.
    if (sources_.size() == 1) renameSingleTo_ = std::move(options.renameSingleTo);
    progress_.title = localized(kind_ == Kind::copy ? "Copy" : translatable("Move"));
    progress_.phase = TransferProgress::Phase::preparing;
    progress_.sourceDirectory = sources_.empty() ? std::string() : parentFolder(sources_.front()).string();
    progress_.destinationDirectory = destinationDirectory_.string();
    // True until a background counter starts: applyCount then leaves the totals alone, and
    // premeasurePackagesAndStartCount sets it to false when there is something to count.
    progress_.countingComplete = true;
}

FileTransferJob::FileTransferJob(Kind kind, std::vector<fs::path> sources, fs::path destinationDirectory,
                                 std::shared_ptr<OperationControl> control)
    : FileTransferJob(kind, std::move(sources), std::move(destinationDirectory), std::move(control), Options{}) {}

void FileTransferJob::setTestHookForTesting(std::function<void(TestPoint, const SafeCopyRecord&)> hook) {
    std::lock_guard guard(testHookMutex());
    testHook() = std::move(hook);
}

// The hook is copied under the lock and called after its release, so a hook may itself call
// setTestHookForTesting without deadlocking, and replacing it does not destroy the function being
// run.
void FileTransferJob::runTestHook(TestPoint point, const SafeCopyRecord& record) {
    std::function<void(TestPoint, const SafeCopyRecord&)> hook;
    {
        std::lock_guard guard(testHookMutex());
        if (!testHook()) return;
        hook = testHook();
    }
    hook(point, record);
}

void FileTransferJob::discardUnlessKeepingHistory(const SafeCopyRecord& record) {
    discardUnlessKeepingHistory(std::vector<const SafeCopyRecord*>{&record});
}

// The pointers refer to elements of `records`, which must stay unchanged until the call returns.
void FileTransferJob::discardUnlessKeepingHistory(const std::vector<SafeCopyRecord>& records) {
    std::vector<const SafeCopyRecord*> finished;
    for (const SafeCopyRecord& record : records) finished.push_back(&record);
    discardUnlessKeepingHistory(finished);
}

void FileTransferJob::discardUnlessKeepingHistory(const std::vector<const SafeCopyRecord*>& records) {
    if (policy_.history || records.empty()) return;
    try {
        store_->discardIfFinished(records);
    } catch (...) {
        // A finished record that stays behind is harmless; the item itself is done.
    }
}

// The old state, time and note are saved before setState so they can be put back. If the write of
// "commitPending" fails on a record in "copying", the caller gets the exception and a record that
// says "copying" again.
void FileTransferJob::storeState(SafeCopyRecord& record, SafeCopyRecord::State state) {
    const std::string stateBefore = record.state;
    const Date updatedBefore = record.updated;
    const std::optional<std::string> noteBefore = record.note;
    record.setState(state);
    try {
        store_->write(record);
    } catch (...) {
        record.state = stateBefore;
        record.updated = updatedBefore;
        record.note = noteBefore;
        throw;
    }
}

// Unlike storeState, a failed write is swallowed and the record in memory keeps the new state, so
// memory and journal may differ afterwards.
void FileTransferJob::storeFinalState(SafeCopyRecord& record, SafeCopyRecord::State state, const std::string& note) {
    record.setState(state, note);
    try {
        store_->write(record);
    } catch (...) {
        // The caller is already failing with the error that matters; the recovery check finds the
        // record in its last stored state.
    }
}

// At most two writes: the given state, then recoveryRequired with the first write's error as its
// note. A failure of the second is swallowed by storeFinalState. The description is built inside
// the handler, where current_exception still refers to the failed write.
void FileTransferJob::storeFailedState(SafeCopyRecord& record, SafeCopyRecord::State state, const std::string& note) {
    record.setState(state, note);
    try {
        store_->write(record);
    } catch (...) {
        storeFinalState(record, SafeCopyRecord::State::recoveryRequired, errorDescription(std::current_exception()));
    }
}

void FileTransferJob::checkpoint() { control_->checkpoint(); }

// An override for the source wins over the single rename, which wins over the source's own name.
// The override is looked up by path as spelled: a key "/a/x" does not match a source given as
// "/a/./x".
std::string FileTransferJob::targetName(const fs::path& source) const {
    if (auto override = renameOverrides_.find(source); override != renameOverrides_.end()) return override->second;
    if (renameSingleTo_) return *renameSingleTo_;
    return itemName(source);
}

// ---- Run ----

void FileTransferJob::noteFailure(const TransferFailure& failure) {
    // The error count is taken from the list, not incremented, so the two cannot drift apart. The
    // report is unforced and may be dropped by the spacing; the forced one at the end of run()
    // carries the final count.
    result_.failures.push_back(failure);
    if (fileLog) fileLog->record(failure.path, std::nullopt, JobFileLog::State::failed);
    progress_.errorCount = static_cast<std::int64_t>(result_.failures.size());
    report();
}

// Errors raised inside the outer try become part of the result: a cancel sets its flag, anything
// else adds a failure. result_ and progress_ are not reset here, so a second run would start with
// the first one's failures and totals.
TransferResult FileTransferJob::run(JobContext& context) {
    control_ = context.sharedControl();
    context_ = &context;
    // Each failure the context records is also the job's; the context's own observer still hears of it.
    const JobContext::FailureObserver callerObserver = context.failureObserver;
    // The lambda refers to callerObserver, a local of this call, so it must not stay in the
    // context after the return. `restore` is declared later and therefore destroyed first, which
    // puts the caller's observer back in time.
    context.failureObserver = [this, &callerObserver](const TransferFailure& failure) {
        noteFailure(failure);
        if (callerObserver) callerObserver(failure);
    };
    // Undone in a destructor so that it happens on every way out, exceptions included. Without it
    // context_ would keep pointing at a context that belongs to the caller and may be gone.
    const struct Restore {
        FileTransferJob* job;
        JobContext& context;
        const JobContext::FailureObserver& observer;
        ~Restore() {
            context.failureObserver = observer;
            job->context_ = &job->idleContext_;
        }
    } restore{this, context, callerObserver};

    if (!fileLog) fileLog = JobFileLog::current();
    progress_.phase = TransferProgress::Phase::preparing;
    report(true);

    try {
        // Declared first in the block and so released last: the folders, the spare files and the
        // carried states are all dealt with while the lock is held.
        std::unique_lock<ProtectedOperationLock> held =
            waitForLock_ ? protectedOperationLock().acquireWaiting(control_.get(), 0.05)
                         : protectedOperationLock().acquireOnce();
        store_->prepare();
        store_->removeLeftoverSpares();
        // The journal's spare files go while the lock is still held (destroyed before `held`).
        const struct SpareDropper {
            SafeCopyStore* store;
            ~SpareDropper() { store->dropSpares(); }
        } spareDropper{store_};
        // Each folder's real path is resolved once for the job's journal writes, not once per write.
        const SafeCopyStore::FolderPathScope folderPaths;
        preflight();
        // Held for the whole job: every top-level item is created relative to it.
        const HeldFolder destinationFolder = HeldFolder::open(destinationDirectory_);
        // A walk holds its source and destination folder open at each of up to 512 levels, and a walk
        // inside it (a digest, a package copy) as many again.
        ensureOpenFileLimit(4 * 512 + 64);
        premeasurePackagesAndStartCount();

        progress_.phase = TransferProgress::Phase::running;
        progress_.message.clear();
        // The meter was built in the constructor. It is reset here, after the wait for the lock
        // and the measuring of packages, just before the first source is transferred.
        meter_.reset(0);
        report(true);

        // States carried from copies that already finished must reach the journal even when a
        // later source ends the job, so they are stored before the exception goes on, still under
        // the lock.
        try {
            for (const fs::path& source : sources_) transferSource(source, destinationFolder);
        } catch (...) {
            storeCarriedStates();
            throw;
        }
        // Stored before the phase is chosen, because a failed write here adds failures and the job
        // must then end as failed.
        storeCarriedStates();

        // Catches a cancel that arrived after the last checkpoint of the last source.
        if (control_->isCancelled()) throw DuvaneError::cancelled();
        if (counter_) counter_->wait();
        applyCount();
        progress_.phase =
            result_.failures.empty() ? TransferProgress::Phase::finished : TransferProgress::Phase::failed;
    } catch (const DuvaneError& error) {
        if (error.isCancelled()) {
            // A cancel adds no failure of its own; those recorded before it stay in the result.
            result_.cancelled = true;
            progress_.phase = TransferProgress::Phase::cancelled;
        } else {
            // An error that ends the whole job may belong to no single source, such as a lock that
            // could not be taken, so it is filed under the destination folder.
            result_.failures.push_back(TransferFailure::of(destinationDirectory_.string(), error));
            progress_.phase = TransferProgress::Phase::failed;
            progress_.message = error.description();
        }
    } catch (...) {
        result_.failures.push_back(TransferFailure::of(destinationDirectory_.string(), std::current_exception()));
        const std::string message = result_.failures.back().message;
        progress_.phase = TransferProgress::Phase::failed;
        progress_.message = message;
    }

    // After an error or a cancel the counter may still be walking the sources.
    if (counter_) counter_->stop();
    progress_.message = result_.failures.empty() ? std::string() : result_.failures.back().message;
    progress_.errorCount = static_cast<std::int64_t>(result_.failures.size());
    progress_.skippedCount = result_.skipped;
    // Forced, since an unforced report could fall within the spacing of the one before and the
    // final phase would never be delivered.
    report(true);
    return result_;
}

// Looks at every source before any is transferred, so one bad source stops the job with nothing
// written to the destination. The destination is looked at with stat, so a link to a folder will
// do; a source with lstat, so a link counts as itself, even a dangling one.
void FileTransferJob::preflight() {
    struct stat folder {};
    if (::stat(destinationDirectory_.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        throw DuvaneError::notFound(destinationDirectory_.string());
    for (const fs::path& source : sources_) {
        struct stat status {};
        if (sourceFolder_) {
            const std::optional<struct stat> found = sourceFolder_->entryStatus(HeldFolder::entryName(source));
            if (!found) throw DuvaneError::notFound(source.string());
            status = *found;
        } else if (::lstat(source.c_str(), &status) != 0) {
            throw DuvaneError::notFound(source.string());
        }
        const fs::path target = destinationDirectory_ / targetName(source);
        // Compared with links resolved: with /b a link to /a, copying /a/x into /b gives /a/x on
        // both sides and is refused, while the same copy renamed to y passes.
        if (canonicalText(source) == canonicalText(target))
            throw DuvaneError::sameSourceAndDestination(source.string());
        // Refuses, for example, /a/docs into /a/docs/old, where the walk would meet its own
        // output. A source that is a link to a folder is not a directory to lstat and passes.
        if (S_ISDIR(status.st_mode) && isSameOrDescendant(destinationDirectory_, source))
            throw DuvaneError::copyIntoItself(source.string());
    }
}

// Packages are measured here, before the transfer starts, each as one file; the other sources are
// left to the background counter. With a package of 300 bytes and two files of 50 bytes together,
// the totals begin at 300 bytes and 1 file and end at 350 and 3.
void FileTransferJob::premeasurePackagesAndStartCount() {
    std::vector<fs::path> countList;
    for (const fs::path& source : sources_) {
        checkpoint();
        auto required = requiredSourceDigests_.find(source);
        if (required != requiredSourceDigests_.end() && required->second.starts_with(packagePrefix)) {
            progress_.totalBytes += packageDigest(source, control_.get()).bytes;
            progress_.totalFiles += 1;
        } else {
            countList.push_back(source);
        }
    }
    // The counter walks by path: the entries of a held source folder are counted as each is moved.
    if (countList.empty() || sourceFolder_) return;
    counter_ = SelectionCounter::make();
    // Kept apart because applyCount replaces the totals at each call: it needs the packages' fixed
    // share to add the counter's running figures to.
    countBase_ = {progress_.totalBytes, progress_.totalFiles};
    progress_.countingComplete = false;
    counter_->start(std::move(countList));
}

// What throws here ends the whole job: an invalid name, a changed review, an overlap, the recovery
// storage. A target that cannot be looked at, or a source folder that cannot be opened or has
// moved, is recorded for this source only and the loop goes on.
void FileTransferJob::transferSource(const fs::path& source, const HeldFolder& destinationFolder) {
    checkpoint();
    const std::string name = targetName(source);
    if (!isValidFileName(name)) throw DuvaneError::invalidName(name);
    const fs::path target = destinationDirectory_ / name;
    if (reviewedPathCheck_) reviewedPathCheck_();

    if (enforceReviewedTarget_) {
        std::optional<SafeFileIdentity> sourceNow = SafeFileIdentity::capture(source);
        std::optional<SafeFileIdentity> targetNow = SafeFileIdentity::capture(target);
        // Two absent identities compare equal, so a target reviewed as missing passes only while
        // it is still missing.
        if (sourceNow != reviewedSource_ || targetNow != reviewedTarget_) throw destinationChangedError();
        auto required = requiredSourceDigests_.find(source);
        const bool package = required != requiredSourceDigests_.end() && required->second.starts_with(packagePrefix);
        // A reviewed folder that is not a package passes only while it is empty; any entry in it
        // counts as a change of the source.
        if (sourceNow && sourceNow->isDirectory() && !package && !folderEntryNames(source).empty())
            throw sourceChangedError();
    }

    store_->assertNoUnfinishedOverlap(source, target, withinRecord_);
    const fs::path& root = store_->root();
    // A target inside the store is refused for both kinds. A move is also refused when its source
    // lies in the store or contains it, since it would take the journal away: with the store at
    // /data/store, moving /data is refused but copying it is not.
    if (isSameOrDescendant(target, root) ||
        (kind_ == Kind::move && (isSameOrDescendant(source, root) || isSameOrDescendant(root, source))))
        throw DuvaneError::general(localized("Recovery storage is protected from direct transfer operations."));

    progress_.sourceDirectory = parentFolder(source).string();

    const FolderEntry targetEntry(destinationFolder, name, target);
    if (refuseExistingDestinations_) {
        // A target that cannot be looked at is this source's failure, not the job's.
        bool taken = false;
        const bool lookedAt = performWithErrorPrompt(source, [&] {
            try {
                taken = targetEntry.identity().has_value();
            } catch (const std::system_error& error) {
                // Rethrown so that the error names the target, while the prompt and the recorded
                // failure are for the source.
                throw DuvaneError::fromErrno(target, error.code().value());
            }
        });
        if (!lookedAt) return;
        if (taken) {
            skipExisting(source);
            return;
        }
    }

    // Taken before the transfer to tell whether anything below this source was skipped or failed:
    // a folder with one skipped file among ten raises the count by one and is not listed as
    // successful.
    const std::int64_t skippedBefore = result_.skipped;
    const std::size_t failuresBefore = result_.failures.size();
    // Owns the parent folder when the caller holds none. It is declared out here because `from`
    // and sourceEntry use it until the item is done.
    std::optional<HeldFolder> sourceFolder;
    const HeldFolder* from = sourceFolder_;
    if (from) {
        // The journal names the item by the folder's name: moved elsewhere, the folder is no source.
        bool inPlace = false;
        // A check that throws leaves inPlace false, so a folder that cannot be confirmed is
        // treated as moved.
        try {
            inPlace = from->inPlace();
        } catch (...) {
        }
        if (!inPlace) {
            recordFailure(source, sourceChangedError());
            return;
        }
    } else {
        try {
            sourceFolder = HeldFolder::openParentOf(source);
        } catch (...) {
            recordFailure(source, DuvaneError::fromErrno(source, std::current_exception()));
            return;
        }
        from = &*sourceFolder;
    }
    const FolderEntry sourceEntry(*from, HeldFolder::entryName(source), source);
    const bool arrived =
        kind_ == Kind::move ? moveItem(sourceEntry, targetEntry, 0) : copyItem(sourceEntry, targetEntry, 0);
    if (arrived && result_.skipped == skippedBefore && result_.failures.size() == failuresBefore)
        result_.successfulSources.insert(standardizedPath(source));
}

// ---- Progress ----

void FileTransferJob::report(bool force) {
    const double now = monotonicSeconds();
    // With the default spacing of 0.1 seconds, a call 0.04 seconds after the last report returns
    // here, before the count or the speed is looked at.
    if (!force && now - lastReport_ < reportInterval) return;
    lastReport_ = now;
    // Only running and paused are exchanged for each other, so a report never overwrites preparing
    // or one of the final phases.
    if (progress_.phase == TransferProgress::Phase::running || progress_.phase == TransferProgress::Phase::paused)
        progress_.phase = control_->isPaused() ? TransferProgress::Phase::paused : TransferProgress::Phase::running;
    applyCount();
    progress_.bytesPerSecond = meter_.bytesPerSecond();
    progress_.remainingSeconds.reset();
    // A remaining time needs a complete total, and is given only while the message is empty or
    // says "Copying"; under any other message it stays absent.
    if (progress_.countingComplete && (progress_.message.empty() || progress_.message == localized("Copying")))
        progress_.remainingSeconds = meter_.remainingSeconds(progress_.totalBytes, progress_.doneBytes);
    context().report(progress_);
}

void FileTransferJob::applyCount() {
    if (!counter_ || progress_.countingComplete) return;
    const SelectionCounter::Totals counted = counter_->totals();
    // The count may lag behind the copy. With a base of 300 bytes, 200 counted and 800 done, the
    // total is shown as 800, never less than what is done.
    progress_.totalBytes = std::max(countBase_.first + counted.bytes, progress_.doneBytes);
    progress_.totalFiles = std::max(countBase_.second + counted.files, progress_.doneFiles);
    if (counted.done) progress_.countingComplete = true;
}

void FileTransferJob::addCopiedBytes(std::int64_t bytes) {
    progress_.doneBytes += bytes;
    // The meter is given the running total, not the size of this block.
    meter_.add(progress_.doneBytes, monotonicSeconds());
    report();
}

}  // namespace skerro
