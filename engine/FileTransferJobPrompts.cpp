// What a job does with an item whose destination is taken or whose step failed: the conflict
// resolution, the error prompt, and how failures and skips are recorded and measured.
#include <sys/stat.h>

#include <cctype>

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

constexpr int deepestListedFolder = 511;

std::string lowercased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The extension as file names carry it: after the last ".", none for ".profile" or "name.".
std::string extensionOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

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

std::optional<fs::path> FileTransferJob::resolveDestination(const fs::path& source, const fs::path& proposed,
                                                            bool isDirectory) {
    const std::optional<SafeFileIdentity> existing = SafeFileIdentity::capture(proposed);
    if (enforceReviewedTarget_) {
        const bool asReviewed = existing ? reviewedTarget_ && *reviewedTarget_ == *existing : !reviewedTarget_;
        if (!asReviewed) throw destinationChangedError();
    }
    if (!existing) {
        approvals_[proposed.string()] = Approval{std::nullopt};
        return proposed;
    }

    ConflictRequest request;
    request.source = source;
    request.destination = proposed;
    struct stat sourceStatus {};
    if (::lstat(source.c_str(), &sourceStatus) == 0) request.sourceSize = sourceStatus.st_size;
    request.destinationSize = existing->size;
    request.sourceDate = entryModificationDate(source);
    request.destinationDate = entryModificationDate(proposed);
    request.sourceIsDirectory = isDirectory;
    request.destinationIsDirectory = existing->isDirectory();
    request.vavoZorevEnabled = policy_.backup;

    ConflictResolution resolution;
    if (stickyConflict_) {
        resolution = *stickyConflict_;
    } else {
        const ConflictAnswer answer = conflictHandler ? conflictHandler(request) : ConflictAnswer{};
        resolution = answer.resolution;
        if (answer.applyToAll && resolution != ConflictResolution::cancel) stickyConflict_ = resolution;
    }

    if (resolution == ConflictResolution::overwriteOlder) {
        // An unknown date counts as the distant past.
        const Date sourceDate = request.sourceDate.value_or(Date::min());
        const Date destinationDate = request.destinationDate.value_or(Date::min());
        resolution = sourceDate > destinationDate ? ConflictResolution::overwrite : ConflictResolution::skip;
    }

    switch (resolution) {
        case ConflictResolution::overwrite:
            if (isDirectory || existing->isDirectory()) {
                recordFailure(source, DuvaneError::destinationExists(proposed.string()));
                return std::nullopt;
            }
            approvals_[proposed.string()] = Approval{existing};
            return proposed;
        case ConflictResolution::skip:
        case ConflictResolution::overwriteOlder:
            skipExisting(source);
            return std::nullopt;
        case ConflictResolution::rename: {
            // Looking for a free name can fail (no access to the folder): that is this item's error.
            std::optional<fs::path> free;
            if (!performWithErrorPrompt(source, [&] { free = freeNumberedName(proposed); })) return std::nullopt;
            approvals_[free->string()] = Approval{std::nullopt};
            return free;
        }
        case ConflictResolution::cancel:
            control_->cancel();
            return std::nullopt;
    }
    return std::nullopt;
}

fs::path FileTransferJob::freeNumberedName(const fs::path& proposed) const {
    const fs::path folder = parentFolder(proposed);
    const std::string name = itemName(proposed);
    if (nameIsFree(name, folder)) return proposed;
    for (long number = 2;; ++number) {
        const std::string candidate = numberedName(name, number);
        if (nameIsFree(candidate, folder)) return folder / candidate;
    }
}

bool FileTransferJob::performWithErrorPrompt(const fs::path& source, const std::function<void()>& step) {
    for (;;) {
        try {
            step();
            return true;
        } catch (...) {
            std::exception_ptr error = std::current_exception();
            if (isCancellation(error)) throw;
            error = DuvaneError::from(error, source.string());
            if (isCancellation(error)) std::rethrow_exception(error);
            // Linux has no App Management; a refused bundle move still says that it was not tried another way.
            if (kind_ == Kind::move && lowercased(extensionOf(itemName(source))) == "app" && isPermissionDenied(error))
                error = std::make_exception_ptr(DuvaneError::general(
                    localized("The system denied moving this application: permission denied. The operation was not "
                              "retried using another method.")));
            if (skipAllErrors_) {
                recordFailure(source, error);
                return false;
            }
            const ErrorAnswer answer = errorHandler ? errorHandler(error, source) : ErrorAnswer::skip;
            switch (answer) {
                case ErrorAnswer::retry: continue;
                case ErrorAnswer::skip: recordFailure(source, error); return false;
                case ErrorAnswer::skipAll:
                    skipAllErrors_ = true;
                    recordFailure(source, error);
                    return false;
                case ErrorAnswer::cancel: control_->cancel(); throw DuvaneError::cancelled();
            }
            recordFailure(source, error);
            return false;
        }
    }
}

void FileTransferJob::recordFailure(const fs::path& item, const std::exception_ptr& error) {
    result_.failures.push_back({item.string(), errorDescription(error)});
    if (fileLog) fileLog->record(item.string(), std::nullopt, JobFileLog::State::failed);
    progress_.errorCount = static_cast<std::int64_t>(result_.failures.size());
    report();
}

void FileTransferJob::recordFailure(const fs::path& item, const std::exception& error) {
    result_.failures.push_back({item.string(), errorDescription(error)});
    if (fileLog) fileLog->record(item.string(), std::nullopt, JobFileLog::State::failed);
    progress_.errorCount = static_cast<std::int64_t>(result_.failures.size());
    report();
}

void FileTransferJob::skipExisting(const fs::path& source) {
    result_.skipped += 1;
    progress_.skippedCount = result_.skipped;
    std::pair<std::int64_t, std::int64_t> measured{0, 1};
    try {
        measured = measure(source, 0);
    } catch (...) {
        measured = {0, 1};
    }
    if (fileLog) fileLog->record(source.string(), measured.first, JobFileLog::State::skipped);
    progress_.doneFiles += measured.second;
    progress_.doneBytes += measured.first;
    meter_.add(progress_.doneBytes, monotonicSeconds());
    report();
}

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
        return total;
    }
    if (S_ISREG(status.st_mode)) startCloudDownloadIfNeeded(item);
    measuredFiles_ += 1;
    measuredBytes_ += status.st_size;
    return {status.st_size, 1};
}

}  // namespace skerro
