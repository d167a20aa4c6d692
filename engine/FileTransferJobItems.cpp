// The dispatch of one item of a job: which road a file, link, folder, package or application bundle
// takes in a copy or a move. The run calls copyItem or moveItem for each source at depth 0; the
// folder walks call them again for each child at depth + 1.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "engine/FileTransferJob.h"
#include "engine/TransferSupport.h"
#include "platform/Clock.h"
#include "platform/Localizer.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

constexpr int deepestFolder = 511;

bool isApplicationBundle(const fs::path& item) {
    std::string name = itemName(item);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "app";
}

}  // namespace

bool FileTransferJob::copyItem(const fs::path& source, const fs::path& target, int depth) {
    checkpoint();
    if (depth == 0) {
        auto required = requiredSourceDigests_.find(source);
        if (required != requiredSourceDigests_.end() && required->second.starts_with("package-v1:")) {
            const std::string digest = required->second;
            return performWithErrorPrompt(source, [&] { copyPackage(source, target, digest); });
        }
    }
    struct stat status {};
    const bool isFolder = ::lstat(source.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    if (isFolder) return copyFolder(source, target, depth);
    // Files, links (copied as links), other types and vanished items: the per-file copy decides.
    return copyFileItem(source, target);
}

bool FileTransferJob::copyFileItem(const fs::path& source, const fs::path& target) {
    const std::optional<fs::path> destination = resolveDestination(source, target, false);
    if (!destination) return false;
    return performWithErrorPrompt(source, [&] { copyFile(source, *destination, false); });
}

bool FileTransferJob::moveItem(const fs::path& source, const fs::path& target, int depth) {
    downloadIfCloudPlaceholder(source);
    checkpoint();
    const bool onSameVolume = sameVolume(source, parentFolder(target));
    const bool targetAbsent = !SafeFileIdentity::capture(target).has_value();
    struct stat status {};
    const bool isFolder = ::lstat(source.c_str(), &status) == 0 && S_ISDIR(status.st_mode);

    if (!isFolder) {
        if (targetAbsent && onSameVolume) return moveNatively(source, target, depth, false, false, true);
        return moveByCopy(source, target);
    }
    if (isApplicationBundle(source)) return moveNatively(source, target, depth, true, true, onSameVolume);
    if (targetAbsent && onSameVolume) return moveNatively(source, target, depth, true, false, true);
    if (depth > deepestFolder) {
        recordFailure(source, DuvaneError::general(localized("Folder nesting is too deep.")));
        return false;
    }
    return mergeMoveFolder(source, target, depth);
}

bool FileTransferJob::moveByCopy(const fs::path& source, const fs::path& target) {
    const std::optional<fs::path> destination = resolveDestination(source, target, false);
    if (!destination) return false;
    return performWithErrorPrompt(source, [&] { copyFile(source, *destination, true); });
}

bool FileTransferJob::moveNatively(const fs::path& source, const fs::path& target, int depth, bool isFolder,
                                   bool isBundle, bool onSameVolume) {
    const std::optional<fs::path> destination = resolveDestination(source, target, isFolder);
    if (!destination) return false;
    const auto refuseBundle = [&] {
        recordFailure(source, DuvaneError::unsupported(
                                  localized("Cross-volume application moves require a verified package transfer.")));
        return false;
    };
    if (isBundle && !onSameVolume) return refuseBundle();

    const auto [bytes, files] = measure(source, 0);
    progress_.currentFile = itemName(source);
    bool moved = true;
    const bool succeeded = performWithErrorPrompt(source, [&] { moved = nativeMove(source, *destination, source); });
    if (succeeded && !moved) {
        // The file system refused to rename across its mount points: take the copy road to the same,
        // already approved destination.
        if (isBundle) return refuseBundle();
        if (isFolder) return mergeMoveFolder(source, *destination, depth);
        return performWithErrorPrompt(source, [&] { copyFile(source, *destination, true); });
    }
    if (succeeded) {
        if (fileLog) fileLog->record(source.string(), bytes, JobFileLog::State::done);
        progress_.doneFiles += files;
        progress_.doneBytes += bytes;
        meter_.add(progress_.doneBytes, monotonicSeconds());
        report();
        result_.processedFiles += std::max<std::int64_t>(files, 1);
    }
    return succeeded;
}

}  // namespace skerro
