#pragma once

#include <set>
#include <string>
#include <utility>

#include "panels/PanelController.h"

namespace skerro {

// What the panel tests reach of a PanelController beyond what its window calls: the quick search,
// the sort and view-mode steps the key map and commands take, the listing generation and the watch.
struct PanelControllerTestAccess {
    static constexpr double busyIndicatorDelay = PanelController::busyIndicatorDelay;

    // How many listings the panel started since it was made.
    static std::uint64_t listingsStarted(const PanelController& panel) { return panel.generation_; }
    static const PanelQuickSearch& quickSearch(const PanelController& panel) { return panel.quickSearch_; }
    static void setQuickSearch(PanelController& panel, std::string text) { panel.setQuickSearch(std::move(text)); }
    static void extendQuickSearch(PanelController& panel, const std::string& characters) {
        panel.extendQuickSearch(characters);
    }
    static void resetQuickSearch(PanelController& panel) { panel.resetQuickSearch(); }
    static void sortBy(PanelController& panel, SortColumn column) { panel.sortBy(column); }
    static void setViewMode(PanelController& panel, PanelViewMode mode) { panel.setViewMode(mode); }
    static void setListNavigationHovered(PanelController& panel, bool hovered) {
        panel.setListNavigationHovered(hovered);
    }
    static void markAll(PanelController& panel) { panel.markAll(); }
    static void invertMarks(PanelController& panel) { panel.invertMarks(); }
    static void restoreSelection(PanelController& panel) { panel.restoreSelection(); }
    static const std::set<std::string>& savedSelection(const PanelController& panel) { return panel.savedSelection_; }
    static bool showsParentEntry(const PanelController& panel) { return panel.showsParentEntry(); }
    static bool isFetching(const PanelController& panel) { return panel.fetches_ > 0; }
    static bool isWatching(const PanelController& panel) { return panel.watcher_ != nullptr; }
    static std::uint64_t generation(const PanelController& panel) { return panel.generation_; }
};

}  // namespace skerro
