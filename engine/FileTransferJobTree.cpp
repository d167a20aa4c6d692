// The walks of folders: a copied folder is merged into an existing one or created through the
// journal, its children copied in name order while neither folder may change underneath, and the
// created folder given its source's attributes once everything inside arrived; a folder that cannot
// move in one rename has its children moved one by one, and the emptied source folder is removed
// under a record of its own. Both walks hold the source and the destination folder open from the
// moment they enter or create them, and act on them and their children only through them.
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

constexpr int deepestTreeFolder = 511;

DuvaneError tooDeep() { return DuvaneError::general(localized("Folder nesting is too deep.")); }

// Plain byte order, so the walk takes the same order every time, whatever the names' encoding.
std::vector<std::string> sortedNames(const HeldFolder& folder) {
    std::vector<std::string> names = folder.names();
    std::sort(names.begin(), names.end());
    return names;
}

bool treeIdentityEquals(const std::optional<SafeFileIdentity>& found, const SafeFileIdentity& expected) {
    return found && *found == expected;
}

// The folder at an entry, held; nothing when something else (or nothing) is there.
std::optional<HeldFolder> enterFolder(const FolderEntry& entry) {
    const std::optional<SafeFileIdentity> there = entry.identity();
    if (!there || !there->isDirectory()) return std::nullopt;
    return entry.folder->enter(entry.name, *there);
}

// The error of a walk stopped by its check of both folders: the destination's side when its folder
// is no longer in place, the source's otherwise.
DuvaneError changedSide(const HeldFolder& destinationFolder) {
    return destinationFolder.inPlace() ? sourceChangedError() : destinationChangedError();
}

// What the test hook is told at a folder's attributes: a record naming the two folders, never stored.
SafeCopyRecord foldersForTests(const Uuid& operation, const FolderEntry& source, const FolderEntry& destination) {
    return SafeCopyRecord::make(SafeCopyRecord::Kind::createDirectory, operation, source.path, destination.path);
}

}  // namespace

bool FileTransferJob::copyFolder(const FolderEntry& source, const FolderEntry& target, int depth) {
    if (depth > deepestTreeFolder) {
        recordFailure(source.path, tooDeep());
        return false;
    }
    if (depth == 0 && refuseExistingDestinations_ && target.identity()) {
        skipExisting(source.path);
        return false;
    }

    const std::optional<FolderEntry> resolved = folderDestination(source, target);
    if (!resolved) return false;
    const FolderEntry& destination = *resolved;

    // A reviewed copy only ever creates the one empty folder the user looked at.
    if (enforceReviewedTarget_) {
        if (depth > 0) throw sourceChangedError();
        if (source.identity() != reviewedSource_ || destination.identity() != reviewedTarget_)
            throw sourceChangedError();
        const std::optional<HeldFolder> reviewed = enterFolder(source);
        if (!reviewed || !reviewed->names().empty()) throw sourceChangedError();
    }

    const bool existed = destination.identity().has_value();
    if (depth == 0 && refuseExistingDestinations_ && existed) {
        skipExisting(source.path);
        return false;
    }
    if (enforceReviewedTarget_ && existed) throw destinationChangedError();
    std::optional<HeldFolder> created;
    if (!performWithErrorPrompt(source.path, [&] {
            if (!existed) created = createDirectory(source, destination);
        }))
        return false;

    // From here on both folders are held. One that vanished or was replaced right here is reported,
    // so the job never ends as finished without it; a created folder then stays owner-only.
    const std::optional<SafeFileIdentity> sourceIdentity = source.identity();
    std::optional<HeldFolder> sourceFolder;
    std::optional<HeldFolder> merged;
    try {
        if (sourceIdentity && sourceIdentity->isDirectory())
            sourceFolder = source.folder->enter(source.name, *sourceIdentity);
        if (sourceFolder && !created) merged = enterFolder(destination);
    } catch (...) {
        // A folder that cannot be opened fails as its listing would.
        if (created && sourceIdentity) closeUnfinishedFolder(sourceIdentity->mode, *created);
        recordFailure(source.path, DuvaneError::fromErrno(source.path, std::current_exception()));
        return false;
    }
    if (!sourceFolder) {
        recordFailure(source.path, sourceChangedError());
        return false;
    }
    const HeldFolder* destinationFolder = created ? &*created : merged ? &*merged : nullptr;
    if (!destinationFolder || !destinationFolder->inPlace()) {
        if (created) closeUnfinishedFolder(sourceIdentity->mode, *created);
        recordFailure(source.path, destinationChangedError());
        return false;
    }
    // A folder an earlier run made and left unfinished is finished as if this run had made it.
    const std::optional<SafeCopyRecord> earlier =
        merged ? earlierMadeFolder(*sourceFolder, destination, *merged) : std::nullopt;
    const HeldFolder* made = created ? &*created : earlier ? &*merged : nullptr;

    const std::size_t failuresBefore = result_.failures.size();
    bool complete = false;
    try {
        complete = copyFolderChildren(source, *sourceFolder, *sourceIdentity, *destinationFolder, depth);
    } catch (...) {
        if (created) closeUnfinishedFolder(sourceFolder->opened().st_mode, *created);
        throw;
    }
    // A merged folder keeps its own attributes, however well its children went.
    if (!made) return complete;
    // Children skipped as the user chose leave the folder as a clean run leaves it; a child that
    // failed, or a source that changed, leaves it unfinished.
    if (!complete && result_.failures.size() != failuresBefore) {
        closeUnfinishedFolder(sourceFolder->opened().st_mode, *made);
        return false;
    }
    // Only now, so copying the children cannot change the date again.
    runTestHook(TestPoint::beforeFolderAttributes, foldersForTests(operationID_, source, destination));
    try {
        giveFolderAttributes(*sourceFolder, *made);
    } catch (...) {
        recordFailure(source.path, DuvaneError::fromErrno(source.path, std::current_exception()));
        return false;
    }
    // Finished: its record is no longer needed as proof.
    if (earlier) discardUnlessKeepingHistory(*earlier);
    settleMadeFolder(destination.path.string());
    return complete;
}

