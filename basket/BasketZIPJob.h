#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/Job.h"

namespace skerro {

// The basket's ZIP as a job: the collected items packed into one new archive (ArchiveService::
// zipBasket), never replacing anything. Progress counts the items copied, plus one for the packing;
// each snapshot names the item just copied (the archive once packed), and the last one says how the
// job ended (finished, cancelled, or failed with the error's message). On success every item is a
// successful source (standardized as the basket's entries are); a failure is one failure under the
// archive's path, with the error's kind and the system's code; a cancel ends the result as cancelled.
class BasketZIPJob : public Job {
public:
    BasketZIPJob(std::string title, std::filesystem::path archive, std::vector<std::filesystem::path> items,
                 std::filesystem::path folder)
        : title_(std::move(title)),
          archive_(std::move(archive)),
          items_(std::move(items)),
          folder_(std::move(folder)) {}
    TransferResult run(JobContext& context) override;

private:
    std::string title_;
    std::filesystem::path archive_;
    std::vector<std::filesystem::path> items_;
    std::filesystem::path folder_;  // where the archive goes, shown as the destination
};

}  // namespace skerro
