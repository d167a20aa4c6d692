// The file commands on two real panels over real folders, with a scripted user.
#include "commands/FileCommands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "commands/FileCommandsTestSupport.h"
#include "core/DuvaneError.h"
#include "engine/FileTransferJob.h"
#include "engine/LocalFileProvider.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/QueueJob.h"
#include "engine/TransferPrompts.h"
#include "engine/TransferQueue.h"
#include "panels/PanelTestSupport.h"
#include "platform/Dispatch.h"
#include "platform/StandardPaths.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"
#include "support/PanelControllerTestAccess.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;
using test::TempTree;
using Names = std::vector<std::string>;

// Uses lstat, so a symlink yields its own inode and not its target's. A path that cannot be read
// yields 0.
ino_t inodeOf(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A provider over real folders that stands for a server or an archive the way the commands see it.
class StandInProvider : public test::TestProvider {
public:
    StandInProvider(bool writable, std::string title)
        : TestProvider(Kind::server, std::move(title)), writable_(writable) {}
    bool isWritable() const override { return writable_; }
    // Touches no disk and only records the path asked for, so a test can tell the call went to the
    // provider instead of to the local file system.
    void createFolder(const std::string& name, const fs::path& parent) override {
        createdFolders.push_back(parent / name);
    }
    // Throws once for the whole list, whatever it holds, so a delete of several items would still
    // produce a single error.
    void deleteItems(const std::vector<FileItem>&, OperationControl*) override {
        throw DuvaneError::unsupported("Archives are read-only.");
    }
    std::vector<fs::path> createdFolders;

private:
    bool writable_;
};

class FileCommandsTest : public ::testing::Test {
protected:
    // The settings and the Trash outlive a single test, so each test starts by setting what it
    // depends on. The Trash is emptied because the delete test looks for trashed items under their
    // unchanged names. The folders must exist before the panels list them, and the panels before
    // the host points at them.
    void SetUp() override {
        AppSettings& settings = AppSettings::shared();
        settings.setConfirmCopyDialog(false);
        settings.setConfirmDelete(true);
        settings.setShowHidden(false);
        settings.setShowParentEntry(true);
        settings.setParallelTransfers(2);
        fs::remove_all(Trash::homeTrash());
        tree.folder("left");
        tree.folder("right");
        left = test::makeListedPanel(tree.path("left"), &panelHost, 0);
        right = test::makeListedPanel(tree.path("right"), &panelHost, 1);
        // The host gets plain pointers while the fixture keeps ownership. Position 0 is the left
        // panel and 1 the right, so setting host.active to 1 makes the right panel the source of a
        // command and the left one its target.
        host.panels = {left.get(), right.get()};
        commands = FileCommands::make(host, ui, queue.get());
    }

    // Runs while the tree and the panels still exist, so a job left over from a failed test is
    // cancelled and waited for before its files and panels go away. The hook is process-wide and
    // may hold references to a test's locals, so it is cleared here as well.
    void TearDown() override {
        queue->cancelAll();
        EXPECT_TRUE(Dispatch::main().runUntil([&] { return queue->activeJobCount() == 0; }, 20)) << "a job still runs";
        AppSettings::shared().setConfirmCopyDialog(true);
        FileTransferJob::setTestHookForTesting({});
    }

    // Lists the panel again and waits for it.
    static void relist(PanelController& panel) {
        // Needed after files are built on disk, since the panel still shows the listing from
        // before. A failed ASSERT leaves only this helper, not the test that called it.
        panel.reloadListing();
        ASSERT_TRUE(test::waitForListing(panel));
    }
    // Looks up each name's row and toggles it, so a name that is already marked would lose its
    // mark. Rows count the parent entry: with "..", "a.txt", "b.txt" listed, b.txt is row 2.
    static void mark(PanelController& panel, const Names& names) {
        Names rows = test::rowNames(panel);
        for (const std::string& name : names) {
            auto found = std::find(rows.begin(), rows.end(), name);
            ASSERT_NE(found, rows.end()) << name;
            panel.toggleMark(static_cast<int>(found - rows.begin()));
        }
    }
    static void cursorOn(PanelController& panel, const std::string& name) { test::cursorOn(panel, name); }
    // Until every job has ended and both panels have their new listings.
    bool waitForJobs(double seconds = 20) {
        // Waiting for the jobs alone would not do, because a panel may still be reloading after
        // the last one ended and its rows would be old. The result is false when the time runs
        // out, so callers assert it.
        return Dispatch::main().runUntil(
            [&] { return queue->activeJobCount() == 0 && !left->isLoadingListing() && !right->isLoadingListing(); },
            seconds);
    }
    // The queue appends, so the last entry is the job queued most recently. It is null while
    // nothing has been queued, which is why tests assert it before the first use.
    std::shared_ptr<QueueJob> lastJob() const { return queue->jobs().empty() ? nullptr : queue->jobs().back(); }
    static bool contains(const Names& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    // Members are destroyed in reverse order, so the commands and the queue go first, then the
    // panels, then the panel host they were given, and the folders on disk last. Keep that order
    // when adding a member.
    TempTree tree;
    test::FakeHost panelHost;
    std::unique_ptr<PanelController> left;
    std::unique_ptr<PanelController> right;
    test::TestCommandHost host;
    std::shared_ptr<test::ScriptedUI> ui = std::make_shared<test::ScriptedUI>();
    // Finished jobs stay listed: the queue drops a clean one 3 s after its end, which under load would
    // change what a step here looks at (the job it queued, what it added); the tests of the queue
    // cover that removal.
    std::shared_ptr<TransferQueue> queue = TransferQueue::make({.afterDelay = [](double, std::function<void()>) {}});
    std::shared_ptr<FileCommands> commands;
};

// ---- Copy and move ----

TEST_F(FileCommandsTest, CopyTakesTheMarkedItemsIntoTheOtherPanelAndReloadsBoth) {
    // Contents of different length and a nested file make a mixed-up or shallow copy show, and the
    // unmarked file shows that the marks, not the whole listing, decide what is taken.
    tree.build({{"left/a.txt", "A"},
                {"left/b.txt", "BB"},
                {"left/c.txt", "CCC"},
                {"left/folder/inner.txt", "I"},
                {"left/unmarked.txt", "U"}});
    relist(*left);
    mark(*left, {"a.txt", "b.txt", "c.txt", "folder"});

    commands->copyOrMove(Kind::copy);
    EXPECT_TRUE(ui->destinationQuestions.empty()) << "asked although the copy dialog is off";
    ASSERT_TRUE(lastJob());
    EXPECT_EQ(lastJob()->title(), "Copy");
    EXPECT_EQ(lastJob()->successSound(), FileActionSound::copy);
    // Checked before the main loop is run again, while the end of the job cannot yet have been
    // handled.
    EXPECT_EQ(left->selection().markedCount(), 4) << "the marks go only when the job has ended";
    ASSERT_TRUE(waitForJobs());

    EXPECT_EQ(lastJob()->state(), QueueJob::State::finished);
    EXPECT_EQ(tree.read("right/a.txt"), "A");
    EXPECT_EQ(tree.read("right/b.txt"), "BB");
    EXPECT_EQ(tree.read("right/c.txt"), "CCC");
    EXPECT_EQ(tree.read("right/folder/inner.txt"), "I");
    EXPECT_FALSE(tree.exists("right/unmarked.txt"));
    EXPECT_TRUE(tree.exists("left/a.txt"));
    // Folders are listed before files, and ".." is there because SetUp turns the parent entry on.
    EXPECT_EQ(test::rowNames(*right), (Names{"..", "folder", "a.txt", "b.txt", "c.txt"}))
        << "the target panel was not reloaded";
    EXPECT_EQ(left->selection().markedCount(), 0);
    // The marks are gone, but their names are kept as the saved selection, so the same set can
    // still be found after the copy.
    EXPECT_EQ(PanelControllerTestAccess::savedSelection(*left),
              (std::set<std::string>{"a.txt", "b.txt", "c.txt", "folder"}));
    EXPECT_TRUE(ui->summaries.empty());
}

TEST_F(FileCommandsTest, TheDestinationDialogNamesTheItemsAndStartsAtTheOtherFolder) {
    // SetUp turns the dialog off for the other tests. TearDown sets it to on, not back to SetUp's
    // value.
    AppSettings::shared().setConfirmCopyDialog(true);
    tree.build({{"left/a.txt", "A"}, {"left/b.txt", "B"}, {"left/c.txt", "C"}});
    relist(*left);
    cursorOn(*left, "a.txt");

    commands->copyOrMove(Kind::copy);  // answered Cancel
    ASSERT_EQ(ui->destinationQuestions.size(), 1u);
    EXPECT_EQ(ui->destinationQuestions[0].message, "Copy \u201Ea.txt\u201C to:");
    EXPECT_EQ(ui->destinationQuestions[0].confirmTitle, "Copy");
    EXPECT_EQ(ui->destinationQuestions[0].informativeText, "");
    // The proposed text ends in a slash, which marks it as a folder to copy into and not as a new
    // name for the item.
    EXPECT_EQ(ui->destinationQuestions[0].text, tree.path("right").native() + "/");
    EXPECT_TRUE(queue->jobs().empty());

    // Marks win over the cursor: a.txt is still under it, but with three marked items the question
    // gives a count instead of a name.
    mark(*left, {"a.txt", "b.txt", "c.txt"});
    right->navigate("/");
    ASSERT_TRUE(test::waitForListing(*right));
    commands->copyOrMove(Kind::move);
    ASSERT_EQ(ui->destinationQuestions.size(), 2u);
    EXPECT_EQ(ui->destinationQuestions[1].message, "Move 3 items to:");
    EXPECT_EQ(ui->destinationQuestions[1].confirmTitle, "Move");
    EXPECT_EQ(ui->destinationQuestions[1].text, "/") << "no second slash after the root";
    EXPECT_TRUE(queue->jobs().empty());
    // A cancelled question leaves the marks alone, so the user can start the command again with
    // the same items.
    EXPECT_EQ(left->selection().markedCount(), 3);
}

TEST_F(FileCommandsTest, ATypedDestinationLandsUnderTheOtherPanelsFolder) {
    AppSettings::shared().setConfirmCopyDialog(true);
    tree.build({{"left/a.txt", "A"}, {"left/b.txt", "B"}, {"right/sub/", ""}});
    relist(*left);
    relist(*right);
    cursorOn(*left, "a.txt");

    struct Case {
        const char* typed;
        std::vector<bool> confirms;  // the create-folder question's answers
        const char* arrives;         // relative to the tree; empty: nothing is queued
    };
    // An existing folder takes the item under its own name, while a missing last part without a
    // slash becomes the new name. So "sub" gives right/sub/a.txt and "renamed.txt" gives
    // right/renamed.txt. A trailing slash always means a folder, so a missing one is asked about,
    // and a blank text ends the command without a question.
    for (const Case& c : std::initializer_list<Case>{
             {"sub", {}, "right/sub/a.txt"},
             {"renamed.txt", {}, "right/renamed.txt"},
             {"sub/../sub/again.txt", {}, "right/sub/again.txt"},
             {"new/deeper/", {true}, "right/new/deeper/a.txt"},
             {"refused/", {false}, ""},
             {"   ", {}, ""},
         }) {
        SCOPED_TRACE(c.typed);
        // The queue and the recorded questions grow over all cases, so each case compares with the
        // counts from just before it.
        const std::size_t jobsBefore = queue->jobs().size();
        const std::size_t questionsBefore = ui->confirmations.size();
        ui->destinationAnswers = {std::string(c.typed)};
        // Holds exactly as many answers as questions are expected. The count is checked below, so
        // a case with an empty list also proves that nothing was asked.
        ui->confirmAnswers = {c.confirms.begin(), c.confirms.end()};
        commands->copyOrMove(Kind::copy);
        ASSERT_TRUE(waitForJobs());
        EXPECT_EQ(ui->confirmations.size() - questionsBefore, c.confirms.size());
        if (std::string(c.arrives).empty()) {
            EXPECT_EQ(queue->jobs().size(), jobsBefore);
        } else {
            EXPECT_EQ(tree.read(c.arrives), "A");
        }
    }
    ASSERT_FALSE(ui->confirmations.empty());
    EXPECT_EQ(ui->confirmations[0].message, "The destination folder does not exist.");
    // The question shows the full path it would create, without the slash that was typed at its
    // end. Both missing levels, new and deeper, are covered by the one question.
    EXPECT_EQ(ui->confirmations[0].informativeText,
              "Create \u201C" + tree.path("right/new/deeper").native() + "\u201D?");
    EXPECT_EQ(ui->confirmations[0].confirmTitle, "Create Folder");
    EXPECT_FALSE(tree.exists("refused"));
    EXPECT_FALSE(tree.exists("right/refused"));
    EXPECT_TRUE(ui->summaries.empty());
    EXPECT_TRUE(ui->alerts.empty());
}

TEST_F(FileCommandsTest, ACopyOntoItselfOrIntoItsOwnSubfolderIsRefusedAndNothingChanges) {
    tree.build({{"left/a.txt", "A"}, {"left/folder/sub/", ""}});
    relist(*left);

    // Both panels on the same folder.
    right->navigate(tree.path("left"));
    // The target follows from where the other panel stands, so its navigation has to be complete
    // before the command reads that folder.
    ASSERT_TRUE(test::waitForListing(*right));
    cursorOn(*left, "a.txt");
    commands->copyOrMove(Kind::copy);
    ASSERT_TRUE(waitForJobs());

    // The other panel inside the folder copied.
    right->navigate(tree.path("left/folder/sub"));
    // Now left/folder would go into left/folder/sub, a folder inside itself. A move is used here
    // and a copy above, so the two refusals also cover both titles.
    ASSERT_TRUE(test::waitForListing(*right));
    cursorOn(*left, "folder");
    commands->copyOrMove(Kind::move);
    ASSERT_TRUE(waitForJobs());

    // Each refusal arrives as a summary once its job has ended, not as an alert beforehand, so
    // both waits must come before this check.
    ASSERT_EQ(ui->summaries.size(), 2u);
    EXPECT_EQ(ui->summaries[0].title, "Copy finished with errors");
    EXPECT_EQ(ui->summaries[0].failures.at(0).kind, DuvaneError::Kind::sameSourceAndDestination);
    EXPECT_EQ(ui->summaries[0].failures.at(0).message,
              DuvaneError::sameSourceAndDestination(tree.path("left/a.txt").native()).description())
        << "naming the item refused";
    EXPECT_EQ(ui->summaries[1].title, "Move finished with errors");
    EXPECT_EQ(ui->summaries[1].failures.at(0).kind, DuvaneError::Kind::copyIntoItself);
    EXPECT_EQ(ui->summaries[1].failures.at(0).message,
              DuvaneError::copyIntoItself(tree.path("left/folder").native()).description())
        << "naming the item refused";
    // Comparing the whole tree also catches leftovers, such as a temporary file or a half-made
    // folder, that checks of single names would miss.
    EXPECT_EQ(tree.listing(), "left/\nleft/a.txt\nleft/folder/\nleft/folder/sub/\nright/\n");
}

TEST_F(FileCommandsTest, AMoveOnOneVolumeIsARenameAndAcrossVolumesRemovesSourcesOnlyAfterVerifiedCopies) {
    tree.build({{"left/same.txt", "same"}});
    relist(*left);
    // Taken before the move, as the source is gone afterwards. A rename keeps the inode, whereas a
    // copy followed by a delete would leave the file with a new one.
    const ino_t before = inodeOf(tree.path("left/same.txt"));
    cursorOn(*left, "same.txt");
    commands->copyOrMove(Kind::move);
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(inodeOf(tree.path("right/same.txt")), before) << "not moved by a rename";
    EXPECT_FALSE(tree.exists("left/same.txt"));
    EXPECT_EQ(lastJob()->successSound(), FileActionSound::move);

    // On Linux /dev/shm is normally a tmpfs of its own. A rename from the main tree into it fails
    // with EXDEV, so the move has to copy first and delete the sources after that.
    TempTree other = TempTree::under("/dev/shm");
    right->navigate(other.root());
    ASSERT_TRUE(test::waitForListing(*right));
    tree.build({{"left/x.txt", "x"}, {"left/y.txt", "yy"}});
    relist(*left);
    mark(*left, {"x.txt", "y.txt"});
    // At the last step before each copy is published, its source must still be in place.
    std::atomic<int> publishedWithSourceGone{0};
    std::atomic<int> publishes{0};
    FileTransferJob::setTestHookForTesting([&](FileTransferJob::TestPoint point, const SafeCopyRecord& record) {
        // The hook is called at several points of a transfer. Only the moment before the finished
        // copy gets its final name matters here.
        if (point != FileTransferJob::TestPoint::beforeCommitRename) return;
        ++publishes;
        if (!fs::exists(record.source)) ++publishedWithSourceGone;
    });
    commands->copyOrMove(Kind::move);
    ASSERT_TRUE(waitForJobs());
    // The hook refers to the two counters of this test, so it is removed as soon as the jobs are
    // done and before the counters are read.
    FileTransferJob::setTestHookForTesting({});
    // Two files, two publishes. Without this the zero below would prove nothing, since a hook that
    // never ran would give it too.
    EXPECT_EQ(publishes, 2);
    EXPECT_EQ(publishedWithSourceGone, 0);
    EXPECT_EQ(other.read("x.txt"), "x");
    EXPECT_EQ(other.read("y.txt"), "yy");
    EXPECT_FALSE(tree.exists("left/x.txt"));
    EXPECT_FALSE(tree.exists("left/y.txt"));
    EXPECT_TRUE(ui->summaries.empty());
}

TEST_F(FileCommandsTest, RefusalsBeforeAnyDialog) {
    tree.build({{"left/a.txt", "A"}});
    relist(*left);

    // Nothing selected: the cursor on "..".
    cursorOn(*left, "..");
    // Beeps are counted over the whole test, so the next refusal is expected to make 2, not 1.
    commands->copyOrMove(Kind::copy);
    EXPECT_EQ(ui->beeps, 1);

    // A move out of a read-only panel beeps; the target read-only is said.
    auto readOnly = std::make_shared<StandInProvider>(false, "Backup.zip");
    // Pointing the provider at the real folder gives the panel an actual listing, so a.txt can be
    // put under the cursor although the panel counts as a read-only archive.
    readOnly->root = tree.path("left");
    left->navigate(tree.path("left"), readOnly);
    ASSERT_TRUE(test::waitForListing(*left));
    cursorOn(*left, "a.txt");
    // A move must delete its sources, which a read-only panel cannot do, so the command stops
    // before it looks at the target.
    commands->copyOrMove(Kind::move);
    EXPECT_EQ(ui->beeps, 2);
    // Swaps the roles: the right panel becomes the source, and the left one, still on the
    // read-only provider, becomes the target.
    host.active = 1;
    right->navigate(tree.path("left"));
    ASSERT_TRUE(test::waitForListing(*right));
    cursorOn(*right, "a.txt");
    commands->copyOrMove(Kind::copy);
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].message, "The target panel is read-only.");
    EXPECT_EQ(ui->alerts[0].informativeText, "Open a writable folder in the other panel.");

    // A server that cannot protect uploads while backups are on: refused, not attempted.
    auto server = std::make_shared<StandInProvider>(true, "sftp://user@host");
    server->root = tree.path("right");
    left->navigate(tree.path("right"), server);
    ASSERT_TRUE(test::waitForListing(*left));
    commands->copyOrMove(Kind::copy);
    ASSERT_EQ(ui->alerts.size(), 2u);
    EXPECT_EQ(ui->alerts[1].message, "VavoZorev cannot protect remote uploads.");
    EXPECT_TRUE(queue->jobs().empty());
    EXPECT_EQ(tree.listing(), "left/\nleft/a.txt\nright/\n");
}

