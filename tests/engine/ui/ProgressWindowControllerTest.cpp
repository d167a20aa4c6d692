// The progress window: opened only for jobs still running after the delay, following the job and
// closing at its end, its buttons, and the file list with its summary.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

#include "TransferUiTesting.h"
#include "engine/ProgressWindowPresenter.h"
#include "engine/ui/ProgressWindowController.h"
#include "engine/ui/ProgressWindowControllerTestAccess.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "settings/ui/ThemePalette.h"
#include "support/QueueJobTesting.h"

using namespace skerro;
using namespace skerro::test;

namespace {

using Phase = TransferProgress::Phase;

class ProgressWindowControllerTest : public TransferUiTest {
protected:
    void TearDown() override {
        // The list toggle stores its state under this key, and Continue in Background switches the
        // queue pane on; left in place, either would change what the next test starts with.
        UserDefaults::standard().remove(ProgressWindowController::showsFileListKey);
        AppSettings::shared().setShowQueue(false);
        TransferUiTest::TearDown();
    }

    // The one open window (fails the test when there is not exactly one).
    static std::shared_ptr<ProgressWindowController> onlyWindow() {
        // EXPECT records a failure but does not return, so an empty list still needs the nullptr.
        // With two windows the first is returned and the test is already marked failed. The
        // shared_ptr keeps the controller usable after its window has left the list.
        auto& windows = ProgressWindowController::openWindows();
        EXPECT_EQ(windows.size(), 1u);
        return windows.empty() ? nullptr : windows.front();
    }
};

// The two ratios differ, so a bar fed from the wrong pair shows: 2,000,000 of 8,000,000 bytes is
// 25 % and 3 of 10 files is 30 %, which the bars, counting in thousandths, hold as 250 and 300.
TransferProgress copying() {
    TransferProgress progress;
    progress.phase = Phase::running;
    progress.currentFile = "holiday.JPG";
    progress.sourceDirectory = "/home/u/Pictures";
    progress.destinationDirectory = "/media/usb";
    progress.doneBytes = 2'000'000;
    progress.totalBytes = 8'000'000;
    progress.doneFiles = 3;
    progress.totalFiles = 10;
    return progress;
}

// Records `count` finished files into the running job's log.
void recordFiles(QueueJob& job, int first, int count) {
    // Names run from first to first + count - 1: recordFiles(job, 0, 601) ends with file600, so
    // the next batch has to start at 601 to keep them distinct.
    for (int index = first; index < first + count; ++index)
        job.fileLog()->record("/src/file" + std::to_string(index), 1000, JobFileLog::State::done);
}

// Judges the row by the centre of its cell in column 1, so a last row clipped by less than half
// still counts as visible. With an empty model the row is -1, index and rectangle are invalid, and
// the answer is false.
bool lastRowVisible(QTableView& table) {
    const int last = table.model()->rowCount() - 1;
    const QRect row = table.visualRect(table.model()->index(last, 1));
    return row.isValid() && table.viewport()->rect().contains(row.center());
}

}  // namespace

