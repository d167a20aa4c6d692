#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/FileActions.h"
#include "engine/Job.h"
#include "engine/SafeFileIdentity.h"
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
        // The folder of each item as the panel listed it, by the folder's path (the item's path without
        // its name). A folder missing here is taken as the job first finds it.
        std::map<std::filesystem::path, SafeFileIdentity> listedFolders;
    };

    // The folders of `items` as they are now, for listedFolders; a folder that cannot be read is left out.
    static std::map<std::filesystem::path, SafeFileIdentity> captureListedFolders(
        const std::vector<std::filesystem::path>& items);

    AttributesJob(std::string title, Change change, SafeCopyStore& store);
    TransferResult run(JobContext& context) override;

    // Test only: called on the job's thread with each item once its folder is held, right before the
    // item's checks and changes, so a test can change the disk exactly there. Never set in the program.
    static void setTestHookForTesting(std::function<void(const std::filesystem::path& item)> hook);

private:
    std::string title_;
    Change change_;
    SafeCopyStore& store_;
};

}  // namespace skerro