// ---- Duplicate and dropped items ----

TEST_F(FileCommandsTest, DuplicateCopiesUnderFreeNumberedNamesAndKeepsTheMarks) {
    // Number 2 is already taken by a file with other contents, so the result shows both which
    // number was picked and which file was read.
    tree.build({{"left/report.pdf", "r"}, {"left/report (2).pdf", "r2"}, {"left/Makefile", "m"}});
    relist(*left);
    mark(*left, {"report (2).pdf", "Makefile"});
    commands->duplicate();
    ASSERT_TRUE(lastJob());
    EXPECT_EQ(lastJob()->title(), "Duplicate");
    ASSERT_TRUE(waitForJobs());
    // An existing number is counted up instead of a second one being added: "report (2).pdf" gives
    // "report (3).pdf", not "report (2) (2).pdf". A name without an extension gets its number at
    // the very end.
    EXPECT_EQ(tree.read("left/report (3).pdf"), "r2");
    EXPECT_EQ(tree.read("left/Makefile (2)"), "m");
    // The marks stay on the originals and do not pass to the new copies. The names come in row
    // order, which is why Makefile is first although it was marked second.
    EXPECT_EQ(test::markedNames(*left), (Names{"Makefile", "report (2).pdf"}));
    EXPECT_EQ(lastJob()->state(), QueueJob::State::finished);

    // Only in a plain local folder.
    auto otherLocal = std::make_shared<test::TestProvider>(test::TestProvider::Kind::otherLocal, "Results");
    left->navigate(tree.path("left"), otherLocal);
    ASSERT_TRUE(test::waitForListing(*left));
    cursorOn(*left, "Makefile");
    commands->duplicate();
    EXPECT_EQ(ui->beeps, 1);
}

