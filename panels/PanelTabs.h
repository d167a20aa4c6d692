#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "panels/ClosureMenuItem.h"
#include "panels/PanelTab.h"

namespace skerro {

class FileProvider;

// A panel's tabs: the list in the tab bar's order, which one is shown, and the tab commands (open,
// select, cycle, close, keep one, lock, duplicate, the tab's context menu). What showing a tab means
// for the panel (listing its folder, keeping the cursor of the tab left) belongs to the owner, which
// hears of it through its hooks. Main thread only.
class PanelTabs {
public:
    using TabList = std::vector<std::shared_ptr<PanelTab>>;

    // What the owner does when the tabs change; every hook may be empty.
    struct Hooks {
        // The tab shown is about to be left and its rows are its own: the cursor goes into its memory.
        std::function<void(PanelTab& tab)> leaving;
        // Another tab is current, or the list changed under the rows shown: the current tab is shown.
        std::function<void()> show;
        // The list, a title or a lock changed; the tab shown and its rows stay.
        std::function<void()> changed;
        // The tab shown is asked to close (before any question): work it started stops.
        std::function<void()> closingShown;
        // Tabs were closed: the providers they held, their history's included, may be given up.
        std::function<void(std::vector<std::shared_ptr<FileProvider>> providers)> closed;
    };

    // Null tabs are dropped; an empty list gives one tab: the home folder of the shared local provider.
    explicit PanelTabs(TabList tabs);
    ~PanelTabs();
    PanelTabs(const PanelTabs&) = delete;
    PanelTabs& operator=(const PanelTabs&) = delete;

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    const TabList& list() const { return tabs_; }
    std::size_t size() const { return tabs_.size(); }
    const std::shared_ptr<PanelTab>& operator[](std::size_t index) const { return tabs_[index]; }
    // The first tab; through a const PanelTabs it cannot be written.
    std::shared_ptr<PanelTab> front() { return tabs_.front(); }
    std::shared_ptr<const PanelTab> front() const { return tabs_.front(); }
    TabList::const_iterator begin() const { return tabs_.begin(); }
    TabList::const_iterator end() const { return tabs_.end(); }
    bool contains(int index) const { return index >= 0 && index < static_cast<int>(tabs_.size()); }

    // The tab shown and its place in the list.
    int index() const { return index_; }
    PanelTab& current() { return *tabs_[static_cast<std::size_t>(index_)]; }
    const PanelTab& current() const { return *tabs_[static_cast<std::size_t>(index_)]; }
    // The tab shown, to hold beyond a change of tabs; through a const PanelTabs it cannot be written.
    std::shared_ptr<PanelTab> currentPointer() { return tabs_[static_cast<std::size_t>(index_)]; }
    std::shared_ptr<const PanelTab> currentPointer() const { return tabs_[static_cast<std::size_t>(index_)]; }

    // Whether a tab, or an entry of a tab's history, holds the provider.
    bool holdsProvider(const FileProvider& provider) const;

    // Inserts a new unlocked tab after the current one and shows it: a copy of the current tab, or a
    // local tab at the home folder; a given folder makes it a local tab there.
    void openNew(bool copyingCurrent, std::optional<std::filesystem::path> folder = std::nullopt);
    // Shows another tab; ignored outside the list.
    void select(int index);
    // Adds a tab at the end and shows it; a null tab changes nothing.
    void append(std::shared_ptr<PanelTab> tab);
    // Takes another tab list (the window's panel swap: the tabs themselves move) and shows the tab at
    // `index`, clamped to the list; the tab left keeps its cursor, the new one uses its own memory.
    // An empty list changes nothing.
    void replace(TabList tabs, int index);
    // Shows the tab `step` places on, round the ends; nothing with one tab.
    void cycle(int step);
    // Closes a tab (none: the current one), never the last; a locked tab only after the user agreed.
    // The tab shown after closing the current one is the one before it, else the new first.
    void close(std::optional<int> index = std::nullopt);
    // Keeps only the tab at `index`, without asking.
    void closeOthers(int index);
    void setLocked(int index, bool locked);
    // Inserts an unlocked copy of the tab after it and shows the copy.
    void duplicate(int index);
    // The tab's context menu: lock or unlock, duplicate, close, close the others. Each item acts on
    // the tab it was made for, wherever that tab is by then, and on nothing once it is closed.
    PanelMenu menu(int index);

private:
    void show(int index, bool keepLeftCursor);
    void remove(const std::shared_ptr<PanelTab>& tab);
    void changed();

    TabList tabs_;
    int index_ = 0;
    Hooks hooks_;
    // What a question or a menu holds instead of the tabs: empty once they are gone.
    std::shared_ptr<PanelTabs*> anchor_;
};

}  // namespace skerro
