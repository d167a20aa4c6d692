/*
 * Drives the sync window through its real widgets against two small folders on disk, from
 * comparing and reviewing to queueing the copy job and handling stored profiles. The fixture lays
 * out the folders and wipes stored state before a test opens the window. A comparison or sync runs
 * on after the call that starts it, so tests wait for the running flag to clear before they look
 * at the session, the status line or the disk. Modal boxes are answered by a script, and an answer
 * has to be queued before the call that opens the box.
 */
#include "sync/ui/SyncWindowController.h"

#include <sys/stat.h>

#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>

#include "engine/SafeCopyStore.h"
#include "engine/TransferQueue.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"
#include "settings/ColorTheme.h"
#include "settings/ui/Controls.h"
#include "settings/ui/ThemePalette.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"
#include "sync/SyncStore.h"
#include "sync/ui/SyncUiTesting.h"
#include "sync/ui/SyncWindowControllerTestAccess.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Action = SyncEntry::Action;
using test::DialogScript;
using test::TempTree;
using test::waitUntil;

// Status text expected whenever a change throws away a review, whether the comparison had finished
// or was still running.
const char* const invalidated = "Comparison settings changed. Click Compare again.";

class SyncWindowControllerTest : public ::testing::Test {
protected:
    // The members, tree included, are built before this runs, so the files can be touched here.
    // Opening the window is left to the test, which may first want to store profiles or set
    // preferences.
    void SetUp() override {
        test::resetUi();
        std::error_code ignored;
        // Runs are recorded on disk, and the mirror test expects exactly one record, so leftovers
        // have to go. The error code overload keeps a failed removal from throwing.
        fs::remove_all(SyncEngine::syncFolder(), ignored);
        UserDefaults::standard().remove(SyncProfileList::key);
        UserDefaults::standard().remove(SyncProfileList::unreadableKey);
        const auto now = fs::last_write_time(tree.path("L/keep.txt"));
        // Makes the left keep.txt the newer one by a clear 60 seconds. Two files written in quick
        // succession could otherwise carry nearly equal times.
        fs::last_write_time(tree.path("R/keep.txt"), now - std::chrono::seconds(60));
    }
    // The controller goes first, so that the UI reset does not run underneath a window the fixture
    // still holds.
    void TearDown() override {
        window.reset();
        test::resetUi();
    }

    void open(const std::string& mode = "compare") {
        // The callback counts panel reloads in the fixture. It captures this, which is fine
        // because TearDown releases the window before the fixture is destroyed.
        window = showSyncWindow(left, right, mode, [this] { ++reloads; });
    }
    void selectMode(SyncMode mode) { window->modeMenu()->setCurrentIndex(SyncReview::modeIndex(mode)); }
    // A failed ASSERT here leaves this helper but not the calling test, which then carries on with
    // whatever session there is.
    void compareAndWait() {
        window->compare();
        ASSERT_TRUE(waitUntil([&] { return !window->isComparing(); }));
    }
    // Mirror, left to right, deletion on, compared.
    void reviewMirror() {
        selectMode(SyncMode::mirror);
        // The mode has to be chosen first: in "Compare only" this box is disabled, and click() on
        // a disabled Qt button does nothing.
        SyncWindowControllerTestAccess::deleteOrphansBox(*window)->click();
        ASSERT_TRUE(SyncWindowControllerTestAccess::deleteOrphansBox(*window)->isChecked());
        compareAndWait();
    }
    std::string status() const { return SyncWindowControllerTestAccess::statusLabel(*window)->text().toStdString(); }
    // Returns none for a path that is not in the session as well, so a result of none does not
    // prove that the entry exists.
    Action actionOf(const std::string& path) const {
        for (const SyncEntry& entry : window->session().entries)
            if (entry.relativePath == path) return entry.action;
        return Action::none;
    }

    // One file per case: keep.txt differs, docs/a.txt exists on the left only, orphan.txt on the
    // right only, and same.txt is equal. The counts in the tests, such as 3 differences and 2
    // copies, come from this list.
    TempTree tree{{{"L/keep.txt", "new contents"},
                   {"L/docs/a.txt", "a"},
                   {"R/keep.txt", "old"},
                   {"R/orphan.txt", "bye"},
                   {"L/same.txt", "same"},
                   {"R/same.txt", "same"}}};
    // Declared after tree on purpose: members are initialized in declaration order, and both paths
    // are taken from it.
    fs::path left = tree.path("L"), right = tree.path("R");
    int reloads = 0;
    std::shared_ptr<SyncWindowController> window;
};

