// What a job does with an item whose destination is taken or whose step failed: the conflict
// resolution, the error prompt, and how failures and skips are recorded and measured.
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <system_error>

#include "core/CloudFiles.h"
#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "engine/FileSystemSupport.h"
#include "engine/FileTransferJob.h"
#include "engine/TransferSupport.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// Compared with `>`, and the measured item itself is depth 0: a folder at depth 511 is still
// listed, one at depth 512 makes measure throw.
constexpr int deepestListedFolder = 511;

// Seconds and nanoseconds are added before the cast, so the fraction survives as far as Date's own
// tick allows: 10 s and 500000000 ns give 10.5 s, not 10 s.
Date dateOf(const struct timespec& time) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(time.tv_sec) +
                                                           std::chrono::nanoseconds(time.tv_nsec)));
}

// An exception_ptr shows its type only when thrown again, hence the rethrow; the pointer must not
// be null. Errors that are not a DuvaneError count as "not denied", even if they carry a
// permission code.
bool isPermissionDenied(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DuvaneError& duvane) {
        return duvane.kind() == DuvaneError::Kind::permissionDenied;
    } catch (...) {
        return false;
    }
}

}  // namespace

// Gives the entry to write to, or nothing when the item must not go on (skipped, cancelled or
// failed). Each entry returned has an Approval stored under its path first: an empty one for a
// free name, the identity seen here for an overwrite. foundFree is only ever set to true, and only
// when the proposed name itself is free, so the caller must initialise it.
std::optional<FolderEntry> FileTransferJob::resolveDestination(const FolderEntry& source, const FolderEntry& proposed,
                                                               bool isDirectory, bool* foundFree, bool knownFree) {
    // A destination entry that cannot be looked at (no access to its folder, a path too long for the
    // system) is this item's failure, named by that entry.
    std::optional<struct stat> existing;
    try {
        // With knownFree the look is left out and existing stays empty, so the code below takes
        // the free-name path.
        if (!knownFree) existing = proposed.folder->entryStatus(proposed.name);
    } catch (const std::system_error& error) {
        throw DuvaneError::fromErrno(proposed.path, error.code().value());
    }
    const std::optional<SafeFileIdentity> existingIdentity =
        existing ? std::optional(SafeFileIdentity::fromStatus(*existing)) : std::nullopt;
    // Passes only when both sides are empty or both hold the same identity; an item that appeared,
    // vanished or changed since it was reviewed throws before any question is asked.
    if (enforceReviewedTarget_) {
        const bool asReviewed =
            existingIdentity ? reviewedTarget_ && *reviewedTarget_ == *existingIdentity : !reviewedTarget_;
        if (!asReviewed) throw destinationChangedError();
    }
    if (!existingIdentity) {
        if (foundFree) *foundFree = true;
        approvals_[proposed.path.string()] = Approval{std::nullopt};
        return proposed;
    }

    ConflictRequest request;
    request.source = source.path;
    request.destination = proposed.path;
    // The source as it is now; a source that cannot be looked at shows no size and no date.
    std::optional<struct stat> sourceStatus;
    try {
        sourceStatus = source.folder->entryStatus(source.name);
    } catch (...) {
    }
    if (sourceStatus) {
        request.sourceSize = sourceStatus->st_size;
        request.sourceDate = dateOf(sourceStatus->st_mtim);
    }
    request.destinationSize = existingIdentity->size;
    request.destinationDate = dateOf(existing->st_mtim);
    request.sourceIsDirectory = isDirectory;
    request.destinationIsDirectory = existingIdentity->isDirectory();
    request.vavoZorevEnabled = policy_.backup;

    ConflictResolution resolution;
    if (stickyConflict_) {
        resolution = *stickyConflict_;
    } else {
        const ConflictAnswer answer = context().askConflict(request);
        resolution = answer.resolution;
        // Cancel is not remembered. overwriteOlder is remembered as it stands, before the dates
        // decide, so each later item compares its own two dates. copyPackage reads this answer too
        // but does not set it.
        if (answer.applyToAll && resolution != ConflictResolution::cancel) stickyConflict_ = resolution;
    }

    if (resolution == ConflictResolution::overwriteOlder) {
        // An unknown date counts as the distant past.
        const Date sourceDate = request.sourceDate.value_or(Date::min());
        const Date destinationDate = request.destinationDate.value_or(Date::min());
        // Strictly newer: equal dates skip. A source without a date counts as Date::min(), which
        // is never greater, so it skips as well.
        resolution = sourceDate > destinationDate ? ConflictResolution::overwrite : ConflictResolution::skip;
    }

    switch (resolution) {
        case ConflictResolution::overwrite:
            // A folder on either side is not replaced here; the failure is recorded directly,
            // without a prompt, and the item ends.
            if (isDirectory || existingIdentity->isDirectory()) {
                recordFailure(source.path, DuvaneError::destinationExists(proposed.path.string()));
                return std::nullopt;
            }
            approvals_[proposed.path.string()] = Approval{existingIdentity};
            return proposed;
        case ConflictResolution::skip:
        // overwriteOlder was already turned into overwrite or skip above; the label only keeps the
        // switch complete.
        case ConflictResolution::overwriteOlder: skipExisting(source.path); return std::nullopt;
        case ConflictResolution::rename: {
            // Looking for a free name can fail (no access to the folder): that is this item's error.
            std::optional<FolderEntry> free;
            // The dereference of free below relies on a true result meaning that the step ran to
            // its end.
            if (!performWithErrorPrompt(source.path, [&] { free = freeNumberedName(proposed); })) return std::nullopt;
            approvals_[free->path.string()] = Approval{std::nullopt};
            return free;
        }
        // Ends the item by an empty result after cancelling the control, where copyPackage throws
        // for the same answer.
        case ConflictResolution::cancel: control_->cancel(); return std::nullopt;
    }
    return std::nullopt;
}

