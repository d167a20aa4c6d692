// The queue pane: rows newest first with their states, the header count, its buttons, and pausing a
// real copy from it.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "TransferUiTesting.h"
#include "engine/ui/JobCellViewTestAccess.h"
#include "engine/ui/TransferQueueViewController.h"
#include "engine/ui/TransferQueueViewControllerTestAccess.h"
#include "settings/ui/ThemePalette.h"
#include "support/QueueJobTesting.h"
#include "support/TempTree.h"

using namespace skerro;
using namespace skerro::test;
namespace fs = std::filesystem;

namespace {

using State = QueueJob::State;

// The pane in a window of its own, where the main window will place it.
class TransferQueueViewControllerTest : public TransferUiTest {
protected:
    // The pane is a fixture member, so it exists before this runs. Adding its view to the layout
    // makes the window the view's Qt parent, and the window is shown so that clicks and geometry
    // work on real, laid-out widgets.
    void SetUp() override {
        TransferUiTest::SetUp();
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(pane.view());
        window_->resize(800, 220);
        window_->show();
    }
    void TearDown() override {
        // Deleting the window also deletes the pane's view, its child, while the pane itself lives
        // on until the fixture is destroyed. The transfer limit is put back to 2 because the first
        // test changes it to 1 and then 3.
        window_.reset();
        TransferUiTest::TearDown();
        AppSettings::shared().setParallelTransfers(2);
    }

    TransferQueueViewController pane;

private:
    std::unique_ptr<QWidget> window_;
};

// Sets file counts but no byte counts, so a row's bar has to follow the files: 1 of 4 gives 250 of
// 1000.
TransferProgress runningProgress(std::int64_t done, std::int64_t total) {
    TransferProgress progress;
    progress.phase = TransferProgress::Phase::running;
    progress.currentFile = "report.pdf";
    progress.doneFiles = done;
    progress.totalFiles = total;
    return progress;
}

// Counts the regular files at any depth, partly written ones included, so a copy in the middle of
// a file still shows as growth. The folder must exist, or the iterator throws.
std::int64_t bytesIn(const fs::path& folder) {
    std::int64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) total += static_cast<std::int64_t>(entry.file_size());
    return total;
}

}  // namespace

