/*
 * Checks the decisions behind a sync review without opening a window: which controls a mode leaves
 * usable, which actions it permits, how a session filters and edits its entries, and how the
 * results are worded. Settings start in a Form, updateModeControls brings them in line with the
 * mode, currentOptions turns them into SyncOptions, and those options go to permits and to the
 * Session calls. The session tests share a fixture of five entries whose filter shows everything
 * at first, so a row number there equals the index of the entry. Several tests build on the state
 * left by their own earlier steps, so the order of the calls matters.
 */
#include "sync/SyncReview.h"

#include <gtest/gtest.h>

#include "platform/StandardPaths.h"
#include "settings/Formatters.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Action = SyncEntry::Action;
using State = SyncEntry::State;
using Direction = SyncOptions::Direction;
using namespace SyncReview;

// A missing size means that the side has no such item, and -1 is the size used for a folder. The
// directory and blocked flags keep their defaults, so tests that need them set them afterwards.
SyncEntry entry(const std::string& path, State state, std::optional<std::int64_t> left,
                std::optional<std::int64_t> right, Action action = Action::none) {
    SyncEntry made;
    made.relativePath = path;
    made.state = state;
    made.leftSize = left;
    made.rightSize = right;
    made.action = action;
    return made;
}

// Gives a form as it stands after the user picked the mode. Deletion is requested again after
// updateModeControls and combined with deletionEnabled, so asking for it in a mode that disables
// it yields false.
Form formIn(SyncMode mode, int segment, bool deletion = false) {
    Form form;
    form.mode = modeIndex(mode);
    form.segment = segment;
    form.deleteOrphans = deletion;
    updateModeControls(form);
    form.deleteOrphans = deletion && form.deletionEnabled;
    return form;
}

TEST(SyncReviewFormTest, ModesGovernDirectionAndDeletion) {
    struct Case {
        SyncMode mode;
        // Segment 0 reads as left to right, 1 as both ways and 2 as right to left.
        int segmentBefore;
        int segmentAfter;
        bool directionEnabled;
        bool deletionEnabled;
    };
    // Compare and both move the segment to a fixed place and disable it: 1 becomes 0 for compare,
    // 0 becomes 1 for both. Custom also moves 1 to 0 but leaves the control enabled, while one-way
    // and mirror keep a segment of 2. Deletion is available in the mirror rows alone.
    const Case cases[] = {
        {SyncMode::compare, 1, 0, false, false}, {SyncMode::oneway, 2, 2, true, false},
        {SyncMode::both, 0, 1, false, false},    {SyncMode::mirror, 0, 0, true, true},
        {SyncMode::mirror, 2, 2, true, true},    {SyncMode::custom, 1, 0, true, false},
    };
    for (const Case& c : cases) {
        Form form;
        form.mode = modeIndex(c.mode);
        form.segment = c.segmentBefore;
        // Starts switched on, so that a mode without deletion has to turn it off to pass the last
        // check.
        form.deleteOrphans = true;
        updateModeControls(form);
        const std::string trace = rawValue(c.mode) + " from segment " + std::to_string(c.segmentBefore);
        EXPECT_EQ(form.segment, c.segmentAfter) << trace;
        EXPECT_EQ(form.directionEnabled, c.directionEnabled) << trace;
        EXPECT_EQ(form.deletionEnabled, c.deletionEnabled) << trace;
        EXPECT_EQ(form.deleteOrphans, c.deletionEnabled) << trace << ": disabled means off";
    }
}

