#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "panels/PanelTab.h"

namespace skerro {

class UserDefaults;

// The main window's session in the user defaults: "panels.tabs" (a data value holding the JSON array
// of both panels' tab snapshots, the left panel first) and "panels.splitRatio". Reading never fails:
// whatever cannot be used gives the default folders. Main thread only.
class SessionStore {
public:
    using PanelSnapshots = std::vector<std::vector<PanelTab::Snapshot>>;

    static constexpr const char* tabsKey = "panels.tabs";
    static constexpr const char* splitRatioKey = "panels.splitRatio";
    // The most tabs a side gets back; a session naming more is cut there, so a hostile or runaway
    // session cannot hold up the start.
    static constexpr std::size_t largestTabCount = 100;

    explicit SessionStore(UserDefaults& defaults) : defaults_(defaults) {}

    // Writes the snapshots of each panel's tabs (the tabs of servers, archives and search results
    // have none and are left out) and, always, the ratio.
    void save(const std::vector<std::vector<std::shared_ptr<PanelTab>>>& panels, double splitRatio);

    // The stored snapshots; an empty list when there are none or they cannot be decoded.
    PanelSnapshots load() const;

    // The tabs of one side (0 left, 1 right): one per stored snapshot, at most largestTabCount, when
    // exactly two panel lists
    // were stored and this side's is not empty, else the side's default. A stored folder that is gone
    // opens its nearest existing parent folder, keeping the tab's sort, view mode and lock.
    static std::vector<std::shared_ptr<PanelTab>> restoredTabs(const PanelSnapshots& stored, int side);

    // The default folders: the home folder on the left, the user's download folder on the right.
    static std::filesystem::path defaultFolder(int side);

    // The folder itself when it exists (a link to a folder counts), else its nearest existing parent
    // folder; the home folder for a relative or empty path, or when no parent exists.
    static std::filesystem::path nearestExistingFolder(const std::filesystem::path& folder);

private:
    UserDefaults& defaults_;
};

}  // namespace skerro
