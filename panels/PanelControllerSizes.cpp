// Application and folder sizes: the panel measures bundles one at a time on a serial queue and
// folders on request in the background, records the results in its PanelSizes and shows them in
// its rows; results of an older listing generation are dropped.
#include <algorithm>
#include <utility>

#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "engine/BackgroundJob.h"
#include "engine/FileActions.h"
#include "panels/PanelController.h"
#include "platform/Dispatch.h"

namespace skerro {

namespace fs = std::filesystem;
using ApplicationSizes::isApplicationBundleItem;

namespace {

bool sameModified(const std::optional<Date>& a, const std::optional<Date>& b) { return a == b; }

const FileItem* listedItem(const std::vector<FileItem>& all, const fs::path& url) {
    const auto listed = std::find_if(all.begin(), all.end(), [&](const FileItem& each) { return each.url == url; });
    return listed == all.end() ? nullptr : &*listed;
}

}  // namespace

bool PanelController::isLocalPanel() const { return tabs_.current().provider->isLocal(); }

// Before a new listing: whatever is still measured belongs to the old one.
void PanelController::resetSizesForReload(bool keepSizeCache) {
    applicationScanControl_->cancel();
    applicationScanControl_ = std::make_shared<OperationControl>();
    sizes_.resetForReload(keepSizeCache, tabs_.current().directory, ApplicationSizes::now());
}

// Each received entry takes the size the panel already knows for it.
void PanelController::applyKnownSizes() {
    for (const auto& [url, size] : sizes_.knownSizes(listing_.allItems(), isLocalPanel(), ApplicationSizes::now()))
        listing_.setSize(url, size);
}

void PanelController::scheduleApplicationSizes(const std::vector<FileItem>& items) {
    if (!isLocalPanel() || ApplicationSizes::startupApplicationScanRunning) return;
    const std::uint64_t generation = generation_;
    const std::shared_ptr<OperationControl> control = applicationScanControl_;
    std::vector<FileItem> queued = sizes_.queueApplications(items, ApplicationSizes::now());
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
    sizes_.recordApplication(item, bytes, std::move(stamp), ApplicationSizes::now());
    if (!isLocalPanel()) return;
    const FileItem* listed = listedItem(listing_.allItems(), item.url);
    if (listed == nullptr || !isApplicationBundleItem(*listed) || !sameModified(listed->modified, item.modified))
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
    std::vector<fs::path> folders = PanelSizes::measurableFolders(items);
    if (!isLocalPanel() || folders.empty()) return;
    sizes_.setMeasuringFolders(true);
    announce(PanelChange::Kind::busy);
    const std::uint64_t generation = generation_;
    const std::shared_ptr<OperationControl> control = applicationScanControl_;
    std::weak_ptr<PanelController*> weak = anchor_;
    // A new listing or the panel going away cancels the control, and the sizes it measured are let go.
    BackgroundJob::call(
        [folders = std::move(folders)](OperationControl& measuring) {
            std::map<fs::path, std::int64_t> values;
            for (const fs::path& folder : folders) {
                measuring.checkpoint();
                std::int64_t value = -1;
                try {
                    const SizeMeasurement measured = FileActions::measureSize(folder, &measuring);
                    if (measured.issues == 0) value = measured.bytes;
                } catch (...) {
                    // A folder that cannot be measured shows no size; a cancel ends the whole call.
                    measuring.checkpoint();
                }
                values[folder] = value;
            }
            return values;
        },
        control, AfterCancel::drop,
        // Only a cancel fails the measuring, and a cancelled call never gets here.
        [weak, generation, control](CallResult<std::map<fs::path, std::int64_t>> values) {
            if (auto anchor = weak.lock()) (*anchor)->applyFolderSizes(values.value(), generation, control);
        });
}

void PanelController::applyFolderSizes(const std::map<fs::path, std::int64_t>& values, std::uint64_t generation,
                                       const std::shared_ptr<OperationControl>& control) {
    if (generation != generation_ || control->isCancelled()) return;
    if (sizes_.setMeasuringFolders(false)) announce(PanelChange::Kind::busy);
    const Date now = ApplicationSizes::now();
    for (const auto& [url, value] : values) {
        sizes_.recordFolder(url, value, listedItem(listing_.allItems(), url), now);
        listing_.setSize(url, value);
    }
    // The rows keep their order unless the listing is sorted by size.
    applyKeepingCursorAndMarks();
}

void PanelController::measureCursorFolderBeforeMarking() {
    const std::optional<FileItem> item = cursorItem();
    if (!item || !PanelSizes::measuresBeforeMarking(*item, selection_.isMarked(selection_.cursor()))) return;
    calculateFolderSizes({*item});
}

void PanelController::installStartupScan(const std::map<std::string, ApplicationSizeEntry>& entries) {
    sizes_.installStartupEntries(entries);
    if (!isLocalPanel() || isLoadingListing_) return;
    for (const auto& [url, size] : sizes_.knownApplicationSizes(listing_.allItems(), ApplicationSizes::now()))
        listing_.setSize(url, size);
    applyKeepingCursorAndMarks();
    scheduleApplicationSizes(listing_.allItems());
}

}  // namespace skerro
