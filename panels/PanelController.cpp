// The panel as a whole: creation and teardown, change callbacks, tabs, and the rule that decides
// when a provider is given up. Listing is in PanelControllerListing.cpp, cursor, marks and the status
// line in PanelControllerMarks.cpp.
#include "panels/PanelController.h"

#include <algorithm>

#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelControllerSupport.h"
#include "panels/PanelHost.h"
#include "platform/DirectoryWatcher.h"
#include "platform/Dispatch.h"
#include "platform/StandardPaths.h"

namespace skerro {

struct PanelController::Subscription::Registry {
    std::uint64_t nextId = 1;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<ChangeHandler>>> handlers;
};

namespace {

// Every panel alive, for the provider rule; main thread only.
std::vector<PanelController*>& livePanels() {
    static auto* panels = new std::vector<PanelController*>();
    return *panels;
}

}  // namespace

PanelController::PanelController(int side, std::vector<std::shared_ptr<PanelTab>> tabs)
    : side_(side),
      tabs_(std::move(tabs)),
      listingControl_(std::make_shared<OperationControl>()),
      applicationScanControl_(std::make_shared<OperationControl>()),
      applicationSizeQueue_(Dispatch::makeSerial("org.skerro.duvane.application-sizes", QualityOfService::utility)),
      observers_(std::make_shared<Subscription::Registry>()),
      anchor_(std::make_shared<PanelController*>(this)) {
    std::erase(tabs_, nullptr);
    if (tabs_.empty()) tabs_.push_back(std::make_shared<PanelTab>(LocalFileProvider::shared(), StandardPaths::home()));
    livePanels().push_back(this);
}

PanelController::~PanelController() {
    std::erase(livePanels(), this);
    anchor_.reset();
    listingControl_->cancel();
    applicationScanControl_->cancel();
    if (archiveReading_) archiveReading_->cancel();
    watcher_.reset();
}

void PanelController::setActive(bool active) {
    if (isActive_ == active) return;
    isActive_ = active;
    announce(PanelChange::Kind::header);
}

// ---- Change callbacks ----------------------------------------------------------------------------

PanelController::Subscription::Subscription(Subscription&& other) noexcept
    : registry_(std::move(other.registry_)), id_(other.id_) {
    other.registry_.reset();
}

PanelController::Subscription& PanelController::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        registry_ = std::move(other.registry_);
        other.registry_.reset();
        id_ = other.id_;
    }
    return *this;
}

PanelController::Subscription::~Subscription() { reset(); }

void PanelController::Subscription::reset() {
    if (auto registry = registry_.lock()) {
        std::erase_if(registry->handlers, [this](const auto& entry) { return entry.first == id_; });
    }
    registry_.reset();
}

PanelController::Subscription PanelController::observe(ChangeHandler handler) {
    const std::uint64_t id = observers_->nextId++;
    observers_->handlers.emplace_back(id, std::make_shared<ChangeHandler>(std::move(handler)));
    return Subscription(observers_, id);
}

void PanelController::announce(PanelChange change) {
    // A handler may subscribe or unsubscribe while it runs.
    auto handlers = observers_->handlers;
    for (const auto& [id, handler] : handlers) (*handler)(change);
}

void PanelController::setKindText(PanelListing::KindText kindText) { kindText_ = std::move(kindText); }

// ---- Tabs ----------------------------------------------------------------------------------------

void PanelController::openNewTab(bool copyingCurrent, std::optional<std::filesystem::path> folder) {
    std::shared_ptr<PanelTab> tab = copyingCurrent ? currentTab().duplicate()
                                                   : std::make_shared<PanelTab>(LocalFileProvider::shared(),
                                                                                folder.value_or(StandardPaths::home()));
    if (folder) {
        tab->provider = LocalFileProvider::shared();
        tab->directory = *folder;
    }
    tab->locked = false;
    tabs_.insert(tabs_.begin() + tabIndex_ + 1, std::move(tab));
    selectTab(tabIndex_ + 1);
}

void PanelController::selectTab(int index) { showTab(index, true); }

void PanelController::replaceTabs(std::vector<std::shared_ptr<PanelTab>> tabs, int index) {
    std::erase(tabs, nullptr);
    if (tabs.empty()) return;
    rememberCursor(currentTab());
    tabs_ = std::move(tabs);
    // The tab left kept its cursor above; the rows shown belong to it, not to the new list.
    showTab(std::clamp(index, 0, static_cast<int>(tabs_.size()) - 1), false);
}

// Shows the tab at `index`. The cursor of the rows shown goes into the memory of the tab at
// tabIndex_ only when those rows are that tab's: after a tab was closed they are another's.
void PanelController::showTab(int index, bool rememberShownCursor) {
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
    if (rememberShownCursor && tabIndex_ >= 0 && tabIndex_ < static_cast<int>(tabs_.size()))
        rememberCursor(currentTab());
    watcher_.reset();
    tabIndex_ = index;
    // The filter field shows the tab's filter and is open exactly when there is one.
    filterFieldText_ = currentTab().filter;
    setFilterVisible(!currentTab().filter.empty());
    announce(PanelChange::Kind::filter);
    clearDisplay();
    announce(PanelChange::Kind::tabs);
    announce(PanelChange::Kind::viewMode);
    reloadListing(std::nullopt, false, true, {});
    if (host_) host_->panelDidBecomeActive(*this);
}

void PanelController::appendTab(std::shared_ptr<PanelTab> tab) {
    if (!tab) return;
    tabs_.push_back(std::move(tab));
    selectTab(static_cast<int>(tabs_.size()) - 1);
}

// The cursor's name is kept per folder for the next visit; a tab whose navigation is still in flight
// shows the rows of the folder it came from, which already keeps its own.
void PanelController::rememberCursor(PanelTab& tab) {
    if (pendingNavigation_ && pendingNavigation_->tab.get() == &tab) return;
    const std::string key = tab.directory.string();
    if (auto item = cursorItem()) {
        tab.cursorMemory[key] = item->name;
    } else {
        tab.cursorMemory.erase(key);
    }
}

// ---- Providers -----------------------------------------------------------------------------------

bool PanelController::isProviderInUse(const FileProvider& provider) {
    auto holds = [&](const std::vector<HistoryEntry>& entries) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const HistoryEntry& entry) { return entry.provider.get() == &provider; });
    };
    for (const PanelController* panel : livePanels()) {
        for (const auto& tab : panel->tabs_)
            if (tab->provider.get() == &provider || holds(tab->back) || holds(tab->forward)) return true;
        if (panel->pendingNavigation_ && panel->pendingNavigation_->previous.provider.get() == &provider) return true;
    }
    return false;
}

void PanelController::releaseProviderIfUnused(const std::shared_ptr<FileProvider>& provider) {
    if (!provider || provider->isLocal() || provider->archiveURL() || isProviderInUse(*provider)) return;
    provider->close();
}

void releaseProvidersIfUnused(std::vector<std::shared_ptr<FileProvider>> providers) {
    std::sort(providers.begin(), providers.end());
    providers.erase(std::unique(providers.begin(), providers.end()), providers.end());
    for (const auto& provider : providers) PanelController::releaseProviderIfUnused(provider);
}

}  // namespace skerro
