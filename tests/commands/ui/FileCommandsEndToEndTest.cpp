// The file commands end to end: real panels on real folders, the program's dialogs answered as a
// user would, the shared transfer queue with its prompts and progress window, the desktop clipboard.
// The panel model declares a member named like Qt's "emit" keyword: its headers come before Qt's.
#include "commands/FileCommandsTestSupport.h"
#include "panels/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <deque>

#include "commands/FileCommands.h"
#include "commands/ui/FileCommandDialogs.h"
#include "commands/ui/TextFieldAlert.h"
#include "commands/ui/TextFieldAlertTestAccess.h"
#include "engine/FileTransferJob.h"
#include "engine/ui/TransferUiTesting.h"
#include "platform/Trash.h"
#include "support/QueueJobRecorder.h"
#include "support/TempTree.h"

namespace skerro {
namespace {

namespace fs = std::filesystem;
using Kind = FileTransferJob::Kind;
using Names = std::vector<std::string>;

// Answers the dialogs in the order they come, each with its own step; records what they were.
class DialogScript {
public:
    using Step = std::function<void(QWidget&)>;

    // The callback answers each modal window as it appears, so a test must add its steps before it
    // performs the command that opens the dialog.
    DialogScript() : answerer_([this](QWidget& modal) { answer(modal); }) {}

    void then(Step step) { steps_.push_back(std::move(step)); }
    std::vector<std::string> seen;  // object names, or "alert: <message>" for message boxes

    // Steps for the dialogs.
    static Step type(std::string text) {
        // The text is captured by value because the step runs long after type() has returned.
        return [text](QWidget& modal) {
            auto* dialog = qobject_cast<TextFieldAlert*>(&modal);
            ASSERT_NE(dialog, nullptr) << "not a text-field dialog";
            // The field may come filled in, so its content is selected and deleted before typing.
            // With "" as text this leaves the field empty, which the empty folder name test relies
            // on.
            TextFieldAlertTestAccess::field(*dialog)->selectAll();
            QTest::keyClick(TextFieldAlertTestAccess::field(*dialog), Qt::Key_Backspace);
            QTest::keyClicks(TextFieldAlertTestAccess::field(*dialog), QString::fromStdString(text));
            QTest::keyClick(TextFieldAlertTestAccess::field(*dialog), Qt::Key_Return);
        };
    }
    static Step pressReturn() {
        return [](QWidget& modal) {
            // The key goes to the widget that has the focus, as a real key press would, so the
            // dialog's own choice of focus and default button decides what Return does. The
            // permanent delete test depends on that.
            QWidget* target = modal.focusWidget() != nullptr ? modal.focusWidget() : &modal;
            QTest::keyClick(target, Qt::Key_Return);
        };
    }
    static Step click(std::string title) {
        return [title](QWidget& modal) {
            // The whole button text must match, and the first match is clicked. Without a match
            // the dialog is closed after the failure is noted, so the command does not go on
            // waiting for an answer.
            for (QPushButton* button : modal.findChildren<QPushButton*>())
                if (button->text() == QString::fromStdString(title)) return button->click();
            ADD_FAILURE() << "no button " << title;
            modal.close();
        };
    }

    bool done() const { return steps_.empty(); }

private:
    void answer(QWidget& modal) {
        // A message box is recorded with both of its texts, so a test can compare the exact
        // wording; another dialog is recorded by its object name.
        if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
            seen.push_back("alert: " + box->text().toStdString() + " / " + box->informativeText().toStdString());
        } else {
            seen.push_back(modal.objectName().toStdString());
        }
        // Closing the dialog lets the command return, so a surplus dialog ends as a failed test
        // and not as a hanging one.
        if (steps_.empty()) {
            ADD_FAILURE() << "an unexpected dialog: " << seen.back();
            modal.close();
            return;
        }
        // The step leaves the queue before it runs. Answering one dialog can bring up the next
        // while the step is still on the stack, and that one must find its own step at the front.
        Step step = std::move(steps_.front());
        steps_.pop_front();
        step(modal);
    }