bool FileTransferJob::copyFolderChildren(const FolderEntry& source, const HeldFolder& sourceFolder,
                                         const SafeFileIdentity& sourceIdentity, const HeldFolder& destinationFolder,
                                         int depth) {
    std::vector<std::string> names;
    try {
        names = sortedNames(sourceFolder);
    } catch (...) {
        recordFailure(source.path, DuvaneError::fromErrno(source.path, std::current_exception()));
        return false;
    }
    if (enforceReviewedTarget_ && !names.empty()) throw sourceChangedError();

    // The source unchanged in every field and the destination still the folder at its place: a
    // folder swapped for anything else (a link above all) stops the walk here.
    const auto sourceUnchanged = [&] { return treeIdentityEquals(source.identity(), sourceIdentity); };
    bool stopped = false;
    const bool allOK = walkChildrenInGroups(
        sourceFolder, destinationFolder, names, false, sourceUnchanged,
        [&] {
            recordFailure(source.path, changedSide(destinationFolder));
            stopped = true;
        },
        [&](const FolderEntry& child, const FolderEntry& target) { return copyItem(child, target, depth + 1); });
    if (stopped) return false;

    // The destination moved, or entries were added, removed or renamed in the source while its
    // children were copied.
    if (!destinationFolder.inPlace()) {
        recordFailure(source.path, destinationChangedError());
        return false;
    }
    if (!sourceUnchanged() || sortedNames(sourceFolder) != names) {
        recordFailure(source.path, sourceChangedError());
        return false;
    }
    return allOK;
}

std::optional<FolderEntry> FileTransferJob::folderDestination(const FolderEntry& source, const FolderEntry& target) {
    // An existing folder is merged into without asking; anything else there is a conflict, which a
    // folder can only answer by another name, a skip or a cancel.
    const std::optional<SafeFileIdentity> there = target.identity();
    if (!there || there->isDirectory()) return target;
    return resolveDestination(source, target, true);
}

