#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/FileItem.h"
#include "engine/Job.h"

namespace skerro {

class FileProvider;

// A file of a server or an archive fetched into a local copy for the desktop's application to open, as
// a job of the one shape. The fetch is the job's one step: its failure is recorded in the result as the
// provider threw it (message, kind and the system's code) under the item's path as the provider shows
// it, and a cancel of the context's control ends the result as cancelled. What came from elsewhere
// never runs: the copy is made read-write for its user only (Launcher::prepareUntrustedCopy), and a
// kind the desktop would run is refused, with the reason in refusal(). run() never throws.
class RemoteOpenJob : public Job {
public:
    RemoteOpenJob(std::shared_ptr<FileProvider> provider, FileItem item);
    TransferResult run(JobContext& context) override;

    // The copy to open, once the job fetched it and did not refuse it.
    const std::optional<std::filesystem::path>& copy() const { return copy_; }
    // Why the copy that arrived may not be opened.
    const std::optional<std::string>& refusal() const { return refusal_; }

private:
    std::shared_ptr<FileProvider> provider_;
    FileItem item_;
    std::optional<std::filesystem::path> copy_;
    std::optional<std::string> refusal_;
};

}  // namespace skerro