    std::deque<Step> steps_;
    // Declared last, so it is destroyed first and its callback cannot meet a destroyed step list
    // or record.
    test::ModalAnswerer answerer_;
};

// Holds two listed panels on left and right and the commands that act on them through a host. A
// test builds files, relists the panel, sets the cursor or marks, performs a command and calls
// settle() before it looks at the disk and the rows.
class FileCommandsEndToEndTest : public test::TransferUiTest {
protected:
    void SetUp() override {
        TransferUiTest::SetUp();
        // The settings object is shared by the whole process, so the values these tests rely on
        // are set anew for each one.
        AppSettings& settings = AppSettings::shared();
        settings.setConfirmCopyDialog(true);
        settings.setConfirmDelete(true);
        settings.setF8MovesToTrash(true);
        settings.setShowHidden(false);
        settings.setShowParentEntry(true);
        settings.setParallelTransfers(2);
        // Tests look files up in the trash by name, so an item left by an earlier test could be
        // taken for their own.
        fs::remove_all(Trash::homeTrash());
        tree.folder("left");
        tree.folder("right");
        // The folders have to exist before the panels list them.
        left = test::makeListedPanel(tree.path("left"), &panelHost, 0);
        right = test::makeListedPanel(tree.path("right"), &panelHost, 1);
        // The host gets plain pointers; the fixture keeps ownership of both panels.
        host.panels = {left.get(), right.get()};
        commands = FileCommands::make(host, std::make_shared<FileCommandDialogs>());
    }
    void TearDown() override {
        // The hooks capture local variables of a test by reference. Those are gone by now, so the
        // hook is cleared before another job could call it.
        FileTransferJob::setTestHookForTesting({});
        TransferUiTest::TearDown();
        commands.reset();
    }

    void perform(CommandID command) {
        switch (command) {
            case CommandID::copy: return commands->copyOrMove(Kind::copy);
            case CommandID::move: return commands->copyOrMove(Kind::move);
            // The argument means permanent: F8 passes false while the setting moves items to the
            // Trash. The separate permanent command passes true whatever the setting says.
            case CommandID::delete_: return commands->delete_(!AppSettings::shared().f8MovesToTrash());
            case CommandID::deletePermanently: return commands->delete_(true);
            case CommandID::makeDirectory: return commands->makeDirectory();
            case CommandID::newFile: return commands->newFile();
            case CommandID::copyToClipboard: return commands->copyToClipboard(false);
            case CommandID::cutToClipboard: return commands->copyToClipboard(true);
            case CommandID::pasteFromClipboard: return commands->pasteFromClipboard();
            default: FAIL() << "not a file command";
        }
    }
    PanelController& active() { return host.active == 0 ? *left : *right; }

    // Needed after a test has put files into the folder itself. Listing runs in the background, so
    // the rows are up to date only once the wait is over.
    static void relist(PanelController& panel) {
        panel.reloadListing();
        ASSERT_TRUE(test::pumpUntil([&] { return !panel.isLoadingListing(); }, 20));
    }
    static void mark(PanelController& panel, const Names& names) {
        // The rows include "..", so a position in this list is also the panel's row number. Marks
        // are toggled, so a name given twice would end up unmarked.
        Names rows = test::rowNames(panel);
        for (const std::string& name : names) {
            auto found = std::find(rows.begin(), rows.end(), name);
            ASSERT_NE(found, rows.end()) << name;
            panel.toggleMark(static_cast<int>(found - rows.begin()));
        }
    }
    static void cursorOn(PanelController& panel, const std::string& name) { test::cursorOn(panel, name); }
    // Waits for the queue and for both listings, since a command changes the disk first and the
    // rows later; checking after the queue alone could still see old rows. Returns false when the
    // time runs out.
    bool settle(double seconds = 30) {
        return test::pumpUntil(
            [&] {
                return TransferQueue::shared().activeJobCount() == 0 && !left->isLoadingListing() &&
                       !right->isLoadingListing();
            },
            seconds);
    }

