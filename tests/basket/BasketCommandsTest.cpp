// The basket's commands on two real panels over real folders, with a scripted user and the real
// protected transfer and ZIP jobs.
#include "basket/BasketCommands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "archives/ArchiveService.h"
#include "commands/FileCommandsTestSupport.h"
#include "engine/FileTransferJob.h"
#include "engine/LocalFileProvider.h"
#include "engine/QueueJob.h"
#include "engine/SafeCopyRecord.h"
#include "engine/TransferPrompts.h"
#include "engine/TransferQueue.h"
#include "panels/PanelTestSupport.h"
#include "platform/Dispatch.h"
#include "support/PanelControllerTestAccess.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;
using test::TempTree;

// Answers as told and records what it was shown.
class ScriptedBasketUI : public BasketUI {
public:
    // One dialog as the commands asked for it. Alerts and confirmations share the type, so the
    // meaning of `flag` depends on the list it sits in.
    struct Shown {
        std::string message;
        std::string informativeText;
        bool flag = false;  // informational alert, or warning confirmation
    };
    void beep() override { ++beeps; }
    void showAlert(const std::string& message, const std::string& informativeText, bool informational) override {
        alerts.push_back({message, informativeText, informational});
    }
    bool confirm(const std::string& message, const std::string& informativeText, const std::string&,
                 bool warning) override {
        confirmations.push_back({message, informativeText, warning});
        // Runs while the dialog is notionally open, before the answer is returned, so a test can
        // change files after the command's first checks and before its job starts.
        if (onConfirm) onConfirm();
        return confirmAnswer;
    }
    // Records the suggested name and returns `zipName` untouched, so trimming and checking the
    // name are left to the commands. With `zipName` unset the caller gets no name.
    std::optional<std::string> askZIPName(const std::string&, const std::string&, const std::string& initial) override {
        namesOffered.push_back(initial);
        return zipName;
    }
    void showFailureSummary(const std::vector<TransferFailure>& failures, const std::string& title) override {
        summaries.push_back({failures, title});
    }

    bool confirmAnswer = true;
    std::function<void()> onConfirm;
    std::optional<std::string> zipName;
    int beeps = 0;
    std::vector<Shown> alerts;
    std::vector<Shown> confirmations;
    std::vector<std::string> namesOffered;
    std::vector<test::ScriptedUI::Summary> summaries;
};

// Two listed panels, a basket, a queue and the commands, wired as one set. Panel 0 shows "one" and
// panel 1 shows "dest". Panel 1 is active, which makes "dest" the destination unless a test
// changes it. Jobs run for real, so a test must wait for them before checking files or the basket.
class BasketCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings object is shared by the process, so the values these tests rely on are set
        // afresh each time.
        AppSettings& settings = AppSettings::shared();
        settings.setBasketClearAfterCopy(true);
        settings.setBasketClearAfterMove(true);
        settings.setBasketClearAfterZIP(true);
        settings.setShowHidden(false);
        tree.build({{"one/a.txt", "A"}, {"one/" + odd, "latin-1"}, {"two/b.txt", "B"}, {"dest/", ""}});
        left = test::makeListedPanel(tree.path("one"), &panelHost, 0);
        right = test::makeListedPanel(tree.path("dest"), &panelHost, 1);
        host.panels = {left.get(), right.get()};
        host.active = 1;
        basket->onRefresh = [this] { ++refreshes; };
        commands = BasketCommands::make(host, ui, basket, queue.get());
        // Answers every error prompt with skip, so a failing item does not leave a job waiting for
        // a person.
        setErrorPresenter([](const std::exception_ptr&, const fs::path&) { return ErrorAnswer::skip; });
    }
    // Jobs are cancelled and drained before the hook and the presenter are taken away, because a
    // running job may still call either.
    void TearDown() override {
        queue->cancelAll();
        EXPECT_TRUE(Dispatch::main().runUntil([&] { return queue->activeJobCount() == 0; }, 20));
        FileTransferJob::setTestHookForTesting({});
        setErrorPresenter(nullptr);
    }
    // Finished jobs are not enough: a panel may still be loading its listing, so both must be idle
    // too. Returns false if that does not happen within the time limit.
    bool waitForJobs() {
        return Dispatch::main().runUntil(
            [&] { return queue->activeJobCount() == 0 && !left->isLoadingListing() && !right->isLoadingListing(); },
            20);
    }
    std::vector<fs::path> collected() const { return basket->model.urls(); }
    // Two folders and one name outside UTF-8, in the order that later checks on the basket's
    // content expect.
    std::vector<fs::path> threeItems() const {
        return {tree.path("one/a.txt"), tree.path("one/" + odd), tree.path("two/b.txt")};
    }

    // The single byte E9 is not valid UTF-8, so the name must pass through as raw bytes to be
    // found again.
    const std::string odd = std::string("caf\xE9.txt");
    TempTree tree;
    // Declared before the panels, which receive its address. `host` comes after them for the same
    // reason, since it holds plain pointers to both. Members are destroyed in reverse order, so
    // the holders go first.
    test::FakeHost panelHost;
    std::unique_ptr<PanelController> left;
    std::unique_ptr<PanelController> right;
    test::TestCommandHost host;
    std::shared_ptr<ScriptedBasketUI> ui = std::make_shared<ScriptedBasketUI>();
    std::shared_ptr<SkerroBasket> basket = std::make_shared<SkerroBasket>();
    std::shared_ptr<TransferQueue> queue = TransferQueue::make({});
    std::shared_ptr<BasketCommands> commands;
    int refreshes = 0;
};

