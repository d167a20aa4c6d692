// The keyboard of the file table (the panel's own keys, the shortcut table, typed text), the quick
// search, sorting and view modes, and what ties the quick filter field and the path field to the panel.
#include "panels/PanelController.h"

#include "core/FileProvider.h"
#include "core/PathRoutines.h"
#include "panels/PanelAlert.h"
#include "panels/PanelHost.h"
#include "platform/Dispatch.h"
#include "platform/TextHelpers.h"
#include "settings/AppSettings.h"

namespace skerro {

// ---- Key handling --------------------------------------------------------------------------------

PanelKeyMap::PanelState PanelController::keyMapState() const {
    // The cursor is -1 when there is no row. The two flags tell the key map whether a quick search
    // is under way and whether the tab has a filter, since keys can end either.
    return {static_cast<int>(listing_.rowCount()), selection_.cursor(), !quickSearch_.isEmpty(),
            !tabs_.current().filter.empty()};
}

// PanelKeyMap::decide() chooses the action and this method only carries it out. False means the
// panel did not use the key. The settings pointer is null while the panel has no host.
bool PanelController::fileTableKeyDown(const KeyPress& press) {
    using Action = PanelKeyMap::Action;
    const PanelKeyMap::Decision decision =
        PanelKeyMap::decide(press, keyMapState(), host_ ? &host_->settings() : nullptr);
    switch (decision.action) {
        case Action::none: return false;
        case Action::renameWholeName:
            quickSearch_.clear();
            updateStatus();
            rename_.begin(true);
            return true;
        case Action::moveCursor:
            if (decision.marking) {
                // One pass for the whole range: Shift+End in a big folder flips many rows at once.
                const auto [first, last] = *decision.marking;
                // The callback gets a row's present mark and returns its new one. With a range of
                // 2 to 4, a marked row 3 loses its mark, an unmarked row 4 gains one, and row 5
                // keeps what it had. Both ends belong to the range.
                setMarksWhere([first, last](std::size_t row, bool marked) {
                    const bool inRange = static_cast<int>(row) >= first && static_cast<int>(row) <= last;
                    return inRange ? !marked : marked;
                });
            }
            moveCursor(decision.row);
            // Moving the cursor by key ends the quick search, so the next typed character starts a
            // new one. The status is updated after the clearing so that it reflects the ended
            // search.
            quickSearch_.clear();
            updateStatus();
            return true;
        case Action::endQuickSearch:
            quickSearch_.clear();
            updateStatus();
            return true;
        case Action::closeFilter: quickFilter_.toggle(); return true;
        case Action::eraseQuickSearch:
            quickSearch_.eraseLast();
            updateStatus();
            return true;
        case Action::command:
            quickSearch_.clear();
            updateStatus();
            // The host is told that this panel is active before it gets the command, because
            // perform() is passed the command alone and no panel.
            host_->panelDidBecomeActive(*this);
            host_->perform(decision.command);
            return true;
        case Action::commandLine: host_->appendToCommandLine(decision.characters); return true;
        case Action::quickSearch: extendQuickSearch(decision.characters); return true;
    }
    // Each case above returns, so this is reached only by a value that none of them names.
    return false;
}

// Asks the key map with the same inputs as fileTableKeyDown() but acts on nothing, so the two
// agree on which keys the panel takes as long as its state has not changed in between.
bool PanelController::claimsKey(const KeyPress& press) const {
    return PanelKeyMap::decide(press, keyMapState(), host_ ? &host_->settings() : nullptr).action !=
           PanelKeyMap::Action::none;
}

// ---- Quick search --------------------------------------------------------------------------------

void PanelController::extendQuickSearch(const std::string& characters) {
    // The search sees only row numbers and fetches names through the callback. It starts from the
    // cursor and the row count of the arranged list, so rows hidden by the filter cannot be found.
    const std::optional<int> found =
        quickSearch_.extend(characters, static_cast<int>(listing_.rowCount()), selection_.cursor(),
                            [this](int row) { return listing_.item(static_cast<std::size_t>(row)).name; });
    // The round is read after extend() and kept by the timer. If it has moved on when the timer
    // fires, that timer does nothing, so an earlier key's timeout cannot cut short a search that
    // went on. The weak anchor covers a panel that is gone by then.
    const std::uint64_t round = quickSearch_.round();
    std::weak_ptr<PanelController*> weak = anchor_;
    Dispatch::main().asyncAfter(PanelQuickSearch::timeout, [weak, round] {
        auto anchor = weak.lock();
        if (anchor && (*anchor)->quickSearch_.round() == round) (*anchor)->resetQuickSearch();
    });
    if (found) {
        moveCursor(*found);
    } else {
        // Without a match the cursor stays on its row.
        beep();
    }
    updateStatus();
}

void PanelController::resetQuickSearch() {
    quickSearch_.clear();
    updateStatus();
}

// ---- Sort and view mode --------------------------------------------------------------------------

void PanelController::sortBy(SortColumn column) {
    // Works on a copy, because setSort() must read cursor and marks before the tab's order
    // changes. From size descending, choosing name gives name ascending; choosing name again gives
    // name descending.
    SortDescriptorSpec sort = tabs_.current().sort;
    if (sort.column == column) {
        sort.ascending = !sort.ascending;
    } else {
        sort.column = column;
        sort.ascending = true;
    }
    setSort(sort);
}

void PanelController::setViewMode(PanelViewMode mode) {
    // Choosing the mode already in use neither announces a change nor saves the session.
    if (tabs_.current().viewMode == mode) return;
    tabs_.current().viewMode = mode;
    announce(PanelChange::Kind::viewMode);
    if (host_) host_->saveSession();
}

// ---- Quick filter and path field ----------------------------------------------------------------

void PanelController::applyKeepingCursorAndMarks() {
    // Cursor and marks are carried over by name, since row numbers change when the list is
    // arranged anew. If the new filter hides the cursor's item, applyListing() puts the cursor on
    // the first row.
    std::optional<std::string> name;
    if (auto item = cursorItem()) name = item->name;
    applyListing(std::move(name), markedNames());
}

// The hooks hold the panel itself, not its weak anchor, so they must not be called after the panel
// is gone.
void PanelController::wireFields() {
    PanelQuickFilter::Hooks filter;
    filter.filter = [this](std::string text) { setFilter(std::move(text)); };
    // Unlike the filter hook, which goes through setFilter(), this one only empties the tab's
    // filter and announces it; it does not arrange the rows again.
    filter.cleared = [this] {
        tabs_.current().filter.clear();
        announce(PanelChange::Kind::filter);
    };
    filter.changed = [this] { announce(PanelChange::Kind::filterField); };
    filter.focusField = [this] { announce(PanelChange::Kind::focusFilter); };
    filter.focusTable = [this] { announce(PanelChange::Kind::focusTable); };
    quickFilter_.setHooks(std::move(filter));

    PanelPathField::Hooks path;
    path.focusTable = [this] { announce(PanelChange::Kind::focusTable); };
    path.restore = [this] { announce(PanelChange::Kind::header); };
    path.go = [this](const PanelPathField::Destination& destination) { openTypedPath(destination); };
    pathField_.setHooks(std::move(path));
}

void PanelController::openTypedPath(const PanelPathField::Destination& destination) {
    using Kind = PanelPathField::Destination::Kind;
    switch (destination.kind) {
        case Kind::refused:
            beep();
            announce(PanelChange::Kind::header);
            return;
        // The path names the folder already shown, so nothing is listed again: the mask becomes
        // the tab's filter and the present rows are arranged by it.
        case Kind::here:
            tabs_.current().filter = destination.mask;
            announce(PanelChange::Kind::filter);
            applyKeepingCursorAndMarks();
            announce(PanelChange::Kind::header);
            return;
        case Kind::open:
            // The mask is set after navigate(), which may open a new tab when the current one is
            // locked; the mask then lands on the tab that navigates. It is still in time, because
            // applyListing() reads the filter when the listing comes back.
            navigate(destination.directory, destination.provider, destination.selecting, true);
            tabs_.current().filter = destination.mask;
            announce(PanelChange::Kind::filter);
            return;
    }
}

}  // namespace skerro

