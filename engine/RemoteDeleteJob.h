#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/FileItem.h"
#include "engine/Job.h"

namespace skerro {

class FileProvider;

// Deletes items of a provider that is not local as a queued job. The provider removes the whole
// selection in one call (one batch on the server), so that call is the job's one step: when it fails
// the context asks Retry / Skip / Skip All / Cancel once for the batch, and a failure is reported under
// the provider's title.
class RemoteDeleteJob : public Job {
public:
    RemoteDeleteJob(std::string title, std::shared_ptr<FileProvider> provider, std::vector<FileItem> items);
    TransferResult run(JobContext& context) override;

private:
    std::string title_;
    std::shared_ptr<FileProvider> provider_;
    std::vector<FileItem> items_;
};

}  // namespace skerro
