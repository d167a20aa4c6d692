// Navigation and listing: the background listing with its generation rule and delayed busy
// indicator, applying a listing to the rows, the navigation's completion, watching and failures.
#include "panels/PanelController.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "engine/BackgroundJob.h"
#include "engine/ItemPaths.h"
#include "engine/LocalFileProvider.h"
#include "panels/BookmarkStore.h"
#include "panels/PanelControllerSupport.h"
#include "panels/PanelHost.h"
#include "platform/AccessGrants.h"
#include "platform/DirectoryWatcher.h"
#include "platform/Dispatch.h"
#include "platform/Localizer.h"
#include "platform/MemoryRelease.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// A listing this long, once dropped, leaves tens of megabytes free in the arena of the worker that made
// it: they are handed back rather than kept as the program's memory.
constexpr std::size_t largeListing = 10'000;

}  // namespace

// ---- Navigation ----------------------------------------------------------------------------------

void PanelController::navigate(const fs::path& target, std::shared_ptr<FileProvider> provider,
                               std::optional<std::string> selecting, bool recordHistory) {
    // Dropped first, so that a change in the folder being left cannot start a reload in the middle
    // of the navigation. The next successful listing sets up a new watcher.
    watcher_.reset();
    navigator_.cancelArchiveReading();
    // A locked tab keeps its folder and provider; going anywhere else opens a new tab. A null
    // provider means the tab's own: locked on /home, a call for /home without a provider stays in
    // the tab, while one for /tmp opens another.
    if (tabs_.current().locked) {
        const bool sameProvider = !provider || provider == tabs_.current().provider;
        if (!(target == tabs_.current().directory && sameProvider)) tabs_.openNew(true);
    }
    // Read before begin() changes the tab and before clearDisplay() empties the rows, since
    // afterwards the item under the cursor can no longer be found.
    std::optional<std::string> cursorName;
    if (auto item = cursorItem()) cursorName = item->name;
    const bool localToLocal =
        navigator_.begin(tabs_.currentPointer(), target, std::move(provider), recordHistory, std::move(cursorName));
    quickFilter_.forgetText();
    announce(PanelChange::Kind::filter);
    announce(PanelChange::Kind::filterField);
    announce(PanelChange::Kind::tabs);
    // Local to local keeps the old rows until the new ones arrive.
    if (!localToLocal) clearDisplay();

    std::weak_ptr<PanelController*> weak = anchor_;
    // With a completion set, receiveListing() hands a failure to finishNavigation() instead of
    // treating it as a failed relist.
    startListing(std::move(selecting), false, [weak](std::exception_ptr error) {
        if (auto anchor = weak.lock()) (*anchor)->finishNavigation(error);
    });
}

// A failed navigation's tab is back where it was: its folder is listed again and the failure shown.
void PanelController::finishNavigation(std::exception_ptr error) {
    // Also called after a success, with a null error; only a reported failure goes on past the
    // return. The listing started below has no completion, so if it fails as well, it does not
    // come back here.
    const std::optional<PanelNavigator::Failure> failure = navigator_.finish(error);
    if (!failure) return;
    announce(PanelChange::Kind::tabs);
    startListing(failure->cursorName, false, {});
    showFolderError(error, failure->target, failure->remote);
}

// ---- Listing -------------------------------------------------------------------------------------

void PanelController::reloadListing(std::optional<std::string> selecting, bool keepMarks, bool keepSizeCache,
                                    Completion completion) {
    // startListing() raises the generation, so the listing of a navigation in flight will come
    // back stale and its completion will never run. The navigation must therefore be taken over by
    // the new listing or dropped. It is dropped when it belongs to another tab or when the caller
    // brings a completion of its own.
    if (navigator_.isInFlight()) {
        if (!completion && navigator_.isInFlight(tabs_.current())) {
            // The same folder is listed again before the navigation's own listing came back: this
            // listing's outcome completes the navigation instead.
            std::weak_ptr<PanelController*> weak = anchor_;
            completion = [weak](std::exception_ptr error) {
                if (auto anchor = weak.lock()) (*anchor)->finishNavigation(error);
            };
        } else {
            navigator_.drop();
        }
    }
    startListing(std::move(selecting), keepMarks, std::move(completion), keepSizeCache);
}

