#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skerro {

class OperationControl;

// Files of a cloud drive may be present only as placeholders whose content must be downloaded
// before it can be read. Linux has no such files: the default backend says nothing is a placeholder
// and every routine below passes at once. The rules stay here, over a backend, so that a cloud drive
// added later (and the tests) get the same handling.

enum class CloudDownloadingStatus { notDownloaded, downloaded, current };

// What the system tells about an item of a cloud drive.
struct CloudItemState {
    bool isUbiquitous = false;  // the item belongs to a cloud drive
    bool isRegularFile = false;
    std::optional<CloudDownloadingStatus> downloadingStatus;
};

// The state of a download that was asked for.
struct CloudDownloadState {
    std::optional<CloudDownloadingStatus> downloadingStatus;
    bool isDownloading = false;
    std::optional<std::string> downloadingError;  // the system's description of a failed download
};

class CloudFileBackend {
public:
    virtual ~CloudFileBackend() = default;
    // Whether an entry that lstat reports as a regular file carries the "content not on disk" flag.
    virtual bool hasDatalessFlag(const std::filesystem::path& path) = 0;
    // Throws the platform's error when the item's attributes cannot be read.
    virtual CloudItemState itemState(const std::filesystem::path& path) = 0;
    // Asks the system to start downloading; throws the platform's error when it refuses.
    virtual void startDownloading(const std::filesystem::path& path) = 0;
    // Read afresh, never from a cache; throws the platform's error when it cannot be read.
    virtual CloudDownloadState downloadState(const std::filesystem::path& path) = 0;
    // The pause between two polls of a waiting download.
    virtual void sleepFor(double seconds);

    // The backend the routines below use; setCurrent(nullptr) restores the system's.
    static std::shared_ptr<CloudFileBackend> current();
    static void setCurrent(std::shared_ptr<CloudFileBackend> backend);
};

// True when the file is a placeholder whose content is not downloaded. Never fails.
bool isCloudPlaceholder(const std::filesystem::path& file);

// Passes when the item may be read (symbolic links always pass); throws DuvaneError::unsupported
// ("Download the cloud file before starting this operation.") for a cloud file that is not
// downloaded, and the platform's error when the item's attributes cannot be read.
void requireDownloadedCloudFile(const std::filesystem::path& file);

// Starts the download of a placeholder and returns at once. Never fails.
void startCloudDownloadIfNeeded(const std::filesystem::path& file);

// Returns once every placeholder among the files is downloaded. Polls every 0.2 s; gives up after
// 60 s in a row in which the system did not report the file as downloading. Throws the platform's
// error, DuvaneError::general for a failed download, or DuvaneError::cancelled().
void downloadCloudFiles(const std::vector<std::filesystem::path>& files, OperationControl* control = nullptr);

}  // namespace skerro