// A job that ends within the delay never gets a window; one still running after it does, no sooner.
TEST_F(ProgressWindowControllerTest, OpensOnlyForJobsStillRunningAfterTheDelay) {
    auto quick = test::makeQueueJob("Copy", nullptr, std::nullopt,
                                    [](QueueJob&, const JobContext::ProgressHandler&) { return TransferResult{}; });
    TransferQueue::shared().enqueue(quick);
    showProgressWindow(quick, progressWindowDelay);
    ASSERT_TRUE(pumpUntil([&] { return !quick->isActive(); }, 20));
    // The delay is in seconds, qWait takes milliseconds. Waiting 200 ms past the delay matters:
    // checked earlier, the empty list would prove nothing, since no window could be due yet.
    QTest::qWait(static_cast<int>(progressWindowDelay * 1000) + 200);
    EXPECT_TRUE(ProgressWindowController::openWindows().empty());

    HeldJob held = makeHeldJob("Copy", copying());
    TransferQueue::shared().enqueue(held.job);
    // Read before the request, so the measured span covers the whole delay; the 0.02 s allowance
    // below absorbs a timer that fires slightly early.
    const double asked = monotonicSeconds();
    showProgressWindow(held.job, progressWindowDelay);
    ASSERT_TRUE(pumpUntil([] { return !ProgressWindowController::openWindows().empty(); }, 20));
    EXPECT_GE(monotonicSeconds() - asked, progressWindowDelay - 0.02);
    auto controller = onlyWindow();
    ASSERT_TRUE(controller);
    EXPECT_TRUE(ProgressWindowControllerTestAccess::window(*controller)->isVisible());
    EXPECT_EQ(ProgressWindowControllerTestAccess::window(*controller)->windowTitle().toStdString(), "Copy");

    // It shows the job's progress, and closes at once when the job ends.
    ASSERT_TRUE(pumpUntil([&] { return held.job->progress().doneFiles == 3; }, 20));
    // The wait above lets the worker's report reach the job; update() then brings the widgets up
    // to that progress at a known moment.
    controller->update();
    EXPECT_EQ(ProgressWindowControllerTestAccess::fileLabel(*controller)->text().toStdString(), "holiday.JPG");
    EXPECT_EQ(controller->iconExtension(), "jpg");
    EXPECT_EQ(ProgressWindowControllerTestAccess::filesValue(*controller)->text().toStdString(), "3 of 10");
    EXPECT_EQ(ProgressWindowControllerTestAccess::filesPercent(*controller)->text().toStdString(), "30 %");
    EXPECT_EQ(ProgressWindowControllerTestAccess::filesBar(*controller)->value(), 300);
    EXPECT_EQ(ProgressWindowControllerTestAccess::bytesBar(*controller)->value(), 250);
    EXPECT_EQ(ProgressWindowControllerTestAccess::fromLabel(*controller)->text().toStdString(), "/home/u/Pictures");
    EXPECT_EQ(ProgressWindowControllerTestAccess::toLabel(*controller)->text().toStdString(), "/media/usb");
    EXPECT_EQ(ProgressWindowControllerTestAccess::leftLabel(*controller)->text().toStdString(), "7 files left");
    *held.release = true;
    ASSERT_TRUE(pumpUntil([&] { return !held.job->isActive(); }, 20));
    // No wait stands between the job's end and this check, so the window has to leave the list as
    // part of that end. The controller is still held here, and its window may by then be null or
    // just hidden; both count as closed.
    EXPECT_TRUE(ProgressWindowController::openWindows().empty());
    EXPECT_FALSE(ProgressWindowControllerTestAccess::window(*controller) != nullptr &&
                 ProgressWindowControllerTestAccess::window(*controller)->isVisible());
}

