// The walks of folders: a copied folder is merged into an existing one or created through the
// journal, its children copied in name order while neither folder may change underneath, and the
// created folder given its source's attributes once everything inside arrived; a folder that cannot
// move in one rename has its children moved one by one, and the emptied source folder is removed
// under a record of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileSystemSupport.h"
#include "engine/FileTransferJob.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferSupport.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;
using State = SafeCopyRecord::State;

namespace {

constexpr int deepestFolder = 511;

DuvaneError tooDeep() { return DuvaneError::general(localized("Folder nesting is too deep.")); }

bool somethingAt(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Plain byte order, so the walk takes the same order every time, whatever the names' encoding.
std::vector<std::string> sortedNames(const fs::path& folder) {
    std::vector<std::string> names = folderEntryNames(folder);
    std::sort(names.begin(), names.end());
    return names;
}

bool equalTo(const std::optional<SafeFileIdentity>& found, const SafeFileIdentity& expected) {
    return found && *found == expected;
}

bool sameNodeAs(const std::optional<SafeFileIdentity>& found, const SafeFileIdentity& expected) {
    return found && found->sameNode(expected);
}

// The permissions and modification date a folder had when the walk began. A merge move must not
// read them at the end: moving the children out has changed the source folder's date by then.
void giveFolderAttributes(const SafeFileIdentity& from, const fs::path& to) {
    if (::chmod(to.c_str(), from.mode & 07777) != 0) throw posixError(to);
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(from.modifiedSeconds), static_cast<long>(from.modifiedNanos)}};
    if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) throw posixError(to);
}

}  // namespace

bool FileTransferJob::copyFolder(const fs::path& source, const fs::path& target, int depth) {
    if (depth > deepestFolder) {
        recordFailure(source, tooDeep());
        return false;
    }
    if (depth == 0 && refuseExistingDestinations_ && somethingAt(target)) {
        skipExisting(source);
        return false;
    }

    const std::optional<fs::path> resolved = folderDestination(source, target);
    if (!resolved) return false;
    const fs::path destination = *resolved;

    // A reviewed copy only ever creates the one empty folder the user looked at.
    if (enforceReviewedTarget_) {
        if (depth > 0) throw sourceChangedError();
        if (SafeFileIdentity::capture(source) != reviewedSource_ ||
            SafeFileIdentity::capture(destination) != reviewedTarget_)
            throw sourceChangedError();
        if (!folderEntryNames(source).empty()) throw sourceChangedError();
    }

    const bool existed = somethingAt(destination);
    if (depth == 0 && refuseExistingDestinations_ && existed) {
        skipExisting(source);
        return false;
    }
    if (enforceReviewedTarget_ && existed) throw destinationChangedError();
    if (!performWithErrorPrompt(source, [&] {
            if (!existed) createDirectory(source, destination);
        }))
        return false;

    // A folder that vanished or was replaced right here is reported, so the job never ends as
    // finished without it.
    const std::optional<SafeFileIdentity> sourceFolder = SafeFileIdentity::capture(source);
    if (!sourceFolder || !sourceFolder->isDirectory()) {
        recordFailure(source, sourceChangedError());
        return false;
    }
    const std::optional<SafeFileIdentity> destinationFolder = SafeFileIdentity::capture(destination);
    if (!destinationFolder || !destinationFolder->isDirectory()) {
        recordFailure(source, destinationChangedError());
        return false;
    }

    std::vector<std::string> names;
    try {
        names = sortedNames(source);
    } catch (...) {
        recordFailure(source, DuvaneError::from(std::current_exception(), source.string()));
        return false;
    }
    if (enforceReviewedTarget_ && !names.empty()) throw sourceChangedError();

    bool allOK = true;
    for (const std::string& name : names) {
        if (!equalTo(SafeFileIdentity::capture(source), *sourceFolder) ||
            !sameNodeAs(SafeFileIdentity::capture(destination), *destinationFolder)) {
            recordFailure(source, sourceChangedError());
            return false;
        }
        allOK = copyItem(source / name, destination / name, depth + 1) && allOK;
    }

    // Entries added, removed or renamed in the source while its children were copied.
    if (!equalTo(SafeFileIdentity::capture(source), *sourceFolder) ||
        !sameNodeAs(SafeFileIdentity::capture(destination), *destinationFolder) || sortedNames(source) != names) {
        recordFailure(source, sourceChangedError());
        return false;
    }

    // Only now, so copying the children cannot change the date again; a folder with a skipped or
    // failed child keeps the defaults, and a merged folder keeps its own.
    if (!existed && allOK) {
        try {
            copyFolderAttributes(source, destination);
        } catch (...) {
            recordFailure(source, DuvaneError::from(std::current_exception(), source.string()));
            return false;
        }
    }
    return allOK;
}

