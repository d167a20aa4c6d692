// Application and folder sizes: the per-panel cache of bundle measurements with its reuse rule, the
// serial background measurement of bundles, folder sizes on request and the start-up scan's entries.
#include <utility>

#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "engine/FileActions.h"
#include "panels/PanelController.h"
#include "platform/Dispatch.h"

namespace skerro {

namespace fs = std::filesystem;
using ApplicationSizes::isApplicationBundleItem;

namespace {

bool sameModified(const std::optional<Date>& a, const std::optional<Date>& b) { return a == b; }

std::string parentPathText(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

bool PanelController::isLocalPanel() const { return tabs_.current().provider->isLocal(); }

std::optional<PanelController::ApplicationSizeEntry> PanelController::cachedApplicationSize(const FileItem& item,
                                                                                            Date now) const {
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

// Before a new listing: whatever is still measured belongs to the old one.
void PanelController::resetSizesForReload(bool keepSizeCache) {
    applicationScanControl_->cancel();
    applicationScanControl_ = std::make_shared<OperationControl>();
    pendingApplications_.clear();
    folderSizes_.clear();
    if (keepSizeCache) {
        const Date now = ApplicationSizes::now();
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
    const std::string folder = ApplicationSizes::standardizedPath(tabs_.current().directory);
    std::erase_if(startupApplicationSizes_, [&](const auto& pair) { return parentPathText(pair.first) == folder; });
}

// Each received entry takes the size the panel already knows for it.
void PanelController::applyKnownSizes() {
    const bool local = isLocalPanel();
    const Date now = ApplicationSizes::now();
    std::vector<std::pair<fs::path, std::int64_t>> known;
    for (const FileItem& item : listing_.allItems()) {
        if (isApplicationBundleItem(item) && local) {
            if (auto entry = cachedApplicationSize(item, now)) known.emplace_back(item.url, *entry->bytes);
        } else if (auto size = folderSizes_.find(item.url); size != folderSizes_.end()) {
            known.emplace_back(item.url, size->second);
        }
    }
    for (const auto& [url, size] : known) listing_.setSize(url, size);
}

void PanelController::scheduleApplicationSizes(const std::vector<FileItem>& items) {
    if (!isLocalPanel() || ApplicationSizes::startupApplicationScanRunning) return;
    const std::uint64_t generation = generation_;
    const std::shared_ptr<OperationControl> control = applicationScanControl_;
    const Date now = ApplicationSizes::now();
    std::vector<FileItem> queued;
    for (const FileItem& item : items) {
        if (!isApplicationBundleItem(item) || cachedApplicationSize(item, now)) continue;
        applicationSizes_.erase(item.url);
        if (pendingApplications_.insert(item.url).second) queued.push_back(item);
    }
    std::weak_ptr<PanelController*> weak = anchor_;
    for (FileItem& item : queued) {
        applicationSizeQueue_->async([weak, item = std::move(item), generation, control] {
            if (control->isCancelled()) return;
            const std::optional<std::string> stampA = ApplicationSizes::folderStamp(item.url);
            std::optional<std::int64_t> bytes;
            try {
                const SizeMeasurement measured = FileActions::measureSize(item.url, control.get());
                if (measured.issues == 0) bytes = measured.bytes;
            } catch (...) {
                bytes.reset();
            }
            std::optional<std::string> stampB = ApplicationSizes::folderStamp(item.url);
            if (!stampA || !stampB || *stampA != *stampB) bytes.reset();
            Dispatch::main().async([weak, item, bytes, stampB = std::move(stampB), generation, control] {
                if (auto anchor = weak.lock())
                    (*anchor)->applyApplicationSize(item, bytes, stampB, generation, control);
            });
        });
    }
}

void PanelController::applyApplicationSize(const FileItem& item, std::optional<std::int64_t> bytes,
                                           std::optional<std::string> stamp, std::uint64_t generation,
                                           const std::shared_ptr<OperationControl>& control) {
    if (generation != generation_ || control->isCancelled()) return;
    pendingApplications_.erase(item.url);
    applicationSizes_[item.url] = ApplicationSizeEntry{bytes, item.modified, ApplicationSizes::now(), std::move(stamp)};
    if (!isLocalPanel()) return;
    const std::vector<FileItem>& all = listing_.allItems();
    const auto listed =
        std::find_if(all.begin(), all.end(), [&](const FileItem& each) { return each.url == item.url; });
    if (listed == all.end() || !isApplicationBundleItem(*listed) || !sameModified(listed->modified, item.modified))
        return;
    listing_.setSize(item.url, bytes.value_or(-1));
    if (tabs_.current().sort.column == SortColumn::size) {
        applyKeepingCursorAndMarks();
        return;
    }
    for (std::size_t row : listing_.rowsWithURL(item.url))
        announce(PanelChange{PanelChange::Kind::rows, static_cast<int>(row), static_cast<int>(row)});
    updateStatus();
}

void PanelController::calculateFolderSizes(const std::vector<FileItem>& items) {
    std::vector<fs::path> folders;
    for (const FileItem& item : items)
        if (item.isDirectory && !item.isSymlink && !item.isParentLink) folders.push_back(item.url);
    if (!isLocalPanel() || folders.empty()) return;
    measuringFolders_ = true;
    announce(PanelChange::Kind::busy);
    const std::uint64_t generation = generation_;
    const std::shared_ptr<OperationControl> control = applicationScanControl_;
    std::weak_ptr<PanelController*> weak = anchor_;
    Dispatch::global(QualityOfService::userInitiated).async([weak, folders = std::move(folders), generation, control] {
        std::map<fs::path, std::int64_t> values;
        for (const fs::path& folder : folders) {
            if (control->isCancelled()) return;
            std::int64_t value = -1;
            try {
                const SizeMeasurement measured = FileActions::measureSize(folder, control.get());
                if (measured.issues == 0) value = measured.bytes;
            } catch (...) {
                if (control->isCancelled()) return;
            }
            values[folder] = value;
        }
        Dispatch::main().async([weak, values = std::move(values), generation, control] {
            if (auto anchor = weak.lock()) (*anchor)->applyFolderSizes(values, generation, control);
        });
    });
}

void PanelController::applyFolderSizes(const std::map<fs::path, std::int64_t>& values, std::uint64_t generation,
                                       const std::shared_ptr<OperationControl>& control) {
    if (generation != generation_ || control->isCancelled()) return;
    if (measuringFolders_) {
        measuringFolders_ = false;
        announce(PanelChange::Kind::busy);
    }
    const Date now = ApplicationSizes::now();
    for (const auto& [url, value] : values) {
        folderSizes_[url] = value;
        const std::vector<FileItem>& all = listing_.allItems();
        const auto listed = std::find_if(all.begin(), all.end(), [&](const FileItem& each) { return each.url == url; });
        if (listed != all.end() && isApplicationBundleItem(*listed)) {
            applicationSizes_[url] =
                ApplicationSizeEntry{value >= 0 ? std::optional<std::int64_t>(value) : std::nullopt, listed->modified,
                                     now, ApplicationSizes::folderStamp(url)};
        }
        listing_.setSize(url, value);
    }
    // The rows keep their order unless the listing is sorted by size.
    applyKeepingCursorAndMarks();
}

void PanelController::measureCursorFolderBeforeMarking() {
    const std::optional<FileItem> item = cursorItem();
    if (!item || item->isParentLink || !item->isDirectory || item->isPackage || isMarked(cursorRow())) return;
    calculateFolderSizes({*item});
}

void PanelController::installStartupScan(const std::map<std::string, ApplicationSizeEntry>& entries) {
    startupApplicationSizes_ = entries;
    if (!isLocalPanel() || isLoadingListing_) return;
    const Date now = ApplicationSizes::now();
    std::vector<std::pair<fs::path, std::int64_t>> known;
    for (const FileItem& item : listing_.allItems()) {
        if (!isApplicationBundleItem(item)) continue;
        if (auto entry = cachedApplicationSize(item, now)) known.emplace_back(item.url, *entry->bytes);
    }
    for (const auto& [url, size] : known) listing_.setSize(url, size);
    applyKeepingCursorAndMarks();
    scheduleApplicationSizes(listing_.allItems());
}

}  // namespace skerro
