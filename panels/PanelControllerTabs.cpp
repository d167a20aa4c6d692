// Tab commands: closing (a locked tab after confirmation), cycling, keeping one tab, locking,
// duplicating, the tab's context menu and folders dropped onto the tab bar or the header.
#include "panels/PanelController.h"

#include <algorithm>
#include <utility>

#include "core/FileProvider.h"
#include "core/OperationControl.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelAlert.h"
#include "panels/PanelControllerSupport.h"
#include "panels/PanelHost.h"
#include "platform/Localizer.h"

namespace skerro {

namespace {

// The providers a tab holds: its own and those of its history, for the release rule once it is gone.
void collectProviders(const PanelTab& tab, std::vector<std::shared_ptr<FileProvider>>& providers) {
    providers.push_back(tab.provider);
    for (const HistoryEntry& entry : tab.back) providers.push_back(entry.provider);
    for (const HistoryEntry& entry : tab.forward) providers.push_back(entry.provider);
}

}  // namespace

void PanelController::closeTab(std::optional<int> index) {
    const int at = index.value_or(tabIndex_);
    if (tabs_.size() < 2 || at < 0 || at >= static_cast<int>(tabs_.size())) return;
    if (at == tabIndex_ && archiveReading_) std::exchange(archiveReading_, nullptr)->cancel();
    const std::shared_ptr<PanelTab> tab = tabs_[static_cast<std::size_t>(at)];

    auto remove = [this](const std::shared_ptr<PanelTab>& closing) {
        // The tab is found again by identity: the list may have changed while the question was open.
        const auto found = std::find(tabs_.begin(), tabs_.end(), closing);
        if (found == tabs_.end() || tabs_.size() < 2) return;
        const int removed = static_cast<int>(found - tabs_.begin());
        const bool wasCurrent = removed == tabIndex_;
        if (wasCurrent) rememberCursor(*closing);
        tabs_.erase(found);
        int next = tabIndex_;
        if (tabIndex_ >= removed && tabIndex_ > 0) --next;
        next = std::min(next, static_cast<int>(tabs_.size()) - 1);
        tabIndex_ = next;
        if (wasCurrent) {
            showTab(next, false);
        } else {
            // The tab shown stays: its rows, cursor and marks are kept.
            announce(PanelChange::Kind::tabs);
        }
        std::vector<std::shared_ptr<FileProvider>> providers;
        collectProviders(*closing, providers);
        releaseProvidersIfUnused(std::move(providers));
    };

    if (!tab->locked) {
        remove(tab);
        return;
    }
    PanelAlert question;
    question.message = localized("Close locked tab?");
    question.informativeText = tab->title();
    question.buttons = {{localized("Close Tab"), true, false}, {localized("Cancel"), false, true}};
    std::weak_ptr<PanelController*> weak = anchor_;
    PanelPresenter::current()->showAlert(question, [weak, tab, remove](int button) {
        auto anchor = weak.lock();
        if (anchor && button == 0) remove(tab);
    });
}

void PanelController::cycleTab(int step) {
    const int count = static_cast<int>(tabs_.size());
    if (count < 2) return;
    selectTab(((tabIndex_ + step) % count + count) % count);
}

void PanelController::closeOtherTabs(int index) {
    if (index < 0 || index >= static_cast<int>(tabs_.size()) || tabs_.size() < 2) return;
    const std::shared_ptr<PanelTab> kept = tabs_[static_cast<std::size_t>(index)];
    const bool keptWasCurrent = index == tabIndex_;
    std::vector<std::shared_ptr<FileProvider>> providers;
    for (const auto& tab : tabs_)
        if (tab != kept) collectProviders(*tab, providers);
    tabs_ = {kept};
    tabIndex_ = 0;
    if (keptWasCurrent) {
        announce(PanelChange::Kind::tabs);
    } else {
        showTab(0, false);
    }
    // Providers only the closed tabs held are given up; the rule of the panel model decides.
    releaseProvidersIfUnused(std::move(providers));
}

void PanelController::setTabLocked(int index, bool locked) {
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
    tabs_[static_cast<std::size_t>(index)]->locked = locked;
    announce(PanelChange::Kind::tabs);
}

void PanelController::duplicateTab(int index) {
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
    std::shared_ptr<PanelTab> copy = tabs_[static_cast<std::size_t>(index)]->duplicate();
    copy->locked = false;
    tabs_.insert(tabs_.begin() + index + 1, std::move(copy));
    // The tab shown moved one place on when the copy went in before it.
    if (tabIndex_ > index) ++tabIndex_;
    selectTab(index + 1);
}

PanelMenu PanelController::tabMenu(int index) {
    PanelMenu menu;
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return menu;
    std::weak_ptr<PanelController*> weak = anchor_;
    const std::shared_ptr<PanelTab> tab = tabs_[static_cast<std::size_t>(index)];
    // Each action finds its tab again by identity, so a menu kept open across changes acts on the
    // tab it was opened for.
    auto action = [weak, tab](std::function<void(PanelController&, int)> body) {
        return [weak, tab, body = std::move(body)] {
            auto anchor = weak.lock();
            if (!anchor) return;
            PanelController& panel = **anchor;
            const auto found = std::find(panel.tabs_.begin(), panel.tabs_.end(), tab);
            if (found != panel.tabs_.end()) body(panel, static_cast<int>(found - panel.tabs_.begin()));
        };
    };
    menu.push_back({localized(tab->locked ? "Unlock Tab" : "Lock Tab"),
                    action([](PanelController& panel, int at) {
                        panel.setTabLocked(at, !panel.tabs_[static_cast<std::size_t>(at)]->locked);
                    }),
                    {},
                    {},
                    false});
    menu.push_back({localized("Duplicate Tab"),
                    action([](PanelController& panel, int at) { panel.duplicateTab(at); }),
                    {},
                    {},
                    false});
    if (tabs_.size() > 1) {
        menu.push_back({localized("Close Tab"),
                        action([](PanelController& panel, int at) { panel.closeTab(at); }),
                        {},
                        {},
                        false});
        menu.push_back({localized("Close Other Tabs"),
                        action([](PanelController& panel, int at) { panel.closeOtherTabs(at); }),
                        {},
                        {},
                        false});
    }
    return menu;
}

bool PanelController::openDroppedFolder(const DropNavigationPolicy::Destination& destination,
                                        std::optional<int> tabIndex, bool newTab) {
    if (destination.directory.empty() || !destination.directory.is_absolute()) return false;
    if (tabIndex && (*tabIndex < 0 || *tabIndex >= static_cast<int>(tabs_.size()))) return false;
    if (host_) host_->panelDidBecomeActive(*this);
    announce(PanelChange::Kind::focusTable);
    if (newTab) {
        openNewTab(true);
    } else if (tabIndex && *tabIndex != tabIndex_) {
        selectTab(*tabIndex);
    }
    navigate(destination.directory, LocalFileProvider::shared(), destination.selection, true);
    announce(PanelChange::Kind::focusTable);
    return true;
}

}  // namespace skerro