TEST_F(BasketCommandsTest, CollectsTheSelectionAndShowsTheSidebar) {
    // Switched off first, so that the later check proves the command itself shows the sidebar, and
    // that a collection of nothing leaves it hidden.
    AppSettings::shared().setShowSidebar(false);
    // Collecting reads the active panel, so the source side has to be made active here.
    host.active = 0;
    // The cursor on "..": nothing selected.
    left->moveCursor(0);
    commands->collectSelectionIntoBasket();
    EXPECT_EQ(ui->beeps, 1);
    EXPECT_TRUE(collected().empty());
    EXPECT_FALSE(AppSettings::shared().showSidebar());

    PanelControllerTestAccess::markAll(*left);
    commands->collectSelectionIntoBasket();
    EXPECT_EQ(collected(), (std::vector<fs::path>{tree.path("one/a.txt"), tree.path("one/" + odd)}));
    EXPECT_TRUE(AppSettings::shared().showSidebar());

    // Any provider other than the local one counts as remote here, even at the path "/". The
    // refusal must leave the two items collected before.
    left->navigate("/", std::make_shared<test::TestProvider>());
    commands->collectSelectionIntoBasket();
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].message, "Only local files can be collected in this version.");
    EXPECT_EQ(ui->alerts[0].informativeText, "Remote files require a separate download step.");
    EXPECT_EQ(collected().size(), 2u);
}

