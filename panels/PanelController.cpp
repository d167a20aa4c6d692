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

// Whether a tab of any panel, a history entry of such a tab, or the place a navigation in flight
// would return to still holds the provider.
bool isProviderInUse(const FileProvider& provider) {
    for (const PanelController* panel : livePanels()) {
        if (panel->tabs().holdsProvider(provider)) return true;
        if (panel->navigator().returnPlaceHolds(provider)) return true;
    }
    return false;
}

// Closes a provider nothing holds any more. Local providers and archives are never closed here.
void releaseProviderIfUnused(const std::shared_ptr<FileProvider>& provider) {
    if (!provider || provider->isLocal() || provider->archiveURL() || isProviderInUse(*provider)) return;
    provider->close();
}

}  // namespace

PanelController::PanelController(int side, std::vector<std::shared_ptr<PanelTab>> tabs)
    : side_(side),
      tabs_(std::move(tabs)),
      navigator_(tabs_),
      dragAndDrop_(tabs_, listing_),
      rename_(tabs_, listing_, selection_),
      pathField_(tabs_),
      listingControl_(std::make_shared<OperationControl>()),
      headerButtons_(navigator_, menus_, [this] { becomeActive(); }),
      applicationScanControl_(std::make_shared<OperationControl>()),
      applicationSizeQueue_(Dispatch::makeSerial("org.skerro.duvane.application-sizes", QualityOfService::utility)),
      observers_(std::make_shared<Subscription::Registry>()),
      anchor_(std::make_shared<PanelController*>(this)) {
    PanelTabs::Hooks hooks;
    hooks.leaving = [this](PanelTab& tab) { rememberCursor(tab); };
    hooks.show = [this] { tabShown(); };
    hooks.changed = [this] { announce(PanelChange::Kind::tabs); };
    hooks.closingShown = [this] { navigator_.cancelArchiveReading(); };
    // Providers only the closed tabs held are given up; the rule of the panel model decides.
    hooks.closed = [](std::vector<std::shared_ptr<FileProvider>> providers) {
        releaseProvidersIfUnused(std::move(providers));
    };
    tabs_.setHooks(std::move(hooks));
    PanelNavigator::Hooks navigation;
    navigation.go = [this](const PanelNavigator::Destination& destination) {
        navigate(destination.directory, destination.provider, destination.selecting, destination.recordHistory);
    };
    navigation.release = [](std::vector<std::shared_ptr<FileProvider>> providers) {
        releaseProvidersIfUnused(std::move(providers));
    };
    navigation.fetching = [this](bool fetching) { setFetching(fetching); };
    navigator_.setHooks(std::move(navigation));
    wireMenus();
    wireDragAndDrop();
    wireRename();
    wireFields();
    livePanels().push_back(this);
}

PanelController::~PanelController() {
    std::erase(livePanels(), this);
    anchor_.reset();
    listingControl_->cancel();
    applicationScanControl_->cancel();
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

// Another tab is shown: its folder is listed, its filter field and view mode shown.
void PanelController::tabShown() {
    watcher_.reset();
    // The filter field shows the tab's filter and is open exactly when there is one.
    quickFilter_.showTabFilter(tabs_.current().filter);
    announce(PanelChange::Kind::filter);
    clearDisplay();
    announce(PanelChange::Kind::tabs);
    announce(PanelChange::Kind::viewMode);
    reloadListing(std::nullopt, false, true, {});
    becomeActive();
}

// The cursor's name is kept per folder for the next visit; a tab whose navigation is still in flight
// shows the rows of the folder it came from, which already keeps its own.
void PanelController::rememberCursor(PanelTab& tab) {
    if (navigator_.isInFlight(tab)) return;
    const std::string key = tab.directory.string();
    if (auto item = cursorItem()) {
        tab.cursorMemory[key] = item->name;
    } else {
        tab.cursorMemory.erase(key);
    }
}

// ---- Providers -----------------------------------------------------------------------------------

void releaseProvidersIfUnused(std::vector<std::shared_ptr<FileProvider>> providers) {
    std::sort(providers.begin(), providers.end());
    providers.erase(std::unique(providers.begin(), providers.end()), providers.end());
    for (const auto& provider : providers) releaseProviderIfUnused(provider);
}

}  // namespace skerro