TEST_F(FileCommandsTest, DroppedItemsAreCopiedOrMovedAndAMoveOntoAServerIsSaidToBeACopy) {
    TempTree outside{{"one.txt", "1"}, {"two.txt", "2"}};
    tree.folder("right/in");
    // The target is a subfolder of what the panel shows, as when items are dropped on a folder
    // row. The folder passed in decides where they land, not the one the panel lists.
    commands->transferDroppedItems({outside.path("one.txt"), outside.path("two.txt")}, *right, tree.path("right/in"),
                                   Kind::move);
    ASSERT_TRUE(lastJob());
    EXPECT_EQ(lastJob()->title(), "Move");
    EXPECT_EQ(lastJob()->successSound(), FileActionSound::move);
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(tree.read("right/in/one.txt"), "1");
    EXPECT_EQ(tree.read("right/in/two.txt"), "2");
    EXPECT_FALSE(outside.exists("one.txt"));

    outside.build({{"three.txt", "3"}});
    auto server = std::make_shared<StandInProvider>(true, "sftp://user@host");
    server->root = tree.path("right");
    right->navigate(tree.path("right"), server);
    ASSERT_TRUE(test::waitForListing(*right));
    // Taken before both drops on the server, so the comparison at the end shows that neither the
    // copy nor the move queued a job.
    const std::size_t jobs = queue->jobs().size();
    commands->transferDroppedItems({outside.path("three.txt")}, *right, tree.path("right"), Kind::copy);
    EXPECT_TRUE(ui->notices.empty()) << "a copy needs no word";
    commands->transferDroppedItems({outside.path("three.txt")}, *right, tree.path("right"), Kind::move);
    ASSERT_EQ(ui->notices.size(), 1u);
    EXPECT_EQ(ui->notices[0].message, "The dropped items are copied to the server, not moved.");
    EXPECT_EQ(queue->jobs().size(), jobs);
    // The source of a drop on a server must survive even when a move was requested.
    EXPECT_TRUE(outside.exists("three.txt"));
}