// Checks the state before any comparison, then how the mode argument and later mode changes drive
// the direction buttons.
TEST_F(SyncWindowControllerTest, OpensInTheCommandsModeForThePanelFolders) {
    open();
    EXPECT_EQ(window->window()->windowTitle(), "Skerro Devu Zazazi");
    EXPECT_EQ(window->window()->minimumSize(), QSize(1050, 760));
    EXPECT_EQ(SyncWindowControllerTestAccess::leftField(*window)->text().toStdString(), left.string());
    EXPECT_EQ(SyncWindowControllerTestAccess::rightField(*window)->text().toStdString(), right.string());
    EXPECT_EQ(window->modeMenu()->currentText(), "Compare only");
    EXPECT_EQ(SyncWindowControllerTestAccess::directionGroup(*window)->checkedId(), 0);
    // "Compare only" plans no work, so neither a direction nor deletion can be chosen.
    EXPECT_FALSE(SyncWindowControllerTestAccess::directionGroup(*window)->button(0)->isEnabled());
    EXPECT_FALSE(SyncWindowControllerTestAccess::deleteOrphansBox(*window)->isEnabled());
    EXPECT_FALSE(SyncWindowControllerTestAccess::syncButton(*window)->isEnabled());
    EXPECT_EQ(status(), "Choose two folders and click Compare.") << "nothing was compared yet";
    EXPECT_TRUE(window->profiles().empty());

    auto sync = showSyncWindow(left, right, "oneway", [] {});
    EXPECT_EQ(sync->modeMenu()->currentText(), "One-way sync");
    EXPECT_TRUE(SyncWindowControllerTestAccess::directionGroup(*sync)->button(0)->isEnabled());
    EXPECT_EQ(SyncWindowControllerTestAccess::directionGroup(*sync)->checkedId(), 0);
    // selectMode works on the fixture's window, not on sync. Two-way mode moves the checked
    // direction to id 1, and going back to one-way returns it to id 0, left to right.
    selectMode(SyncMode::both);
    EXPECT_EQ(SyncWindowControllerTestAccess::directionGroup(*window)->checkedId(), 1);
    selectMode(SyncMode::oneway);
    EXPECT_EQ(SyncWindowControllerTestAccess::directionGroup(*window)->checkedId(), 0);
}

