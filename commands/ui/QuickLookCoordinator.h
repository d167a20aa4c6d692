#pragma once

#include <filesystem>
#include <vector>

#include "platform/ui/PreviewPanel.h"

namespace skerro {

// Feeds the Quick Look panel with the main window's selection: the one shared list of files the
// panel shows while the main window controls it. Main thread only.
class QuickLookCoordinator : public PreviewPanelController {
public:
    static QuickLookCoordinator& shared();

    // A visible panel is hidden (the list stays); otherwise a non-empty list replaces the old one and
    // the panel comes to the front; with nothing to show the desktop beeps.
    void toggle(std::vector<std::filesystem::path> urls);

    const std::vector<std::filesystem::path>& urls() const { return urls_; }

    int numberOfPreviewItems() const override { return static_cast<int>(urls_.size()); }
    std::filesystem::path previewItem(int index) const override { return urls_.at(static_cast<std::size_t>(index)); }

private:
    QuickLookCoordinator() = default;
    std::vector<std::filesystem::path> urls_;
};

}  // namespace skerro