// ---- Delete ----

TEST_F(FileCommandsTest, MoveToTrashAsksWhenSetAndPutsTheItemsInTheTrashWithTheirInfo) {
    tree.build({{"left/a.txt", "A"}, {"left/b.txt", "B"}, {"left/keep.txt", "K"}});
    relist(*left);
    cursorOn(*left, "a.txt");
    // The argument picks the kind of delete: false asks for the Trash, true deletes permanently.
    commands->delete_(false);  // Cancel
    ASSERT_EQ(ui->confirmations.size(), 1u);
    // An item name opens with U+201E and closes with U+201C, while the path in the create-folder
    // question uses U+201C and U+201D. The comparison is exact, so the escapes must match the
    // program's text.
    EXPECT_EQ(ui->confirmations[0].message, "Move \u201Ea.txt\u201C to the Trash?");
    EXPECT_EQ(ui->confirmations[0].informativeText, "You can restore the items from the Trash.");
    EXPECT_EQ(ui->confirmations[0].confirmTitle, "Move to Trash");
    EXPECT_FALSE(ui->confirmations[0].destructive);
    EXPECT_TRUE(queue->jobs().empty());

    mark(*left, {"a.txt", "b.txt"});
    ui->confirmAnswers = {true};
    commands->delete_(false);
    EXPECT_EQ(ui->confirmations.at(1).message, "Move 2 items to the Trash?");
    ASSERT_TRUE(lastJob());
    EXPECT_EQ(lastJob()->title(), "Move to Trash");
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(lastJob()->state(), QueueJob::State::finished);
    EXPECT_EQ(lastJob()->result()->processedFiles, 2);
    EXPECT_EQ(test::rowNames(*left), (Names{"..", "keep.txt"}));
    for (const char* name : {"a.txt", "b.txt"}) {
        // The Trash keeps an item under files and its record under info, with .trashinfo added to
        // the full name: a.txt has a.txt.trashinfo. The record holds the percent-encoded original
        // path, which a restore needs.
        const fs::path trashed = Trash::homeTrash() / "files" / name;
        EXPECT_TRUE(fs::exists(trashed)) << name;
        const std::string info = test::readFile(Trash::homeTrash() / "info" / (std::string(name) + ".trashinfo"));
        EXPECT_NE(info.find("Path=" + Trash::percentEncoded(tree.path("left").native() + "/" + name)),
                  std::string::npos)
            << info;
        fs::remove(trashed);
        fs::remove(Trash::homeTrash() / "info" / (std::string(name) + ".trashinfo"));
    }

    // Without the question when the setting is off.
    AppSettings::shared().setConfirmDelete(false);
    cursorOn(*left, "keep.txt");
    commands->delete_(false);
    ASSERT_TRUE(waitForJobs());
    AppSettings::shared().setConfirmDelete(true);
    // Still the two questions from above, so the third delete went ahead without one.
    EXPECT_EQ(ui->confirmations.size(), 2u);
    EXPECT_FALSE(tree.exists("left/keep.txt"));
}

