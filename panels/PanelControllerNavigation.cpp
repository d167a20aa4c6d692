// Navigation commands: opening the cursor item (folders, archives, files with the desktop's
// application, items of servers and archives through a local copy), parent, root, home, the history
// steps and the menus of recent folders and favourites.
#include "panels/PanelController.h"

#include <cstdlib>

#include "core/DuvaneError.h"
#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "core/PathRoutines.h"
#include "core/VolumeInfo.h"
#include "engine/LocalFileProvider.h"
#include "panels/ArchiveOpening.h"
#include "panels/HistoryStore.h"
#include "panels/PanelAlert.h"
#include "panels/PanelControllerSupport.h"
#include "panels/PanelHost.h"
#include "panels/SearchResultsProvider.h"
#include "platform/Dispatch.h"
#include "platform/Launcher.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/TextHelpers.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

bool isResultList(const FileProvider& provider) {
    return dynamic_cast<const SearchResultsProvider*>(&provider) != nullptr;
}

bool isRootPath(const fs::path& directory) {
    const std::string text = directory.string();
    return !text.empty() && text.find_first_not_of('/') == std::string::npos;
}

}  // namespace

// ---- Feedback --------------------------------------------------------------------------------------

void PanelController::alert(const std::string& message, const std::string& informativeText) {
    PanelPresenter::current()->showAlert(PanelAlert::warning(message, informativeText), {});
}

void PanelController::beep() { PanelPresenter::current()->beep(); }

void PanelController::setFetching(bool fetching) {
    const bool wasShown = isBusyIndicatorShown();
    fetches_ += fetching ? 1 : -1;
    if (isBusyIndicatorShown() != wasShown) announce(PanelChange::Kind::busy);
}

// ---- Opening -------------------------------------------------------------------------------------

void PanelController::openCursorItem() {
    if (isLoadingListing_) return;
    const std::optional<FileItem> item = cursorItem();
    if (!item) return;
    if (item->isParentLink) {
        goToParent();
        return;
    }
    const std::shared_ptr<FileProvider> provider = tabs_.current().provider;
    const bool local = provider->isLocal();
    if (local) {
        if (auto volume = VolumeInfo::rootURL(item->url)) {
            navigate(*volume, LocalFileProvider::shared(), std::nullopt, true);
            return;
        }
    }
    const bool plainFolder = item->isDirectory && !item->isPackage;
    if (plainFolder && !(local && isApplicationBundleName(item->name))) {
        // The entries of a result list are real local places: a folder opens as itself, not as one
        // more copy of the list.
        navigate(item->url, isResultList(*provider) ? LocalFileProvider::shared() : provider, std::nullopt, true);
        return;
    }
    if (!local) {
        openRemoteItem(*item);
        return;
    }
    const ArchiveOpening archives = ArchiveOpening::current();
    const bool archive =
        !item->isDirectory && archives.isArchive && archives.makeProvider && archives.isArchive(item->url);
    if (archive && (!host_ || host_->settings().openArchivesAsFolders())) {
        openArchiveAsFolder(*item);
        return;
    }
    try {
        Launcher::current()->open(item->url);
    } catch (const std::exception& error) {
        alert(localized("The file cannot be opened."), error.what());
    }
}

void PanelController::openArchiveAsFolder(const FileItem& item) {
    const ArchiveOpening archives = ArchiveOpening::current();
    if (!archives.makeProvider) return;
    setFetching(true);
    std::weak_ptr<PanelController*> weak = anchor_;
    if (archiveReading_) archiveReading_->cancel();
    auto control = archiveReading_ = std::make_shared<OperationControl>();
    Dispatch::global(QualityOfService::userInitiated).async([weak, archives, url = item.url, control] {
        std::shared_ptr<FileProvider> provider;
        std::exception_ptr error;
        try {
            provider = archives.makeProvider(url, control.get());
            if (!provider) throw std::runtime_error(localized("The archive cannot be read."));
        } catch (...) {
            error = std::current_exception();
        }
        Dispatch::main().async([weak, provider = std::move(provider), error, control] {
            auto anchor = weak.lock();
            if (!anchor) return;
            PanelController* panel = *anchor;
            panel->setFetching(false);
            // A reading the user moved away from ends without a word.
            if (control->isCancelled()) return;
            panel->archiveReading_.reset();
            if (error) {
                panel->alert(localized("The archive cannot be opened."), errorDescription(error));
                return;
            }
            panel->navigate("/", provider, std::nullopt, true);
        });
    });
}