TEST(SyncReviewFormTest, OptionsFollowTheControls) {
    Form form = formIn(SyncMode::mirror, 0, true);
    // The two empty fields are treated differently: an empty mask turns into "*", whereas empty
    // exclusions stay a present, empty string rather than no value.
    form.mask = "";
    form.exclusions = "";
    SyncOptions options = currentOptions(form);
    EXPECT_EQ(options.mask, "*") << "an empty mask compares everything";
    EXPECT_EQ(options.exclusions, std::optional<std::string>(""));
    EXPECT_EQ(options.studioMode, SyncMode::mirror);
    EXPECT_EQ(options.direction, Direction::leftToRight);
    EXPECT_TRUE(options.deleteOrphans);
    EXPECT_EQ(options.dateTolerance, 2.0);
    EXPECT_EQ(options.verifyCopies, true);

    // "↔" chosen afterwards in mirror: the switch stays available and the options use left to right.
    form.segment = bothSegment;
    replan(form);
    EXPECT_TRUE(form.deletionEnabled);
    options = currentOptions(form);
    EXPECT_EQ(options.direction, Direction::leftToRight);
    EXPECT_TRUE(options.deleteOrphans);

    EXPECT_EQ(currentOptions(formIn(SyncMode::custom, 0)).direction, Direction::leftToRight);
    Form custom = formIn(SyncMode::custom, 0);
    // Set after formIn because updateModeControls moves custom from segment 1 back to 0, which
    // would hide the choice tested here.
    custom.segment = bothSegment;
    EXPECT_EQ(currentOptions(custom).direction, Direction::both) << "only custom keeps ↔ as chosen";
    Form none = formIn(SyncMode::oneway, 0);
    // With no segment selected the direction falls back to left to right.
    none.segment = -1;
    EXPECT_EQ(currentOptions(none).direction, Direction::leftToRight);
    EXPECT_EQ(currentOptions(formIn(SyncMode::oneway, 2)).direction, Direction::rightToLeft);
    // Deletion is asked for here, but formIn has already dropped it because one-way mode disables
    // the switch.
    EXPECT_FALSE(currentOptions(formIn(SyncMode::oneway, 0, true)).deleteOrphans) << "deletion only in mirror";
}

TEST(SyncReviewFormTest, FoldersAreExpandedAndStandardized) {
    const fs::path home = StandardPaths::home();
    EXPECT_EQ(standardizedFolder("~/Docs"), home / "Docs");
    // A trailing slash does not make another folder. In the next path "." vanishes, "b/.." cancels
    // out and the final slashes go, leaving /a/c, while the root keeps its single slash. Relative
    // and empty texts give no folder at all, so callers must handle nullopt.
    EXPECT_EQ(standardizedFolder((home / "Docs/").string()), home / "Docs");
    EXPECT_EQ(standardizedFolder("/a/./b/../c//"), fs::path("/a/c"));
    EXPECT_EQ(standardizedFolder("/"), fs::path("/"));
    EXPECT_EQ(standardizedFolder("Docs"), std::nullopt);
    EXPECT_EQ(standardizedFolder(""), std::nullopt);
}

TEST(SyncReviewPermissionTest, TheTableOverModesAndDirections) {
    // The left side is newer here, yet rows below permit copying the right side over it:
    // permission depends on which sides hold the item, not on which is newer.
    const SyncEntry both = entry("both", State::leftNewer, 1, 2);
    const SyncEntry leftOnly = entry("l", State::onlyLeft, 1, std::nullopt);
    const SyncEntry rightOnly = entry("r", State::onlyRight, std::nullopt, 2);
    struct Case {
        SyncMode mode;
        Direction direction;
        Action action;
        const SyncEntry* entry;
        bool permitted;
    };
    // A copy needs an item on the side it comes from, so copyToRight is refused for an entry found
    // only on the right. A deletion in mirror needs the other side to be empty: deleteRight passes
    // for rightOnly and fails for both. One-way and mirror also demand the matching direction,
    // which custom ignores.
    const Case cases[] = {
        {SyncMode::oneway, Direction::leftToRight, Action::copyToRight, &both, true},
        {SyncMode::oneway, Direction::leftToRight, Action::copyToRight, &rightOnly, false},
        {SyncMode::oneway, Direction::leftToRight, Action::copyToLeft, &both, false},
        {SyncMode::oneway, Direction::rightToLeft, Action::copyToLeft, &both, true},
        {SyncMode::oneway, Direction::rightToLeft, Action::copyToRight, &both, false},
        {SyncMode::mirror, Direction::leftToRight, Action::deleteRight, &rightOnly, true},
        {SyncMode::mirror, Direction::leftToRight, Action::deleteRight, &both, false},
        {SyncMode::mirror, Direction::leftToRight, Action::deleteLeft, &leftOnly, false},
        {SyncMode::mirror, Direction::rightToLeft, Action::deleteLeft, &leftOnly, true},
        {SyncMode::mirror, Direction::both, Action::copyToLeft, &both, false},  // ↔ counts as →
        {SyncMode::both, Direction::both, Action::copyToLeft, &both, true},
        {SyncMode::both, Direction::both, Action::copyToRight, &rightOnly, false},
        {SyncMode::custom, Direction::leftToRight, Action::copyToLeft, &both, true},
        {SyncMode::custom, Direction::rightToLeft, Action::deleteRight, &rightOnly, true},
        {SyncMode::custom, Direction::rightToLeft, Action::none, &both, true},
    };
    for (const Case& c : cases) {
        SyncOptions options;
        options.studioMode = c.mode;
        options.direction = c.direction;
        EXPECT_EQ(permits(c.action, *c.entry, options), c.permitted)
            << rawValue(c.mode) << " " << rawValue(c.direction) << " action " << static_cast<int>(c.action) << " on "
            << c.entry->relativePath;
    }
}