// Tries the proposed name, then numbers from 2 upward without a limit: if the plain name and
// numbers 2 and 3 are taken, number 4 is returned. The name is free only at the moment of the
// look; nothing reserves it, so the later step must still use an exclusive rename.
FolderEntry FileTransferJob::freeNumberedName(const FolderEntry& proposed) const {
    // Only "no such entry" is free: every other failure to look is thrown, naming the candidate.
    const auto isFree = [](const FolderEntry& candidate) {
        try {
            return !candidate.identity();
        } catch (const std::system_error& error) {
            throw DuvaneError::fromErrno(candidate.path, error.code().value());
        }
    };
    if (isFree(proposed)) return proposed;
    for (long number = 2;; ++number) {
        FolderEntry candidate = proposed.sibling(numberedName(proposed.name, number));
        if (isFree(candidate)) return candidate;
    }
}

bool FileTransferJob::performWithErrorPrompt(const fs::path& source, const std::function<void()>& step) {
    // The last argument maps an error to the one to use instead. Only a permission refusal on an
    // application bundle in a move job is replaced; other errors pass through unchanged.
    return context().perform(source, step, [&](const std::exception_ptr& error) {
        // Linux has no App Management; a refused bundle move still says that it was not tried another way,
        // and keeps the system's refusal for code to branch on.
        if (kind_ == Kind::move && isApplicationBundleName(itemName(source)) && isPermissionDenied(error))
            return std::make_exception_ptr(
                DuvaneError::general(
                    localized("The system denied moving this application: permission denied. The operation was not "
                              "retried using another method."))
                    .withCode(errorFacts(error).code));
        return error;
    });
}

void FileTransferJob::recordFailure(const fs::path& item, const std::exception_ptr& error) {
    context().recordFailure(item, error);
}

void FileTransferJob::recordFailure(const fs::path& item, const std::exception& error) {
    context().recordFailure(item, error);
}