TEST_F(FileCommandsTest, TheTrashJobWaitsForARunningProtectedOperationInsteadOfFailing) {
    tree.build({{"left/a.txt", "A"}});
    relist(*left);
    cursorOn(*left, "a.txt");
    // Switched off only around the call, so the job starts without a question and the shared
    // setting is back to on before anything can fail below.
    AppSettings::shared().setConfirmDelete(false);
    // Stands for another protected operation. The test keeps the lock, so the job cannot get past
    // it until the test lets go.
    auto held = protectedOperationLock().acquireOnce();
    commands->delete_(false);
    AppSettings::shared().setConfirmDelete(true);
    std::shared_ptr<QueueJob> job = lastJob();
    ASSERT_TRUE(job);
    EXPECT_TRUE(Dispatch::main().runUntil([&] { return job->state() == QueueJob::State::running; }, 10));
    // The condition is never true, so this simply keeps the main loop going for 0.3 seconds. A job
    // that gave up on the lock would have time to report its end here.
    Dispatch::main().runUntil([] { return false; }, 0.3);
    EXPECT_TRUE(job->isActive()) << "the job ended while another operation held the lock";
    EXPECT_TRUE(tree.exists("left/a.txt"));
    held.unlock();
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(job->state(), QueueJob::State::finished);
    EXPECT_FALSE(tree.exists("left/a.txt"));
    EXPECT_TRUE(ui->summaries.empty());

    // Cancelled while it waits: nothing trashed, nothing reported.
    tree.build({{"left/b.txt", "B"}});
    relist(*left);
    cursorOn(*left, "b.txt");
    // Free to take again, because the first job has ended. The test must hold it before the next
    // job is queued, or that job could trash b.txt at once.
    held.lock();
    AppSettings::shared().setConfirmDelete(false);
    commands->delete_(false);
    AppSettings::shared().setConfirmDelete(true);
    job = lastJob();
    EXPECT_TRUE(Dispatch::main().runUntil([&] { return job->state() == QueueJob::State::running; }, 10));
    // The jobs are waited for while the lock is still held, so this passes only if cancelling ends
    // the wait itself. Unlocking first would let the job run on and hide a cancel that did
    // nothing.
    queue->cancel(job);
    ASSERT_TRUE(waitForJobs());
    held.unlock();
    EXPECT_EQ(job->state(), QueueJob::State::cancelled);
    EXPECT_TRUE(tree.exists("left/b.txt"));
    EXPECT_TRUE(ui->summaries.empty());
}