TEST(SyncReviewPermissionTest, TheClickedRowOutsideTheSelectionStandsAlone) {
    // A clicked row of -1 means no row was clicked, so the selection is used, sorted from {4, 1,
    // 2} to {1, 2, 4}. Clicking row 2 inside the selection keeps all of it, while row 3 outside it
    // replaces it.
    EXPECT_EQ(targetRows(-1, {4, 1, 2}), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(targetRows(2, {1, 2, 4}), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(targetRows(3, {1, 2, 4}), (std::vector<int>{3}));
}

class SyncSessionTest : public ::testing::Test {
protected:
    // Prepares a finished mirror review with deletion on. The reviewed options and paths are what
    // freshness later compares with, and refilter must run after the entries are set because the
    // row numbers passed to applyAction rely on a list showing all five.
    void SetUp() override {
        session.entries = {
            entry("Same.txt", State::equal, 5, 5),
            entry("docs/New.txt", State::onlyLeft, 100, std::nullopt, Action::copyToRight),
            entry("orphan.txt", State::onlyRight, std::nullopt, 7, Action::deleteRight),
            entry("folder", State::onlyRight, std::nullopt, -1),
            entry("link", State::conflict, 1, 1),
        };
        session.entries[3].isDirectory = true;
        session.entries[4].blocked = true;
        session.entries[4].blockReason = "Symbolic link";
        options = currentOptions(formIn(SyncMode::mirror, 0, true));
        session.reviewedOptions = options;
        session.reviewedPaths = std::pair{fs::path("/l"), fs::path("/r")};
        session.refilter(true, "");
    }
    // An unknown path also gives none, so a misspelt path in a test looks like an entry without an
    // action.
    Action actionOf(const std::string& path) {
        for (const SyncEntry& e : session.entries)
            if (e.relativePath == path) return e.action;
        return Action::none;
    }
    Session session;
    SyncOptions options;
};

TEST_F(SyncSessionTest, FilterAndSummaryCountEveryEntry) {
    // Passing false hides equal entries, here index 0. The visible list holds indexes into entries
    // rather than copies, so changing the order of entries calls for a new refilter.
    session.refilter(false, "");
    EXPECT_EQ(session.visible, (std::vector<std::size_t>{1, 2, 3, 4}));
    session.refilter(false, "NEW");
    EXPECT_EQ(session.visible, (std::vector<std::size_t>{1})) << "the search ignores case";
    session.refilter(true, "same");
    EXPECT_EQ(session.visible, (std::vector<std::size_t>{0}));
    // Counted over all entries although the filter now shows one row. Everything but Same.txt is a
    // difference, giving 4, and the folder and the blocked link add no copy or deletion because
    // their action is none.
    const Summary summary = summarize(session.entries);
    EXPECT_EQ(summary.differences, 4);
    EXPECT_EQ(summary.copies, 1);
    EXPECT_EQ(summary.deletions, 1);
    EXPECT_EQ(summary.conflicts, 1);
    EXPECT_EQ(summary.bytesToCopy, 100);
    EXPECT_EQ(summaryText(summarize({})),
              "0 differences · 0 to copy · 0 to delete · 0 conflicts · " + formatSizeCompact(0));
}

TEST_F(SyncSessionTest, ActionsSkipBlockedRowsFoldersAndRefusedRows) {
    const std::vector<int> all{0, 1, 2, 3, 4};
    // The outcome is applied even though some rows refuse the action, so the entries themselves
    // have to be checked.
    EXPECT_EQ(session.applyAction(Action::copyToRight, all, options), Session::ActionOutcome::applied);
    EXPECT_EQ(actionOf("Same.txt"), Action::copyToRight);
    EXPECT_EQ(actionOf("orphan.txt"), Action::deleteRight) << "no left item: refused silently";
    EXPECT_EQ(actionOf("link"), Action::none) << "blocked rows keep their action";

    // Runs on the result of the previous step: Same.txt keeps its copyToRight because its left
    // item exists, which rules out deleting the right one in mirror.
    EXPECT_EQ(session.applyAction(Action::deleteRight, all, options), Session::ActionOutcome::applied);
    EXPECT_EQ(actionOf("folder"), Action::none) << "folders are never deleted";
    EXPECT_EQ(actionOf("Same.txt"), Action::copyToRight);

    EXPECT_EQ(session.applyAction(Action::none, all, options), Session::ActionOutcome::applied);
    EXPECT_FALSE(session.synchronizeEnabled(options)) << "nothing to do";
    EXPECT_EQ(actionOf("link"), Action::none);
}

TEST_F(SyncSessionTest, ActionsAreRefusedOutsideAReview) {
    SyncOptions oneway = currentOptions(formIn(SyncMode::oneway, 0));
    // Switched-off deletion has an outcome of its own, so the caller can tell it from a row that
    // merely refuses. The copy to the left below reports applied although its only row stays
    // unchanged.
    EXPECT_EQ(session.applyAction(Action::deleteRight, {2}, oneway), Session::ActionOutcome::deletionDisabled);
    EXPECT_EQ(session.applyAction(Action::copyToLeft, {0}, oneway), Session::ActionOutcome::applied);
    EXPECT_EQ(actionOf("Same.txt"), Action::none) << "← is refused under →";
    SyncOptions compare = currentOptions(formIn(SyncMode::compare, 0));
    EXPECT_EQ(session.applyAction(Action::copyToRight, {0}, compare), Session::ActionOutcome::ignored);
    EXPECT_FALSE(session.synchronizeEnabled(compare));
    // Each flag is raised alone and lowered again, which shows that either one blocks both calls
    // by itself. Synchronizing is possible again after the loop because the copy and the deletion
    // from SetUp are still planned.
    for (bool* flag : {&session.comparing, &session.syncRunning}) {
        *flag = true;
        EXPECT_EQ(session.applyAction(Action::copyToRight, {0}, options), Session::ActionOutcome::ignored);
        EXPECT_FALSE(session.synchronizeEnabled(options));
        *flag = false;
    }
    EXPECT_TRUE(session.synchronizeEnabled(options));
}

TEST_F(SyncSessionTest, FreshnessAndTheCompletionCheck) {
    // The folders are compared after standardizing, so "/r/" matches the reviewed "/r". A
    // different folder gives stale, while a changed option has its own result.
    EXPECT_EQ(session.freshness(options, "/l", "/r/"), Session::Freshness::fresh);
    EXPECT_EQ(session.freshness(options, "/l", "/other"), Session::Freshness::stale);
    SyncOptions changed = options;
    changed.compareContent = !changed.compareContent;
    EXPECT_EQ(session.freshness(changed, "/l", "/r"), Session::Freshness::optionsChanged);
    // A running comparison makes the review stale even with identical options and folders.
    session.comparing = true;
    EXPECT_EQ(session.freshness(options, "/l", "/r"), Session::Freshness::stale);

    // A comparison that ends after a change is dropped.
    EXPECT_FALSE(session.complete(options, {"/l", "/r"}, changed, "/l", "/r", std::vector<SyncEntry>{}));
    EXPECT_FALSE(session.reviewedOptions);
    EXPECT_FALSE(session.comparing);
    const fs::path home = StandardPaths::home();
    std::vector<SyncEntry> result{entry("a", State::onlyLeft, 1, std::nullopt, Action::copyToRight)};
    // The typed "~/Docs" is expanded before it is compared with the folder the comparison started
    // with, so the result is accepted.
    EXPECT_TRUE(session.complete(options, {home / "Docs", "/r"}, options, "~/Docs", "/r", result));
    EXPECT_EQ(session.entries.size(), 1u);
    EXPECT_EQ(session.freshness(options, "~/Docs", "/r"), Session::Freshness::fresh);
    // No result stands for a failed comparison. It still returns true because nothing changed
    // meanwhile, yet no reviewed options remain.
    EXPECT_TRUE(session.complete(options, {home / "Docs", "/r"}, options, "~/Docs", "/r", std::nullopt));
    EXPECT_TRUE(session.entries.empty()) << "a failure leaves an empty review";
    EXPECT_FALSE(session.reviewedOptions);
}

TEST(SyncReviewCellTest, ActionAndStateTexts) {
    SyncEntry copy = entry("a", State::onlyLeft, 1, std::nullopt, Action::copyToRight);
    EXPECT_EQ(actionCell(copy), std::pair(std::string("→ Copy"), Tint::green));
    // The state still says onlyLeft, so the change from Copy to Overwrite follows from the
    // destination having a size.
    copy.rightSize = 3;
    EXPECT_EQ(actionCell(copy).first, "→ Overwrite");
    SyncEntry back = entry("a", State::rightNewer, 1, 2, Action::copyToLeft);
    EXPECT_EQ(actionCell(back), std::pair(std::string("← Overwrite"), Tint::blue));
    EXPECT_EQ(actionCell(entry("a", State::onlyRight, std::nullopt, 1, Action::deleteRight)).second, Tint::red);
    // Without an action the cell falls back to the state: "=" for equal, "·" for a plain
    // difference and a word for a conflict.
    EXPECT_EQ(actionCell(entry("a", State::equal, 1, 1)).first, "=");
    EXPECT_EQ(actionCell(entry("a", State::leftNewer, 1, 1)).first, "·");
    SyncEntry blocked = entry("a", State::conflict, 1, 1);
    EXPECT_EQ(actionCell(blocked), std::pair(std::string("conflict"), Tint::orange));
    // A blocked entry without a reason gets a general text. Once a reason is set, it appears in
    // both the state and the action cell.
    blocked.blocked = true;
    EXPECT_EQ(stateCell(blocked), std::pair(std::string("Blocked item"), Tint::orange));
    blocked.blockReason = "Symbolic link";
    EXPECT_EQ(stateCell(blocked).first, "Symbolic link");
    EXPECT_EQ(actionCell(blocked).first, "Symbolic link");
    EXPECT_EQ(stateCell(entry("a", State::rightChanged, 1, 1)).first, "right changed");
    EXPECT_EQ(sizeText(-1), "<DIR>");
    EXPECT_EQ(sizeText(std::nullopt), "");
    SyncEntry folder = entry("docs", State::onlyLeft, -1, std::nullopt);
    folder.isDirectory = true;
    EXPECT_EQ(pathText(folder), "docs/");
}

TEST(SyncReviewPreviewTest, EightLinesThenTheRest) {
    SyncEngine::ExecutionPlan plan;
    // Each copy pairs a source file with a destination folder, and the preview joins them: /l/f0
    // into /r is listed as /r/f0. Ten copies show eight lines, and the other two become "(+2)".
    for (int i = 0; i < 10; ++i) plan.copies.push_back({"/l/f" + std::to_string(i), "/r"});
    std::string text = previewText(plan);
    EXPECT_EQ(text,
              "10 items will be copied (existing files are replaced).\n→ /r/f0\n→ /r/f1\n→ /r/f2\n→ /r/f3\n→ "
              "/r/f4\n→ /r/f5\n→ /r/f6\n→ /r/f7\n… (+2)\n\nIf folders change after this preview, "
              "synchronization stops before copying.");
    // The copy count is stated even when it is 0, whereas the Trash paragraph appeared only once
    // there were deletions.
    plan.copies.clear();
    plan.deletions = {"/r/a", "/r/b", "/r/c"};
    EXPECT_EQ(previewText(plan),
              "0 items will be copied (existing files are replaced).\n\n3 items will be moved to the Trash.\n✕ "
              "/r/a\n✕ /r/b\n✕ /r/c\n\nIf folders change after this preview, synchronization stops before copying.");
    // A line feed in a name would split its line in two.
    plan.deletions = {"/r/two\nlines"};
    // A control character is written as an escape too: the bell, code 7, shows as \x07.
    plan.copies = {{"/l/bell\a", "/r"}};
    EXPECT_EQ(
        previewText(plan),
        "1 items will be copied (existing files are replaced).\n→ /r/bell\\x07\n\n1 items will be moved to the "
        "Trash.\n✕ /r/two\\nlines\n\nIf folders change after this preview, synchronization stops before copying.");
    // A conflict counts as resolved as soon as it has an action, since the state itself stays
    // conflict.
    EXPECT_FALSE(hasUnresolvedConflicts({entry("a", State::conflict, 1, 1, Action::copyToRight)}));
    EXPECT_TRUE(hasUnresolvedConflicts({entry("a", State::conflict, 1, 1)}));
}

}  // namespace
}  // namespace skerro