void PanelController::openRemoteItem(const FileItem& item) {
    setFetching(true);
    std::weak_ptr<PanelController*> weak = anchor_;
    // The provider is taken now: a later navigation does not change which one is asked.
    Dispatch::global(QualityOfService::userInitiated).async([weak, provider = tabs_.current().provider, item] {
        std::vector<fs::path> copies;
        std::exception_ptr fetchError;
        std::optional<std::string> refusal;
        try {
            OperationControl control;
            copies = provider->fetchLocalCopies({item}, &control, [](const std::string&) {});
        } catch (...) {
            fetchError = std::current_exception();
        }
        // What came from a server or an archive never runs: the copy is made read-write for the user
        // only, and kinds the desktop would run are refused.
        if (!fetchError && !copies.empty()) {
            try {
                Launcher::prepareUntrustedCopy(copies.front());
            } catch (const std::exception& error) {
                refusal = error.what();
            }
        }
        Dispatch::main().async([weak, copies = std::move(copies), fetchError, refusal] {
            auto anchor = weak.lock();
            if (!anchor) return;
            PanelController* panel = *anchor;
            panel->setFetching(false);
            if (fetchError) {
                panel->alert(localized("The operation could not be completed."), errorDescription(fetchError));
                return;
            }
            if (copies.empty()) return;
            if (refusal) {
                panel->alert(localized("The file cannot be opened."), *refusal);
                return;
            }
            try {
                Launcher::current()->open(copies.front());
            } catch (const std::exception& error) {
                panel->alert(localized("The file cannot be opened."), error.what());
            }
        });
    });
}

void PanelController::doubleClicked(int row) {
    if (row < 0 || row >= rowCount()) return;
    moveCursor(row);
    openCursorItem();
}

// ---- Parent, root, home --------------------------------------------------------------------------

void PanelController::goToParent() {
    const PanelTab& tab = tabs_.current();
    if (auto archive = tab.provider->archiveURL(); archive && isRootPath(tab.directory)) {
        navigate(folderAbove(*archive), LocalFileProvider::shared(), lastPathComponent(*archive), true);
        return;
    }
    if (isResultList(*tab.provider)) {
        if (!tab.back.empty()) {
            stepHistory(HistoryStack::back);
        } else {
            navigate(StandardPaths::home(), LocalFileProvider::shared(), std::nullopt, true);
        }
        return;
    }
    if (isRootPath(tab.directory)) return;
    navigate(folderAbove(tab.directory), tab.provider, lastPathComponent(tab.directory), true);
}

void PanelController::goToRoot() {
    const PanelTab& tab = tabs_.current();
    if (tab.provider->isLocal() && !tab.provider->archiveURL()) {
        fs::path root = "/";
        if (auto volume = VolumeInfo::fromURL(tab.directory)) root = volume->url;
        navigate(root, LocalFileProvider::shared(), std::nullopt, true);
        return;
    }
    navigate("/", tab.provider, std::nullopt, true);
}

void PanelController::goHome() { navigate(StandardPaths::home(), LocalFileProvider::shared(), std::nullopt, true); }

// ---- History -------------------------------------------------------------------------------------

void PanelController::goBack() { stepHistory(HistoryStack::back); }

void PanelController::goForward() { stepHistory(HistoryStack::forward); }