// Runs one round per control: build a fresh one-way review, change a single input, and expect the
// entries, the reviewed options and the Synchronize button to be gone. A control added to the
// window that affects the plan belongs in this table.
TEST_F(SyncWindowControllerTest, EveryControlThatFeedsTheComparisonDropsTheReview) {
    open("oneway");
    // The lambdas capture by reference and look the widgets up when called, so they act on the
    // window as it is in that round.
    const std::vector<std::pair<std::string, std::function<void()>>> controls{
        {"mode", [&] { selectMode(SyncMode::custom); }},
        {"direction", [&] { SyncWindowControllerTestAccess::directionGroup(*window)->button(2)->click(); }},
        {"Subfolders", [&] { SyncWindowControllerTestAccess::recursiveBox(*window)->click(); }},
        {"SHA-256", [&] { SyncWindowControllerTestAccess::contentBox(*window)->click(); }},
        {"Ignore date", [&] { SyncWindowControllerTestAccess::ignoreDateBox(*window)->click(); }},
        {"Hidden files", [&] { SyncWindowControllerTestAccess::hiddenBox(*window)->click(); }},
        {"Verify", [&] { SyncWindowControllerTestAccess::verifyBox(*window)->click(); }},
        {"Back up", [&] { SyncWindowControllerTestAccess::backupBox(*window)->click(); }},
        {"Keep history", [&] { SyncWindowControllerTestAccess::historyBox(*window)->click(); }},
        {"left path", [&] { QTest::keyClicks(SyncWindowControllerTestAccess::leftField(*window), "/"); }},
        {"right path", [&] { QTest::keyClicks(SyncWindowControllerTestAccess::rightField(*window), "/"); }},
        {"mask", [&] { QTest::keyClicks(SyncWindowControllerTestAccess::maskField(*window), "x"); }},
        {"exclusions", [&] { QTest::keyClicks(SyncWindowControllerTestAccess::exclusionsField(*window), "x"); }},
        {"swap", [&] { window->swapPaths(); }},
        {"save profile", [&] { window->saveProfile(); }},
    };
    for (const auto& [name, change] : controls) {
        SCOPED_TRACE(name);
        // Clears what the previous round changed. An x typed into the mask, for example, would
        // otherwise still filter the files in the exclusions round and leave nothing to review.
        window->newProfile();
        selectMode(SyncMode::oneway);
        compareAndWait();
        // Without this guard a round with no entries would pass the checks below for the wrong
        // reason. Using continue rather than ASSERT lets the remaining controls still be tried.
        if (window->session().entries.empty() || !SyncWindowControllerTestAccess::syncButton(*window)->isEnabled()) {
            ADD_FAILURE() << "no review to drop";
            continue;
        }
        change();
        EXPECT_TRUE(window->session().entries.empty());
        EXPECT_FALSE(window->session().reviewedOptions);
        EXPECT_FALSE(SyncWindowControllerTestAccess::syncButton(*window)->isEnabled());
        EXPECT_EQ(status(), invalidated);
    }
    // Show equal and the search only filter; the profile name does neither.
    window->newProfile();
    selectMode(SyncMode::oneway);
    compareAndWait();
    // Taken before equal files are shown. Ticking the box adds one row, same.txt.
    const std::size_t shown = window->session().visible.size();
    SyncWindowControllerTestAccess::showEqualBox(*window)->click();
    EXPECT_EQ(window->session().visible.size(), shown + 1);
    QTest::keyClicks(SyncWindowControllerTestAccess::searchField(*window), "KEEP");
    EXPECT_EQ(window->session().visible.size(), 1u) << "the search ignores case";
    QTest::keyClicks(SyncWindowControllerTestAccess::profileNameField(*window), "Photos");
    EXPECT_TRUE(SyncWindowControllerTestAccess::syncButton(*window)->isEnabled());
    // The 3 differences are keep.txt, docs/a.txt and orphan.txt. The first two are copied, and the
    // orphan stays because deletion is off. The last part of the line is cut from the actual text,
    // so only the counts are checked: the separator dot takes two bytes in UTF-8 and the space
    // one, hence the 3.
    EXPECT_EQ(status(), "3 differences · 2 to copy · 0 to delete · 0 conflicts · " +
                            SyncWindowControllerTestAccess::statusLabel(*window)->text().toStdString().substr(
                                status().rfind("· ") + 3));
}

// Covers three ways a comparison yields no review: an edit while it runs, a stop, and paths that
// are refused before it starts.
TEST_F(SyncWindowControllerTest, AnEditDuringAComparisonDropsItsResultAndStopIsSilent) {
    open("oneway");
    window->compare();
    // compare() returns while the work is still going on, which is what lets the test type into a
    // field in the middle of it.
    ASSERT_TRUE(window->isComparing());
    EXPECT_EQ(SyncWindowControllerTestAccess::compareButton(*window)->text(), "Stop");
    EXPECT_EQ(status(), "Comparing…");
    QTest::keyClicks(SyncWindowControllerTestAccess::exclusionsField(*window), "*.tmp");
    ASSERT_TRUE(waitUntil([&] { return !window->isComparing(); }));
    EXPECT_EQ(SyncWindowControllerTestAccess::compareButton(*window)->text(), "Compare");
    EXPECT_TRUE(window->session().entries.empty());
    EXPECT_EQ(status(), invalidated);

    // 1500 files give the comparison enough work to be still running when the stop arrives.
    for (int i = 0; i < 1500; ++i) tree.file("L/many/" + std::to_string(i), std::string(4000, 'x'));
    DialogScript dialogs;  // no alert may show
    window->compare();
    // While a comparison runs the button reads "Stop", and a second compare() acts as that stop
    // instead of starting another run.
    window->compare();
    ASSERT_TRUE(waitUntil([&] { return !window->isComparing(); }));
    EXPECT_TRUE(window->session().entries.empty());
    // rfind with position 0 is a starts-with test; the end of the line is left open. A stopped run
    // shows zero counts, not the text for changed settings.
    EXPECT_EQ(status().rfind("0 differences · 0 to copy · 0 to delete · 0 conflicts · ", 0), 0u) << status();
    EXPECT_EQ(dialogs.unexpected, 0);

    SyncWindowControllerTestAccess::leftField(*window)->setText("relative/path");
    dialogs.press("OK");
    window->compare();
    // Boxes are recorded as title, a bar, then the detail text. Nothing follows the bar here
    // because this alert has no detail.
    EXPECT_EQ(dialogs.boxes, std::vector<std::string>{"Choose two absolute folder paths.|"});
    EXPECT_FALSE(window->isComparing());
}