    // Members are destroyed from the bottom up: the commands go before the panels, the panels
    // before their host, and the folder tree last.
    test::TempTree tree;
    test::FakeHost panelHost;
    std::unique_ptr<PanelController> left;
    std::unique_ptr<PanelController> right;
    test::TestCommandHost host;
    std::shared_ptr<FileCommands> commands;
};

TEST_F(FileCommandsEndToEndTest, F5CopiesThreeMarkedFilesAndAFolderIntoTheOtherPanel) {
    // Created before the command, so that the job it queues is recorded.
    test::QueueJobRecorder recorded;
    tree.build({{"left/a.txt", "alpha"},
                {"left/b.txt", "beta"},
                {"left/c.txt", "gamma"},
                {"left/photos/1.jpg", "jpeg"},
                {"left/photos/deep/2.jpg", "jpeg2"}});
    relist(*left);
    mark(*left, {"a.txt", "b.txt", "c.txt", "photos"});
    DialogScript script;
    script.then(DialogScript::pressReturn());
    perform(CommandID::copy);
    ASSERT_TRUE(settle());
    EXPECT_EQ(script.seen, (std::vector<std::string>{"TransferDestinationDialog"}));
    EXPECT_EQ(tree.read("right/a.txt"), "alpha");
    EXPECT_EQ(tree.read("right/b.txt"), "beta");
    EXPECT_EQ(tree.read("right/c.txt"), "gamma");
    EXPECT_EQ(tree.read("right/photos/deep/2.jpg"), "jpeg2");
    EXPECT_EQ(test::rowNames(*right), (Names{"..", "photos", "a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(test::rowNames(*left), (Names{"..", "photos", "a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(left->selection().markedCount(), 0);
    // Verified copies leave finished journal records and no temporary behind.
    EXPECT_EQ(tree.listing().find(".part"), std::string::npos);
    const std::shared_ptr<QueueJob> job = recorded.last();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->state(), QueueJob::State::finished);
    // Four sources, not five files: the folder counts as one, however much it contains.
    EXPECT_EQ(job->result()->successfulSources.size(), 4u);
}

TEST_F(FileCommandsEndToEndTest, F6RenamesOnOneDiskAndAcrossVolumesRemovesSourcesAfterVerifiedCopies) {
    AppSettings::shared().setConfirmCopyDialog(false);
    tree.build({{"left/one.txt", "1"}});
    relist(*left);
    struct stat before {};
    ASSERT_EQ(::lstat(tree.path("left/one.txt").c_str(), &before), 0);
    cursorOn(*left, "one.txt");
    perform(CommandID::move);
    ASSERT_TRUE(settle());
    struct stat after {};
    ASSERT_EQ(::lstat(tree.path("right/one.txt").c_str(), &after), 0);
    // The same inode number shows that the file was renamed and not copied and deleted.
    EXPECT_EQ(after.st_ino, before.st_ino);

    // /dev/shm is a file system in memory, apart from the one that holds the tree in a usual
    // setup. A rename cannot cross from one to the other, so this move has to copy and then
    // delete.
    test::TempTree shm = test::TempTree::under("/dev/shm");
    right->navigate(shm.root());
    tree.build({{"left/two.txt", "22"}, {"left/dir/three.txt", "333"}});
    relist(*left);
    // The right panel must have arrived in the new folder, because its folder is the destination
    // of the move.
    ASSERT_TRUE(settle());
    mark(*left, {"two.txt", "dir"});
    // Atomic because the hook can be called from the threads that do the copying.
    std::atomic<int> sourceMissingAtPublish{0};
    FileTransferJob::setTestHookForTesting([&](FileTransferJob::TestPoint point, const SafeCopyRecord& record) {
        // Looks at the moment just before a finished copy gets its final name: a source already
        // gone by then would be lost if that step failed.
        if (point == FileTransferJob::TestPoint::beforeCommitRename && !fs::exists(record.source))
            ++sourceMissingAtPublish;
    });
    perform(CommandID::move);
    ASSERT_TRUE(settle());
    EXPECT_EQ(sourceMissingAtPublish, 0);
    EXPECT_EQ(shm.read("two.txt"), "22");
    EXPECT_EQ(shm.read("dir/three.txt"), "333");
    // Both sources are gone, including the emptied folder dir; only the file from the first move
    // is left on this side.
    EXPECT_EQ(tree.listing(), "left/\nright/\nright/one.txt\n");
    EXPECT_EQ(test::rowNames(*right), (Names{"..", "dir", "two.txt"}));
}

TEST_F(FileCommandsEndToEndTest, ARelativeDestinationLandsUnderTheOtherPanelAndItselfIsRefused) {
    tree.build({{"left/a.txt", "A"}, {"left/folder/inner.txt", "I"}, {"right/archive/", ""}});
    relist(*left);
    relist(*right);
    cursorOn(*left, "a.txt");
    {
        // The block ends this script before the next one starts, so two scripts do not compete for
        // the same dialog.
        DialogScript script;
        // The right panel already has archive but not 2024, so the text resolves to a missing
        // folder and the command asks before creating it.
        script.then(DialogScript::type("archive/2024/"));
        script.then(DialogScript::click("Create Folder"));
        perform(CommandID::copy);
        ASSERT_TRUE(settle());
        EXPECT_EQ(script.seen[1], "alert: The destination folder does not exist. / Create \u201C" +
                                      tree.path("right/archive/2024").native() + "\u201D?");
    }
    EXPECT_EQ(tree.read("right/archive/2024/a.txt"), "A");

    // Into its own subfolder: the job refuses, the failure is summarised, nothing changes.
    right->navigate(tree.path("left/folder"));
    ASSERT_TRUE(settle());
    cursorOn(*left, "folder");
    const std::string before = tree.listing();
    {
        DialogScript script;
        // Return accepts the proposed destination, which is the right panel's folder and here the
        // very folder being copied.
        script.then(DialogScript::pressReturn());
        script.then(DialogScript::pressReturn());  // the summary
        perform(CommandID::copy);
        ASSERT_TRUE(settle());
        ASSERT_EQ(script.seen.size(), 2u);
        EXPECT_EQ(script.seen[1], "alert: Copy finished with errors / \u2022 folder: " +
                                      DuvaneError::copyIntoItself(tree.path("left/folder").native()).description());
    }
    EXPECT_EQ(tree.listing(), before);
}

TEST_F(FileCommandsEndToEndTest, F8DuringARunningCopyWaitsAndThenTrashes) {
    tree.build({{"left/big.bin", std::string(1 << 20, 'x')}, {"left/old1.txt", "o1"}, {"left/old2.txt", "o2"}});
    relist(*left);
    AppSettings::shared().setConfirmCopyDialog(false);
    // The copy holds the protected lock at its verification until the test lets it go on.
    std::atomic<bool> copyHeld{false};
    std::atomic<bool> release{false};
    // The hook blocks the thread that runs the copy, not the test, which can therefore queue the
    // second job in the meantime.
    FileTransferJob::setTestHookForTesting([&](FileTransferJob::TestPoint point, const SafeCopyRecord&) {
        if (point != FileTransferJob::TestPoint::beforeVerification) return;
        copyHeld = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    cursorOn(*left, "big.bin");
    perform(CommandID::copy);
    ASSERT_TRUE(test::pumpUntil([&] { return copyHeld.load(); }, 20));

    // The cursor still stands on big.bin, but marks take precedence over it, so the question
    // speaks of 2 items.
    left->unmarkAll();
    mark(*left, {"old1.txt", "old2.txt"});
    DialogScript script;
    script.then(DialogScript::click("Move to Trash"));
    perform(CommandID::delete_);
    ASSERT_EQ(
        script.seen,
        (std::vector<std::string>{"alert: Move 2 items to the Trash? / You can restore the items from the Trash."}));
    // The dialog was answered inside perform(), so the new job is already the last in the queue.
    const auto trashJob = TransferQueue::shared().jobs().back();
    EXPECT_EQ(trashJob->title(), "Move to Trash");
    ASSERT_TRUE(test::pumpUntil([&] { return trashJob->state() == QueueJob::State::running; }, 20));
    // The running state alone does not prove that the job waits. The pause gives it time to do its
    // work if nothing held it back, and the old file must still be in place afterwards.
    QTest::qWait(300);
    EXPECT_TRUE(trashJob->isActive()) << "the trash did not wait for the copy";
    EXPECT_TRUE(tree.exists("left/old1.txt"));

    release = true;
    ASSERT_TRUE(settle());
    EXPECT_EQ(trashJob->state(), QueueJob::State::finished);
    EXPECT_TRUE(trashJob->result()->failures.empty());
    EXPECT_EQ(tree.read("right/big.bin").size(), std::size_t{1} << 20);
    for (const char* name : {"old1.txt", "old2.txt"}) {
        EXPECT_FALSE(tree.exists(std::string("left/") + name));
        // A trashed item has two parts that share its name: the data under files and a .trashinfo
        // record under info.
        EXPECT_TRUE(fs::exists(Trash::homeTrash() / "files" / name)) << name;
        const std::string info = test::readFile(Trash::homeTrash() / "info" / (std::string(name) + ".trashinfo"));
        EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=")) << info;
        EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
    }
    EXPECT_EQ(test::rowNames(*left), (Names{"..", "big.bin"}));
}

TEST_F(FileCommandsEndToEndTest, PermanentDeleteAsksAndReturnDoesNotConfirm) {
    tree.build({{"left/doomed/inside.txt", "i"}, {"left/keep.txt", "k"}});
    relist(*left);
    cursorOn(*left, "doomed");
    {
        DialogScript script;
        // Return must land on a harmless button: the dialog closes, and the folder is still there
        // after this block.
        script.then(DialogScript::pressReturn());
        perform(CommandID::deletePermanently);
        ASSERT_TRUE(settle());
        EXPECT_EQ(script.seen,
                  (std::vector<std::string>{"alert: Delete \u201Edoomed\u201C permanently? / This cannot be "
                                            "undone. The items will not be "
                                            "moved to the Trash.\n\nFolders are deleted including all files "
                                            "and subfolders they contain."}));
    }
    EXPECT_TRUE(tree.exists("left/doomed/inside.txt"));
    {
        DialogScript script;
        script.then(DialogScript::click("Delete Permanently"));
        perform(CommandID::deletePermanently);
        ASSERT_TRUE(settle());
    }
    EXPECT_FALSE(tree.exists("left/doomed"));
    // Gone from the panel is not enough; the folder must not have ended up in the Trash either.
    EXPECT_FALSE(fs::exists(Trash::homeTrash() / "files" / "doomed"));
    EXPECT_EQ(test::rowNames(*left), (Names{"..", "keep.txt"}));
}

TEST_F(FileCommandsEndToEndTest, F7MakesNestedFoldersAndRefusesEmptyOrParentNames) {
    tree.build({{"left/photo.jpeg", "p"}});
    relist(*left);
    cursorOn(*left, "photo.jpeg");
    {
        DialogScript script;
        script.then(DialogScript::type("a/b/c"));
        perform(CommandID::makeDirectory);
        ASSERT_TRUE(settle());
    }
    EXPECT_TRUE(fs::is_directory(tree.path("left/a/b/c")));
    ASSERT_TRUE(left->cursorItem());
    // The panel shows only the first of the new folders, so the cursor goes to "a" and not to "c".
    EXPECT_EQ(left->cursorItem()->name, "a");

    for (const char* typed : {"", ".."}) {
        DialogScript script;
        script.then(DialogScript::type(typed));
        // The first step enters the bad name, the second closes the error message that follows it.
        script.then(DialogScript::pressReturn());
        perform(CommandID::makeDirectory);
        ASSERT_EQ(script.seen.size(), 2u) << typed;
        EXPECT_EQ(script.seen[1],
                  "alert: The folder could not be created. / " + DuvaneError::invalidName(typed).description());
    }
    // The full listing shows that neither refused name left anything behind.
    EXPECT_EQ(tree.listing(), "left/\nleft/a/\nleft/a/b/\nleft/a/b/c/\nleft/photo.jpeg\nright/\n");
}

TEST_F(FileCommandsEndToEndTest, NewFileWithATakenNameCreatesTheNumberedOne) {
    tree.build({{"left/notes.md", "mine"}});
    relist(*left);
    DialogScript script;
    script.then(DialogScript::type("notes.md"));
    perform(CommandID::newFile);
    ASSERT_TRUE(settle());
    // The number goes before the extension, and the file that had the name keeps its content. The
    // cursor and the editor must both get the numbered file, not the name that was typed.
    EXPECT_EQ(tree.read("left/notes (1).md"), "");
    EXPECT_EQ(tree.read("left/notes.md"), "mine");
    ASSERT_TRUE(left->cursorItem());
    EXPECT_EQ(left->cursorItem()->name, "notes (1).md");
    EXPECT_EQ(host.edited, (std::vector<fs::path>{tree.path("left/notes (1).md")}));
}

TEST_F(FileCommandsEndToEndTest, CutPasteMovesCopyPasteCopiesAndAnotherProgramsCopyStopsTheMove) {
    test::QueueJobRecorder recorded;
    AppSettings::shared().setConfirmCopyDialog(false);
    tree.build(
        {{"left/cut.txt", "C"}, {"left/copied.txt", "P"}, {"left/late.txt", "L"}, {"elsewhere/theirs.txt", "T"}});
    relist(*left);

    cursorOn(*left, "cut.txt");
    perform(CommandID::cutToClipboard);
    // Paste works on the active panel, so switching sides between cut and paste is what gives it
    // another destination.
    host.active = 1;
    perform(CommandID::pasteFromClipboard);
    ASSERT_TRUE(settle());
    EXPECT_EQ(tree.read("right/cut.txt"), "C");
    EXPECT_FALSE(tree.exists("left/cut.txt"));

    host.active = 0;
    relist(*left);
    cursorOn(*left, "copied.txt");
    perform(CommandID::copyToClipboard);
    host.active = 1;
    perform(CommandID::pasteFromClipboard);
    ASSERT_TRUE(settle());
    EXPECT_EQ(tree.read("right/copied.txt"), "P");
    EXPECT_TRUE(tree.exists("left/copied.txt"));

    // Cut, then another program copies files: the paste copies them and moves nothing.
    host.active = 0;
    cursorOn(*left, "late.txt");
    perform(CommandID::cutToClipboard);
    auto* theirs = new QMimeData();
    theirs->setUrls({QUrl::fromLocalFile(QString::fromStdString(tree.path("elsewhere/theirs.txt").native()))});
    // The clipboard takes ownership of the object. Its data replace the cut files together with
    // their token, so nothing on the clipboard points to the pending cut any more.
    QApplication::clipboard()->setMimeData(theirs);
    host.active = 1;
    perform(CommandID::pasteFromClipboard);
    ASSERT_TRUE(settle());
    EXPECT_EQ(tree.read("right/theirs.txt"), "T");
    EXPECT_TRUE(tree.exists("elsewhere/theirs.txt"));
    EXPECT_TRUE(tree.exists("left/late.txt"));
    ASSERT_TRUE(recorded.last());
    // The title shows that the last job was a copy, although the program's own last clipboard
    // command was a cut.
    EXPECT_EQ(recorded.last()->title(), "Copy");
}

}  // namespace
}  // namespace skerro