void PanelController::stepHistory(HistoryStack from) {
    const std::shared_ptr<PanelTab> tab = tabs_.currentPointer();
    if (tab->locked) {
        // The step opens in a new tab; the locked tab keeps its place and its stacks.
        const std::vector<HistoryEntry>& stack = from == HistoryStack::back ? tab->back : tab->forward;
        if (stack.empty()) return;
        const HistoryEntry entry = stack.back();
        navigate(entry.directory, entry.provider, std::nullopt, false);
        return;
    }
    // Steps still under way on this tab count: a second Back before the first listing arrived goes
    // one entry further. Depth is positive into the back stack, negative into the forward stack.
    long depth = 0;
    const bool stepping = pendingNavigation_ && pendingNavigation_->tab == tab && pendingNavigation_->step;
    if (stepping) {
        const auto& step = *pendingNavigation_->step;
        depth = static_cast<long>(step.depth) * (step.from == HistoryStack::back ? 1 : -1);
    }
    depth += from == HistoryStack::back ? 1 : -1;
    HistoryEntry target;
    if (depth > 0) {
        if (tab->back.size() < static_cast<std::size_t>(depth)) return;
        target = tab->back[tab->back.size() - static_cast<std::size_t>(depth)];
    } else if (depth < 0) {
        if (tab->forward.size() < static_cast<std::size_t>(-depth)) return;
        target = tab->forward[tab->forward.size() - static_cast<std::size_t>(-depth)];
    } else {
        target = pendingNavigation_->previous;
    }
    navigate(target.directory, target.provider, std::nullopt, false);
    if (pendingNavigation_ && pendingNavigation_->tab == tab) {
        pendingNavigation_->step =
            PendingNavigation::HistoryStep{depth >= 0 ? HistoryStack::back : HistoryStack::forward,
                                           static_cast<std::size_t>(std::labs(depth)), std::move(target)};
    }
}

// ---- Menus ---------------------------------------------------------------------------------------

PanelMenu PanelController::historyMenu() {
    PanelMenu menu;
    const std::string current = tabs_.current().directory.string();
    std::weak_ptr<PanelController*> weak = anchor_;
    for (const std::string& path : HistoryStore::shared().recent()) {
        if (path == current) continue;
        ClosureMenuItem item;
        item.title = path;
        item.block = [weak, path] {
            auto anchor = weak.lock();
            if (!anchor) return;
            PanelController* panel = *anchor;
            if (panel->host_) panel->host_->panelDidBecomeActive(*panel);
            panel->navigate(path, LocalFileProvider::shared(), std::nullopt, true);
            panel->announce(PanelChange::Kind::focusTable);
        };
        menu.push_back(std::move(item));
    }
    if (menu.empty()) menu.push_back(ClosureMenuItem{localized("No history yet"), {}, {}, {}, false});
    return menu;
}

PanelMenu PanelController::favoritesMenu() {
    PanelMenu menu;
    std::weak_ptr<PanelController*> weak = anchor_;
    if (host_) {
        for (const Favorite& favorite : host_->settings().favorites()) {
            ClosureMenuItem item;
            item.title = favorite.name;
            item.toolTip = favorite.path;
            item.symbolName = favorite.connectionID ? "network" : "star.fill";
            item.block = [weak, favorite] {
                auto anchor = weak.lock();
                if (!anchor || !(*anchor)->host_) return;
                PanelController* panel = *anchor;
                panel->host_->panelDidBecomeActive(*panel);
                panel->host_->openFavorite(favorite);
            };
            menu.push_back(std::move(item));
        }
    }
    menu.push_back(ClosureMenuItem::separator());
    ClosureMenuItem add;
    add.title = localized("Add Current Folder to Favorites");
    add.block = [weak] {
        auto anchor = weak.lock();
        if (!anchor || !(*anchor)->host_) return;
        PanelController* panel = *anchor;
        panel->host_->panelDidBecomeActive(*panel);
        panel->host_->perform(CommandID::addToHotlist);
    };
    menu.push_back(std::move(add));
    return menu;
}

void PanelController::showHistoryMenu(PanelMenuAnchor anchor) {
    if (menuPresenter_) menuPresenter_(historyMenu(), anchor);
}

void PanelController::showFavoritesMenu(PanelMenuAnchor anchor) {
    if (menuPresenter_) menuPresenter_(favoritesMenu(), anchor);
}

// ---- Header buttons ------------------------------------------------------------------------------

void PanelController::goBackClicked() {
    if (host_) host_->panelDidBecomeActive(*this);
    goBack();
}

void PanelController::goForwardClicked() {
    if (host_) host_->panelDidBecomeActive(*this);
    goForward();
}

void PanelController::parentClicked() {
    if (host_) host_->panelDidBecomeActive(*this);
    goToParent();
}

void PanelController::rootClicked() {
    if (host_) host_->panelDidBecomeActive(*this);
    goToRoot();
}

void PanelController::historyClicked() {
    if (host_) host_->panelDidBecomeActive(*this);
    showHistoryMenu(PanelMenuAnchor::historyButton);
}

void PanelController::hotlistClicked() {
    if (host_) host_->panelDidBecomeActive(*this);
    showFavoritesMenu(PanelMenuAnchor::hotlistButton);
}

}  // namespace skerro