// Takes four jobs through waiting, running, cancelled, failed and finished, checking rows, header
// count and buttons along the way.
TEST_F(TransferQueueViewControllerTest, ShowsEveryJobNewestFirstWithItsStateAndTheCountOfActiveOnes) {
    EXPECT_EQ(TransferQueueViewControllerTestAccess::summary(pane)->text().toStdString(), "No active transfers");
    // With one slot the first job runs and the other two wait, which gives rows in both states;
    // the limit has to be set before the jobs are queued.
    AppSettings::shared().setParallelTransfers(1);
    HeldJob running = makeHeldJob("Copy 4 items", runningProgress(1, 4));
    HeldJob second = makeHeldJob("Move 2 items", runningProgress(0, 2));
    HeldJob third = makeHeldJob("Delete 1 item", runningProgress(0, 1));
    for (const HeldJob* held : {&running, &second, &third}) TransferQueue::shared().enqueue(held->job);
    ASSERT_TRUE(pumpUntil([&] { return running.job->progress().doneFiles == 1; }, 20));

    EXPECT_EQ(TransferQueueViewControllerTestAccess::summary(pane)->text().toStdString(), "3 active");
    ASSERT_EQ(TransferQueueViewControllerTestAccess::table(pane)->rowCount(), 3);
    EXPECT_EQ(pane.cell(0)->job(), third.job) << "the newest job comes first";
    EXPECT_EQ(pane.cell(2)->job(), running.job);
    JobCellView* runningRow = pane.cell(2);
    EXPECT_EQ(JobCellViewTestAccess::titleLabel(*runningRow)->text().toStdString(), "Copy 4 items – report.pdf");
    EXPECT_EQ(JobCellViewTestAccess::bar(*runningRow)->value(), 250);
    EXPECT_TRUE(JobCellViewTestAccess::pauseButton(*runningRow)->isVisibleTo(runningRow));
    JobCellView* waitingRow = pane.cell(0);
    EXPECT_EQ(JobCellViewTestAccess::detail(*waitingRow)->text().toStdString(), "Waiting…");
    EXPECT_FALSE(JobCellViewTestAccess::pauseButton(*waitingRow)->isVisibleTo(waitingRow));
    EXPECT_TRUE(JobCellViewTestAccess::cancelButton(*waitingRow)->isVisibleTo(waitingRow));
    EXPECT_TRUE(JobCellViewTestAccess::detailsButton(*waitingRow)->isVisibleTo(waitingRow));
    // In a wide window the bars stay short, and only a running job's bar takes the accent colour.
    pane.view()->window()->resize(1600, 220);
    // The new width reaches the bars once the layout has handled the resize.
    QApplication::processEvents();
    EXPECT_LE(JobCellViewTestAccess::bar(*runningRow)->width(), 360);
    EXPECT_GT(JobCellViewTestAccess::bar(*runningRow)->width(), 100);
    EXPECT_EQ(JobCellViewTestAccess::bar(*waitingRow)->palette().color(QPalette::Highlight),
              ThemePalette::shared().chrome().secondary);
    EXPECT_NE(JobCellViewTestAccess::bar(*runningRow)->palette().color(QPalette::Highlight),
              ThemePalette::shared().chrome().secondary);

    // Cancelling the waiting job from its row ends it at once.
    QTest::mouseClick(JobCellViewTestAccess::cancelButton(*waitingRow), Qt::LeftButton);
    // A waiting job has no running work to stop, so its state is checked straight after the click,
    // without pumping events.
    EXPECT_EQ(third.job->state(), State::cancelled);
    EXPECT_EQ(JobCellViewTestAccess::detail(*pane.cell(0))->text().toStdString(), "Cancelled");
    EXPECT_FALSE(JobCellViewTestAccess::cancelButton(*pane.cell(0))->isVisibleTo(pane.cell(0)));
    EXPECT_EQ(TransferQueueViewControllerTestAccess::summary(pane)->text().toStdString(), "2 active");

    // A failed job reads red, shows a full-length status and no buttons; Clear Finished removes it.
    auto failing =
        test::makeQueueJob("Copy 1 item", nullptr, std::nullopt, [](QueueJob&, const JobContext::ProgressHandler&) {
            TransferResult result;
            result.failures.push_back({"/x", "Broken"});
            return result;
        });
    // The two held jobs take two slots, so a third is needed for the failing one to start; with
    // fewer, the wait below would time out.
    AppSettings::shared().setParallelTransfers(3);
    TransferQueue::shared().enqueue(failing);
    ASSERT_TRUE(pumpUntil([&] { return !failing->isActive(); }, 20));
    JobCellView* failedRow = pane.cell(0);
    ASSERT_EQ(failedRow->job(), failing);
    EXPECT_EQ(JobCellViewTestAccess::detail(*failedRow)->text().toStdString(), "Finished with 1 errors");
    // Asking for the label's own foreground role gives the colour its text is painted with,
    // whichever role that is.
    EXPECT_EQ(JobCellViewTestAccess::detail(*failedRow)
                  ->palette()
                  .color(JobCellViewTestAccess::detail(*failedRow)->foregroundRole()),
              platformColor(PlatformColor::systemRed));
    EXPECT_FALSE(JobCellViewTestAccess::pauseButton(*failedRow)->isVisibleTo(failedRow));
    EXPECT_FALSE(JobCellViewTestAccess::cancelButton(*failedRow)->isVisibleTo(failedRow));
    EXPECT_FALSE(JobCellViewTestAccess::detailsButton(*failedRow)->isVisibleTo(failedRow));
    EXPECT_EQ(JobCellViewTestAccess::bar(*failedRow)->value(), 0);

    *running.release = true;
    *second.release = true;
    ASSERT_TRUE(pumpUntil([&] { return TransferQueue::shared().activeJobCount() == 0; }, 20));
    EXPECT_EQ(TransferQueueViewControllerTestAccess::summary(pane)->text().toStdString(), "No active transfers");
    // All four jobs have ended by now, whether finished, cancelled or failed, so clearing must
    // leave no rows.
    QTest::mouseClick(TransferQueueViewControllerTestAccess::clearButton(pane), Qt::LeftButton);
    EXPECT_EQ(TransferQueueViewControllerTestAccess::table(pane)->rowCount(), 0);
}