bool FileTransferJob::mergeMoveFolder(const FolderEntry& source, const FolderEntry& target, int depth) {
    const std::optional<FolderEntry> resolved = folderDestination(source, target);
    if (!resolved) return false;
    const FolderEntry& destination = *resolved;

    const bool existed = destination.identity().has_value();
    const std::optional<SafeFileIdentity> sourceIdentity = source.identity();
    if (!sourceIdentity) throw DuvaneError::notFound(source.path.string());
    // Held before anything leaves it: the permissions and date it had then are those the created
    // folder takes, since moving the children out changes the source folder's date.
    const std::optional<HeldFolder> sourceFolder =
        sourceIdentity->isDirectory() ? source.folder->enter(source.name, *sourceIdentity) : std::nullopt;
    if (!sourceFolder) {
        recordFailure(source.path, sourceChangedError());
        return false;
    }
    std::optional<HeldFolder> created;
    if (!existed && !performWithErrorPrompt(source.path, [&] { created = createDirectory(source, destination); }))
        return false;

    const std::optional<HeldFolder> merged = created ? std::nullopt : enterFolder(destination);
    const HeldFolder* destinationFolder = created ? &*created : merged ? &*merged : nullptr;
    if (!destinationFolder || !destinationFolder->inPlace()) {
        if (created) closeUnfinishedFolder(sourceFolder->opened().st_mode, *created);
        recordFailure(source.path, DuvaneError::destinationExists(destination.path.string()));
        return false;
    }
    // A folder an earlier run made and left unfinished is finished as if this run had made it.
    const std::optional<SafeCopyRecord> earlier =
        merged ? earlierMadeFolder(*sourceFolder, destination, *merged) : std::nullopt;
    const HeldFolder* made = created ? &*created : earlier ? &*merged : nullptr;

    const std::size_t failuresBefore = result_.failures.size();
    bool complete = false;
    try {
        // Whatever could not be moved stays in the source folder, and so does the folder.
        complete = moveFolderChildren(source, *sourceFolder, *destinationFolder, depth);
        if (complete) {
            checkpoint();
            if (!destinationFolder->inPlace()) {
                recordFailure(source.path, destinationChangedError());
                complete = false;
            }
        }
    } catch (...) {
        if (made) closeUnfinishedFolder(sourceFolder->opened().st_mode, *made);
        throw;
    }
    // As for a copy: children skipped as the user chose leave the folder as a clean run leaves it.
    const bool onlySkipped = !complete && result_.failures.size() == failuresBefore;
    if (made && !complete && !onlySkipped) closeUnfinishedFolder(sourceFolder->opened().st_mode, *made);
    if (made && (complete || onlySkipped)) {
        runTestHook(TestPoint::beforeFolderAttributes, foldersForTests(operationID_, source, destination));
        giveFolderAttributes(*sourceFolder, *made);
        if (earlier) discardUnlessKeepingHistory(*earlier);
        settleMadeFolder(destination.path.string());
    }
    if (!complete) return false;
    return removeEmptiedFolder(source, destination.path, *sourceFolder);
}

bool FileTransferJob::moveFolderChildren(const FolderEntry& source, const HeldFolder& sourceFolder,
                                         const HeldFolder& destinationFolder, int depth) {
    return walkChildrenInGroups(
        sourceFolder, destinationFolder, sortedNames(sourceFolder), true, [&] { return sourceFolder.inPlace(); },
        [&] { recordFailure(source.path, changedSide(destinationFolder)); },
        [&](const FolderEntry& child, const FolderEntry& target) { return moveItem(child, target, depth + 1); });
}

bool FileTransferJob::removeEmptiedFolder(const FolderEntry& source, const fs::path& destination,
                                          const HeldFolder& sourceFolder) {
    SafeCopyRecord record =
        SafeCopyRecord::make(SafeCopyRecord::Kind::removeEmptyDirectory, operationID_, source.path, destination);
    record.queueJobID = queueJobID_;
    record.syncProfileName = syncProfileName_;
    // The folder the walk emptied, still the same node at its place, and its identity as it is now.
    record.sourceIdentity = source.identity();
    if (!record.sourceIdentity || !record.sourceIdentity->sameNode(sourceFolder.identity())) {
        recordFailure(source.path, sourceChangedError());
        return false;
    }
    record.setState(State::sourceRemovalPending);
    store_->write(record);

    // Removing a folder removes only an empty one: anything that arrived in the meantime keeps it there.
    try {
        source.folder->removeFolder(source.name);
    } catch (const std::system_error& failure) {
        const DuvaneError error = DuvaneError::fromErrno(source.path, failure.code().value());
        record.setState(State::recoveryRequired, error.description());
        try {
            store_->write(record);
        } catch (...) {
        }
        recordFailure(source.path, error);
        return false;
    }
    source.folder->flush();
    record.setState(State::completed);
    store_->write(record);
    discardUnlessKeepingHistory(record);
    return true;
}

}  // namespace skerro
