#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/Job.h"

namespace skerro {

class SafeCopyStore;

// Moves items to the Trash as a queued job: each item as a protected operation of its own
// (FileActions::moveToTrash), a failing item asking Retry / Skip / Skip All / Cancel through the
// context. A running protected operation is waited for.
class TrashJob : public Job {
public:
    TrashJob(std::string title, std::vector<std::filesystem::path> items, SafeCopyStore& store);
    TransferResult run(JobContext& context) override;

    // The items' places inside the Trash after run(), in order.
    const std::vector<std::filesystem::path>& trashed() const { return trashed_; }

private:
    std::string title_;
    std::vector<std::filesystem::path> items_;
    SafeCopyStore& store_;
    std::vector<std::filesystem::path> trashed_;
};

}  // namespace skerro