// Follows a mirror from the review through both questions, the queued job, the Trash and the run
// record to the comparison made afterwards.
TEST_F(SyncWindowControllerTest, AMirrorRunsThroughTheQueueAfterBothConfirmations) {
    open();
    reviewMirror();
    EXPECT_EQ(actionOf("orphan.txt"), Action::deleteRight);
    ASSERT_TRUE(SyncWindowControllerTestAccess::syncButton(*window)->isEnabled());
    DialogScript dialogs;
    // The answers are used in order: the first confirms the whole plan, the second the deletions.
    dialogs.press("Synchronize");
    dialogs.press("Delete");
    window->synchronize();
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    // The 2 copies are keep.txt and docs/a.txt, and the 1 deletion is orphan.txt, which the first
    // box also lists by its full path.
    EXPECT_EQ(dialogs.boxes[0].rfind("Start synchronization?|2 items will be copied", 0), 0u) << dialogs.boxes[0];
    EXPECT_NE(dialogs.boxes[0].find("1 items will be moved to the Trash.\n✕ " + (right / "orphan.txt").string()),
              std::string::npos);
    EXPECT_EQ(dialogs.boxes[1], "Confirm deletions|1 reviewed files will be moved to the Trash.");
    EXPECT_EQ(dialogs.defaultButtons, (std::vector<std::string>{"Cancel", "Cancel"})) << "Return cancels";
    // synchronize() returns once the job is queued. Both buttons stay locked until it ends, so no
    // second run or comparison can start beside it.
    EXPECT_TRUE(window->isSyncRunning());
    EXPECT_FALSE(SyncWindowControllerTestAccess::compareButton(*window)->isEnabled());
    EXPECT_FALSE(SyncWindowControllerTestAccess::syncButton(*window)->isEnabled());

    // Waits for both flags because a new comparison starts when the job ends. Checking after the
    // sync alone could catch the session half way.
    ASSERT_TRUE(waitUntil([&] { return !window->isSyncRunning() && !window->isComparing(); }));
    EXPECT_EQ(reloads, 1) << "both panels reload";
    EXPECT_EQ(tree.read("R/keep.txt"), "new contents");
    EXPECT_EQ(tree.read("R/docs/a.txt"), "a");
    EXPECT_FALSE(tree.exists("R/orphan.txt"));
    // A trashed file lands in the "files" folder of the Trash, as laid down by the freedesktop.org
    // layout. Finding it there shows that the orphan was moved and not erased.
    EXPECT_TRUE(fs::exists(Trash::homeTrash() / "files" / "orphan.txt"));
    int journalled = 0;
    // A record counts only if it is a sync deletion and has reached the completed state, so a
    // deletion that was merely begun does not satisfy the check.
    for (const SafeCopyRecord& record : SafeCopyStore::shared().loadRecords())
        if (record.hasKind(SafeCopyRecord::Kind::syncTrash) && record.hasState(SafeCopyRecord::State::completed))
            ++journalled;
    EXPECT_GE(journalled, 1);
    const auto runs = SyncEngine::loadRunRecords();
    // Has to be an ASSERT, since the next lines read runs[0].
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].state, "completed");
    EXPECT_EQ(runs[0].plannedDeletions, 1);
    EXPECT_TRUE(window->session().reviewedOptions) << "a fresh comparison followed";
    EXPECT_TRUE(SyncWindowControllerTestAccess::compareButton(*window)->isEnabled());
    EXPECT_FALSE(SyncWindowControllerTestAccess::syncButton(*window)->isEnabled()) << "nothing left to do";
}