// A running job's row shows its progress; double-clicking it opens its progress window once, and
// again only brings that window to the front. An ended job's row opens nothing.
TEST_F(TransferQueueViewControllerTest, DoubleClickOpensTheProgressWindowOnce) {
    HeldJob held = makeHeldJob("Copy", runningProgress(1, 2));
    TransferQueue::shared().enqueue(held.job);
    ASSERT_TRUE(pumpUntil([&] { return held.started->load(); }, 20));

    // The event goes to the row widget itself, not to a button in it. The window is awaited
    // because it need not open within the click.
    QTest::mouseDClick(pane.cell(0), Qt::LeftButton, {}, QPoint(30, 10));
    ASSERT_TRUE(pumpUntil([] { return ProgressWindowController::openWindows().size() == 1; }, 20));
    // A second double-click and the details button both ask for the same job's window; after
    // another 50 ms there must still be just one.
    QTest::mouseDClick(pane.cell(0), Qt::LeftButton, {}, QPoint(30, 10));
    QTest::mouseClick(JobCellViewTestAccess::detailsButton(*pane.cell(0)), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(ProgressWindowController::openWindows().size(), 1u);

    *held.release = true;
    ASSERT_TRUE(pumpUntil([&] { return !held.job->isActive(); }, 20));
    EXPECT_TRUE(pumpUntil([] { return ProgressWindowController::openWindows().empty(); }, 20)) << "the end closes it";
    // Row 0 now holds an ended job and row 7 does not exist; both calls must do nothing.
    pane.openProgress(0);
    pane.openProgress(7);
    QTest::qWait(50);
    EXPECT_TRUE(ProgressWindowController::openWindows().empty());
}

// Pausing a real copy from its row stops its bytes moving; resuming lets it finish.
TEST_F(TransferQueueViewControllerTest, PauseStopsTheBytesAndResumeContinues) {
    TempTree tree;
    std::vector<fs::path> sources;
    for (int index = 0; index < 16; ++index) {
        const std::string name = "src/file" + std::to_string(index);
        // Each file is 512 KiB of its own letter, a to p, so the final comparison also notices
        // contents that ended up under the wrong name.
        tree.file(name, std::string(512 * 1024, static_cast<char>('a' + index)));
        sources.push_back(tree.path(name));
    }
    tree.folder("dst");
    SafeCopyStore store(tree.path("SafeCopy"));
    // The copy holds on after its first file until the test has clicked Pause, so it cannot finish
    // before the click.
    auto released = std::make_shared<std::atomic<bool>>(false);
    // Both flags are shared and captured by value, as the job's callback may outlive this scope if
    // an assertion returns early.
    auto firstFileDone = std::make_shared<std::atomic<bool>>(false);
    CopyJobSetup setup;
    setup.sources = sources;
    setup.destination = tree.path("dst");
    setup.store = &store;
    // Reports before the first finished file pass straight through. After it the worker sleeps
    // here until released is set, and later reports return at once because the flag stays true.
    setup.afterReport = [released, firstFileDone](const TransferProgress& progress) {
        if (progress.doneFiles < 1 || *released) return;
        *firstFileDone = true;
        while (!*released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    auto job = makeCopyJob(setup);
    TransferQueue::shared().enqueue(job);
    ASSERT_TRUE(pumpUntil([&] { return firstFileDone->load(); }, 20));

    JobCellView* row = pane.cell(0);
    ASSERT_EQ(row->job(), job);
    QTest::mouseClick(JobCellViewTestAccess::pauseButton(*row), Qt::LeftButton);
    EXPECT_TRUE(job->control()->isPaused());
    EXPECT_EQ(JobCellViewTestAccess::pauseButton(*row)->accessibleName().toStdString(), "Resume");
    *released = true;

    // The worker stops at its next checkpoint; from then on nothing moves.
    std::int64_t copied = bytesIn(tree.path("dst"));
    // The worker may write a little more before it notices the pause. Up to 50 readings, 100 ms
    // apart, are taken until two in a row agree, which allows it about 5 s to come to rest.
    for (int round = 0; round < 50; ++round) {
        QTest::qWait(100);
        const std::int64_t now = bytesIn(tree.path("dst"));
        if (now == copied) break;
        copied = now;
    }
    // Taken after the bytes have settled; this figure and the folder's size must both hold for
    // another 400 ms.
    const std::int64_t reported = job->progress().doneBytes;
    QTest::qWait(400);
    EXPECT_EQ(bytesIn(tree.path("dst")), copied);
    EXPECT_EQ(job->progress().doneBytes, reported);
    // The whole set is 16 x 524,288 = 8,388,608 bytes; less than that shows the copy stopped
    // midway and had not simply finished.
    EXPECT_LT(copied, 16 * 512 * 1024);
    EXPECT_EQ(job->progress().phase, TransferProgress::Phase::paused);
    const std::string detail = JobCellViewTestAccess::detail(*row)->text().toStdString();
    EXPECT_NE(detail.find("Paused"), std::string::npos) << detail;

    QTest::mouseClick(JobCellViewTestAccess::pauseButton(*row), Qt::LeftButton);
    EXPECT_FALSE(job->control()->isPaused());
    ASSERT_TRUE(pumpUntil([&] { return !job->isActive(); }, 20));
    EXPECT_EQ(job->state(), State::finished);
    // The finished state alone would not show that a file interrupted by the pause is whole, so
    // each one is compared in full.
    for (int index = 0; index < 16; ++index)
        EXPECT_EQ(tree.read("dst/file" + std::to_string(index)),
                  std::string(512 * 1024, static_cast<char>('a' + index)))
            << index;
}
