/*
 * Gives tests static functions and constants that pass straight through to FileTransferJob members
 * of the same name, with no state or logic of their own. Most functions take the job to act on as
 * their first argument; the two that work on held folders alone need no job, because the member
 * they call is static. Results come back as the member returns them, so a returned reference stays
 * tied to what the job's own getter refers to and must not be used after that is gone.
 */
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "engine/FileTransferJob.h"

namespace skerro {

// The one way tests reach the steps and the state a FileTransferJob keeps to itself, so a step can be
// driven alone and what a run settled can be checked. Program code never includes this header.
struct FileTransferJobTestAccess {
    // The three limits are taken from the job rather than written out as numbers, so a test that
    // sizes its files by them follows the job when a limit changes.
    static constexpr std::size_t groupedFiles = FileTransferJob::groupedFiles;
    static constexpr std::int64_t groupedBytes = FileTransferJob::groupedBytes;
    static constexpr std::int64_t largestGroupedFile = FileTransferJob::largestGroupedFile;

    static HeldFolder createDirectory(FileTransferJob& job, const FolderEntry& source, const FolderEntry& destination) {
        return job.createDirectory(source, destination);
    }
    static void giveFolderAttributes(const HeldFolder& source, const HeldFolder& destination) {
        FileTransferJob::giveFolderAttributes(source, destination);
    }
    // Because of noexcept, an exception leaving the member would end the test program instead of
    // failing one test.
    static void closeUnfinishedFolder(mode_t sourceMode, const HeldFolder& destination) noexcept {
        FileTransferJob::closeUnfinishedFolder(sourceMode, destination);
    }
    static bool performWithErrorPrompt(FileTransferJob& job, const std::filesystem::path& source,
                                       const std::function<void()>& step) {
        return job.performWithErrorPrompt(source, step);
    }
    static std::pair<std::int64_t, std::int64_t> measure(FileTransferJob& job, const std::filesystem::path& item,
                                                         int depth) {
        return job.measure(item, depth);
    }
    static void skipExisting(FileTransferJob& job, const std::filesystem::path& source) { job.skipExisting(source); }

    static std::int64_t measuredFiles(const FileTransferJob& job) { return job.measuredFiles(); }
    static std::int64_t measuredBytes(const FileTransferJob& job) { return job.measuredBytes(); }
    static const std::optional<ConflictResolution>& stickyConflict(const FileTransferJob& job) {
        return job.stickyConflict();
    }
    static const std::optional<std::string>& renameSingleTo(const FileTransferJob& job) { return job.renameSingleTo(); }
    static std::size_t bufferSize(const FileTransferJob& job) { return job.bufferSize(); }
    static const SpeedMeter& meter(const FileTransferJob& job) { return job.meter(); }
    static const SafeCopyPolicy& policy(const FileTransferJob& job) { return job.policy(); }
    static SafeCopyStore& store(const FileTransferJob& job) { return job.store(); }
};

}  // namespace skerro
