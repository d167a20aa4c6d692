#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/FileItem.h"
#include "core/RawValue.h"

namespace skerro {

class FileProvider;

// Which columns and row height a panel's list uses.
enum class PanelViewMode { brief, full, thumbnails };

std::string rawValue(PanelViewMode mode);
template <>
std::optional<PanelViewMode> fromRawValue<PanelViewMode>(std::string_view text);

// One step of a tab's back or forward history. It keeps its provider alive while it is in a stack;
// it is never stored on disk.
struct HistoryEntry {
    std::shared_ptr<FileProvider> provider;
    std::filesystem::path directory;
};

// Where a panel is: the provider a tab browses, its folder, how the list is sorted, drawn and
// filtered, its lock, its own history and, per folder, the name that last had the cursor. Shared
// (std::shared_ptr): a change to a tab is seen by every holder. Main thread only.
class PanelTab {
public:
    PanelTab(std::shared_ptr<FileProvider> provider, std::filesystem::path directory);

    std::shared_ptr<FileProvider> provider;
    std::filesystem::path directory;  // the path inside the provider
    SortDescriptorSpec sort;
    PanelViewMode viewMode = PanelViewMode::full;
    std::string filter;              // the quick filter as typed
    bool locked = false;             // navigating a locked tab opens a new tab
    std::vector<HistoryEntry> back;  // oldest first
    std::vector<HistoryEntry> forward;
    std::map<std::string, std::string> cursorMemory;  // folder path to the name that had the cursor

    static constexpr std::size_t maximumBackEntries = 100;

    // A new unlocked tab with the same folder, sort and view mode and no filter or history. A server
    // tab with administrative rights is copied as a standard connection of the same profile, at its root.
    std::shared_ptr<PanelTab> duplicate() const;

    // The tab bar's text: an archive's file name at its root, a server's title at its root, otherwise
    // the folder's last component, or "/".
    std::string title() const;

    // Whether the tab shows a result list (a SearchResultsProvider): local files from many folders.
    bool isResultList() const;

    // The stored form of a tab in the saved session. JSON: {"path", "sort", "viewMode", "locked"};
    // a path that is not valid UTF-8 is written readable under "path" and exactly, in base64,
    // under "pathBytes", which decoding prefers.
    struct Snapshot {
        std::filesystem::path path;
        SortDescriptorSpec sort;
        PanelViewMode viewMode = PanelViewMode::full;
        bool locked = false;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    // Only tabs of local folders have a snapshot; result lists, archives and servers don't.
    std::optional<Snapshot> snapshot() const;
    // A tab of the shared local provider at the snapshot's folder, or at the home folder when that
    // is gone or no folder; the snapshot's sort, view mode and lock, nothing else.
    static std::shared_ptr<PanelTab> fromSnapshot(const Snapshot& snapshot);
};

// Decoding throws nlohmann::json::exception when a key is missing, a value has the wrong type or
// the view mode is unknown.
void to_json(nlohmann::json& json, const PanelTab::Snapshot& snapshot);
void from_json(const nlohmann::json& json, PanelTab::Snapshot& snapshot);

}  // namespace skerro