TEST_F(BasketCommandsTest, RefusesBeforeTheDialogAndChangesNothing) {
    tree.build({{"destLink -> dest"}, {"dest/c.txt", "C"}, {"two/sub/", ""}});
    // One refusal: `items` fills the basket, `arrange` then brings about the state that must be
    // refused, and `alert` is the message expected.
    struct Case {
        std::string name;
        std::vector<fs::path> items;
        std::function<void()> arrange;
        std::string alert;  // empty: a beep
    };
    // The nesting rules cover both directions. An item may not lie directly in the destination
    // (dest/c.txt), may not contain it (two around two/sub), and no item may lie inside another
    // (one and one/a.txt).
    const std::vector<Case> cases{
        {"empty basket", {}, [] {}, ""},
        {"a job runs", {tree.path("one/a.txt")}, [this] { basket->operationInProgress = true; }, ""},
        {"remote active panel",
         {tree.path("one/a.txt")},
         [this] { right->navigate("/", std::make_shared<test::TestProvider>()); },
         "Choose a writable local destination in the active pane."},
        {"destination is a link",
         {tree.path("one/a.txt")},
         [this] { right->navigate(tree.path("destLink")); },
         "The destination folder is unavailable."},
        {"item already in the destination",
         {tree.path("one/a.txt"), tree.path("dest/c.txt")},
         [] {},
         "Source and destination must not be the same or nested."},
        {"folder holding the destination",
         {tree.path("two")},
         [this] { right->navigate(tree.path("two/sub")); },
         "Source and destination must not be the same or nested."},
        {"folder plus a file inside",
         {tree.path("one"), tree.path("one/a.txt")},
         [] {},
         "Do not collect a folder together with its contents."},
    };
    for (const Case& c : cases) {
        basket->operationInProgress = false;
        basket->model.entries.clear();
        basket->model.add(c.items);
        // Returns the panel to a plain local folder, since the previous case may have left it
        // remote, on the link or in a subfolder. The listing must settle before `arrange`
        // navigates again.
        right->navigate(tree.path("dest"), LocalFileProvider::shared());
        ASSERT_TRUE(test::waitForListing(*right));
        c.arrange();
        ASSERT_TRUE(test::waitForListing(*right));
        *ui = ScriptedBasketUI();
        // Copying and zipping must refuse alike, so both run on the same state; that is why a case
        // without an alert expects two beeps.
        commands->transferBasketItems(Kind::copy);
        commands->createBasketZIP();
        if (c.alert.empty()) {
            EXPECT_EQ(ui->beeps, 2) << c.name;
            EXPECT_TRUE(ui->alerts.empty()) << c.name;
        } else {
            ASSERT_FALSE(ui->alerts.empty()) << c.name;
            EXPECT_EQ(ui->alerts[0].message, c.alert) << c.name;
        }
        // The refusal has to come before the user is asked anything, with the basket as full as
        // before and no job queued.
        EXPECT_TRUE(ui->confirmations.empty()) << c.name;
        EXPECT_EQ(collected().size(), c.items.size()) << c.name;
        EXPECT_EQ(queue->jobs().size(), 0u) << c.name;
    }
    EXPECT_TRUE(tree.exists("one/a.txt"));
}

TEST_F(BasketCommandsTest, CancelledConfirmationChangesNothing) {
    basket->model.add(threeItems());
    ui->confirmAnswer = false;
    commands->transferBasketItems(Kind::move);
    ASSERT_EQ(ui->confirmations.size(), 1u);
    EXPECT_EQ(ui->confirmations[0].message, "Skerro Basket – Move (3)");
    EXPECT_TRUE(ui->confirmations[0].flag) << "a move is asked as a warning";
    // The dialog must spell out the full destination path, since the destination follows from
    // whichever panel is active.
    EXPECT_NE(ui->confirmations[0].informativeText.find("Destination (active pane):\n" + tree.path("dest").native()),
              std::string::npos);
    EXPECT_FALSE(basket->operationInProgress);
    EXPECT_EQ(collected().size(), 3u);
    EXPECT_TRUE(queue->jobs().empty());
}

