#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/FileActions.h"
#include "engine/Job.h"
#include "platform/Clock.h"

namespace skerro {

class SafeCopyStore;

// The properties window's changes to local items as a job of the transfer queue: item by item, the
// permission bits (with `recursive`, on everything inside the folders too, spread as `spread` says)
// under the protected-operation lock, then the modification date. Each step of each entry (taking the
// lock, the store's checks, opening it, listing a folder, changing its mode or date) is one step of
// context.perform(), so a failing entry asks Retry / Skip / Skip All / Cancel and the others are still
// changed; a cancel stops before the next step.
//
// The progress counts the selected items done and names the entry being changed; the result counts as
// processed only the items whose every step went through, and lists each failure.
class AttributesJob : public Job {
public:
    struct Change {
        std::vector<std::filesystem::path> items;
        std::optional<mode_t> mode;
        bool recursive = false;
        FileActions::ModeSpread spread = FileActions::ModeSpread::searchable;
        std::optional<Date> modified;
    };

    AttributesJob(std::string title, Change change, SafeCopyStore& store);
    TransferResult run(JobContext& context) override;

private:
    std::string title_;
    Change change_;
    SafeCopyStore& store_;
};

}  // namespace skerro