TEST_F(FileCommandsTest, PermanentDeleteAlwaysAsksDestructivelyAndNamesFoldersOnlyForRealOnes) {
    tree.build({{"left/a.txt", "A"}, {"left/folder/inner", "i"}, {"outside/", ""}});
    tree.symlink("left/link", tree.path("outside"));
    // The setting is off for the whole test, yet a question is expected in each case: it governs
    // the Trash, not permanent deletion.
    AppSettings::shared().setConfirmDelete(false);
    relist(*left);

    struct Case {
        Names marked;
        bool answer;
        bool folderSentence;
    };
    // A link to a folder alone does not bring the sentence about folder contents, since only the
    // link is removed. A real folder does. The first two cases are refused, so the items are still
    // there for the third, which deletes all of them.
    for (const Case& c : std::initializer_list<Case>{
             {{"link"}, false, false},
             {{"a.txt", "folder"}, false, true},
             {{"a.txt", "folder", "link"}, true, true},
         }) {
        SCOPED_TRACE(c.marked.front());
        // A refused delete keeps its marks, and mark() toggles. Without this, a.txt and folder
        // would be unmarked in the third case.
        left->unmarkAll();
        mark(*left, c.marked);
        ui->confirmAnswers = {c.answer};
        const std::size_t before = ui->confirmations.size();
        commands->delete_(true);
        ASSERT_EQ(ui->confirmations.size(), before + 1);
        const auto& asked = ui->confirmations.back();
        EXPECT_TRUE(asked.destructive);
        EXPECT_EQ(asked.confirmTitle, "Delete Permanently");
        std::string expected = "This cannot be undone. The items will not be moved to the Trash.";
        if (c.folderSentence) expected += "\n\nFolders are deleted including all files and subfolders they contain.";
        EXPECT_EQ(asked.informativeText, expected);
        ASSERT_TRUE(waitForJobs());
    }
    AppSettings::shared().setConfirmDelete(true);
    EXPECT_EQ(ui->confirmations.front().message, "Delete \u201Elink\u201C permanently?");
    // Three questions but a single job, from the one case that was answered with yes.
    EXPECT_EQ(queue->jobs().size(), 1u);
    EXPECT_EQ(lastJob()->title(), "Delete Permanently");
    EXPECT_EQ(tree.listing(), "left/\noutside/\nright/\n") << "the link's target must stay";
    EXPECT_FALSE(fs::exists(Trash::homeTrash() / "files" / "a.txt"));
}

TEST_F(FileCommandsTest, DeletingOnAProviderThatRefusesGivesOneSummaryLine) {
    tree.build({{"left/a.txt", "A"}});
    auto archive = std::make_shared<StandInProvider>(false, "Backup.zip");
    archive->root = tree.path("left");
    left->navigate(tree.path("left"), archive);
    ASSERT_TRUE(test::waitForListing(*left));
    cursorOn(*left, "a.txt");
    ui->confirmAnswers = {true};
    // The refusal asks Retry / Skip once for the provider's one delete call; Skip gives the summary.
    auto asked = std::make_shared<std::vector<std::string>>();
    setErrorPresenter([asked](const std::exception_ptr& error, const fs::path& item) {
        asked->push_back(item.string() + ": " + errorDescription(error));
        return ErrorAnswer::skip;
    });
    commands->delete_(false);  // F8 with the Trash setting: a provider that is not local deletes permanently
    ASSERT_EQ(ui->confirmations.size(), 1u);
    EXPECT_EQ(ui->confirmations[0].informativeText, "The items will be deleted on Backup.zip. This cannot be undone.");
    // The result is kept and checked only after the presenter is removed. An ASSERT on the wait
    // itself would return early and leave this test's presenter in place for later ones.
    const bool finished = waitForJobs();
    setErrorPresenter({});
    ASSERT_TRUE(finished);
    // The error names the provider's title and not a.txt, because one call covers the whole
    // selection and the failure cannot be tied to a single item.
    EXPECT_EQ(*asked, std::vector<std::string>{"Backup.zip: " +
                                               DuvaneError::unsupported("Archives are read-only.").description()});
    ASSERT_EQ(ui->summaries.size(), 1u);
    EXPECT_EQ(ui->summaries[0].title, "Some items could not be deleted.");
    ASSERT_EQ(ui->summaries[0].failures.size(), 1u);
    EXPECT_EQ(ui->summaries[0].failures[0].path, "Backup.zip");
    EXPECT_EQ(ui->summaries[0].failures[0].kind, DuvaneError::Kind::unsupported);
    EXPECT_EQ(ui->summaries[0].failures[0].message, DuvaneError::unsupported("Archives are read-only.").description());
    EXPECT_TRUE(tree.exists("left/a.txt"));
}

