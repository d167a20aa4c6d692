#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/FileItem.h"
#include "engine/Job.h"

namespace skerro {

class FileProvider;

// The actions of the properties window on one item of a server connection (SFTP), each a job of the
// one shape: the confirmed permission change, the check that the administrator listing shows the item
// (the passwordless sudo policy), and the protected download into a fresh private folder. Each runs
// its work as one step of context.perform(): a failure is recorded in the result with its kind and
// the system's code (asked about when the context has an error handler), a cancel ends the result as
// cancelled. run() never throws.

// Sets the item's permission bits to `mode` on the server through the provider's remote permissions
// (a provider without them fails as unsupported). A refusal is a permissionDenied failure with the
// code EACCES.
class RemotePermissionJob : public Job {
public:
    RemotePermissionJob(std::shared_ptr<FileProvider> provider, FileItem item, int mode);
    TransferResult run(JobContext& context) override;

private:
    std::shared_ptr<FileProvider> provider_;
    FileItem item_;
    int mode_;
};

// Lists the item's folder (the item itself for a folder) through `administrator`, a provider in an
// administrator mode; a file must be listed there as a plain file (no link, no folder), or the check
// fails as notFound with the code ENOENT.
class ProtectedAccessCheckJob : public Job {
public:
    ProtectedAccessCheckJob(std::shared_ptr<FileProvider> administrator, FileItem item);
    TransferResult run(JobContext& context) override;

private:
    std::shared_ptr<FileProvider> administrator_;
    FileItem item_;
};

// Fetches the item through `administrator` into staging and moves it into a new private folder
// inside `destination` (moveIntoProtectedFolder); the staging always goes. folder() is the new
// folder once the job has succeeded.
class ProtectedDownloadJob : public Job {
public:
    ProtectedDownloadJob(std::shared_ptr<FileProvider> administrator, FileItem item, std::filesystem::path destination);
    TransferResult run(JobContext& context) override;
    const std::optional<std::filesystem::path>& folder() const { return folder_; }

private:
    std::shared_ptr<FileProvider> administrator_;
    FileItem item_;
    std::filesystem::path destination_;
    std::optional<std::filesystem::path> folder_;
};

// Runs another job with a time limit: when the limit passes first, the context's control is
// cancelled and the result is not cancelled but one failure of kind network with the code ETIMEDOUT
// ("Timeout after N seconds."). A cancel by the user stays a cancel.
class TimeLimitedJob : public Job {
public:
    TimeLimitedJob(std::unique_ptr<Job> body, std::chrono::milliseconds limit);
    TransferResult run(JobContext& context) override;
    // The limit passed before the body ended; set by run().
    bool timedOut() const { return timedOut_; }

private:
    std::unique_ptr<Job> body_;
    std::chrono::milliseconds limit_;
    std::atomic<bool> timedOut_ = false;
};

}  // namespace skerro