// A move of three items from two folders in which one fails: it alone stays, the summary names it,
// and what was collected while the job ran stays too.
TEST_F(BasketCommandsTest, MoveKeepsTheFailedItemAndLaterEntries) {
    basket->model.add(threeItems());
    const fs::path failing = tree.path("one/a.txt");
    // Called by the job just before each native rename; the filter narrows it to one item, so the
    // other two move undisturbed.
    FileTransferJob::setTestHookForTesting([&](FileTransferJob::TestPoint point, const SafeCopyRecord& record) {
        // Another file takes the item's place between the check and the rename.
        if (point != FileTransferJob::TestPoint::beforeNativeRename || record.source != failing) return;
        // Removing and rewriting creates a different file under the same path, so a check by path
        // alone would not notice the swap.
        fs::remove(failing);
        test::writeFile(failing, "replaced");
    });
    commands->transferBasketItems(Kind::move);
    EXPECT_TRUE(basket->operationInProgress);
    // Added after the command has returned and before the loop is pumped for the job's end.
    // Clearing must therefore remove just the items this job moved, not empty the basket.
    tree.build({{"two/late.txt", "L"}});
    basket->model.add({tree.path("two/late.txt")});
    ASSERT_TRUE(waitForJobs());

    EXPECT_FALSE(basket->operationInProgress);
    // The failed item keeps its place and the late one follows it; the two that moved are gone.
    EXPECT_EQ(collected(), (std::vector<fs::path>{failing, tree.path("two/late.txt")}));
    EXPECT_EQ(tree.read("dest/" + odd), "latin-1");
    EXPECT_EQ(tree.read("dest/b.txt"), "B");
    EXPECT_FALSE(tree.exists("one/" + odd));
    // What remains is the replacement file, which must be neither moved nor deleted.
    EXPECT_TRUE(tree.exists("one/a.txt"));
    EXPECT_FALSE(tree.exists("dest/a.txt"));
    ASSERT_EQ(ui->summaries.size(), 1u);
    EXPECT_EQ(ui->summaries[0].title, "Some collected items were not transferred.");
    ASSERT_EQ(ui->summaries[0].failures.size(), 1u);
    EXPECT_EQ(ui->summaries[0].failures[0].path, failing.native());
    ASSERT_EQ(queue->jobs().size(), 1u);
    EXPECT_EQ(queue->jobs()[0]->title(), "Skerro Basket – Move");
    EXPECT_EQ(queue->jobs()[0]->successSound(), FileActionSound::move);
}

TEST_F(BasketCommandsTest, ClearingIsReadWhenTheJobEnds) {
    basket->model.add(threeItems());
    commands->transferBasketItems(Kind::copy);
    EXPECT_FALSE(ui->confirmations[0].flag) << "a copy is asked as information";
    // Turned off after the job was started with the setting on. The basket keeping all three items
    // shows that the value at the job's end decides.
    AppSettings::shared().setBasketClearAfterCopy(false);
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(collected(), threeItems());
    EXPECT_EQ(tree.read("dest/b.txt"), "B");
    EXPECT_TRUE(ui->summaries.empty());

    // Clearing on again: a second copy conflicts on every name, which is skipped (no failure).
    tree.build({{"dest2/", ""}});
    right->navigate(tree.path("dest2"));
    ASSERT_TRUE(test::waitForListing(*right));
    AppSettings::shared().setBasketClearAfterCopy(true);
    // dest2 starts empty and clearing is on again, so this run must leave the basket empty.
    commands->transferBasketItems(Kind::copy);
    ASSERT_TRUE(waitForJobs());
    EXPECT_TRUE(collected().empty());
    EXPECT_EQ(tree.read("dest2/" + odd), "latin-1");
}

TEST_F(BasketCommandsTest, CancellingAMoveRemovesOnlyWhatMoved) {
    basket->model.add(threeItems());
    // Atomic because the hook runs on the job's thread while the test runs on the main one.
    std::atomic<int> renames{0};
    FileTransferJob::setTestHookForTesting([&](FileTransferJob::TestPoint point, const SafeCopyRecord&) {
        // The count rises just for the rename point, as the first condition cuts the second off
        // for others. The first item passes, the second triggers the cancel, and a third would
        // pass again.
        if (point != FileTransferJob::TestPoint::beforeNativeRename || ++renames != 2) return;
        // Waits until the main thread has cancelled, so the job cannot go on to the rename
        // unaware. It needs the main loop to be running, which waitForJobs sees to.
        Dispatch::main().sync([&] { queue->cancel(queue->jobs().back()); });
    });
    commands->transferBasketItems(Kind::move);
    ASSERT_TRUE(waitForJobs());
    int moved = 0;
    const std::vector<fs::path> remaining = collected();
    for (const fs::path& item : threeItems()) {
        const bool gone = !fs::exists(item);
        const bool kept = std::find(remaining.begin(), remaining.end(), item) != remaining.end();
        moved += gone ? 1 : 0;
        // Exactly one of the two must hold for each item: gone from its folder or still in the
        // basket. Whether the second item still moves is left open, hence at least one move rather
        // than a fixed count.
        EXPECT_NE(gone, kept) << item << ": only what moved leaves the basket";
    }
    EXPECT_GE(moved, 1);
    EXPECT_TRUE(tree.exists("two/b.txt")) << "the last item is never reached";
    EXPECT_TRUE(ui->summaries.empty()) << "a cancelled job shows no summary";
}

