// The dispatch of one item of a job: which road a file, link, folder, package or application bundle
// takes in a copy or a move. The run calls copyItem or moveItem for each source at depth 0; the
// folder walks call them again for each child at depth + 1.
#include <algorithm>
#include <cctype>
#include <system_error>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "engine/FileTransferJob.h"
#include "engine/TransferSupport.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

constexpr int deepestItemFolder = 511;

bool isApplicationBundle(const fs::path& item) { return isApplicationBundleName(lastPathComponent(item)); }

// lstat's view: a link to a folder is not a folder.
bool isFolder(const FolderEntry& item) {
    try {
        const std::optional<SafeFileIdentity> identity = item.identity();
        return identity && identity->isDirectory();
    } catch (...) {
        return false;
    }
}

// An entry's identity; a failure to look at it is thrown naming that entry.
std::optional<SafeFileIdentity> identityOf(const FolderEntry& entry) {
    try {
        return entry.identity();
    } catch (const std::system_error& error) {
        throw DuvaneError::fromErrno(entry.path, error.code().value());
    }
}

}  // namespace

bool FileTransferJob::underItemPrompt(const FolderEntry& source, const std::function<bool()>& item) {
    // A reviewed job is the one item the user looked at: anything amiss ends it, as its checks do.
    if (enforceReviewedTarget_) return item();
    bool arrived = false;
    return performWithErrorPrompt(source.path, [&] { arrived = item(); }) && arrived;
}

bool FileTransferJob::copyItem(const FolderEntry& source, const FolderEntry& target, int depth) {
    checkpoint();
    return underItemPrompt(source, [&] { return copyOneItem(source, target, depth); });
}

bool FileTransferJob::copyOneItem(const FolderEntry& source, const FolderEntry& target, int depth) {
    if (depth == 0) {
        auto required = requiredSourceDigests_.find(source.path);
        if (required != requiredSourceDigests_.end() && required->second.starts_with("package-v1:")) {
            const std::string digest = required->second;
            return performWithErrorPrompt(source.path, [&] { copyPackage(source, target, digest); });
        }
    }
    if (isFolder(source)) return copyFolder(source, target, depth);
    // Files, links (copied as links), other types and vanished items: the per-file copy decides.
    return copyFileItem(source, target);
}

bool FileTransferJob::copyFileItem(const FolderEntry& source, const FolderEntry& target) {
    const std::optional<FolderEntry> destination = resolveDestination(source, target, false);
    if (!destination) return false;
    return performWithErrorPrompt(source.path, [&] { copyFile(source, *destination, false); });
}

bool FileTransferJob::moveItem(const FolderEntry& source, const FolderEntry& target, int depth) {
    return underItemPrompt(source, [&] { return moveOneItem(source, target, depth); });
}

bool FileTransferJob::moveOneItem(const FolderEntry& source, const FolderEntry& target, int depth) {
    downloadIfCloudPlaceholder(source.path);
    checkpoint();
    const std::optional<SafeFileIdentity> sourceIdentity = identityOf(source);
    const std::optional<SafeFileIdentity> targetIdentity = identityOf(target);
    // One rename can do it only within the file system of the target's folder.
    const bool onSameVolume = sourceIdentity && sourceIdentity->device == target.folder->identity().device;
    const bool targetAbsent = !targetIdentity.has_value();
    const bool folder = sourceIdentity && sourceIdentity->isDirectory();

    if (!folder) {
        if (targetAbsent && onSameVolume) return moveNatively(source, target, depth, false, false, true);
        return moveByCopy(source, target);
    }
    if (isApplicationBundle(source.path)) return moveNatively(source, target, depth, true, true, onSameVolume);
    if (targetAbsent && onSameVolume) return moveNatively(source, target, depth, true, false, true);
    if (depth > deepestItemFolder) {
        recordFailure(source.path, DuvaneError::general(localized("Folder nesting is too deep.")));
        return false;
    }
    return mergeMoveFolder(source, target, depth);
}

bool FileTransferJob::moveByCopy(const FolderEntry& source, const FolderEntry& target) {
    const std::optional<FolderEntry> destination = resolveDestination(source, target, false);
    if (!destination) return false;
    return performWithErrorPrompt(source.path, [&] { copyFile(source, *destination, true); });
}

bool FileTransferJob::moveNatively(const FolderEntry& source, const FolderEntry& target, int depth, bool isFolder,
                                   bool isBundle, bool onSameVolume) {
    const std::optional<FolderEntry> resolved = resolveDestination(source, target, isFolder);
    if (!resolved) return false;
    const FolderEntry& destination = *resolved;
    const auto refuseBundle = [&] {
        recordFailure(
            source.path,
            DuvaneError::unsupported(localized("Cross-volume application moves require a verified package transfer.")));
        return false;
    };
    if (isBundle && !onSameVolume) return refuseBundle();

    const auto [bytes, files] = measure(source, 0);
    progress_.currentFile = itemName(source.path);
    bool moved = true;
    const bool succeeded = performWithErrorPrompt(source.path, [&] { moved = nativeMove(source, destination); });
    if (succeeded && !moved) {
        // The file system refused to rename across its mount points: take the copy road to the same,
        // already approved destination.
        if (isBundle) return refuseBundle();
        if (isFolder) return mergeMoveFolder(source, destination, depth);
        return performWithErrorPrompt(source.path, [&] { copyFile(source, destination, true); });
    }
    if (succeeded) {
        if (fileLog) fileLog->record(source.path.string(), bytes, JobFileLog::State::done);
        progress_.doneFiles += files;
        progress_.doneBytes += bytes;
        meter_.add(progress_.doneBytes, monotonicSeconds());
        report();
        result_.processedFiles += std::max<std::int64_t>(files, 1);
    }
    return succeeded;
}

}  // namespace skerro