TEST_F(SyncWindowControllerTest, CancellingEitherDialogChangesNothing) {
    open();
    // Reviewed once, outside the loop. The second round reuses the same review, which also proves
    // that the first cancel left it intact.
    reviewMirror();
    for (const bool atSecond : {false, true}) {
        SCOPED_TRACE(atSecond ? "second" : "first");
        DialogScript dialogs;
        // In the second round the first box is accepted, so that Cancel answers the question about
        // deletions.
        if (atSecond) dialogs.press("Synchronize");
        dialogs.press("Cancel");
        window->synchronize();
        EXPECT_EQ(dialogs.unanswered(), 0);
        EXPECT_FALSE(window->isSyncRunning());
        EXPECT_TRUE(SyncWindowControllerTestAccess::syncButton(*window)->isEnabled());
        EXPECT_TRUE(SyncWindowControllerTestAccess::compareButton(*window)->isEnabled());
        // The queue is shared by the process and may hold finished jobs, so an empty queue is not
        // required; the last job just must not be active.
        EXPECT_TRUE(TransferQueue::shared().jobs().empty() || !TransferQueue::shared().jobs().back()->isActive());
        EXPECT_EQ(tree.read("R/keep.txt"), "old");
        EXPECT_TRUE(tree.exists("R/orphan.txt"));
    }
}

// Walks through the reasons for refusing to start: no review, changed options, a changed path, and
// an entry that blocks deletions.
TEST_F(SyncWindowControllerTest, SynchronizeRefusesAStaleReviewAndUnresolvedConflicts) {
    open();
    DialogScript dialogs;
    dialogs.press("OK");
    window->synchronize();  // no review in "Compare only"
    reviewMirror();
    SyncWindowControllerTestAccess::maskField(*window)->setText(
        "*.txt");  // no edit signal: the options differ from the review
    dialogs.press("OK");
    window->synchronize();
    // The refusal also drops the review, so the old plan cannot be started by trying again.
    EXPECT_TRUE(window->session().entries.empty());
    EXPECT_EQ(status(), invalidated);
    SyncWindowControllerTestAccess::maskField(*window)->setText("*");
    // Mirror mode and the deletion box are still set from reviewMirror(), so this yields the same
    // plan again before the path is changed.
    compareAndWait();
    SyncWindowControllerTestAccess::leftField(*window)->setText("~/elsewhere");
    dialogs.press("OK");
    window->synchronize();
    // One box per refused start, in order. A missing review and a changed path share one text,
    // while changed options have their own.
    ASSERT_EQ(dialogs.boxes.size(), 3u);
    const std::string stale =
        "Compare again|The paths or comparison options changed. Review a fresh comparison before synchronizing.";
    EXPECT_EQ(dialogs.boxes[0], stale);
    EXPECT_EQ(dialogs.boxes[1], "Compare again|The comparison settings changed.");
    EXPECT_EQ(dialogs.boxes[2], stale);

    // A blocked link anywhere keeps a planned deletion from running.
    tree.symlink("L/link", "/etc/hostname");
    SyncWindowControllerTestAccess::leftField(*window)->setText(QString::fromStdString(left.string()));
    compareAndWait();
    // Makes sure a deletion really is planned; otherwise the refusal below would not be about
    // deleting.
    ASSERT_EQ(actionOf("orphan.txt"), Action::deleteRight);
    dialogs.press("OK");
    window->synchronize();
    EXPECT_EQ(dialogs.boxes.back(), "Resolve conflicts before deleting files.|");
    EXPECT_TRUE(tree.exists("R/orphan.txt"));
}

