/*
 * Holds the logic behind the comparison window: it turns control values into sync options, decides
 * which actions an entry may take and words the table cells and the confirmation. A session moves
 * from a running comparison to accepted entries, then to filtered rows on which actions are set,
 * and finally to the check whether the review still fits what the window shows. Table rows are
 * positions in the visible list, which in turn holds indices into the entries, so the rows must be
 * filtered again whenever the entries are replaced.
 */
#include "sync/SyncReview.h"

#include <algorithm>

#include "platform/Localizer.h"
#include "platform/StandardPaths.h"
#include "platform/TextHelpers.h"
#include "platform/Translatable.h"
#include "settings/Formatters.h"

namespace skerro::SyncReview {

namespace fs = std::filesystem;
using Action = SyncEntry::Action;
using State = SyncEntry::State;
using Direction = SyncOptions::Direction;

namespace {

constexpr std::size_t previewLines = 8;

// Having a size means the item exists on that side; a negative size, shown as <DIR>, counts as
// present too.
bool hasLeft(const SyncEntry& entry) { return entry.leftSize.has_value(); }
bool hasRight(const SyncEntry& entry) { return entry.rightSize.has_value(); }

// The lines of one preview section: the first items, then how many more there are.
void appendItems(std::string& text, const std::vector<std::string>& items, const std::string& marker) {
    for (std::size_t index = 0; index < items.size() && index < previewLines; ++index)
        text += "\n" + marker + " " + items[index];
    // With 10 items, 8 are listed and the last line reads "… (+2)"; with exactly 8 there is no
    // such line.
    if (items.size() > previewLines) text += "\n… (+" + std::to_string(items.size() - previewLines) + ")";
}

// Orphans are deleted only by a mirror in one direction.
bool deletionAllowed(const SyncOptions& options) {
    return options.studioMode == SyncMode::mirror && options.direction != Direction::both;
}

}  // namespace

const std::vector<SyncMode>& modes() { return allSyncModes(); }

const std::vector<std::string>& modeTitles() {
    // The order must match modes(), since one index picks both the mode and its title.
    static const std::vector<std::string> titles{translatable("Compare only"), translatable("One-way sync"),
                                                 translatable("Two-way sync"), translatable("Mirror"),
                                                 translatable("Custom sync")};
    return titles;
}

int modeIndex(std::optional<SyncMode> mode) {
    const auto& ids = modes();
    const auto found = std::find(ids.begin(), ids.end(), mode.value_or(SyncMode::compare));
    // A mode missing from the list falls back to index 0, as no mode does through value_or.
    return found == ids.end() ? 0 : static_cast<int>(found - ids.begin());
}

SyncMode Form::modeID() const {
    const auto& ids = modes();
    // Clamping keeps the lookup in range: -1 gives the first mode, and an index past the end gives
    // the last.
    return ids[static_cast<std::size_t>(std::clamp(mode, 0, static_cast<int>(ids.size()) - 1))];
}

SyncOptions currentOptions(const Form& form) {
    const SyncMode mode = form.modeID();
    SyncOptions options;
    if (mode == SyncMode::both) {
        options.direction = Direction::both;
    } else {
        // No selected segment means left to right. The "↔" segment counts only in custom mode; in
        // one-way or mirror mode it falls through to left to right as well.
        const int segment = form.segment < 0 ? leftToRightSegment : form.segment;
        if (segment == rightToLeftSegment)
            options.direction = Direction::rightToLeft;
        else if (segment == bothSegment && mode == SyncMode::custom)
            options.direction = Direction::both;
        else
            options.direction = Direction::leftToRight;
    }
    options.recursive = form.recursive;
    options.compareContent = form.compareContent;
    options.ignoreDate = form.ignoreDate;
    options.includeHidden = form.includeHidden;
    options.dateTolerance = 2.0;
    options.mask = form.mask.empty() ? "*" : form.mask;
    options.studioMode = mode;
    // deletionAllowed() reads the mode and direction from these options, so both must be set
    // before this line.
    options.deleteOrphans = deletionAllowed(options) && form.deleteOrphans;
    options.exclusions = form.exclusions;
    options.verifyCopies = form.verifyCopies;
    options.backupCopies = form.backupCopies;
    options.keepHistory = form.keepHistory;
    options.baseline = form.baseline;
    return options;
}

void updateModeControls(Form& form) {
    if (form.mode < 0) form.mode = 0;
    const SyncMode mode = form.modeID();
    if (mode == SyncMode::both)
        form.segment = bothSegment;
    else if (form.segment == bothSegment)
        form.segment = leftToRightSegment;
    form.directionEnabled = mode == SyncMode::oneway || mode == SyncMode::mirror || mode == SyncMode::custom;
    replan(form);
}

void replan(Form& form) {
    // By the mode and the direction alone, so that turning the switch on never disables it.
    form.deletionEnabled = deletionAllowed(currentOptions(form));
    // Clearing the choice means that going from mirror to another mode and back leaves deletion
    // off until it is chosen again.
    if (!form.deletionEnabled) form.deleteOrphans = false;
}

std::optional<fs::path> standardizedFolder(const std::string& typed) {
    const std::string expanded = StandardPaths::expandTilde(typed);
    if (expanded.empty() || expanded.front() != '/') return std::nullopt;
    // Works on the text alone, without reading the disk, so links are not resolved: "/a/b/../c/"
    // becomes "/a/c/" and then "/a/c". The size test in the loop keeps the root "/" from being
    // stripped to nothing.
    std::string text = fs::path(expanded).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

bool permits(Action action, const SyncEntry& entry, const SyncOptions& options) {
    const bool custom = options.studioMode == SyncMode::custom;
    Direction direction = options.direction;
    // Outside two-way and custom mode a direction of both is read as left to right, so a one-way
    // run never permits copies to the left by accident of its direction value.
    if (direction == Direction::both && options.studioMode != SyncMode::both && !custom)
        direction = Direction::leftToRight;
    const bool anyDirection = custom || direction == Direction::both;
    switch (action) {
        case Action::none: return true;
        case Action::copyToRight: return hasLeft(entry) && (anyDirection || direction == Direction::leftToRight);
        case Action::copyToLeft: return hasRight(entry) && (anyDirection || direction == Direction::rightToLeft);
        case Action::deleteRight:
            // Deleting needs the item to be missing on the other side, so an item present on both
            // sides can be copied over but not deleted.
            return hasRight(entry) && !hasLeft(entry) && (anyDirection || direction == Direction::leftToRight);
        case Action::deleteLeft:
            return hasLeft(entry) && !hasRight(entry) && (anyDirection || direction == Direction::rightToLeft);
    }
    return false;
}

std::vector<int> targetRows(int clickedRow, const std::vector<int>& selectedRows) {
    std::vector<int> rows;
    // With rows 4 and 2 selected, a click on 4 or on no row gives 2 and 4, while a click on 7
    // gives only 7.
    if (clickedRow < 0 || std::find(selectedRows.begin(), selectedRows.end(), clickedRow) != selectedRows.end())
        rows = selectedRows;
    else
        rows = {clickedRow};
    // Sorting comes first because unique() removes only neighbouring duplicates.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

std::vector<std::size_t> filterRows(const std::vector<SyncEntry>& entries, bool showEqual, const std::string& search) {
    std::vector<std::size_t> rows;
    rows.reserve(entries.size());
    // Runs on every keystroke: the search's tables are built once for the whole list.
    CaseInsensitiveFinder finder(search);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const SyncEntry& entry = entries[index];
        // The state decides, not the action, so an equal entry is hidden even when an action is
        // set on it.
        if (!showEqual && entry.state == State::equal) continue;
        if (!search.empty() && !finder.foundIn(entry.relativePath)) continue;
        rows.push_back(index);
    }
    return rows;
}

Summary summarize(const std::vector<SyncEntry>& entries) {
    Summary summary;
    for (const SyncEntry& entry : entries) {
        // The counts overlap: a conflict for which a copy was chosen adds one each to differences,
        // conflicts and copies.
        if (entry.state != State::equal) ++summary.differences;
        if (entry.state == State::conflict) ++summary.conflicts;
        if (entry.action == Action::copyToRight || entry.action == Action::copyToLeft) ++summary.copies;
        if (entry.action == Action::deleteRight || entry.action == Action::deleteLeft) ++summary.deletions;
        // The size is taken from the side being copied from. Entries that are not copied have
        // none, and the negative size of a folder is left out of the total below.
        const std::optional<std::int64_t>& size = entry.action == Action::copyToRight  ? entry.leftSize
                                                  : entry.action == Action::copyToLeft ? entry.rightSize
                                                                                       : std::nullopt;
        if (size && *size > 0) summary.bytesToCopy += *size;
    }
    return summary;
}

std::string summaryText(const Summary& summary) {
    return localizedFormat("%ld differences · %ld to copy · %ld to delete · %ld conflicts",
                           {summary.differences, summary.copies, summary.deletions, summary.conflicts}) +
           " · " + formatSizeCompact(summary.bytesToCopy);
}

std::string pathText(const SyncEntry& entry) {
    // The path is cleaned for display only; filterRows() searches the path as the entry holds it.
    return sanitizedUTF8(entry.relativePath) + (entry.isDirectory ? "/" : "");
}

std::string sizeText(const std::optional<std::int64_t>& size) {
    if (!size) return {};
    if (*size < 0) return "<DIR>";
    return formatSizeCompact(*size);
}

std::pair<std::string, Tint> actionCell(const SyncEntry& entry) {
    // A chosen action wins over the state, so a conflict set to copy shows the copy here while
    // stateCell() still calls it a conflict.
    switch (entry.action) {
        case Action::copyToRight:
            return {localized(hasRight(entry) ? "→ Overwrite" : translatable("→ Copy")), Tint::green};
        case Action::copyToLeft:
            return {localized(hasLeft(entry) ? "← Overwrite" : translatable("← Copy")), Tint::blue};
        case Action::deleteRight:
        case Action::deleteLeft: return {localized("✕ Delete"), Tint::red};
        case Action::none: break;
    }
    if (entry.state == State::conflict)
        return {entry.blockReason ? *entry.blockReason : localized("conflict"), Tint::orange};
    // "=" marks an equal entry; "·" marks a difference for which nothing will be done.
    return {entry.state == State::equal ? "=" : "·", Tint::plain};
}

std::pair<std::string, Tint> stateCell(const SyncEntry& entry) {
    switch (entry.state) {
        case State::equal: return {localized("equal"), Tint::plain};
        case State::onlyLeft: return {localized("only left"), Tint::plain};
        case State::onlyRight: return {localized("only right"), Tint::plain};
        case State::leftNewer: return {localized("left newer"), Tint::plain};
        case State::rightNewer: return {localized("right newer"), Tint::plain};
        case State::leftChanged: return {localized("left changed"), Tint::plain};
        case State::rightChanged: return {localized("right changed"), Tint::plain};
        case State::conflict: break;
    }
    // Only conflicts get this far, so a blocked entry in another state shows that state's plain
    // text.
    if (entry.blocked) return {entry.blockReason ? *entry.blockReason : localized("Blocked item"), Tint::orange};
    return {localized("conflict"), Tint::orange};
}

void Session::invalidate() {
    // The comparing and syncRunning flags are left alone, because they describe work in progress
    // and not the review.
    entries.clear();
    visible.clear();
    reviewedOptions.reset();
    reviewedPaths.reset();
}

bool Session::complete(const SyncOptions& runOptions, const std::pair<fs::path, fs::path>& runPaths,
                       const SyncOptions& current, const std::string& leftText, const std::string& rightText,
                       std::optional<std::vector<SyncEntry>> result) {
    // Cleared before the result is judged, so that a dropped or failed comparison also ends the
    // busy state.
    comparing = false;
    // Folders are compared in standardized form, so typing "/a/b/" for "/a/b" changes nothing.
    // Text that no longer gives an absolute path yields nothing, which equals no path, and the
    // result is dropped.
    const bool unchanged = current == runOptions && standardizedFolder(leftText) == runPaths.first &&
                           standardizedFolder(rightText) == runPaths.second;
    if (!unchanged) {
        invalidate();
        return false;
    }
    if (result) {
        // The visible rows are not rebuilt here; refilter() has to follow before rows are used, or
        // they would index the new entries with the old list.
        entries = std::move(*result);
        reviewedOptions = runOptions;
        reviewedPaths = runPaths;
    } else {
        // A failed comparison also drops the previous review, yet returns true because the
        // window's settings still matched.
        invalidate();
    }
    return true;
}

void Session::refilter(bool showEqual, const std::string& search) { visible = filterRows(entries, showEqual, search); }

Session::ActionOutcome Session::applyAction(Action action, const std::vector<int>& rows, const SyncOptions& options) {
    // Without reviewed options there is no accepted comparison to act on, and while a comparison
    // or a run is under way the entries must not change.
    if (options.studioMode == SyncMode::compare || syncRunning || comparing || !reviewedOptions)
        return ActionOutcome::ignored;
    const bool deletion = action == Action::deleteRight || action == Action::deleteLeft;
    // Stricter than permits(), which would let custom mode delete: the deletion switch must be on
    // and the direction one-way before any row is looked at.
    if (deletion && !(options.deleteOrphans && options.direction != Direction::both))
        return ActionOutcome::deletionDisabled;
    for (const int row : rows) {
        if (row < 0 || static_cast<std::size_t>(row) >= visible.size()) continue;
        // Goes from table row to entry: with visible rows 0, 3 and 5, row 1 is entry 3. Rows
        // outside the list were skipped above.
        SyncEntry& entry = entries[visible[static_cast<std::size_t>(row)]];
        if (entry.blocked) continue;
        if (deletion && (entry.isDirectory || entry.isPackage)) continue;
        if (permits(action, entry, options)) entry.action = action;
    }
    // Means that the request was carried through, not that a row changed; the loop may have
    // skipped them all.
    return ActionOutcome::applied;
}

Session::Freshness Session::freshness(const SyncOptions& current, const std::string& leftText,
                                      const std::string& rightText) const {
    if (current.studioMode == SyncMode::compare || syncRunning || comparing || !reviewedOptions || !reviewedPaths)
        return Freshness::stale;
    // Tested before the options, so when both folders and options have changed the answer is stale
    // and not optionsChanged.
    if (standardizedFolder(leftText) != reviewedPaths->first || standardizedFolder(rightText) != reviewedPaths->second)
        return Freshness::stale;
    return current == *reviewedOptions ? Freshness::fresh : Freshness::optionsChanged;
}

bool Session::synchronizeEnabled(const SyncOptions& current) const {
    if (current.studioMode == SyncMode::compare) return false;
    const Summary summary = summarize(entries);
    // At least one copy or deletion must be set; differences without an action do not enable the
    // run. Whether the review still matches the folders and options is left to freshness().
    return !syncRunning && !comparing && reviewedOptions && summary.copies + summary.deletions > 0;
}

std::string previewText(const SyncEngine::ExecutionPlan& plan) {
    std::string text = localizedFormat("%ld items will be copied (existing files are replaced).",
                                       {static_cast<std::int64_t>(plan.copies.size())});
    std::vector<std::string> targets;
    // Each line shows the resulting path: "/a/docs/x.txt" copied into "/b/docs" is listed as
    // "/b/docs/x.txt".
    for (const auto& copy : plan.copies)
        targets.push_back(escapedControlCharacters((copy.destinationDirectory / copy.source.filename()).string()));
    appendItems(text, targets, "→");
    // The deletion section, heading included, appears only when there is something to delete.
    if (!plan.deletions.empty()) {
        text += "\n\n" + localizedFormat("%ld items will be moved to the Trash.",
                                         {static_cast<std::int64_t>(plan.deletions.size())});
        std::vector<std::string> deletions;
        for (const fs::path& item : plan.deletions) deletions.push_back(escapedControlCharacters(item.string()));
        appendItems(text, deletions, "✕");
    }
    text += "\n\n" + localized("If folders change after this preview, synchronization stops before copying.");
    return text;
}

bool hasUnresolvedConflicts(const std::vector<SyncEntry>& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const SyncEntry& entry) {
        // The state stays a conflict after a choice is made, so it is the action that tells a
        // resolved conflict from an open one.
        return entry.state == State::conflict && entry.action == Action::none;
    });
}

}  // namespace skerro::SyncReview
