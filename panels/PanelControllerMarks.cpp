// Cursor, marks, the items a command works on, and the status line.
#include "panels/PanelController.h"

#include <algorithm>

#include "core/WildcardMask.h"
#include "panels/PanelHost.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "settings/Formatters.h"

namespace skerro {

namespace {

// Kilobytes rounded up, grouped as the locale groups numbers: 1 byte is "1 k", 1025 bytes "2 k".
std::string kilobytes(std::int64_t bytes) {
    // Adding 1023 before the integer division rounds up without a branch: 2048 gives 3071 / 1024 =
    // 2, and an empty total stays 0.
    const std::int64_t rounded = (bytes + 1023) / 1024;
    // Plain ungrouped digits stand in when the formatter returns no text.
    return decimalFormatter().string(rounded).value_or(std::to_string(rounded)) + " k";
}

const char* const statusSeparator = "   \u00B7   ";

}  // namespace

// The pointer leads into the listing itself, so use it before the listing changes; cursorItem()
// hands out a copy instead.
const FileItem* PanelController::rowItem(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= listing_.rowCount()) return nullptr;
    return &listing_.item(static_cast<std::size_t>(row));
}

std::optional<FileItem> PanelController::cursorItem() const {
    if (const FileItem* item = rowItem(selection_.cursor())) return *item;
    return std::nullopt;
}

// Marks win over the cursor, which counts only when nothing is marked. The result is empty during
// loading or with the cursor on the parent entry, so callers must cope with no items.
std::vector<FileItem> PanelController::selectedItems() const {
    if (isLoadingListing_) return {};
    if (selection_.markedCount() > 0) return markedItems();
    if (auto item = cursorItem(); item && !item->isParentLink) return {*item};
    return {};
}

// Names, unlike row numbers, still identify the items after the rows are reordered.
std::unordered_set<std::string> PanelController::markedNames() const {
    std::unordered_set<std::string> names;
    if (selection_.markedCount() == 0) return names;
    names.reserve(static_cast<std::size_t>(selection_.markedCount()));
    const std::vector<std::uint8_t>& marks = selection_.marks();
    // Checking both sizes keeps the index valid even if the marks and the listing differ in
    // length.
    for (std::size_t row = 0; row < listing_.rowCount() && row < marks.size(); ++row)
        if (marks[row] != 0) names.insert(listing_.item(row).name);
    return names;
}

void PanelController::toggleMark(int row) {
    const FileItem* item = rowItem(row);
    // The toggle is tested last, so a row outside the listing or the parent entry never reaches
    // the selection.
    if (item == nullptr || item->isParentLink || !selection_.toggle(row)) return;
    announce(PanelChange{PanelChange::Kind::marks, row, row});
    updateStatus();
}

void PanelController::moveCursor(int row) {
    if (listing_.rowCount() == 0) return;
    if (const std::optional<int> old = selection_.moveCursor(row))
        announce(PanelChange{PanelChange::Kind::cursor, *old, selection_.cursor()});
    // The host is told even if the cursor stayed on its row; only the announcement depends on a
    // move.
    if (host_) host_->panelSelectionDidChange(*this);
}

// Every marking operation but a single toggle: the marks become what `marked` says for each row;
// the parent entry is never marked.
void PanelController::setMarksWhere(const std::function<bool(std::size_t row, bool marked)>& marked) {
    const auto changed =
        selection_.setWhere([this](std::size_t row) { return listing_.item(row).isParentLink; }, marked);
    // One announcement covers the whole changed span, and none is sent if no mark changed.
    if (changed) announce(PanelChange{PanelChange::Kind::marks, changed->first, changed->second});
    updateStatus();
}

void PanelController::markRange(int first, int last) {
    // The ends may come in either order and both are included: 7 and 3 mark rows 3 to 7, while
    // marks outside stay.
    if (first > last) std::swap(first, last);
    setMarksWhere([&](std::size_t row, bool marked) {
        return marked || (static_cast<int>(row) >= first && static_cast<int>(row) <= last);
    });
}

void PanelController::markAll() {
    setMarksWhere([](std::size_t, bool) { return true; });
}

void PanelController::unmarkAll() {
    setMarksWhere([](std::size_t, bool) { return false; });
}

void PanelController::invertMarks() {
    setMarksWhere([](std::size_t, bool marked) { return !marked; });
}

void PanelController::markGroup(const std::string& mask, bool select) {
    const WildcardMask compiled(mask);
    setMarksWhere([&](std::size_t row, bool marked) {
        const bool matches = compiled.matches(listing_.item(row).name);
        // With rows 1 and 2 marked and rows 2 and 3 matching, selecting leaves 1, 2 and 3 marked,
        // and deselecting leaves only 1.
        return select ? (matches || marked) : (marked && !matches);
    });
}

// With nothing marked this empties the saved set, so a later restore clears every mark.
void PanelController::rememberSelection() {
    savedSelection_.clear();
    for (const FileItem& item : markedItems()) savedSelection_.insert(item.name);
}

// Replaces the current marks instead of adding to them; saved names no longer listed have no
// effect.
void PanelController::restoreSelection() {
    setMarksWhere([this](std::size_t row, bool) { return savedSelection_.count(listing_.item(row).name) != 0; });
}

void PanelController::updateStatus() {
    std::string text;
    // The hint replaces the whole line, including the quick search and filter parts.
    if (listNavigationHovered_) {
        text = localized("Open folder – no files will be transferred");
    } else {
        const PanelListing::Tally tally = listing_.tally(selection_.marks());
        text = localizedFormat("%@ / %@ in %ld / %ld file(s), %ld / %ld dir(s)",
                               {kilobytes(tally.markedSize), kilobytes(tally.totalSize), tally.markedFiles, tally.files,
                                tally.markedFolders, tally.folders});
        if (!quickSearch_.isEmpty())
            text += statusSeparator + localizedFormat("Quick search: %@", {quickSearch_.text()});
        if (!tabs_.current().filter.empty())
            text += statusSeparator + localizedFormat("Filter: %@", {tabs_.current().filter});
    }
    // Unchanged text ends here, so callers can refresh freely without causing needless
    // announcements.
    if (text == statusText_) return;
    statusText_ = std::move(text);
    announce(PanelChange::Kind::status);
}

void PanelController::setQuickSearch(std::string text) {
    quickSearch_.setText(std::move(text));
    updateStatus();
}

void PanelController::setListNavigationHovered(bool hovered) {
    listNavigationHovered_ = hovered;
    updateStatus();
}

void PanelController::fileTableDidClick() {
    if (host_) {
        host_->panelDidBecomeActive(*this);
        host_->panelSelectionDidChange(*this);
    }
    // Outside the host check, so the status is refreshed without a host too.
    updateStatus();
}

void PanelController::fileTableMenuRequested() {
    if (!host_) return;
    host_->panelDidBecomeActive(*this);
    // The menu gets the marked items if there are any, even when the cursor is elsewhere.
    host_->showContextMenu(selectedItems(), *this);
}

}  // namespace skerro