std::optional<fs::path> FileTransferJob::folderDestination(const fs::path& source, const fs::path& target) {
    // An existing folder is merged into without asking; anything else there is a conflict, which a
    // folder can only answer by another name, a skip or a cancel.
    const std::optional<SafeFileIdentity> there = SafeFileIdentity::capture(target);
    if (!there || there->isDirectory()) return target;
    return resolveDestination(source, target, true);
}

bool FileTransferJob::mergeMoveFolder(const fs::path& source, const fs::path& target, int depth) {
    const std::optional<fs::path> resolved = folderDestination(source, target);
    if (!resolved) return false;
    const fs::path destination = *resolved;

    const bool existed = somethingAt(destination);
    const std::optional<SafeFileIdentity> sourceFolder = SafeFileIdentity::capture(source);
    if (!sourceFolder) throw DuvaneError::notFound(source.string());
    if (!existed && !performWithErrorPrompt(source, [&] { createDirectory(source, destination); })) return false;

    const std::optional<SafeFileIdentity> destinationFolder = SafeFileIdentity::capture(destination);
    if (!destinationFolder || !destinationFolder->isDirectory()) {
        recordFailure(source, DuvaneError::destinationExists(destination.string()));
        return false;
    }

    bool allOK = true;
    for (const std::string& name : sortedNames(source)) {
        if (!sameNodeAs(SafeFileIdentity::capture(source), *sourceFolder) ||
            !sameNodeAs(SafeFileIdentity::capture(destination), *destinationFolder)) {
            recordFailure(source, sourceChangedError());
            return false;
        }
        allOK = moveItem(source / name, destination / name, depth + 1) && allOK;
    }
    // Whatever could not be moved stays in the source folder, and so does the folder.
    if (!allOK) return false;

    checkpoint();
    if (!sameNodeAs(SafeFileIdentity::capture(destination), *destinationFolder)) {
        recordFailure(source, destinationChangedError());
        return false;
    }
    if (!existed) giveFolderAttributes(*sourceFolder, destination);
    return removeEmptiedFolder(source, destination, *sourceFolder);
}

bool FileTransferJob::removeEmptiedFolder(const fs::path& source, const fs::path& destination,
                                          const SafeFileIdentity& expected) {
    SafeCopyRecord record =
        SafeCopyRecord::make(SafeCopyRecord::Kind::removeEmptyDirectory, operationID_, source, destination);
    record.queueJobID = queueJobID_;
    record.syncProfileName = syncProfileName_;
    // The folder the walk emptied, still the same node, and its identity as it is now.
    record.sourceIdentity = SafeFileIdentity::capture(source);
    if (!sameNodeAs(record.sourceIdentity, expected)) {
        recordFailure(source, sourceChangedError());
        return false;
    }
    record.setState(State::sourceRemovalPending);
    store_->write(record);

    // rmdir removes only an empty folder: anything that arrived in the meantime keeps it there.
    if (::rmdir(source.c_str()) != 0) {
        const DuvaneError error = errnoError(source);
        record.setState(State::recoveryRequired, error.description());
        try {
            store_->write(record);
        } catch (...) {
        }
        recordFailure(source, error);
        return false;
    }
    fsyncDirectory(parentFolder(source));
    record.setState(State::completed);
    store_->write(record);
    discardUnlessKeepingHistory(record);
    return true;
}

}  // namespace skerro
