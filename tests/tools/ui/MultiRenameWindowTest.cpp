/*
 * Drives a real MultiRenameWindowController over files in a temporary tree and checks the preview
 * table, the status text, the buttons and the names on disk. The fixture puts recorders in place
 * of the error prompt and the alert, so a test runs with no dialog to answer. Previews and renames
 * finish asynchronously: a test edits a field or clicks, calls settle() until the window is no
 * longer busy, and then reads the result. The error presenter, the transfer queue and the
 * protected operation lock are shared by the whole process, so a lock taken in a test has to be
 * released there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "core/DuvaneError.h"
#include "core/FileItem.h"
#include "engine/LocalFileProvider.h"
#include "engine/ProtectedOperationLock.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferPrompts.h"
#include "engine/TransferQueue.h"
#include "support/TempTree.h"
#include "support/UiTesting.h"
#include "tools/ui/MultiRenameWindowController.h"
#include "tools/ui/MultiRenameWindowControllerTestAccess.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;

namespace {

// One alert of the window, stored by the presenter that open() installs, so that tests can compare
// its wording.
struct Alert {
    std::string message;
    std::string informative;
};

// A question of the error prompt: the item and what went wrong.
struct Question {
    std::string item;
    DuvaneError::Kind kind;
    std::error_code code;
};

class MultiRenameWindowTest : public ::testing::Test {
protected:
    // Holds the files of one test; gtest builds a new fixture for each test, so no names carry
    // over.
    TempTree tree;
    std::vector<Alert> alerts;
    // Counts the calls of the callback given to the window in open(): one for a rename that
    // worked, one more for its undo, none when the operation was refused or cancelled.
    int doneCalls = 0;
    // The error prompt records its questions and gives these answers, then Skip; `beforeAnswer` runs
    // before each answer.
    std::vector<Question> questions;
    // Taken from the front, one for each question.
    std::deque<ErrorAnswer> errorAnswers;
    std::function<void()> beforeAnswer;

    void SetUp() override {
        resetUi();
        SafeCopyStore::shared().prepare();
        // The lambda captures the fixture, so TearDown() has to remove it before the fixture is
        // gone.
        setErrorPresenter([this](const std::exception_ptr& error, const fs::path& item) -> std::optional<ErrorAnswer> {
            const ErrorFacts facts = errorFacts(error);
            questions.push_back({item.string(), facts.kind, facts.code});
            // The job is still waiting for its answer here, so a test can clear the cause, for
            // example release a lock, before Retry is returned.
            if (beforeAnswer) beforeAnswer();
            // A question nobody planned for is skipped rather than retried without end, and it
            // still shows up in `questions`.
            if (errorAnswers.empty()) return ErrorAnswer::skip;
            const ErrorAnswer answer = errorAnswers.front();
            errorAnswers.pop_front();
            return answer;
        });
    }
    void TearDown() override {
        setErrorPresenter(nullptr);
        resetUi();
    }

    // Creates one file for each name, with the name as its contents, so a test can later tell
    // which file ended up under a new name. A name may carry a folder, as in "run1/a.txt". The
    // window is returned with its first preview finished.
    std::shared_ptr<MultiRenameWindowController> open(const std::vector<std::string>& names) {
        std::vector<FileItem> items;
        for (const std::string& name : names) items.push_back(*FileItem::fromLocalPath(tree.file(name, name)));
        auto window =
            std::make_shared<MultiRenameWindowController>(items, LocalFileProvider::shared(), [this] { ++doneCalls; });
        // Set before present(), so no alert can reach the screen first.
        window->setAlertPresenter([this](const std::string& message, const std::string& informative) {
            alerts.push_back({message, informative});
        });
        window->present();
        settle(*window);
        return window;
    }

    // Runs the event loop until the window is idle, for 20 seconds at most. A failed ASSERT
    // returns from this helper alone: the calling test is marked as failed but goes on.
    static void settle(const MultiRenameWindowController& window) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isBusy(); }, 20000)) << "the window stayed busy";
    }

    // Reads the table's model from top to bottom. Column 0 holds the current name, 1 the new name
    // and 2 the state or the problem of the row.
    static std::vector<std::string> column(const MultiRenameWindowController& window, int column) {
        std::vector<std::string> texts;
        QAbstractItemModel* model = MultiRenameWindowControllerTestAccess::table(window)->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts.push_back(model->index(row, column).data().toString().toStdString());
        return texts;
    }
};

TEST_F(MultiRenameWindowTest, DefaultFieldsChangeNothingAndLeaveRenamingOff) {
    auto window = open({"a.txt", "b.txt"});
    EXPECT_EQ(column(*window, 2), (std::vector<std::string>{"unchanged", "unchanged"}));
    EXPECT_EQ(MultiRenameWindowControllerTestAccess::statusLabel(*window)->text().toStdString(),
              "0 of 2 names will change");
    EXPECT_FALSE(MultiRenameWindowControllerTestAccess::renameButton(*window)->isEnabled());
    EXPECT_FALSE(MultiRenameWindowControllerTestAccess::undoButton(*window)->isEnabled());
}

TEST_F(MultiRenameWindowTest, NamesThatLeaveTheFolderOrCollideAreRefusedRowByRow) {
    struct Case {
        const char* nameMask;
        const char* extensionMask;
        const char* status;
    };
    // The first three rows produce names that are no plain file name: "..", "a/b.txt" with its
    // slash, and ".". The last gives both files the name same.txt; each row collides with the
    // other, so both are marked and the status counts 2 conflicts.
    const Case cases[] = {
        {"..", "", "invalid name"},
        {"a/b", "[E]", "invalid name"},
        {".", "", "invalid name"},
        {"same", "txt", "duplicate name"},
    };
    auto window = open({"one.txt", "two.txt"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.nameMask) + "." + c.extensionMask);
        MultiRenameWindowControllerTestAccess::nameMaskField(*window)->setText(QString::fromUtf8(c.nameMask));
        MultiRenameWindowControllerTestAccess::extensionMaskField(*window)->setText(QString::fromUtf8(c.extensionMask));
        // Waits after both masks are set, since the preview of one new mask with the other old one
        // is not what the case describes.
        settle(*window);
        EXPECT_EQ(column(*window, 2), (std::vector<std::string>{c.status, c.status}));
        EXPECT_EQ(MultiRenameWindowControllerTestAccess::statusLabel(*window)->text().toStdString(),
                  "2 conflicts – fix them before renaming");
        EXPECT_FALSE(MultiRenameWindowControllerTestAccess::renameButton(*window)->isEnabled());
        window->rename();  // Return with the button off does nothing
        settle(*window);
    }
    // Checked once after the loop: none of the four rename() calls may have touched the disk.
    EXPECT_TRUE(tree.exists("one.txt"));
    EXPECT_TRUE(tree.exists("two.txt"));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(MultiRenameWindowTest, ACatastrophicPatternOverLongNamesGivesTheRowsErrorInsteadOfHanging) {
    // The pattern can split the 200 letters "a" into groups in an exponential number of ways, and
    // the "b" at the end makes each of them fail. A matcher that tries them all would not finish
    // within the wait of settle().
    const std::string longName = std::string(200, 'a') + "b";
    auto window = open({longName, "short"});
    MultiRenameWindowControllerTestAccess::regexBox(*window)->setChecked(true);
    MultiRenameWindowControllerTestAccess::searchField(*window)->setText(QStringLiteral("(a+)+$"));
    MultiRenameWindowControllerTestAccess::replaceField(*window)->setText(QStringLiteral("x"));
    settle(*window);
    // These two checks are ASSERTs because the next lines index the list and dereference the
    // problem.
    ASSERT_EQ(window->previews().size(), 2u);
    ASSERT_TRUE(window->previews()[0].problem.has_value());
    EXPECT_EQ(window->previews()[0].problem->kind(), RenamePreview::Problem::Kind::regexError);
    EXPECT_FALSE(column(*window, 2)[0].empty());
    EXPECT_FALSE(MultiRenameWindowControllerTestAccess::renameButton(*window)->isEnabled());
}

TEST_F(MultiRenameWindowTest, OnlyThePreviewOfTheFieldsShownCanBeRenamed) {
    auto window = open({"a.txt", "b.txt"});
    for (const char* mask : {"x[N]", "xy[N]", "xyz[N]"})
        MultiRenameWindowControllerTestAccess::nameMaskField(*window)->setText(QString::fromUtf8(mask));
    // Until the newest fields are previewed the table shows older ones, and renaming waits.
    EXPECT_FALSE(MultiRenameWindowControllerTestAccess::renameButton(*window)->isEnabled());
    settle(*window);
    // The last of the three masks wins: "xyz[N]" turns a.txt into xyza.txt. A preview of an
    // earlier mask must not show up here, even if it finishes late.
    EXPECT_EQ(column(*window, 1), (std::vector<std::string>{"xyza.txt", "xyzb.txt"}));
    EXPECT_TRUE(MultiRenameWindowControllerTestAccess::renameButton(*window)->isEnabled());
}

TEST_F(MultiRenameWindowTest, ARenameWhileACopyHoldsTheLockFailsAndChangesNothing) {
    auto window = open({"a.txt", "b.txt"});
    MultiRenameWindowControllerTestAccess::nameMaskField(*window)->setText(QStringLiteral("[N]-new"));
    settle(*window);
    ASSERT_TRUE(MultiRenameWindowControllerTestAccess::renameButton(*window)->isEnabled());
    {
        // Held until the end of the block, past settle(), so the lock is taken for the whole
        // attempt.
        auto held = protectedOperationLock().acquireOnce();
        MultiRenameWindowControllerTestAccess::renameButton(*window)->click();
        // Read before settle(), as the click has merely started the work and the fields open again
        // when it ends.
        EXPECT_FALSE(MultiRenameWindowControllerTestAccess::nameMaskField(*window)->isEnabled())
            << "the fields are locked while busy";
        settle(*window);
    }
    // Two files but one question: the lock is taken for the rename as a whole, not for each file.
    ASSERT_EQ(questions.size(), 1u) << "the prompt asks, answered Skip";
    EXPECT_EQ(questions[0].kind, DuvaneError::Kind::busy);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Rename failed");
    EXPECT_EQ(alerts[0].informative, "Another protected file operation is running.");
    EXPECT_EQ(tree.listing(), "a.txt\nb.txt\n");
    EXPECT_FALSE(window->canUndo());
    EXPECT_EQ(doneCalls, 0);
    EXPECT_TRUE(MultiRenameWindowControllerTestAccess::renameButton(*window)->isEnabled()) << "the user can try again";
}

TEST_F(MultiRenameWindowTest, ARenameThatFindsTheLockTakenFollowsTheAnswerToTheErrorPrompt) {
    struct Case {
        const char* name;
        ErrorAnswer answer;
        bool releaseBeforeAnswer;
        std::vector<std::string> names;  // in the folder afterwards
        std::size_t alerts;
        bool canUndo;
    };
    // Retry succeeds because the hook frees the lock first. Skip and Skip All end alike, as there
    // is a single question, and both raise the alert. Cancel changes nothing either but raises no
    // alert.
    const Case cases[] = {
        {"retry once the lock is free", ErrorAnswer::retry, true, {"a-new.txt", "b-new.txt"}, 0, true},
        {"skip", ErrorAnswer::skip, false, {"a.txt", "b.txt"}, 1, false},
        {"skip all", ErrorAnswer::skipAll, false, {"a.txt", "b.txt"}, 1, false},
        {"cancel", ErrorAnswer::cancel, false, {"a.txt", "b.txt"}, 0, false},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, run1, run2 and so on, keeps the files renamed by one case out of
        // the listing of the next.
        const std::string folder = "run" + std::to_string(++run);
        auto window = open({folder + "/a.txt", folder + "/b.txt"});
        MultiRenameWindowControllerTestAccess::nameMaskField(*window)->setText(QStringLiteral("[N]-new"));
        settle(*window);
        ASSERT_TRUE(MultiRenameWindowControllerTestAccess::renameButton(*window)->isEnabled());
        questions.clear();
        alerts.clear();
        doneCalls = 0;
        std::unique_lock<ProtectedOperationLock> held = protectedOperationLock().acquireOnce();
        errorAnswers = {c.answer};
        // Captures locals of this round by reference, so it is reset below before they go out of
        // scope.
        beforeAnswer = [&] {
            if (c.releaseBeforeAnswer) held.unlock();
        };
        MultiRenameWindowControllerTestAccess::renameButton(*window)->click();
        ASSERT_FALSE(TransferQueue::shared().jobs().empty());
        EXPECT_EQ(TransferQueue::shared().jobs().back()->title(), "Rename") << "a job of the transfer queue";
        settle(*window);
        // After Retry the hook has unlocked already, and a second unlock() of a unique_lock
        // throws. In the other cases the lock has to be freed here for the rounds to come.
        if (held.owns_lock()) held.unlock();
        beforeAnswer = nullptr;

        ASSERT_EQ(questions.size(), 1u);
        // The question names the folder, not one of the files.
        EXPECT_EQ(questions[0].item, tree.path(folder).string());
        EXPECT_EQ(questions[0].kind, DuvaneError::Kind::busy);
        EXPECT_EQ(questions[0].code, std::error_code()) << "a lock of ours, not the system's";
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(tree.path(folder)))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives entries in no fixed order.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
        ASSERT_EQ(alerts.size(), c.alerts);
        if (c.alerts == 1) {
            EXPECT_EQ(alerts[0].message, "Rename failed");
        }
        EXPECT_EQ(window->canUndo(), c.canUndo);
        EXPECT_EQ(doneCalls, c.canUndo ? 1 : 0);
        if (c.canUndo) {
            MultiRenameWindowControllerTestAccess::undoButton(*window)->click();
            settle(*window);
            EXPECT_TRUE(fs::exists(tree.path(folder + "/a.txt"))) << "the retried transaction is the one undone";
            EXPECT_TRUE(fs::exists(tree.path(folder + "/b.txt")));
        }
        window->window()->close();
    }
}

TEST_F(MultiRenameWindowTest, RenamingThreeOfFiveAndUndoingIt) {
    auto window = open({"a1.txt", "a2.txt", "a3.txt", "b1.txt", "b2.txt"});
    // The search hits a1, a2 and a3 but neither of the b files, hence 3 of 5.
    MultiRenameWindowControllerTestAccess::searchField(*window)->setText(QStringLiteral("a"));
    MultiRenameWindowControllerTestAccess::replaceField(*window)->setText(QStringLiteral("z"));
    settle(*window);
    EXPECT_EQ(MultiRenameWindowControllerTestAccess::statusLabel(*window)->text().toStdString(),
              "3 of 5 names will change");
    // Return in a field starts the rename just as the button does.
    QTest::keyClick(MultiRenameWindowControllerTestAccess::replaceField(*window), Qt::Key_Return);
    EXPECT_FALSE(MultiRenameWindowControllerTestAccess::renameButton(*window)->isEnabled())
        << "busy while the transaction runs";
    settle(*window);

    ASSERT_TRUE(alerts.empty()) << alerts[0].informative;
    EXPECT_EQ(tree.listing(), "b1.txt\nb2.txt\nz1.txt\nz2.txt\nz3.txt\n");
    EXPECT_EQ(tree.read("z2.txt"), "a2.txt") << "the contents travel with the name";
    EXPECT_EQ(MultiRenameWindowControllerTestAccess::statusLabel(*window)->text().toStdString(), "3 files renamed.");
    // The table now lists the three renamed files and drops the b rows. The fields are back at
    // their defaults, so the old replacement is not applied to the new names.
    EXPECT_EQ(column(*window, 0), (std::vector<std::string>{"z1.txt", "z2.txt", "z3.txt"}));
    EXPECT_EQ(MultiRenameWindowControllerTestAccess::nameMaskField(*window)->text().toStdString(), "[N]");
    EXPECT_EQ(MultiRenameWindowControllerTestAccess::extensionMaskField(*window)->text().toStdString(), "[E]");
    EXPECT_TRUE(MultiRenameWindowControllerTestAccess::searchField(*window)->text().isEmpty());
    EXPECT_TRUE(MultiRenameWindowControllerTestAccess::undoButton(*window)->isEnabled());
    EXPECT_EQ(doneCalls, 1);

    {
        // An undo that cannot take the lock changes nothing and can be tried again.
        auto held = protectedOperationLock().acquireOnce();
        MultiRenameWindowControllerTestAccess::undoButton(*window)->click();
        settle(*window);
    }
    // No answer was queued, so the prompt fell back to Skip. A count of one also shows that the
    // rename before it asked nothing.
    ASSERT_EQ(questions.size(), 1u) << "the prompt asks, answered Skip";
    EXPECT_EQ(questions[0].kind, DuvaneError::Kind::busy);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Undo failed");
    EXPECT_EQ(alerts[0].informative, "Another protected file operation is running.");
    EXPECT_EQ(tree.listing(), "b1.txt\nb2.txt\nz1.txt\nz2.txt\nz3.txt\n");
    EXPECT_TRUE(MultiRenameWindowControllerTestAccess::undoButton(*window)->isEnabled());
    // Cleared so that the check after the second undo sees new alerts alone.
    alerts.clear();

    MultiRenameWindowControllerTestAccess::undoButton(*window)->click();
    settle(*window);
    ASSERT_TRUE(alerts.empty()) << alerts[0].informative;
    EXPECT_EQ(tree.listing(), "a1.txt\na2.txt\na3.txt\nb1.txt\nb2.txt\n");
    EXPECT_EQ(column(*window, 0), (std::vector<std::string>{"a1.txt", "a2.txt", "a3.txt"}));
    // The undo uses up the transaction; there is no second step back.
    EXPECT_FALSE(MultiRenameWindowControllerTestAccess::undoButton(*window)->isEnabled());
    EXPECT_FALSE(window->canUndo());
    EXPECT_EQ(doneCalls, 2);
}

TEST_F(MultiRenameWindowTest, CounterFieldsReadWholeNumbersAndOtherwiseOne) {
    // The whole text has to be a number with at most one sign: "12x" gives 1, not 12, and "+-2"
    // gives 1 as well. Zero and negative numbers are valid values and are kept.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"abc", 1}, {"", 1}, {"+5", 5}, {"-3", -3}, {"0", 0}, {"12x", 1}, {"+-2", 1}, {"-", 1},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(MultiRenameWindowController::counterValue(text), value) << "\"" << text << "\"";
}

}  // namespace
