#include "panels/PanelTabs.h"

#include <algorithm>
#include <utility>

#include "core/FileProvider.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelAlert.h"
#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/Translatable.h"

namespace skerro {

namespace {

// The providers a tab holds: its own and those of its history, for the release rule once it is gone.
void collectProviders(const PanelTab& tab, std::vector<std::shared_ptr<FileProvider>>& providers) {
    providers.push_back(tab.provider);
    for (const HistoryEntry& entry : tab.back) providers.push_back(entry.provider);
    for (const HistoryEntry& entry : tab.forward) providers.push_back(entry.provider);
}

}  // namespace

PanelTabs::PanelTabs(TabList tabs) : tabs_(std::move(tabs)), anchor_(std::make_shared<PanelTabs*>(this)) {
    std::erase(tabs_, nullptr);
    if (tabs_.empty()) tabs_.push_back(std::make_shared<PanelTab>(LocalFileProvider::shared(), StandardPaths::home()));
}

PanelTabs::~PanelTabs() = default;

bool PanelTabs::holdsProvider(const FileProvider& provider) const {
    auto holds = [&](const std::vector<HistoryEntry>& entries) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const HistoryEntry& entry) { return entry.provider.get() == &provider; });
    };
    return std::any_of(tabs_.begin(), tabs_.end(), [&](const std::shared_ptr<PanelTab>& tab) {
        return tab->provider.get() == &provider || holds(tab->back) || holds(tab->forward);
    });
}

void PanelTabs::changed() {
    if (hooks_.changed) hooks_.changed();
}

// Shows the tab at `index`. The cursor of the rows shown goes into the memory of the tab at index_
// only when those rows are that tab's: after a tab was closed they are another's.
void PanelTabs::show(int index, bool keepLeftCursor) {
    if (!contains(index)) return;
    if (keepLeftCursor && contains(index_) && hooks_.leaving) hooks_.leaving(current());
    index_ = index;
    if (hooks_.show) hooks_.show();
}

void PanelTabs::openNew(bool copyingCurrent, std::optional<std::filesystem::path> folder) {
    std::shared_ptr<PanelTab> tab = copyingCurrent ? current().duplicate()
                                                   : std::make_shared<PanelTab>(LocalFileProvider::shared(),
                                                                                folder.value_or(StandardPaths::home()));
    if (folder) {
        tab->provider = LocalFileProvider::shared();
        tab->directory = *folder;
    }
    tab->locked = false;
    tabs_.insert(tabs_.begin() + index_ + 1, std::move(tab));
    select(index_ + 1);
}

void PanelTabs::select(int index) { show(index, true); }

void PanelTabs::append(std::shared_ptr<PanelTab> tab) {
    if (!tab) return;
    tabs_.push_back(std::move(tab));
    select(static_cast<int>(tabs_.size()) - 1);
}

void PanelTabs::replace(TabList tabs, int index) {
    std::erase(tabs, nullptr);
    if (tabs.empty()) return;
    if (hooks_.leaving) hooks_.leaving(current());
    tabs_ = std::move(tabs);
    // The tab left kept its cursor above; the rows shown belong to it, not to the new list.
    show(std::clamp(index, 0, static_cast<int>(tabs_.size()) - 1), false);
}

void PanelTabs::cycle(int step) {
    const int count = static_cast<int>(tabs_.size());
    if (count < 2) return;
    select(((index_ + step) % count + count) % count);
}

void PanelTabs::remove(const std::shared_ptr<PanelTab>& closing) {
    // The tab is found again by identity: the list may have changed while the question was open.
    const auto found = std::find(tabs_.begin(), tabs_.end(), closing);
    if (found == tabs_.end() || tabs_.size() < 2) return;
    const int removed = static_cast<int>(found - tabs_.begin());
    const bool wasCurrent = removed == index_;
    if (wasCurrent && hooks_.leaving) hooks_.leaving(*closing);
    tabs_.erase(found);
    int next = index_;
    if (index_ >= removed && index_ > 0) --next;
    next = std::min(next, static_cast<int>(tabs_.size()) - 1);
    index_ = next;
    if (wasCurrent) {
        show(next, false);
    } else {
        // The tab shown stays: its rows, cursor and marks are kept.
        changed();
    }
    std::vector<std::shared_ptr<FileProvider>> providers;
    collectProviders(*closing, providers);
    if (hooks_.closed) hooks_.closed(std::move(providers));
}