// ---- New folder and new file ----

TEST_F(FileCommandsTest, TheNewFolderDialogStartsWithTheCursorItemsName) {
    struct Case {
        std::optional<FileItem> item;
        std::string name;
    };
    auto item = [](std::string name, bool folder = false, bool parent = false) {
        FileItem made;
        made.name = std::move(name);
        made.isDirectory = folder;
        made.isParentLink = parent;
        return made;
    };
    // Only the last extension goes, so archive.tar.gz proposes archive.tar. A folder keeps its
    // full name, as the dot in Projects.v2 starts no extension, and so does a name whose only dot
    // comes first.
    for (const Case& c : std::initializer_list<Case>{
             {std::nullopt, ""},
             {item("..", true, true), ""},
             {item("photo.jpeg"), "photo"},
             {item("archive.tar.gz"), "archive.tar"},
             {item("Projects", true), "Projects"},
             {item("Projects.v2", true), "Projects.v2"},
             {item(".profile"), ".profile"},
             {item("Makefile"), "Makefile"},
         }) {
        EXPECT_EQ(FileCommands::defaultFolderName(c.item), c.name) << (c.item ? c.item->name : "(none)");
    }
}

TEST_F(FileCommandsTest, NewFolderCreatesNestedFoldersAndRefusesBadNamesWithTheAlert) {
    tree.build({{"left/photo.jpeg", "p"}, {"left/a/", ""}});
    relist(*left);
    cursorOn(*left, "photo.jpeg");
    // Used up in order by the four makeDirectory calls on the local panel: one success, two
    // refused names and a cancel.
    ui->nameAnswers = {std::string("a/b/c"), std::string(""), std::string(".."), std::nullopt};
    commands->makeDirectory();
    ASSERT_EQ(ui->nameQuestions.size(), 1u);
    EXPECT_EQ(ui->nameQuestions[0].message, "New folder (directory):");
    EXPECT_EQ(ui->nameQuestions[0].informativeText, "Use / to create nested folders.");
    EXPECT_EQ(ui->nameQuestions[0].text, "photo");
    EXPECT_FALSE(ui->nameQuestions[0].selectStemOnly);
    ASSERT_TRUE(test::waitForListing(*left));
    EXPECT_TRUE(fs::is_directory(tree.path("left/a/b/c")));
    ASSERT_TRUE(left->cursorItem());
    // The cursor goes to the top folder of the new chain, the only part visible in this listing,
    // even though a existed before and c is the folder that was asked for.
    EXPECT_EQ(left->cursorItem()->name, "a");

    // Must stay in step with the second and third scripted answers, since each alert is expected
    // to describe the name just typed.
    for (const char* refused : {"", ".."}) {
        commands->makeDirectory();
        ASSERT_FALSE(ui->alerts.empty()) << "'" << refused << "'";
        EXPECT_EQ(ui->alerts.back().message, "The folder could not be created.");
        EXPECT_EQ(ui->alerts.back().informativeText, DuvaneError::invalidName(refused).description());
    }
    commands->makeDirectory();  // Cancel
    EXPECT_EQ(ui->alerts.size(), 2u);
    EXPECT_EQ(tree.listing(), "left/\nleft/a/\nleft/a/b/\nleft/a/b/c/\nleft/photo.jpeg\nright/\n");

    // Another provider makes its own folders.
    auto server = std::make_shared<StandInProvider>(true, "sftp://user@host");
    server->root = tree.path("left");
    left->navigate(tree.path("left"), server);
    ASSERT_TRUE(test::waitForListing(*left));
    ui->nameAnswers = {std::string("x/y")};
    commands->makeDirectory();
    // The recorder has one entry, so the typed x/y reached the provider as a single request and
    // was not split into one call for each level.
    EXPECT_EQ(server->createdFolders, (std::vector<fs::path>{tree.path("left/x/y")}));
}

TEST_F(FileCommandsTest, NewFileTakesAFreeNumberedNameSelectsItAndOpensIt) {
    tree.build({{"left/New File.txt", "taken"}});
    relist(*left);
    ui->nameAnswers = {std::string("New File.txt")};
    commands->newFile();
    ASSERT_EQ(ui->nameQuestions.size(), 1u);
    EXPECT_EQ(ui->nameQuestions[0].message, "New file:");
    EXPECT_EQ(ui->nameQuestions[0].text, "New File.txt");
    EXPECT_TRUE(ui->nameQuestions[0].selectStemOnly);
    ASSERT_TRUE(test::waitForListing(*left));
    // Numbers for a new file start at 1, unlike those of a duplicate, which start at 2. The
    // existing file is checked as well, since it must not be overwritten.
    EXPECT_EQ(tree.read("left/New File (1).txt"), "");
    EXPECT_EQ(tree.read("left/New File.txt"), "taken");
    ASSERT_TRUE(left->cursorItem());
    EXPECT_EQ(left->cursorItem()->name, "New File (1).txt");
    EXPECT_EQ(host.edited, (std::vector<fs::path>{tree.path("left/New File (1).txt")}));

    // A slash builds nested folders in the new-folder command but is refused in a file name.
    ui->nameAnswers = {std::string("a/b")};
    commands->newFile();
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].message, "The file could not be created.");

    auto server = std::make_shared<StandInProvider>(true, "sftp://user@host");
    left->navigate(tree.path("left"), server);
    ASSERT_TRUE(test::waitForListing(*left));
    commands->newFile();
    EXPECT_EQ(ui->beeps, 1);
    EXPECT_EQ(ui->nameQuestions.size(), 2u) << "asked for a name on a server";
}

