#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/Job.h"

namespace skerro {

class SafeCopyStore;

// Deletes items permanently as a queued job (FileActions::deletePermanently): every tree is planned
// first, then each item is removed, a failing item asking Retry / Skip / Skip All / Cancel through the
// context. A running protected operation is waited for.
class PermanentDeleteJob : public Job {
public:
    // `title` heads the progress; a failure to plan the deletion is reported under `subject`.
    PermanentDeleteJob(std::string title, std::string subject, std::vector<std::filesystem::path> items,
                       SafeCopyStore& store);
    TransferResult run(JobContext& context) override;

private:
    std::string title_;
    std::string subject_;
    std::vector<std::filesystem::path> items_;
    SafeCopyStore& store_;
};

}  // namespace skerro