// Pause and Resume act on the job; Cancel closes the window only through the job's cancelled end.
TEST_F(ProgressWindowControllerTest, PauseResumeAndCancel) {
    // With honourCancel false the held job runs on after a cancel request until it is released,
    // which gives the test a span in which the job is cancelled but has not ended.
    HeldJob held = makeHeldJob("Move", copying(), /*honourCancel=*/false);
    TransferQueue::shared().enqueue(held.job);
    ASSERT_TRUE(pumpUntil([&] { return held.started->load(); }, 20));
    ProgressWindowController::show(held.job);
    auto controller = onlyWindow();
    ASSERT_TRUE(controller);

    QTest::mouseClick(ProgressWindowControllerTestAccess::pauseButton(*controller), Qt::LeftButton);
    EXPECT_TRUE(held.job->control()->isPaused());
    EXPECT_EQ(ProgressWindowControllerTestAccess::pauseButton(*controller)->text().toStdString(), "Resume");
    EXPECT_EQ(ProgressWindowControllerTestAccess::statusLabel(*controller)->text().toStdString(), "Paused");
    EXPECT_EQ(ProgressWindowControllerTestAccess::remainingLabel(*controller)->text().toStdString(), "Paused");
    EXPECT_TRUE(controller->fileRate().samples().empty());
    QTest::mouseClick(ProgressWindowControllerTestAccess::pauseButton(*controller), Qt::LeftButton);
    EXPECT_FALSE(held.job->control()->isPaused());
    EXPECT_EQ(ProgressWindowControllerTestAccess::pauseButton(*controller)->text().toStdString(), "Pause");

    // Qt delivers shortcuts by the active window, so an Escape sent before activation could miss
    // the Cancel button.
    ASSERT_TRUE(QTest::qWaitForWindowActive(ProgressWindowControllerTestAccess::window(*controller)));
    QTest::keyClick(ProgressWindowControllerTestAccess::window(*controller),
                    Qt::Key_Escape);  // Cancel's key; the button animates its click
    ASSERT_TRUE(pumpUntil([&] { return held.job->control()->isCancelled(); }, 20));
    QTest::qWait(50);
    EXPECT_TRUE(ProgressWindowControllerTestAccess::window(*controller)->isVisible()) << "the job has not ended yet";
    *held.release = true;
    ASSERT_TRUE(pumpUntil([&] { return !held.job->isActive(); }, 20));
    EXPECT_EQ(held.job->state(), QueueJob::State::cancelled);
    EXPECT_TRUE(ProgressWindowController::openWindows().empty());
}

// "Continue in Background" (Return) shows the queue pane and closes the window; the job goes on.
// show() opens a second window for the same job, open() brings the existing one forward instead.
TEST_F(ProgressWindowControllerTest, ContinueInBackgroundAndSecondWindows) {
    // Starting from off makes the later wait for showQueue() proof that Return switched the pane
    // on.
    AppSettings::shared().setShowQueue(false);
    HeldJob held = makeHeldJob("Copy", copying());
    TransferQueue::shared().enqueue(held.job);
    ASSERT_TRUE(pumpUntil([&] { return held.started->load(); }, 20));
    ProgressWindowController::show(held.job);
    ProgressWindowController::show(held.job);
    EXPECT_EQ(ProgressWindowController::openWindows().size(), 2u);
    EXPECT_NE(ProgressWindowControllerTestAccess::window(*ProgressWindowController::openWindows()[0])->pos(),
              ProgressWindowControllerTestAccess::window(*ProgressWindowController::openWindows()[1])->pos())
        << "the second window does not hide the first";
    ProgressWindowController::open(held.job);
    QTest::qWait(50);
    EXPECT_EQ(ProgressWindowController::openWindows().size(), 2u);

    // Either window would do, but the key needs an active one, and open() may just have raised the
    // other.
    QWidget* front = ProgressWindowControllerTestAccess::window(*ProgressWindowController::openWindows().front());
    front->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(front));
    QTest::keyClick(front, Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([] { return AppSettings::shared().showQueue(); }, 20));
    EXPECT_EQ(ProgressWindowController::openWindows().size(), 1u);
    EXPECT_TRUE(held.job->isActive());
    EXPECT_FALSE(held.job->control()->isPaused());
    EXPECT_FALSE(held.job->control()->isCancelled());
}