// Records what the listing needs from the tab at this moment, lists and sorts in the background,
// and leaves the result to receiveListing(). Without a name to select, the item now under the
// cursor is selected again.
void PanelController::startListing(std::optional<std::string> selecting, bool keepMarks, Completion completion,
                                   bool keepSizeCache) {
    const PanelTab& tab = tabs_.current();
    auto outcome = std::make_shared<ListingOutcome>();
    outcome->provider = tab.provider;
    outcome->directory = tab.directory;
    if (keepMarks) outcome->marks = markedNames();
    if (selecting) {
        outcome->selecting = std::move(selecting);
    } else if (auto item = cursorItem()) {
        outcome->selecting = item->name;
    }
    outcome->completion = std::move(completion);

    // The number tells a current result from a stale one. If listing 7 is running when this call
    // makes it 8, the result of 7 no longer matches and is discarded. Each listing gets its own
    // control, so that cancelling the old one does not stop the new one.
    ++generation_;
    listingControl_->cancel();
    listingControl_ = std::make_shared<OperationControl>();
    resetSizesForReload(keepSizeCache);
    isLoadingListing_ = true;
    const std::uint64_t started = generation_;
    const bool showHidden = host_ ? host_->settings().showHidden() : false;
    // Remembered so that followListingSettings() can tell whether a changed setting differs from
    // what was asked for here.
    listedShowHidden_ = showHidden;
    // A copy for the worker, as the tab's order may change on the main thread meanwhile.
    // applyListing() arranges by the tab's order at that time.
    const SortDescriptorSpec sort = tab.sort;
    std::weak_ptr<PanelController*> weak = anchor_;

    Dispatch::main().asyncAfter(busyIndicatorDelay, [weak, started] {
        auto anchor = weak.lock();
        if (!anchor) return;
        PanelController* panel = *anchor;
        // Both conditions are needed: a newer listing has its own timer, and one that has finished
        // needs no indicator. A quick listing therefore never shows it.
        if (panel->generation_ == started && panel->isLoadingListing_) panel->setBusyIndicator(true);
    });
    // Every listing comes back, a stale or cancelled one too: the generation lets it go on the main
    // thread, where a large one hands its memory back. The outcome, which onMain holds until then, keeps
    // the provider alive while the work lists with it.
    FileProvider* provider = outcome->provider.get();
    // Like the provider pointer, taken before outcome is moved into the callback below.
    fs::path directory = outcome->directory;
    BackgroundJob::call(
        [provider, directory = std::move(directory), showHidden, sort](OperationControl& control) {
            FolderContents listed = provider->listFolderContents(directory, showHidden, &control);
            // Checked between listing and sorting, so that a listing cancelled by then need not be
            // sorted.
            control.checkpoint();
            PanelListing listing = PanelListing::prepare(std::move(listed.items), sort);
            if (listed.folder) listing.setFolder(PanelListing::Folder{directory, *listed.folder});
            return listing;
        },
        listingControl_, AfterCancel::deliver,
        [weak, started, outcome = std::move(outcome)](CallResult<PanelListing> listed) mutable {
            if (listed.succeeded())
                outcome->listing = std::move(listed.value());
            else
                outcome->error = listed.error();
            if (auto anchor = weak.lock()) (*anchor)->receiveListing(started, std::move(outcome));
        });
    announce(PanelChange::Kind::header);
}

// Gives the folder of the items the identity read together with the listing, for items that lie
// directly in the listed folder. With /a listed, /a/b.txt yields an entry for /a, while an item
// whose path is /c/b.txt is left out. The map is empty if the listing carries no folder identity.
std::map<fs::path, SafeFileIdentity> PanelController::listedFolders(const std::vector<FileItem>& items) const {
    std::map<fs::path, SafeFileIdentity> folders;
    const std::optional<PanelListing::Folder>& listed = listing_.folder();
    if (!listed) return folders;
    // No volume: compared by device number, which holds for the life of the listing.
    SafeFileIdentity identity;
    identity.device = listed->node.device;
    identity.inode = listed->node.inode;
    // Only the file type is set; the permission bits stay out.
    identity.mode = S_IFDIR;
    for (const FileItem& item : items)
        if (!item.isParentLink && item.url == listed->path / item.name)
            folders.emplace(parentFolder(item.url), identity);
    return folders;
}

void PanelController::setHost(PanelHost* host) {
    host_ = host;
    // Observers of the former host go first, also when the new host is null.
    listingSettingsObservers_.clear();
    if (!host_) return;
    for (AppSettings::Setting setting : {AppSettings::Setting::showHidden, AppSettings::Setting::showParentEntry})
        listingSettingsObservers_.push_back(host_->settings().observe(setting, [this] { followListingSettings(); }));
}