// The ZIP reader refuses names that are not UTF-8, so the archive holds UTF-8 names only.
TEST_F(BasketCommandsTest, ZipsEverythingAndClearsTheBasket) {
    tree.build({{"two/sub/c.txt", "C"}});
    basket->model.add({tree.path("one/a.txt"), tree.path("two/b.txt"), tree.path("two/sub")});
    // Surrounding blanks are trimmed and the missing extension is added, giving "Bundle.zip"
    // below.
    ui->zipName = "  Bundle ";
    commands->createBasketZIP();
    ASSERT_EQ(ui->namesOffered, std::vector<std::string>{"Skerro Basket.zip"});
    ASSERT_EQ(ui->confirmations.size(), 1u);
    EXPECT_EQ(ui->confirmations[0].message, "Skerro Basket – Create ZIP (3)");
    ASSERT_EQ(queue->jobs().size(), 1u);
    // Held by the test so that its progress can still be read after the job has ended.
    const std::shared_ptr<QueueJob> job = queue->jobs()[0];
    ASSERT_TRUE(waitForJobs());
    // Three items were collected, so the total is 3 + 1 = 4; the file inside "sub" does not count
    // on its own.
    EXPECT_EQ(job->progress().totalFiles, 4) << "one step more than items";
    EXPECT_TRUE(collected().empty());
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].message, "ZIP archive created.");
    EXPECT_EQ(ui->alerts[0].informativeText, tree.path("dest/Bundle.zip").native());
    EXPECT_TRUE(ui->alerts[0].flag);
    std::vector<std::string> names;
    for (const ArchiveService::Entry& entry : ArchiveService::listEntries(tree.path("dest/Bundle.zip"), nullptr))
        names.push_back(entry.path);
    // Sorted because the order of entries in the archive is not part of the check. Names start at
    // each collected item, so "two" appears nowhere.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "sub", "sub/c.txt"}));
}

TEST_F(BasketCommandsTest, AFailedZipRemovesNothingAndRefusesTakenNames) {
    basket->model.add(threeItems());
    // A slash would make the name a path, so it is refused before the confirmation appears.
    ui->zipName = "a/b";
    commands->createBasketZIP();
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].message, "Invalid ZIP archive name.");
    EXPECT_TRUE(ui->confirmations.empty());

    // The item vanishes between the confirmation and the packing.
    ui->zipName = "Bundle.zip";
    // Deletes the file during the confirmation, when the command has already accepted the items,
    // so the failure arises in the job and not in the checks before it.
    ui->onConfirm = [&] { fs::remove(tree.path("two/b.txt")); };
    commands->createBasketZIP();
    ASSERT_TRUE(waitForJobs());
    // All three entries stay, even the one whose file is gone, because a ZIP either succeeds as a
    // whole or leaves the basket alone.
    EXPECT_EQ(collected().size(), 3u);
    EXPECT_FALSE(tree.exists("dest/Bundle.zip"));
    ASSERT_EQ(ui->summaries.size(), 1u);
    EXPECT_EQ(ui->summaries[0].title, "ZIP archive could not be created.");
    ASSERT_EQ(ui->summaries[0].failures.size(), 1u);
    // The failure names the archive that could not be made, not the item that was missing.
    EXPECT_EQ(ui->summaries[0].failures[0].path, tree.path("dest/Bundle.zip").native());

    tree.build({{"dest/Bundle.zip", "mine"}});
    // Cleared so that no earlier side effect runs again; the name is now taken, and the existing
    // file must keep its content.
    ui->onConfirm = nullptr;
    commands->createBasketZIP();
    EXPECT_EQ(ui->alerts.back().message, "The archive already exists.");
    EXPECT_EQ(tree.read("dest/Bundle.zip"), "mine");
}

}  // namespace
}  // namespace skerro
