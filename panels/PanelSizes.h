#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/FileItem.h"
#include "panels/ApplicationSizes.h"
#include "platform/Clock.h"

namespace skerro {

// What a panel knows of the sizes of its application bundles and folders, and the rules for keeping
// it: a bundle's measurement is reused while the bundle's stamp holds and it is younger than 120
// seconds, the panel's own before the start-up scan's; a plain folder's size lasts until the next
// reload; a bundle waiting for its measurement is pending. It measures nothing itself: the panel runs
// the measurements in the background and records their results here. Main thread only.
class PanelSizes {
public:
    using Size = std::pair<std::filesystem::path, std::int64_t>;

    // The entry that may stand for the bundle now: the panel's own, else the start-up scan's.
    std::optional<ApplicationSizeEntry> cachedApplicationSize(const FileItem& item, Date now) const;
    // What the size cell needs of a bundle whose size is not known.
    bool isApplicationPending(const std::filesystem::path& url) const { return pendingApplications_.count(url) != 0; }
    bool hasApplicationEntry(const std::filesystem::path& url) const { return applicationSizes_.count(url) != 0; }
    // Folders measured on request since the last reload; -1: the measurement failed.
    const std::map<std::filesystem::path, std::int64_t>& folderSizes() const { return folderSizes_; }
    const std::map<std::filesystem::path, ApplicationSizeEntry>& applicationSizes() const { return applicationSizes_; }
    const std::map<std::string, ApplicationSizeEntry>& startupApplicationSizes() const {
        return startupApplicationSizes_;
    }
    bool isMeasuringFolders() const { return measuringFolders_; }

    // Before a new listing of `folder`: nothing is pending and no folder size is kept. Keeping the
    // cache keeps the panel's bundle entries that have a size and are younger than 120 seconds (all
    // go beyond 2048 entries); otherwise they all go, and so do the start-up scan's entries of bundles
    // in the folder itself, unless that scan is still running.
    void resetForReload(bool keepSizeCache, const std::filesystem::path& folder, Date now);

    // The sizes known now for listed items: bundles (on a local panel only) from a reusable entry,
    // other items from the folder sizes.
    std::vector<Size> knownSizes(const std::vector<FileItem>& items, bool local, Date now) const;
    // The sizes the start-up scan's entries allow for the bundles among the items.
    std::vector<Size> knownApplicationSizes(const std::vector<FileItem>& items, Date now) const;

    // The bundles among the items that need a measurement (no reusable entry, not pending yet): their
    // old entries go and they become pending.
    std::vector<FileItem> queueApplications(const std::vector<FileItem>& items, Date now);
    // A bundle's measurement arrived: it is no longer pending and its entry is the new one.
    void recordApplication(const FileItem& item, std::optional<std::int64_t> bytes, std::optional<std::string> stamp,
                           Date now);

    // The folders among the items a folder measurement covers: not links, not the parent entry.
    static std::vector<std::filesystem::path> measurableFolders(const std::vector<FileItem>& items);
    // Whether the toggle-mark command measures the cursor's item first: an unmarked plain folder.
    static bool measuresBeforeMarking(const FileItem& item, bool marked);
    // A folder measurement runs, or ended; true when that changed whether one runs.
    bool setMeasuringFolders(bool measuring);
    // A folder's measurement (-1: it failed). When its listed item (none: not listed) is a bundle, the
    // bundle also gets an entry, with the folder's stamp now.
    void recordFolder(const std::filesystem::path& url, std::int64_t bytes, const FileItem* listed, Date now);

    // Takes the start-up scan's entries (by bundle path).
    void installStartupEntries(std::map<std::string, ApplicationSizeEntry> entries) {
        startupApplicationSizes_ = std::move(entries);
    }

private:
    std::map<std::filesystem::path, std::int64_t> folderSizes_;  // -1: the measurement failed
    std::map<std::filesystem::path, ApplicationSizeEntry> applicationSizes_;
    std::map<std::string, ApplicationSizeEntry> startupApplicationSizes_;
    std::set<std::filesystem::path> pendingApplications_;
    bool measuringFolders_ = false;
};

}  // namespace skerro