void PanelController::followListingSettings() {
    if (!host_) return;
    const AppSettings& settings = host_->settings();
    // Compares with the values last used, so a setting switched there and back causes no reload.
    // An empty optional means that nothing has been listed or arranged yet.
    if ((listedShowHidden_ && *listedShowHidden_ != settings.showHidden()) ||
        (arrangedParentEntry_ && *arrangedParentEntry_ != settings.showParentEntry()))
        reloadListing(std::nullopt, true, false, {});
}

// Takes each result on the main thread and lets only the newest generation change the panel. A
// stale one is discarded without calling its completion, and the loading state is left alone
// because it belongs to the newer listing.
void PanelController::receiveListing(std::uint64_t started, std::shared_ptr<ListingOutcome> outcome) {
    if (started != generation_) {
        // The size has to be read before reset() frees the listing, and the memory can be handed
        // back only after that.
        const bool large = outcome->listing && outcome->listing->allItems().size() >= largeListing;
        outcome.reset();
        if (large) releaseFreedMemory();
        return;
    }
    setBusyIndicator(false);
    isLoadingListing_ = false;
    if (sizes_.setMeasuringFolders(false)) announce(PanelChange::Kind::busy);

    if (!outcome->error) {
        // Asks about the rows being replaced, so it must come before the move. The moved-from
        // listing is reset before memory is released, so that nothing it may still hold is left
        // out.
        const bool replacesLarge = listing_.allItems().size() >= largeListing;
        listing_ = std::move(*outcome->listing);
        outcome->listing.reset();
        if (replacesLarge) releaseFreedMemory();
        // Comes before applyListing(), so that the rows are arranged with the sizes already known.
        applyKnownSizes();
        applyListing(outcome->selecting, outcome->marks);
        scheduleApplicationSizes(listing_.allItems());
        startWatching();
        if (host_) host_->panelSelectionDidChange(*this);
        // Called last, when the new rows are in place; a null error means success.
        if (outcome->completion) outcome->completion(nullptr);
        return;
    }
    // The completion decides what a failure means, so the rows are not touched here.
    if (outcome->completion) {
        outcome->completion(outcome->error);
        return;
    }
    // A plain relist that failed: a lost server connection empties the list and says so; any other
    // provider keeps the rows it showed.
    if (auto status = outcome->provider->relistFailureStatus()) {
        listing_.clear();
        applyListing(std::nullopt, {});
        // Set after applyListing(), whose closing updateStatus() would otherwise come later than
        // this text.
        statusText_ = *status;
        announce(PanelChange::Kind::status);
        showFolderError(outcome->error, outcome->directory, !outcome->provider->isLocal());
    }
}

// Arranges the items already held by the tab's filter and order, then sets cursor and marks. It
// reads no folder, so sorting and filtering use it without a new listing.
void PanelController::applyListing(std::optional<std::string> selecting,
                                   const std::unordered_set<std::string>& marking) {
    const PanelTab& tab = tabs_.current();
    std::optional<FileItem> parent;
    // The ".." row is wanted when there is no host. The value is kept for followListingSettings().
    arrangedParentEntry_ = !host_ || host_->settings().showParentEntry();
    if (*arrangedParentEntry_ && showsParentEntry()) parent = parentEntry();
    listing_.arrange(tab.filter, tab.sort, kindText_, std::move(parent));

    const std::size_t count = listing_.rowCount();

    std::optional<std::string> target = std::move(selecting);
    // The remembered name is used only if no name was given. A given name that is not among the
    // rows puts the cursor on row 0, not on the remembered item; an empty list leaves it at -1.
    if (!target) {
        if (auto remembered = tab.cursorMemory.find(tab.directory.string()); remembered != tab.cursorMemory.end())
            target = remembered->second;
    }
    int cursor = -1;
    if (count > 0) {
        std::optional<std::size_t> row = target ? listing_.rowNamed(*target) : std::nullopt;
        cursor = static_cast<int>(row.value_or(0));
    }
    selection_.reset(listing_.rowsNamed(marking), cursor);
    announce(PanelChange::Kind::reload);
    updateStatus();
}