// A job's question is a child of the job's progress window, in front of it and focused, also when the
// window opens while the question waits; so Skip, Rename and Cancel are never hidden under it.
TEST_F(ProgressWindowControllerTest, AJobsQuestionOpensInFrontOfItsProgressWindow) {
    // The rows cover both kinds of question with the window already open, and the conflict once
    // more with the window opened from inside the question.
    struct Case {
        const char* name;
        bool windowFirst;  // the progress window is open before the job asks
        bool conflict;     // else an item error
    };
    for (const Case& c : std::initializer_list<Case>{{"conflict, window open", true, true},
                                                     {"item error, window open", true, false},
                                                     {"conflict, window opening later", false, true}}) {
        SCOPED_TRACE(c.name);
        auto ask = std::make_shared<std::atomic<bool>>(false);
        // The body polls on the worker's thread until the test sets ask, so the question cannot
        // come up before the answerer below is in place. The flag is shared and captured by value
        // because the job's copy may outlive this loop pass.
        HeldJob held = makeHeldJob("Unpack", copying(), true, [ask, conflict = c.conflict](QueueJob&) {
            while (!*ask) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (conflict)
                askConflictOnMain({"/src/a.txt", "/dst/a.txt"});
            else
                askErrorOnMain(std::make_exception_ptr(std::runtime_error("broken")), "/dst/a.txt");
        });
        TransferQueue::shared().enqueue(held.job);
        if (c.windowFirst) ProgressWindowController::show(held.job);
        QWidget* progressWindow = nullptr;
        bool childOfProgressWindow = false, inFront = false;
        // Runs while the question is open, when its parent and the active window can be examined.
        // The findings go into locals and are checked later, as the question may be gone by then.
        // Escape answers it; without that the worker would go on waiting.
        ModalAnswerer answerer([&](QWidget& question) {
            if (!c.windowFirst) ProgressWindowController::show(held.job);
            progressWindow = ProgressWindowControllerTestAccess::window(*onlyWindow());
            inFront = pumpUntil([&] { return QApplication::activeWindow() == &question; }, 10);
            childOfProgressWindow = question.parentWidget() == progressWindow;
            pressKey(question, Qt::Key_Escape);
        });
        *ask = true;
        ASSERT_TRUE(pumpUntil([&] { return answerer.answered() == 1; }, 20));
        EXPECT_TRUE(inFront);
        // The parent is settled when the question opens: a window that is there first becomes the
        // parent, the one in the third row does not. Being in front is required in both
        // situations.
        EXPECT_EQ(childOfProgressWindow, c.windowFirst) << "a window that opens later is no parent";
        *held.release = true;
        ASSERT_TRUE(pumpUntil([&] { return !held.job->isActive(); }, 20));
        // The next pass calls onlyWindow() again, which would find two windows if this one were
        // still listed.
        pumpUntil([] { return ProgressWindowController::openWindows().empty(); }, 20);
    }
}

// The list shows the log's newest entries (it keeps 500 once it passed 600), follows the newest
// file while scrolled to its end and stays put while the user has scrolled up.
TEST_F(ProgressWindowControllerTest, TheFileListKeepsItsLatestEntriesAndFollowsTheNewest) {
    // 601 entries are one past the limit of 600, so the oldest 101 go and file101 to file600 stay;
    // row 499 is then file600, while the summary still counts all 601.
    HeldJob held = makeHeldJob("Copy", copying(), true, [](QueueJob& job) { recordFiles(job, 0, 601); });
    TransferQueue::shared().enqueue(held.job);
    ASSERT_TRUE(pumpUntil([&] { return held.started->load(); }, 20));
    ProgressWindowController::show(held.job);
    auto controller = onlyWindow();
    ASSERT_TRUE(controller);
    QTableView& table = *ProgressWindowControllerTestAccess::table(*controller);
    EXPECT_EQ(table.model()->rowCount(), 500);
    EXPECT_EQ(ProgressWindowControllerTestAccess::listSummary(*controller)->text().toStdString(),
              "601 items · latest 500 shown");
    EXPECT_EQ(table.model()->index(499, 1).data().toString().toStdString(), "file600");
    EXPECT_EQ(table.model()->index(499, 2).data().toString().toStdString(), "1 KB");
    EXPECT_EQ(table.model()->index(0, 0).data(Qt::ToolTipRole).toString().toStdString(), "done");
    EXPECT_TRUE(lastRowVisible(table)) << "the list starts at its newest file";

    // Scrolled up, new files do not move the view.
    table.verticalScrollBar()->setValue(0);
    // Continues the numbering at 601. With the failed entry that makes 500 + 4 = 504 rows, below
    // the trimming limit, so no row is dropped and the scroll value can be compared directly.
    recordFiles(*held.job, 601, 3);
    // Without a size, column 2 shows the state instead, and the name in column 1 turns red.
    held.job->fileLog()->record("/src/broken", std::nullopt, JobFileLog::State::failed);
    controller->update();
    EXPECT_EQ(table.model()->rowCount(), 504);
    EXPECT_EQ(table.verticalScrollBar()->value(), 0);
    EXPECT_EQ(table.model()->index(503, 2).data().toString().toStdString(), "failed");
    EXPECT_EQ(table.model()->index(503, 1).data(Qt::ForegroundRole).value<QColor>(),
              platformColor(PlatformColor::systemRed));

    // Scrolled to the end, the newest file stays in view.
    table.scrollToBottom();
    // Being at the end is what makes the list follow. Files 604 to 608 bring it to 504 + 5 = 509
    // rows, and the view must move along to keep the last one in sight.
    recordFiles(*held.job, 604, 5);
    controller->update();
    EXPECT_EQ(table.model()->rowCount(), 509);
    EXPECT_TRUE(lastRowVisible(table));
}

