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

// A navigation whose listing has not arrived yet: where a failure returns to, and the providers to
// give up once it is decided.
struct PanelController::PendingNavigation {
    std::shared_ptr<PanelTab> tab;
    HistoryEntry previous;
    std::optional<std::string> oldCursorName;
    std::filesystem::path target;
    bool newProviderNotLocal = false;
    bool recordHistory = true;
    std::vector<std::shared_ptr<FileProvider>> releaseCandidates;
    // A history step: which stack it takes from and how many entries deep its target lies. The
    // entries move between the stacks only once the step's listing succeeded.
    struct HistoryStep {
        HistoryStack from = HistoryStack::back;
        std::size_t depth = 1;
        HistoryEntry target;
    };
    std::optional<HistoryStep> step;
};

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

// PanelController::releaseProviderIfUnused for each provider once.
void releaseProvidersIfUnused(std::vector<std::shared_ptr<FileProvider>> providers);

}  // namespace skerro