// A skipped item still advances the done counters by its full measure. A skipped folder holding
// three 10-byte files adds 1 to skipped, 3 to doneFiles and 30 to doneBytes.
void FileTransferJob::skipExisting(const fs::path& source) {
    result_.skipped += 1;
    progress_.skippedCount = result_.skipped;
    std::pair<std::int64_t, std::int64_t> measured{0, 1};
    try {
        measured = measure(source, 0);
    } catch (...) {
        // Whatever measure throws, a too deep folder for instance, the skip still stands and
        // counts as one file of no bytes.
        measured = {0, 1};
    }
    if (fileLog) fileLog->record(source.string(), measured.first, JobFileLog::State::skipped);
    progress_.doneFiles += measured.second;
    progress_.doneBytes += measured.first;
    meter_.add(progress_.doneBytes, monotonicSeconds());
    report();
}

// Returns {bytes, files} for a whole tree and adds what it finds to measuredFiles_ and
// measuredBytes_ on the way. lstat keeps links from being followed, so a link is one file of no
// bytes. An item that cannot be looked at also gives {0, 1} but leaves the two members alone.
std::pair<std::int64_t, std::int64_t> FileTransferJob::measure(const fs::path& item, int depth) {
    struct stat status {};
    if (::lstat(item.c_str(), &status) != 0) return {0, 1};
    if (S_ISLNK(status.st_mode)) {
        measuredFiles_ += 1;
        return {0, 1};
    }
    if (S_ISDIR(status.st_mode)) {
        if (depth > deepestListedFolder) throw DuvaneError::general(localized("Folder nesting is too deep."));
        std::pair<std::int64_t, std::int64_t> total{0, 0};
        for (const std::string& name : folderEntryNames(item)) {
            checkpoint();
            const auto [bytes, files] = measure(item / name, depth + 1);
            total.first += bytes;
            total.second += files;
        }
        // The folder itself is not counted, so an empty one gives {0, 0}; moveNatively raises that
        // to one processed file.
        return total;
    }
    // Devices, sockets and the like skip the download request but are still counted with the size
    // lstat reports.
    if (S_ISREG(status.st_mode)) startCloudDownloadIfNeeded(item);
    measuredFiles_ += 1;
    measuredBytes_ += status.st_size;
    return {status.st_size, 1};
}

// The same count made through the held folder instead of by path, so each level is reached from
// its parent's entry. moveNatively uses this form, skipExisting the one by path.
std::pair<std::int64_t, std::int64_t> FileTransferJob::measure(const FolderEntry& item, int depth) {
    std::optional<SafeFileIdentity> found;
    try {
        found = item.identity();
    } catch (const std::system_error&) {
        return {0, 1};
    }
    if (!found) return {0, 1};
    if (found->isSymbolicLink()) {
        measuredFiles_ += 1;
        return {0, 1};
    }
    if (found->isDirectory()) {
        if (depth > deepestListedFolder) throw DuvaneError::general(localized("Folder nesting is too deep."));
        std::optional<HeldFolder> inner;
        try {
            inner = item.folder->enter(item.name, *found);
        } catch (const std::system_error&) {
        }
        std::pair<std::int64_t, std::int64_t> total{0, 0};
        // A folder that cannot be entered counts as {0, 0}, like an empty one, so measuring does
        // not fail the item. Errors from listing the names or from a child's checkpoint are not
        // caught here.
        if (!inner) return total;
        for (const std::string& name : inner->names()) {
            checkpoint();
            const auto [bytes, files] = measure(FolderEntry(*inner, name), depth + 1);
            total.first += bytes;
            total.second += files;
        }
        return total;
    }
    if (found->isRegularFile()) startCloudDownloadIfNeeded(item.path);
    measuredFiles_ += 1;
    measuredBytes_ += found->size;
    return {found->size, 1};
}

}  // namespace skerro