TEST_F(SyncWindowControllerTest, RowActionsFollowTheClickedRowAndTheMode) {
    open("oneway");
    SyncWindowControllerTestAccess::showEqualBox(*window)->click();
    compareAndWait();
    const auto& visible = window->session().visible;
    ASSERT_GE(visible.size(), 3u);
    // Turns a path into a table row. Rows follow the visible list, whose values are indexes into
    // entries, so a row number must not be used on entries directly. Gives -1 for a path that is
    // filtered out.
    auto rowOf = [&](const std::string& path) {
        for (std::size_t row = 0; row < visible.size(); ++row)
            if (window->session().entries[visible[row]].relativePath == path) return static_cast<int>(row);
        return -1;
    };
    // Selects one row and then acts on another. A click outside the selection applies to the
    // clicked row alone.
    SyncWindowControllerTestAccess::table(*window)->selectRow(rowOf("keep.txt"));
    window->applyAction(Action::none, rowOf("docs/a.txt"));
    EXPECT_EQ(actionOf("docs/a.txt"), Action::none);
    EXPECT_EQ(actionOf("keep.txt"), Action::copyToRight) << "the selection outside the clicked row stays";
    // Refused without a box, and the planned copy to the right stays as it was.
    window->applyAction(Action::copyToLeft, rowOf("keep.txt"));
    EXPECT_EQ(actionOf("keep.txt"), Action::copyToRight) << "← is refused under →";
    DialogScript dialogs;
    dialogs.press("OK");
    // One-way mode is on but the deletion box is not ticked, so this asks for something the
    // options forbid and gets an explanation.
    window->applyAction(Action::deleteRight, rowOf("orphan.txt"));
    EXPECT_EQ(dialogs.boxes, std::vector<std::string>{"Deletion is disabled|First choose one-way synchronization and "
                                                      "explicitly enable deletion of target-only entries."});
    EXPECT_EQ(SyncWindowControllerTestAccess::actionMenu(*window)->actions().size(), 5);

    // While it is open, a screen reader finds the row menu and its entries from the application down.
    QMenu* menu = SyncWindowControllerTestAccess::actionMenu(*window);
    QTableView* table = SyncWindowControllerTestAccess::table(*window);
    // popup() returns at once, unlike exec(), so the test can examine the menu while it is open.
    menu->popup(table->viewport()->mapToGlobal(QPoint(5, 5)));
    ASSERT_TRUE(test::pumpUntil([&] { return menu->isVisible(); }, 5));
    const std::vector<std::string> texts = test::accessibleTexts(qApp);
    for (const char* entry : {"Copy to the right →", "Do nothing", "Delete on the left"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), entry), texts.end()) << entry;
    // An index of 0 or more means that the application lists the menu among its direct accessible
    // children.
    EXPECT_GE(QAccessible::queryAccessibleInterface(qApp)->indexOfChild(QAccessible::queryAccessibleInterface(menu)),
              0);
    // An open popup holds the mouse and keyboard input, so it is closed before the test ends.
    menu->close();
}

// Shows the path without deletions: one question, and then a job that refuses because the left
// folder is no longer what was reviewed.
TEST_F(SyncWindowControllerTest, ACopyOnlyRunAsksOnceAndAChangedFolderEndsWithTheFailureSummary) {
    open("oneway");
    compareAndWait();
    // Changed behind the review: the job compares again and refuses before copying anything.
    tree.file("L/late.txt", "late");
    DialogScript dialogs;
    dialogs.press("Synchronize");
    // Answers the error summary, which appears during the wait below, so the script has to stay
    // alive until then.
    dialogs.press("OK");
    window->synchronize();
    EXPECT_EQ(dialogs.defaultButtons, std::vector<std::string>{"Synchronize"}) << "no deletion: Return confirms";
    ASSERT_TRUE(waitUntil([&] { return !window->isSyncRunning() && !window->isComparing(); }));
    // The panels reload after a failed run too.
    EXPECT_EQ(reloads, 1);
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].rfind("Synchronization finished with errors|", 0), 0u) << dialogs.boxes[1];
    EXPECT_EQ(tree.read("R/keep.txt"), "old");
    EXPECT_EQ(actionOf("late.txt"), Action::copyToRight) << "the fresh comparison sees the new file";
}

// Checks that closing in the middle of a comparison leaves nothing holding the controller, and
// that the window's frame is stored.
TEST_F(SyncWindowControllerTest, ClosingStopsTheComparisonAndKeepsTheFrame) {
    for (int i = 0; i < 1500; ++i) tree.file("L/many/" + std::to_string(i), std::string(4000, 'x'));
    // Removes any frame saved before, so the value found at the end must come from this close.
    UserDefaults::standard().remove(SyncWindowController::frameKey);
    open("oneway");
    window->compare();
    // Watches the controller without keeping it alive.
    std::weak_ptr<SyncWindowController> weak = window;
    window->window()->close();
    window.reset();
    // Lets pending events run after the fixture's own reference is gone, since queued work may
    // still hold the last one.
    test::pumpEvents();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(UserDefaults::standard().data(SyncWindowController::frameKey));
}

