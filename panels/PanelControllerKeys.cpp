// The keyboard of the file table (the panel's own keys, the shortcut table, typed text), the quick
// search, sorting and view modes, the quick filter field and the typed path of the path field.
#include "panels/PanelController.h"

#include <algorithm>
#include <system_error>

#include "core/FileProvider.h"
#include "core/PathRoutines.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelAlert.h"
#include "panels/PanelHost.h"
#include "platform/Dispatch.h"
#include "platform/StandardPaths.h"
#include "platform/TextHelpers.h"
#include "settings/AppSettings.h"

namespace skerro {

namespace fs = std::filesystem;

namespace {

// The path field's text split into the place and a trailing wildcard mask ("/tmp/*.log": "/tmp",
// "*.log"). Trailing slashes are removed before the mask is cut, so "/tmp/*.log/" reads the same.
struct TypedPath {
    std::string path;
    std::string mask;
};

TypedPath splitTypedPath(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    TypedPath typed{text, {}};
    const auto slash = text.rfind('/');
    const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
    if (!last.empty() && last.find_first_of("*?") != std::string::npos) {
        typed.path = text.substr(0, text.size() - last.size());
        if (last != "*" && last != "*.*") typed.mask = last;
    }
    if (typed.path.empty()) typed.path = "/";
    return typed;
}

bool isServerTab(const PanelTab& tab) {
    return !tab.provider->isLocal() && !tab.provider->archiveURL() && !tab.isResultList();
}

}  // namespace

// ---- Key handling --------------------------------------------------------------------------------

PanelKeyMap::PanelState PanelController::keyMapState() const {
    return {static_cast<int>(listing_.rowCount()), selection_.cursor(), !quickSearch_.isEmpty(),
            !tabs_.current().filter.empty()};
}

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
                setMarksWhere([first, last](std::size_t row, bool marked) {
                    const bool inRange = static_cast<int>(row) >= first && static_cast<int>(row) <= last;
                    return inRange ? !marked : marked;
                });
            }
            moveCursor(decision.row);
            quickSearch_.clear();
            updateStatus();
            return true;
        case Action::endQuickSearch:
            quickSearch_.clear();
            updateStatus();
            return true;
        case Action::closeFilter: toggleQuickFilter(); return true;
        case Action::eraseQuickSearch:
            quickSearch_.eraseLast();
            updateStatus();
            return true;
        case Action::command:
            quickSearch_.clear();
            updateStatus();
            host_->panelDidBecomeActive(*this);
            host_->perform(decision.command);
            return true;
        case Action::commandLine: host_->appendToCommandLine(decision.characters); return true;
        case Action::quickSearch: extendQuickSearch(decision.characters); return true;
    }
    return false;
}

bool PanelController::claimsKey(const KeyPress& press) const {
    return PanelKeyMap::decide(press, keyMapState(), host_ ? &host_->settings() : nullptr).action !=
           PanelKeyMap::Action::none;
}

// ---- Quick search --------------------------------------------------------------------------------

