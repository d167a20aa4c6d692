#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/FileItem.h"
#include "engine/Job.h"

namespace skerro {

class FileProvider;

// Renames items through their provider as a queued job, one or many: each item as a step of its own,
// a failing item asking Retry / Skip / Skip All / Cancel through the context.
class RenameJob : public Job {
public:
    struct Item {
        FileItem item;
        std::string newName;
    };

    RenameJob(std::string title, std::shared_ptr<FileProvider> provider, std::vector<Item> items);
    TransferResult run(JobContext& context) override;

private:
    std::string title_;
    std::shared_ptr<FileProvider> provider_;
    std::vector<Item> items_;
};

}  // namespace skerro