// Switches themes under an open window and compares the colours of the cards and fields with the
// palette of the current theme.
TEST_F(SyncWindowControllerTest, TheThemeColoursCardsFieldsAndTables) {
    open();
    for (const ColorTheme* theme : {&ColorTheme::nc(), &ColorTheme::retro95(), &ColorTheme::hell()}) {
        SCOPED_TRACE(theme->name);
        test::useTheme(*theme);
        test::pumpEvents();
        const ThemePalette::Chrome chrome = ThemePalette::shared().chrome();
        const int style = ThemePalette::shared().chromeStyle();
        // Corner radius by style: 0 for retro95, 2 for nc, and 9 for anything else.
        const int radius = style == ThemePalette::retro95Style ? 0 : style == ThemePalette::ncStyle ? 2 : 9;
        EXPECT_EQ(window->cards().size(), 2u);
        for (QFrame* card : window->cards()) {
            const std::optional<CardColors> colors = cardColors(*card);
            // Stops here if the card has no colours, since the checks below read through the
            // optional.
            ASSERT_TRUE(colors.has_value());
            EXPECT_EQ(colors->fill, chrome.raised);
            EXPECT_EQ(colors->border, chrome.border);
            EXPECT_EQ(colors->radius, radius);
            EXPECT_TRUE(card->styleSheet().isEmpty()) << "a style sheet would keep the palette from the card's fields";
        }
        // The fields on the cards take the theme's field colours from the window.
        const QPalette themed = ThemePalette::shared().widgetPalette();
        for (QLineEdit* field :
             {SyncWindowControllerTestAccess::leftField(*window), SyncWindowControllerTestAccess::maskField(*window),
              SyncWindowControllerTestAccess::searchField(*window)}) {
            EXPECT_EQ(field->palette().color(QPalette::Active, QPalette::Text), themed.color(QPalette::Text));
            EXPECT_EQ(field->palette().color(QPalette::Active, QPalette::Base), themed.color(QPalette::Base));
            EXPECT_EQ(field->palette().color(QPalette::Active, QPalette::Base), ThemePalette::shared().background);
        }
    }
}

// Adds nothing to the fixture; it gives the profile tests a suite name of their own, so they can
// be filtered and run separately.
class SyncWindowProfilesTest : public SyncWindowControllerTest {};

// Takes one profile through its life. The form tracks which profile is loaded, and that decides
// whether saving adds an entry or updates one.
TEST_F(SyncWindowProfilesTest, SaveDuplicateDeleteAndLoad) {
    open();
    QTest::keyClicks(SyncWindowControllerTestAccess::profileNameField(*window), "Photos");
    selectMode(SyncMode::mirror);
    window->saveProfile();
    // The first save made the profile the loaded one, so the second updates it and the list stays
    // at one entry.
    window->saveProfile();
    ASSERT_EQ(window->profiles().size(), 1u);
    const Uuid photos = *window->profileID();
    // Mirror mode alone does not turn deletion on; the box was not ticked.
    EXPECT_FALSE(window->profiles()[0].options.deleteOrphans);

    window->duplicateProfile();
    ASSERT_EQ(window->profiles().size(), 2u);
    EXPECT_EQ(window->profiles()[1].name, "Photos – Copy");
    EXPECT_NE(window->profiles()[1].id, photos);
    // After duplicating, the copy is the loaded profile. The change therefore goes to index 1 and
    // leaves the original at index 0 alone.
    SyncWindowControllerTestAccess::hiddenBox(*window)->click();
    window->saveProfile();
    EXPECT_TRUE(window->profiles()[1].options.includeHidden) << "saving updates the copy";
    EXPECT_FALSE(window->profiles()[0].options.includeHidden);

    window->newProfile();
    window->deleteProfile();  // nothing loaded: no question
    // Selecting a row loads that profile into the form.
    SyncWindowControllerTestAccess::profileTable(*window)->selectRow(0);
    EXPECT_EQ(*window->profileID(), photos);
    EXPECT_EQ(window->modeMenu()->currentText(), "Mirror");
    EXPECT_TRUE(SyncWindowControllerTestAccess::deleteOrphansBox(*window)->isEnabled());
    EXPECT_FALSE(SyncWindowControllerTestAccess::deleteOrphansBox(*window)->isChecked());
    // Changes the path so that the check after deleting can tell a reset form from an untouched
    // one.
    SyncWindowControllerTestAccess::leftField(*window)->setText("/somewhere/else");

    DialogScript dialogs;
    dialogs.press("Delete");
    window->deleteProfile();
    EXPECT_EQ(dialogs.defaultButtons, std::vector<std::string>{"Cancel"});
    ASSERT_EQ(window->profiles().size(), 1u);
    // Deleting the loaded profile returns the form to its starting state: no profile, the panel's
    // folders and "Compare only".
    EXPECT_FALSE(window->profileID());
    EXPECT_EQ(SyncWindowControllerTestAccess::leftField(*window)->text().toStdString(), left.string());
    EXPECT_EQ(window->modeMenu()->currentText(), "Compare only");

    // A new window lists what was stored.
    auto again = std::make_shared<SyncWindowController>(left, right, [] {});
    EXPECT_EQ(again->profiles().size(), 1u);
    EXPECT_EQ(SyncWindowControllerTestAccess::profileTable(*again)->rowCount(), 1);
}

