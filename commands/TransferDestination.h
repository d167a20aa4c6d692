#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace skerro {

// Where the destination typed in the copy or move dialog points, decided before anything is asked or
// created. The text is trimmed of blanks and tabs; a leading "~" is the home folder, but only for a
// local destination (a server has no home of ours); a relative path lies inside the other panel's
// folder, never in the program's working folder.
struct TransferDestination {
    enum class Outcome {
        none,           // nothing typed: the command ends silently
        resolved,       // `folder` receives the items, the only one under `newName` when there is one
        missingFolder,  // `folder` does not exist: ask whether to create it
    };
    Outcome outcome = Outcome::none;
    std::filesystem::path folder;
    std::optional<std::string> newName;

    // An existing folder (links followed) receives the items. A missing last component for a single
    // item, with no "/" after it and an existing folder before it, is that item's new name. Anything
    // else is a missing folder. A destination that is not local is taken as it is.
    static TransferDestination examine(std::string_view text, std::size_t itemCount, bool targetIsLocal,
                                       const std::filesystem::path& otherPanelFolder,
                                       const std::filesystem::path& home);

    // Creates a missing folder and the missing folders above it: below the deepest folder that exists
    // (links followed up to there), every folder is made by descriptor, never through a link.
    // Throws DuvaneError with the reason.
    static void createFolder(const std::filesystem::path& folder);
};

}  // namespace skerro
