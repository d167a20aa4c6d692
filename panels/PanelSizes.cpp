/*
 * Combines three stores of sizes: the panel's own bundle entries, the start-up scan's entries and
 * the folder sizes. A bundle goes from queueApplications, which makes it pending, to
 * recordApplication, which ends that and stores the result; the lookups then read it through
 * cachedApplicationSize. Start-up entries are keyed by standardized path text, the other stores by
 * the path as given.
 */
#include "panels/PanelSizes.h"

#include <chrono>

#include "core/PathRoutines.h"

namespace skerro {

namespace fs = std::filesystem;
using ApplicationSizes::isApplicationBundleItem;

// An own entry hides the start-up one even when it turns out not to be reusable; there is no
// second lookup then.
std::optional<ApplicationSizeEntry> PanelSizes::cachedApplicationSize(const FileItem& item, Date now) const {
    const ApplicationSizeEntry* entry = nullptr;
    if (auto own = applicationSizes_.find(item.url); own != applicationSizes_.end()) {
        entry = &own->second;
    } else if (auto startup = startupApplicationSizes_.find(ApplicationSizes::standardizedPath(item.url));
               startup != startupApplicationSizes_.end()) {
        entry = &startup->second;
    }
    if (entry == nullptr) return std::nullopt;
    if (!ApplicationSizes::isReusable(*entry, item, now, ApplicationSizes::folderStamp(item.url))) return std::nullopt;
    return *entry;
}

void PanelSizes::resetForReload(bool keepSizeCache, const fs::path& folder, Date now) {
    pendingApplications_.clear();
    folderSizes_.clear();
    if (keepSizeCache) {
        // Entries without a size go whatever their age, and one exactly reuseSeconds old goes too.
        std::erase_if(applicationSizes_, [now](const auto& pair) {
            const double age = std::chrono::duration<double>(now - pair.second.checkedAt).count();
            return !pair.second.bytes || age >= ApplicationSizes::reuseSeconds;
        });
        if (applicationSizes_.size() > ApplicationSizes::maximumCachedEntries) applicationSizes_.clear();
        return;
    }
    applicationSizes_.clear();
    if (ApplicationSizes::startupApplicationScanRunning) return;
    // Entries of bundles in the reloaded folder itself go: the panel measures those again.
    const std::string shown = ApplicationSizes::standardizedPath(folder);
    // Compares the folder directly above, so reloading /Applications drops /Applications/A.app but
    // keeps /Applications/Utilities/B.app.
    std::erase_if(startupApplicationSizes_,
                  [&](const auto& pair) { return folderAbove(pair.first).native() == shown; });
}

std::vector<PanelSizes::Size> PanelSizes::knownSizes(const std::vector<FileItem>& items, bool local, Date now) const {
    std::vector<Size> known;
    for (const FileItem& item : items) {
        // A local bundle without a reusable entry is left out even if folderSizes_ has it. A
        // bundle on a panel that isn't local falls through to the folder sizes, where a failed
        // measurement comes out as -1.
        if (isApplicationBundleItem(item) && local) {
            if (auto entry = cachedApplicationSize(item, now)) known.emplace_back(item.url, *entry->bytes);
        } else if (auto size = folderSizes_.find(item.url); size != folderSizes_.end()) {
            known.emplace_back(item.url, size->second);
        }
    }
    return known;
}

std::vector<PanelSizes::Size> PanelSizes::knownApplicationSizes(const std::vector<FileItem>& items, Date now) const {
    std::vector<Size> known;
    for (const FileItem& item : items) {
        if (!isApplicationBundleItem(item)) continue;
        if (auto entry = cachedApplicationSize(item, now)) known.emplace_back(item.url, *entry->bytes);
    }
    return known;
}

std::vector<FileItem> PanelSizes::queueApplications(const std::vector<FileItem>& items, Date now) {
    std::vector<FileItem> queued;
    for (const FileItem& item : items) {
        if (!isApplicationBundleItem(item) || cachedApplicationSize(item, now)) continue;
        // Drops the outdated entry at once, so hasApplicationEntry doesn't report it while the
        // bundle waits.
        applicationSizes_.erase(item.url);
        // insert reports false for a path already pending, which keeps a repeated call or a
        // duplicate item from queuing it twice.
        if (pendingApplications_.insert(item.url).second) queued.push_back(item);
    }
    return queued;
}

void PanelSizes::recordApplication(const FileItem& item, std::optional<std::int64_t> bytes,
                                   std::optional<std::string> stamp, Date now) {
    pendingApplications_.erase(item.url);
    // Stored even without bytes, so a bundle whose measurement gave no size has an entry but is no
    // longer pending.
    applicationSizes_[item.url] = ApplicationSizeEntry{bytes, item.modified, now, std::move(stamp)};
}

std::vector<fs::path> PanelSizes::measurableFolders(const std::vector<FileItem>& items) {
    std::vector<fs::path> folders;
    for (const FileItem& item : items)
        if (item.isDirectory && !item.isSymlink && !item.isParentLink) folders.push_back(item.url);
    return folders;
}

bool PanelSizes::measuresBeforeMarking(const FileItem& item, bool marked) {
    return !item.isParentLink && item.isDirectory && !item.isPackage && !marked;
}

bool PanelSizes::setMeasuringFolders(bool measuring) {
    if (measuringFolders_ == measuring) return false;
    measuringFolders_ = measuring;
    return true;
}

void PanelSizes::recordFolder(const fs::path& url, std::int64_t bytes, const FileItem* listed, Date now) {
    folderSizes_[url] = bytes;
    if (listed != nullptr && isApplicationBundleItem(*listed)) {
        // A failure stays -1 in folderSizes_, but the bundle's entry gets no size instead, as -1
        // would pass the has-a-size test in resetForReload.
        applicationSizes_[url] = ApplicationSizeEntry{bytes >= 0 ? std::optional<std::int64_t>(bytes) : std::nullopt,
                                                      listed->modified, now, ApplicationSizes::folderStamp(url)};
    }
}

}  // namespace skerro
