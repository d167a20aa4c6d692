#pragma once

// Shared by the source files of PanelController only.

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "panels/PanelController.h"

namespace skerro {

// One listing from its start on the main thread to its result there.
struct PanelController::ListingOutcome {
    std::shared_ptr<FileProvider> provider;
    std::filesystem::path directory;
    std::optional<std::string> selecting;
    std::unordered_set<std::string> marks;
    Completion completion;
    std::optional<PanelListing> listing;
    std::exception_ptr error;
};

// Closes each provider once when nothing holds it any more (local providers and archives never).
void releaseProvidersIfUnused(std::vector<std::shared_ptr<FileProvider>> providers);

}  // namespace skerro