void PanelTabs::close(std::optional<int> index) {
    const int at = index.value_or(index_);
    if (tabs_.size() < 2 || !contains(at)) return;
    if (at == index_ && hooks_.closingShown) hooks_.closingShown();
    const std::shared_ptr<PanelTab> tab = tabs_[static_cast<std::size_t>(at)];
    if (!tab->locked) {
        remove(tab);
        return;
    }
    PanelAlert question;
    question.message = localized("Close locked tab?");
    question.informativeText = tab->title();
    question.buttons = {{localized("Close Tab"), true, false}, {localized("Cancel"), false, true}};
    std::weak_ptr<PanelTabs*> weak = anchor_;
    PanelPresenter::current()->showAlert(question, [weak, tab](int button) {
        auto anchor = weak.lock();
        if (anchor && button == 0) (*anchor)->remove(tab);
    });
}

void PanelTabs::closeOthers(int index) {
    if (!contains(index) || tabs_.size() < 2) return;
    const std::shared_ptr<PanelTab> kept = tabs_[static_cast<std::size_t>(index)];
    const bool keptWasCurrent = index == index_;
    std::vector<std::shared_ptr<FileProvider>> providers;
    for (const auto& tab : tabs_)
        if (tab != kept) collectProviders(*tab, providers);
    tabs_ = {kept};
    index_ = 0;
    if (keptWasCurrent) {
        changed();
    } else {
        show(0, false);
    }
    if (hooks_.closed) hooks_.closed(std::move(providers));
}

void PanelTabs::setLocked(int index, bool locked) {
    if (!contains(index)) return;
    tabs_[static_cast<std::size_t>(index)]->locked = locked;
    changed();
}

void PanelTabs::duplicate(int index) {
    if (!contains(index)) return;
    std::shared_ptr<PanelTab> copy = tabs_[static_cast<std::size_t>(index)]->duplicate();
    copy->locked = false;
    tabs_.insert(tabs_.begin() + index + 1, std::move(copy));
    // The tab shown moved one place on when the copy went in before it.
    if (index_ > index) ++index_;
    select(index + 1);
}

PanelMenu PanelTabs::menu(int index) {
    PanelMenu menu;
    if (!contains(index)) return menu;
    std::weak_ptr<PanelTabs*> weak = anchor_;
    const std::shared_ptr<PanelTab> tab = tabs_[static_cast<std::size_t>(index)];
    // Each action finds its tab again by identity, so a menu kept open across changes acts on the
    // tab it was opened for.
    auto action = [weak, tab](std::function<void(PanelTabs&, int)> body) {
        return [weak, tab, body = std::move(body)] {
            auto anchor = weak.lock();
            if (!anchor) return;
            PanelTabs& tabs = **anchor;
            const auto found = std::find(tabs.tabs_.begin(), tabs.tabs_.end(), tab);
            if (found != tabs.tabs_.end()) body(tabs, static_cast<int>(found - tabs.tabs_.begin()));
        };
    };
    menu.push_back(
        {localized(tab->locked ? "Unlock Tab" : translatable("Lock Tab")),
         action([](PanelTabs& tabs, int at) { tabs.setLocked(at, !tabs.tabs_[static_cast<std::size_t>(at)]->locked); }),
         {},
         {},
         false});
    menu.push_back(
        {localized("Duplicate Tab"), action([](PanelTabs& tabs, int at) { tabs.duplicate(at); }), {}, {}, false});
    if (tabs_.size() > 1) {
        menu.push_back(
            {localized("Close Tab"), action([](PanelTabs& tabs, int at) { tabs.close(at); }), {}, {}, false});
        menu.push_back({localized("Close Other Tabs"),
                        action([](PanelTabs& tabs, int at) { tabs.closeOthers(at); }),
                        {},
                        {},
                        false});
    }
    return menu;
}

}  // namespace skerro