// Hiding the list is remembered for the next window; the window shrinks and keeps its top edge.
TEST_F(ProgressWindowControllerTest, HidingTheListIsRememberedAndShrinksTheWindow) {
    HeldJob held = makeHeldJob("Copy", copying());
    TransferQueue::shared().enqueue(held.job);
    ASSERT_TRUE(pumpUntil([&] { return held.started->load(); }, 20));
    UserDefaults::standard().setString(ProgressWindowController::showsFileListKey, "no");  // not a Boolean
    ProgressWindowController::show(held.job);
    auto first = onlyWindow();
    ASSERT_TRUE(first);
    EXPECT_TRUE(ProgressWindowControllerTestAccess::listToggle(*first)->isChecked())
        << "a malformed setting shows the list";
    EXPECT_TRUE(ProgressWindowControllerTestAccess::listScroll(*first)->isVisibleTo(
        ProgressWindowControllerTestAccess::window(*first)));
    QTest::qWait(20);
    const QRect before = ProgressWindowControllerTestAccess::window(*first)->geometry();

    QTest::mouseClick(ProgressWindowControllerTestAccess::listToggle(*first), Qt::LeftButton);
    EXPECT_EQ(UserDefaults::standard().object(ProgressWindowController::showsFileListKey), nlohmann::json(false));
    EXPECT_FALSE(ProgressWindowControllerTestAccess::listScroll(*first)->isVisibleTo(
        ProgressWindowControllerTestAccess::window(*first)));
    QTest::qWait(20);
    const QRect after = ProgressWindowControllerTestAccess::window(*first)->geometry();
    // A drop of more than 150 pixels means the list's space is given up, not just left blank;
    // equal top and left mean it was the bottom edge that moved.
    EXPECT_LT(after.height(), before.height() - 150);
    EXPECT_EQ(after.top(), before.top());
    EXPECT_EQ(after.left(), before.left());
    EXPECT_EQ(ProgressWindowControllerTestAccess::listSummary(*first)->text().toStdString(), "No files yet")
        << "the summary stays current";

    // The first window must leave the list before the second opens, or onlyWindow() would count
    // two. The second then has to get the choice from the stored setting.
    ProgressWindowControllerTestAccess::window(*first)->close();
    ProgressWindowController::show(held.job);
    auto second = onlyWindow();
    ASSERT_TRUE(second);
    EXPECT_FALSE(ProgressWindowControllerTestAccess::listToggle(*second)->isChecked());
    EXPECT_FALSE(ProgressWindowControllerTestAccess::listScroll(*second)->isVisibleTo(
        ProgressWindowControllerTestAccess::window(*second)));
}