void PanelController::setSort(const SortDescriptorSpec& sort) {
    // Cursor name and marks are taken before the order changes, because applyListing() renumbers
    // the rows.
    std::optional<std::string> name;
    if (auto item = cursorItem()) name = item->name;
    const std::unordered_set<std::string> marks = markedNames();
    tabs_.current().sort = sort;
    applyListing(std::move(name), marks);
}

void PanelController::setFilter(std::string filter) {
    std::optional<std::string> name;
    if (auto item = cursorItem()) name = item->name;
    const std::unordered_set<std::string> marks = markedNames();
    tabs_.current().filter = std::move(filter);
    announce(PanelChange::Kind::filter);
    applyListing(std::move(name), marks);
}

bool PanelController::showsParentEntry() const {
    const PanelTab& tab = tabs_.current();
    // An archive or a result list has a way out even when its directory is "/". Elsewhere only "/"
    // goes without the row.
    if (tab.provider->archiveURL() || tab.isResultList()) return true;
    return tab.directory.string() != "/";
}

FileItem PanelController::parentEntry() const {
    FileItem parent;
    parent.url = folderAbove(tabs_.current().directory);
    parent.name = "..";
    parent.isDirectory = true;
    parent.size = -1;
    // This flag, not the name, is what other methods test to leave the row out, for example when
    // choosing a target folder or an extension to mark.
    parent.isParentLink = true;
    return parent;
}

// Does not go through applyListing(), so no ".." row is added until the next listing is applied.
void PanelController::clearDisplay() {
    listing_.clear();
    selection_.clear();
    announce(PanelChange::Kind::reload);
}

void PanelController::setBusyIndicator(bool shown) {
    // receiveListing() turns the indicator off after each current listing, even if it never
    // appeared; only a real change is announced.
    if (busyIndicatorShown_ == shown) return;
    busyIndicatorShown_ = shown;
    announce(PanelChange::Kind::busy);
}

// ---- Watching ------------------------------------------------------------------------------------

// Only folders of the shared local provider are watched: result lists are local but not a folder.
void PanelController::startWatching() {
    // Dropped before the provider test, so a tab that is not watched does not keep the watcher of
    // an earlier folder.
    watcher_.reset();
    const PanelTab& tab = tabs_.current();
    if (tab.provider != LocalFileProvider::shared()) return;
    std::weak_ptr<PanelController*> weak = anchor_;
    watcher_ = DirectoryWatcher::make(tab.directory, [weak] {
        // The reload keeps the marks and the cursor's item but not the size cache. When it
        // succeeds, the folder gets a fresh watcher.
        if (auto anchor = weak.lock()) (*anchor)->reloadListing(std::nullopt, true, false, {});
    });
}

// ---- Failures and access grants ------------------------------------------------------------------

void PanelController::showFolderError(std::exception_ptr error, const fs::path& folder, bool remote) {
    if (!host_) return;
    const FolderErrorAlert alert = FolderErrorAlert::make(error, remote, AccessGrants::current()->isAvailable());
    std::weak_ptr<PanelController*> weak = anchor_;
    // The answer may come much later, so the panel is looked up again through its anchor and the
    // host is tested anew before the folder chooser opens.
    host_->showFolderError(alert, [weak, folder](FolderErrorAlert::Button answer) {
        auto anchor = weak.lock();
        if (!anchor) return;
        PanelController* panel = *anchor;
        switch (answer) {
            case FolderErrorAlert::Button::ok: break;
            case FolderErrorAlert::Button::grantAccess:
                if (panel->host_) {
                    panel->host_->chooseFolder(localized("Grant Access…"), folder,
                                               [weak](std::optional<fs::path> chosen) {
                                                   auto anchor = weak.lock();
                                                   // Closing the chooser without a folder changes
                                                   // nothing. The chosen folder, which may differ from
                                                   // the one that failed, is the one opened.
                                                   if (anchor && chosen) (*anchor)->grantAccess(*chosen);
                                               });
                }
                break;
            case FolderErrorAlert::Button::openSystemSettings: AccessGrants::current()->openSystemSettings(); break;
        }
    });
}

// The folder is local whatever the tab showed before: after a failed navigation the tab may be back
// on a server or in an archive, whose provider cannot list a local folder.
void PanelController::grantAccess(const fs::path& folder) {
    // Saved before navigate() starts the listing, so the bookmark is stored by the time the folder
    // is read.
    BookmarkStore::shared().save(folder);
    navigate(folder, LocalFileProvider::shared(), std::nullopt, true);
}

}  // namespace skerro