// A profile travels through a JSON file. Importing adds entries to the list, while files of the
// wrong kind or size are turned away.
TEST_F(SyncWindowProfilesTest, ExportAndImportTwiceAndRefuseUnsafeFiles) {
    open();
    QTest::keyClicks(SyncWindowControllerTestAccess::profileNameField(*window), "Shared");
    selectMode(SyncMode::oneway);
    const fs::path file = tree.path("Skerro-Sync-Profile.json");
    DialogScript dialogs;
    dialogs.choose(file);
    window->exportProfile();
    EXPECT_TRUE(window->profiles().empty()) << "exporting stores nothing";
    EXPECT_FALSE(window->profileID());
    // Reads the same file twice. An import gets a new id, so the second one adds a profile instead
    // of replacing the first, and it becomes the loaded one.
    for (int round = 0; round < 2; ++round) {
        dialogs.choose(file);
        window->importProfile();
    }
    ASSERT_EQ(window->profiles().size(), 2u);
    EXPECT_NE(window->profiles()[0].id, window->profiles()[1].id);
    EXPECT_EQ(window->profiles()[1].name, "Shared");
    EXPECT_EQ(*window->profileID(), window->profiles()[1].id);

    // Opening a FIFO for reading normally blocks until a writer appears, so the window has to look
    // at the file type and refuse.
    const fs::path fifo = tree.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // 2,097,152 bytes, twice the limit of 1 MiB.
    const fs::path big = tree.file("big.json", std::string(2 * 1024 * 1024, ' '));
    for (const fs::path& refused : {fifo, big}) {
        dialogs.choose(refused);
        dialogs.press("OK");
        window->importProfile();
    }
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0], "The operation could not be completed.|The profile file is not a regular file.");
    EXPECT_EQ(dialogs.boxes[1], "The operation could not be completed.|The profile file is larger than 1 MiB.");
    // The two imports from before are still there, and the refused files added nothing.
    EXPECT_EQ(window->profiles().size(), 2u);
}

// Two kinds of damage: one bad entry inside a readable list, and a stored value that is not a list
// at all. Neither may be lost when the list is saved.
TEST_F(SyncWindowProfilesTest, DamagedStoredProfilesAreKept) {
    const std::string damaged = R"({"name":"broken"})";
    SyncProfile good;
    good.id = Uuid::random();
    good.name = "Good";
    good.left = left.string();
    good.right = right.string();
    // The damaged entry is pasted in as text, so the check after saving can look for exactly the
    // same characters.
    const std::string stored = "[" + damaged + "," + nlohmann::json(good).dump() + "]";
    UserDefaults::standard().setData(SyncProfileList::key, std::vector<std::uint8_t>(stored.begin(), stored.end()));
    open();
    ASSERT_EQ(window->profiles().size(), 1u);
    EXPECT_EQ(SyncWindowControllerTestAccess::profileTable(*window)->item(0, 0)->text(), "Good");
    window->saveProfile();
    const auto data = UserDefaults::standard().data(SyncProfileList::key);
    ASSERT_TRUE(data);
    // The entry that could not be read is written back in its old place, at the front of the
    // array, even though the window did not list it.
    EXPECT_EQ(std::string(data->begin(), data->end()).rfind("[" + damaged + ",", 0), 0u);

    window.reset();
    test::resetUi();
    // Valid JSON but an object, so no single entry can be rescued and the value has to be kept as
    // a whole.
    UserDefaults::standard().setObject(SyncProfileList::key, nlohmann::json{{"not", "an array"}});
    open();
    EXPECT_TRUE(window->profiles().empty());
    DialogScript dialogs;
    dialogs.press("OK");
    window->saveProfile();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].rfind("The saved sync profiles could not be read.|", 0), 0u);
    // Saving overwrites the main key, so the old value is kept under a second one.
    EXPECT_EQ(UserDefaults::standard().object(SyncProfileList::unreadableKey), (nlohmann::json{{"not", "an array"}}));
    window->saveProfile();  // told once
}

}  // namespace
}  // namespace skerro