// ---- Clipboard ----

TEST_F(FileCommandsTest, CutThenPasteMovesCopyThenPasteCopies) {
    tree.build({{"left/a.txt", "A"}, {"left/b.txt", "B"}, {"left/c.txt", "C"}});
    relist(*left);
    mark(*left, {"a.txt", "b.txt"});
    commands->copyToClipboard(true);
    EXPECT_TRUE(commands->clipboardIsCut());
    ASSERT_TRUE(ui->clipboard.gnomeCopiedFiles);
    EXPECT_TRUE(ui->clipboard.gnomeCopiedFiles->starts_with("cut\n"));
    // The same token goes to the clipboard and to the user defaults. A later paste can thus tell
    // that the clipboard still holds this cut and not something written since.
    EXPECT_EQ(UserDefaults::standard().string(FileCommands::cutMarkerKey), ui->clipboard.token);

    host.active = 1;
    commands->pasteFromClipboard();
    ASSERT_TRUE(lastJob());
    EXPECT_EQ(lastJob()->title(), "Move");
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(tree.read("right/a.txt"), "A");
    EXPECT_FALSE(tree.exists("left/a.txt"));
    // The paste uses up the cut. The paths remain on the clipboard, so the next paste finds files
    // but no longer has leave to remove them.
    EXPECT_FALSE(commands->clipboardIsCut());
    // A second paste copies what is no longer there.
    commands->pasteFromClipboard();
    EXPECT_EQ(lastJob()->title(), "Copy");
    ASSERT_TRUE(waitForJobs());

    host.active = 0;
    cursorOn(*left, "c.txt");
    commands->copyToClipboard(false);
    EXPECT_TRUE(ui->clipboard.gnomeCopiedFiles->starts_with("copy\n"));
    host.active = 1;
    commands->pasteFromClipboard();
    EXPECT_EQ(lastJob()->title(), "Copy");
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(tree.read("right/c.txt"), "C");
    EXPECT_EQ(tree.read("left/c.txt"), "C");
}

TEST_F(FileCommandsTest, ACutOverwrittenByAnotherProgramIsCopiedNotMoved) {
    tree.build({{"left/a.txt", "A"}});
    TempTree outside{{"theirs.txt", "T"}};
    relist(*left);
    cursorOn(*left, "a.txt");
    commands->copyToClipboard(true);

    // Another program's cut of its own file: copied, not moved, and our cut no longer applies.
    ui->clipboard.writeByAnotherProgram({outside.path("theirs.txt")}, true);
    host.active = 1;
    commands->pasteFromClipboard();
    EXPECT_EQ(lastJob()->title(), "Copy");
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(tree.read("right/theirs.txt"), "T");
    EXPECT_TRUE(outside.exists("theirs.txt"));
    EXPECT_TRUE(tree.exists("left/a.txt"));

    // Our files put back by the other program without our token are copied too.
    ui->clipboard.writeByAnotherProgram({tree.path("left/a.txt")});
    commands->pasteFromClipboard();
    ASSERT_TRUE(waitForJobs());
    EXPECT_EQ(lastJob()->title(), "Copy");
    EXPECT_TRUE(tree.exists("left/a.txt"));

    // Text on the clipboard: nothing to paste.
    ui->clipboard.writeText();
    // Counted here because the earlier pastes left their jobs in the queue; only a new one would
    // be wrong.
    const std::size_t jobs = queue->jobs().size();
    commands->pasteFromClipboard();
    EXPECT_EQ(ui->beeps, 1);
    EXPECT_EQ(queue->jobs().size(), jobs);
}

TEST_F(FileCommandsTest, ClipboardCommandsOutsideLocalFoldersBeepOrRefuse) {
    tree.build({{"left/a.txt", "A"}});
    relist(*left);
    cursorOn(*left, "..");
    commands->copyToClipboard(false);
    EXPECT_EQ(ui->beeps, 0) << "nothing selected is silent";
    EXPECT_FALSE(ui->clipboard.uriList);

    auto archive = std::make_shared<StandInProvider>(false, "Backup.zip");
    left->navigate(tree.path("left"), archive);
    ASSERT_TRUE(test::waitForListing(*left));
    cursorOn(*left, "a.txt");
    commands->copyToClipboard(true);
    EXPECT_EQ(ui->beeps, 1);
    EXPECT_FALSE(ui->clipboard.uriList);

    ui->clipboard.writeByAnotherProgram({tree.path("left/a.txt")});
    commands->pasteFromClipboard();
    ASSERT_EQ(ui->alerts.size(), 1u);
    EXPECT_EQ(ui->alerts[0].message, "VavoZorev cannot protect remote uploads.");
}

}  // namespace
}  // namespace skerro