namespace skerro {

// ---- Commands of this panel ----------------------------------------------------------------------

bool PanelController::performPanelCommand(CommandID command) {
    using C = CommandID;
    auto markAndMoveDown = [this] {
        // A negative cursor means there is no row to mark.
        if (selection_.cursor() < 0) return;
        toggleMark(selection_.cursor());
        moveCursor(selection_.cursor() + 1);
    };
    // False tells the caller that the command is not one of this panel's. True says only that it
    // was passed on, not that it had an effect.
    switch (command) {
        case C::renameInPlace: rename_.begin(false); return true;
        case C::openItem: openCursorItem(); return true;
        case C::parentDirectory: navigator_.goToParent(); return true;
        case C::rootDirectory: navigator_.goToRoot(); return true;
        case C::homeDirectory: navigator_.goHome(); return true;
        case C::back: navigator_.goBack(); return true;
        case C::forward: navigator_.goForward(); return true;
        case C::historyList: menus_.showHistory(PanelMenuAnchor::pathField); return true;
        case C::hotlist: menus_.showFavorites(PanelMenuAnchor::pathField); return true;
        // Marks are kept but the size cache is not. Without a name to select, the cursor stays
        // with the item it is on.
        case C::refresh: reloadListing(std::nullopt, true, false, {}); return true;
        case C::toggleMark:
            // Has to come first, because markAndMoveDown() takes the cursor off the folder. The
            // markAndDown command leaves the measuring out.
            measureCursorFolderBeforeMarking();
            markAndMoveDown();
            return true;
        case C::markAndDown: markAndMoveDown(); return true;
        case C::markAll: markAll(); return true;
        case C::unmarkAll: unmarkAll(); return true;
        case C::invertMarks: invertMarks(); return true;
        case C::restoreSelection: restoreSelection(); return true;
        case C::markSameExtension: {
            const std::optional<FileItem> item = cursorItem();
            // An extension of "txt" gives the mask "*.txt". An item without one, the ".." row or
            // no item at all gives "*".
            const std::string extension = item && !item->isParentLink ? item->fileExtension() : std::string();
            markGroup(extension.empty() ? "*" : "*." + extension, true);
            return true;
        }
        case C::viewBrief: setViewMode(PanelViewMode::brief); return true;
        case C::viewFull: setViewMode(PanelViewMode::full); return true;
        case C::viewThumbnails: setViewMode(PanelViewMode::thumbnails); return true;
        case C::sortByName: sortBy(SortColumn::name); return true;
        case C::sortByExtension: sortBy(SortColumn::ext); return true;
        case C::sortByDate: sortBy(SortColumn::date); return true;
        case C::sortBySize: sortBy(SortColumn::size); return true;
        case C::quickFilter: quickFilter_.toggle(); return true;
        case C::newTab: tabs_.openNew(true); return true;
        case C::closeTab: tabs_.close(); return true;
        case C::nextTab: tabs_.cycle(1); return true;
        case C::previousTab: tabs_.cycle(-1); return true;
        default: return false;
    }
}

}  // namespace skerro
