#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sync/SyncModel.h"
#include "sync/SyncPlan.h"

namespace skerro {

// The rules of the Devu Zazazi window, without a widget: what its controls mean as options, how the
// mode governs the direction and the deletion switch, when a review is still the one on screen, which
// per-row actions are allowed, the filter and summary, and the texts of the confirmation.
namespace SyncReview {

// The studio modes in the order of the mode menu, and their titles (English, for lookup).
const std::vector<SyncMode>& modes();
const std::vector<std::string>& modeTitles();
// The index of a mode; 0 (compare) for none.
int modeIndex(std::optional<SyncMode> mode);

// Direction segments: 0 "→", 1 "↔", 2 "←".
constexpr int leftToRightSegment = 0;
constexpr int bothSegment = 1;
constexpr int rightToLeftSegment = 2;

// What the window's controls hold.
struct Form {
    int mode = 0;     // index into modes(); a negative index counts as 0
    int segment = 0;  // -1 when none is selected
    bool directionEnabled = false;
    bool recursive = true;
    bool compareContent = true;
    bool ignoreDate = false;
    bool includeHidden = false;
    bool deleteOrphans = false;
    bool deletionEnabled = false;
    std::string mask = "*";
    std::string exclusions;
    bool verifyCopies = true;
    bool backupCopies = true;
    bool keepHistory = true;
    std::optional<std::map<std::string, std::string>> baseline;

    SyncMode modeID() const;
};

SyncOptions currentOptions(const Form& form);

// The mode menu changed: selects the segment the mode needs and sets what is enabled. The deletion
// switch is turned off whenever it ends up disabled.
void updateModeControls(Form& form);
// The direction or the deletion switch changed: only the deletion switch follows.
void replan(Form& form);

// A typed folder as a comparison names it: "~" expanded, lexically normal, no trailing "/".
// Nothing for a path that is not absolute after the expansion.
std::optional<std::filesystem::path> standardizedFolder(const std::string& typed);

// Whether an action may be set on an entry under the options (mode and direction).
bool permits(SyncEntry::Action action, const SyncEntry& entry, const SyncOptions& options);

// The rows an action from the context menu applies to: the selection, unless a row outside it was
// right-clicked (then that row alone). `clickedRow` is -1 when none was.
std::vector<int> targetRows(int clickedRow, const std::vector<int>& selectedRows);

// The rows shown: indices of `entries` that differ (all with `showEqual`) and whose path contains
// `search` case-insensitively in the user's locale.
std::vector<std::size_t> filterRows(const std::vector<SyncEntry>& entries, bool showEqual, const std::string& search);

struct Summary {
    std::int64_t differences = 0;
    std::int64_t copies = 0;
    std::int64_t deletions = 0;
    std::int64_t conflicts = 0;
    std::int64_t bytesToCopy = 0;
};
Summary summarize(const std::vector<SyncEntry>& entries);
// "n differences · n to copy · n to delete · n conflicts · size".
std::string summaryText(const Summary& summary);

// Texts and tints of the review table's cells.
enum class Tint { plain, green, blue, red, orange };
std::string pathText(const SyncEntry& entry);
std::string sizeText(const std::optional<std::int64_t>& size);
std::pair<std::string, Tint> actionCell(const SyncEntry& entry);
std::pair<std::string, Tint> stateCell(const SyncEntry& entry);

// The comparison state of one window: the accepted entries with their reviewed actions, the rows
// shown, and what the review was made from. Every change that can alter the comparison invalidates.
class Session {
public:
    enum class ActionOutcome { ignored, deletionDisabled, applied };
    enum class Freshness { fresh, stale, optionsChanged };

    std::vector<SyncEntry> entries;
    std::vector<std::size_t> visible;
    std::optional<SyncOptions> reviewedOptions;
    std::optional<std::pair<std::filesystem::path, std::filesystem::path>> reviewedPaths;
    bool comparing = false;
    bool syncRunning = false;

    // Drops the review (entries, rows, reviewed options and paths).
    void invalidate();

    // A comparison ended. It is taken only while the window still shows its options and folders;
    // returns whether it was (a dropped result invalidates). `result` is empty for a failure.
    bool complete(const SyncOptions& runOptions,
                  const std::pair<std::filesystem::path, std::filesystem::path>& runPaths, const SyncOptions& current,
                  const std::string& leftText, const std::string& rightText,
                  std::optional<std::vector<SyncEntry>> result);

    void refilter(bool showEqual, const std::string& search);

    // Sets an action on the table rows; blocked rows keep theirs, folders and packages are never
    // deleted, and rows the permission table refuses stay as they were.
    ActionOutcome applyAction(SyncEntry::Action action, const std::vector<int>& rows, const SyncOptions& options);

    // Whether Synchronize may run with what the window shows now.
    Freshness freshness(const SyncOptions& current, const std::string& leftText, const std::string& rightText) const;

    bool synchronizeEnabled(const SyncOptions& current) const;
};

// Synchronize's first confirmation: the copies (first 8 targets), the deletions (first 8), the
// warning that a changed folder stops the run. Control characters in names show as escapes, so each
// item keeps its one line.
std::string previewText(const SyncEngine::ExecutionPlan& plan);
// Whether the plan deletes while an entry is still an unresolved conflict (blocked ones included).
bool hasUnresolvedConflicts(const std::vector<SyncEntry>& entries);

}  // namespace SyncReview

}  // namespace skerro