void PanelController::extendQuickSearch(const std::string& characters) {
    const std::optional<int> found =
        quickSearch_.extend(characters, static_cast<int>(listing_.rowCount()), selection_.cursor(),
                            [this](int row) { return listing_.item(static_cast<std::size_t>(row)).name; });
    const std::uint64_t round = quickSearch_.round();
    std::weak_ptr<PanelController*> weak = anchor_;
    Dispatch::main().asyncAfter(PanelQuickSearch::timeout, [weak, round] {
        auto anchor = weak.lock();
        if (anchor && (*anchor)->quickSearch_.round() == round) (*anchor)->resetQuickSearch();
    });
    if (found) {
        moveCursor(*found);
    } else {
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
    if (tabs_.current().viewMode == mode) return;
    tabs_.current().viewMode = mode;
    announce(PanelChange::Kind::viewMode);
    if (host_) host_->saveSession();
}

// ---- Quick filter --------------------------------------------------------------------------------

void PanelController::setFilterVisible(bool visible) {
    filterVisible_ = visible;
    if (!visible) {
        tabs_.current().filter.clear();
        filterFieldText_.clear();
        announce(PanelChange::Kind::filter);
    }
    announce(PanelChange::Kind::filterField);
    if (visible) announce(PanelChange::Kind::focusFilter);
}

void PanelController::applyKeepingCursorAndMarks() {
    std::optional<std::string> name;
    if (auto item = cursorItem()) name = item->name;
    applyListing(std::move(name), markedNames());
}

void PanelController::toggleQuickFilter() {
    if (!filterVisible_) {
        setFilterVisible(true);
        return;
    }
    std::optional<std::string> name;
    if (auto item = cursorItem()) name = item->name;
    const std::unordered_set<std::string> marks = markedNames();
    setFilterVisible(false);
    applyListing(std::move(name), marks);
    announce(PanelChange::Kind::focusTable);
}

void PanelController::filterTextDidChange(std::string text) {
    filterFieldText_ = text;
    setFilter(std::move(text));
}

bool PanelController::filterFieldCommand(FieldCommand command) {
    switch (command) {
        case FieldCommand::cancel: toggleQuickFilter(); return true;
        case FieldCommand::insertNewline:
        case FieldCommand::moveDown: announce(PanelChange::Kind::focusTable); return true;
        case FieldCommand::other: return false;
    }
    return false;
}

bool PanelController::pathFieldCommand(FieldCommand command, const std::string& typedText) {
    switch (command) {
        case FieldCommand::cancel:
            // The field gives up the keyboard first: the header then puts the folder's path back
            // over what was typed.
            announce(PanelChange::Kind::focusTable);
            announce(PanelChange::Kind::header);
            return true;
        case FieldCommand::insertNewline: goToTypedPath(typedText); return true;
        case FieldCommand::moveDown:
        case FieldCommand::other: return false;
    }
    return false;
}

// ---- Typed path ----------------------------------------------------------------------------------

void PanelController::goToTypedPath(const std::string& text) {
    std::string trimmed = text;
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!trimmed.empty() && isBlank(trimmed.back())) trimmed.pop_back();
    trimmed.erase(trimmed.begin(), std::find_if(trimmed.begin(), trimmed.end(), [&](char c) { return !isBlank(c); }));

    const std::shared_ptr<FileProvider> provider = tabs_.current().provider;
    TypedPath typed = splitTypedPath(trimmed);
    if (isServerTab(tabs_.current())) {
        const std::string title = provider->title();
        if (!title.empty() && typed.path.starts_with(title + "/")) typed.path.erase(0, title.size());
    }
    if (provider->isLocal()) {
        if (typed.path == "~") {
            typed.path = StandardPaths::home().string();
        } else if (typed.path.starts_with("~/")) {
            typed.path = (StandardPaths::home() / typed.path.substr(2)).string();
        }
    }
    announce(PanelChange::Kind::focusTable);

    // A relative local path means a place below the folder shown, never below the program's own
    // working folder.
    fs::path target = typed.path;
    if (provider->isLocal() && !target.is_absolute()) target = tabs_.current().directory / target;
    target = lexicallyStandardizedFolder(target);
    if (target == lexicallyStandardizedFolder(tabs_.current().directory)) {
        tabs_.current().filter = typed.mask;
        announce(PanelChange::Kind::filter);
        applyKeepingCursorAndMarks();
        announce(PanelChange::Kind::header);
        return;
    }

    if (provider->isLocal()) {
        std::error_code error;
        const fs::file_status status = fs::status(target, error);
        if (error || !fs::exists(status)) {
            beep();
            announce(PanelChange::Kind::header);
            return;
        }
        if (fs::is_directory(status)) {
            navigate(target, LocalFileProvider::shared(), std::nullopt, true);
        } else {
            navigate(target.parent_path(), LocalFileProvider::shared(), target.filename().string(), true);
        }
    } else {
        if (!typed.path.starts_with("/")) {
            beep();
            announce(PanelChange::Kind::header);
            return;
        }
        navigate(target, provider, std::nullopt, true);
    }
    tabs_.current().filter = typed.mask;
    announce(PanelChange::Kind::filter);
}

}  // namespace skerro

namespace skerro {

// ---- Commands of this panel ----------------------------------------------------------------------

bool PanelController::performPanelCommand(CommandID command) {
    using C = CommandID;
    auto markAndMoveDown = [this] {
        if (selection_.cursor() < 0) return;
        toggleMark(selection_.cursor());
        moveCursor(selection_.cursor() + 1);
    };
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
        case C::refresh: reloadListing(std::nullopt, true, false, {}); return true;
        case C::toggleMark:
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
        case C::quickFilter: toggleQuickFilter(); return true;
        case C::newTab: tabs_.openNew(true); return true;
        case C::closeTab: tabs_.close(); return true;
        case C::nextTab: tabs_.cycle(1); return true;
        case C::previousTab: tabs_.cycle(-1); return true;
        default: return false;
    }
}

}  // namespace skerro
