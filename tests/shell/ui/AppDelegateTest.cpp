#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/OperationControl.h"
#include "core/StagingFolders.h"
#include "engine/FileTransferJob.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferQueue.h"
#include "hexeditor/HexEditorModel.h"
#include "hexeditor/ui/HexEditorWindowController.h"
#include "platform/StandardPaths.h"
#include "platform/ui/QuitSignals.h"
#include "shell/ui/AppDelegate.h"
#include "shell/ui/FunctionKeyBar.h"
#include "shell/ui/FunctionKeyTileButton.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/MainWindowControllerTestAccess.h"
#include "shell/ui/MainWindowTestAccess.h"
#include "shell/ui/MainWindowTestSupport.h"
#include "shell/ui/SplashWindowController.h"
#include "support/QueueJobTesting.h"
#include "support/TempTree.h"

using namespace skerro;
namespace fs = std::filesystem;

namespace {

// Answers the next modal message box by pressing the button with this title (or Escape), and
// records what it asked.
struct AlertAnswer {
    QString message;
    QString informativeText;
    int shown = 0;
};

// Waits (on the event loop, up to ten seconds) for the alert, since it may come from a later event
// such as a signal.
void answerNextAlert(AlertAnswer& record, const QString& button, int attempts = 1000) {
    QTimer::singleShot(10, [&record, button, attempts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            if (attempts > 0) return answerNextAlert(record, button, attempts - 1);
            ADD_FAILURE() << "no alert";
            return;
        }
        ++record.shown;
        record.message = box->text();
        record.informativeText = box->informativeText();
        if (button.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QAbstractButton* candidate : box->buttons())
            if (candidate->text() == button) return candidate->click();
        ADD_FAILURE() << "no button " << button.toStdString();
        box->reject();
    });
}

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::resetUi();
        test::forgetSession();
    }
    void TearDown() override {
        FileTransferJob::setTestHookForTesting(nullptr);
        delegate.reset();
        test::resetUi();
    }

    void start() {
        delegate = std::make_unique<AppDelegate>();
        delegate->beginStartup();
        // The main window shows once the splash has had its time and faded out.
        ASSERT_TRUE(test::pumpUntil(
            [&] {
                return delegate->startupCompleted() && delegate->mainWindow()->isReady() &&
                       test::listingsDone(*delegate->mainWindow());
            },
            20));
        test::pumpEvents();
    }

    std::unique_ptr<AppDelegate> delegate;
};

// A protected copy through the program's queue that stops, paused, in the middle of its file.
class QuitWithRunningCopyTest : public AppDelegateTest {
protected:
    test::TempTree tree{{{"src/big.bin", std::string(2 * 1024 * 1024, 'x')}, {"dst/", ""}}};
    SafeCopyStore store{tree.path("SafeCopy")};
    std::atomic<bool> pausedInside{false};
    std::shared_ptr<QueueJob> job;

    void startCopy() {
        job = test::makeQueueJob("Copy", nullptr, FileActionSound::copy,
                                 [this](QueueJob& queued, const JobContext::ProgressHandler& report) {
                                     FileTransferJob::Options options;
                                     options.store = &store;
                                     options.policy = SafeCopyPolicy{true, true, true, SafeCopyPolicy::gibibyte};
                                     FileTransferJob transfer(FileTransferJob::Kind::copy, {tree.path("src/big.bin")},
                                                              tree.path("dst"), queued.control(), options);
                                     JobContext transferContext(transfer.control());
                                     transferContext.progressHandler = report;
                                     return transfer.run(transferContext);
                                 });
        FileTransferJob::setTestHookForTesting(
            [this, control = job->control()](FileTransferJob::TestPoint point, const SafeCopyRecord&) {
                if (point != FileTransferJob::TestPoint::beforeVerification) return;
                control->pause();
                pausedInside = true;
            });
        TransferQueue::shared().enqueue(job);
        ASSERT_TRUE(test::pumpUntil([&] { return pausedInside.load(); }, 20));
    }

    std::vector<std::string> partFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(tree.path("dst")))
            if (entry.path().filename().string().ends_with(".part")) names.push_back(entry.path().filename());
        return names;
    }
};

}  // namespace

TEST_F(QuitWithRunningCopyTest, QuittingAsksAndQuitAnywayLeavesNoPartialFileAndNoUnsettledRecord) {
    start();
    startCopy();
    ASSERT_EQ(partFiles().size(), 1u);

    AlertAnswer asked;
    answerNextAlert(asked, QString());  // Escape: Cancel
    EXPECT_FALSE(delegate->shouldTerminate());
    EXPECT_EQ(asked.message, QStringLiteral("1 transfers are still running."));
    EXPECT_EQ(asked.informativeText,
              QStringLiteral("Quitting cancels them. Files that are partially copied are removed."));
    EXPECT_EQ(job->state(), QueueJob::State::running) << "Cancel keeps the transfer going";
    EXPECT_FALSE(job->control()->isCancelled());

    answerNextAlert(asked, QStringLiteral("Quit Anyway"));
    EXPECT_TRUE(delegate->shouldTerminate());
    // Quitting waited until the cancelled copy had cleaned up after itself.
    EXPECT_EQ(job->state(), QueueJob::State::cancelled);
    EXPECT_TRUE(partFiles().empty());
    EXPECT_FALSE(fs::exists(tree.path("dst/big.bin")));
    EXPECT_TRUE(store.pendingEntries().empty()) << "the journal holds no unsettled record of the copy";
    ASSERT_NE(MainWindowTestAccess::note(*delegate->mainWindow()->window()), nullptr)
        << "the window said why it waited";
    EXPECT_TRUE(MainWindowTestAccess::note(*delegate->mainWindow()->window())->isHidden());
}

TEST_F(QuitWithRunningCopyTest, ClosingTheWindowCtrlQSigtermAndTheQuitTileAllAskTheOneQuestion) {
    start();
    installQuitSignals([this] { delegate->requestTermination(); });
    startCopy();
    MainWindow* window = delegate->mainWindow()->window();
    AlertAnswer asked;

    answerNextAlert(asked, QString());
    window->close();
    EXPECT_TRUE(test::pumpUntil([&] { return asked.shown == 1; }, 10));
    test::pumpEvents();
    EXPECT_FALSE(window->isHidden()) << "refusing to quit keeps the window open";

    answerNextAlert(asked, QString());
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(test::pumpUntil([&] { return asked.shown == 2; }, 10));

    answerNextAlert(asked, QString());
    ::raise(SIGTERM);
    EXPECT_TRUE(test::pumpUntil([&] { return asked.shown == 3; }, 10));
    test::pumpEvents();

    // The quit tile of the function-key bar.
    QAbstractButton* quitTile = nullptr;
    for (FunctionKeyTileButton* tile : MainWindowControllerTestAccess::functionBar(*delegate->mainWindow())->buttons())
        if (tile->objectName() == QStringLiteral("quit")) quitTile = tile;
    ASSERT_NE(quitTile, nullptr);
    answerNextAlert(asked, QString());
    quitTile->click();
    EXPECT_TRUE(test::pumpUntil([&] { return asked.shown == 4; }, 10));
    test::pumpEvents();
    EXPECT_EQ(job->state(), QueueJob::State::running);

    // Done with it: the copy is cancelled so the next test finds an idle queue.
    TransferQueue::shared().cancel(job);
    test::pumpUntil([&] { return !job->isActive(); }, 20);
}

TEST_F(AppDelegateTest, WithoutTransfersQuittingIsDecidedAtOnceAndTerminationTidiesUp) {
    start();
    const fs::path staging = makeStagingFolder();
    EXPECT_TRUE(delegate->shouldTerminate());
    delegate->willTerminate();
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_TRUE(UserDefaults::standard().data(SessionStore::tabsKey)) << "the session is saved";
}

TEST_F(AppDelegateTest, AWindowWithUnsavedChangesCanKeepTheProgramRunning) {
    start();
    int asked = 0;
    delegate->closeConfirmations.push_back([&] {
        ++asked;
        return false;
    });
    EXPECT_FALSE(delegate->shouldTerminate());
    EXPECT_EQ(asked, 1);
}

TEST_F(AppDelegateTest, AHexEditorWithUnsavedChangesIsAskedBeforeQuitting) {
    start();
    test::TempTree tree({{"data.bin", "abc"}});
    openHexEditor(tree.path("data.bin"), [] {});
    ASSERT_EQ(HexEditorWindowController::openHexEditorWindows().size(), 1u);
    HexEditorModel& model = *HexEditorWindowController::openHexEditorWindows().front()->model();
    model.setLocked(false);
    model.editText = "00";
    model.editBytes(HexEditOperation::overwrite);
    int askedAfter = 0;
    delegate->closeConfirmations.push_back([&] {
        ++askedAfter;
        return true;
    });
    AlertAnswer record;
    answerNextAlert(record, "Cancel");
    EXPECT_FALSE(delegate->shouldTerminate());
    EXPECT_EQ(record.message, "Unsaved hex changes");
    EXPECT_EQ(askedAfter, 0) << "nothing after the refusal is asked";
    model.undoOrRedo(false);
    EXPECT_TRUE(delegate->shouldTerminate()) << "nothing unsaved any more";
    HexEditorWindowController::openHexEditorWindows().front()->window()->close();
}

TEST_F(AppDelegateTest, AHexEditorsVetoStopsAnUpdatesRelaunch) {
    start();
    test::TempTree tree({{"data.bin", "abc"}});
    openHexEditor(tree.path("data.bin"), [] {});
    ASSERT_EQ(HexEditorWindowController::openHexEditorWindows().size(), 1u);
    HexEditorModel& model = *HexEditorWindowController::openHexEditorWindows().front()->model();
    model.setLocked(false);
    model.editText = "00";
    model.editBytes(HexEditOperation::overwrite);
    AlertAnswer record;
    answerNextAlert(record, "Cancel");
    delegate->relaunchForUpdate();
    EXPECT_EQ(record.message, "Unsaved hex changes");
    EXPECT_FALSE(delegate->relaunchRequested()) << "the running build stays";
    model.undoOrRedo(false);
    HexEditorWindowController::openHexEditorWindows().front()->window()->close();
}

TEST_F(AppDelegateTest, FilesHandedToTheProgramOpenInTheActivePanelOnceItIsReady) {
    test::TempTree tree({{"a/first.txt", "1"}, {"b/second.txt", "2"}, {"c/", ""}});
    delegate = std::make_unique<AppDelegate>();
    // Before the main window is ready only the latest wait.
    delegate->handleOpenURLs({tree.path("a/first.txt")});
    delegate->handleOpenURLs({tree.path("b/second.txt"), tree.path("c")});
    EXPECT_EQ(delegate->pendingOpenURL(), tree.path("b/second.txt"));
    delegate->applicationDidFinishLaunching();
    int finished = 0;
    delegate->onStartupFinished = [&] { ++finished; };
    ASSERT_TRUE(test::pumpUntil([&] { return finished == 1; }, 20));
    delegate->beginStartup();  // runs once
    test::pumpUntil([&] { return test::listingsDone(*delegate->mainWindow()); }, 20);
    MainWindowController& window = *delegate->mainWindow();
    EXPECT_EQ(window.activePanel().tabs().current().directory, tree.path("b"));
    ASSERT_TRUE(window.activePanel().cursorItem());
    EXPECT_EQ(window.activePanel().cursorItem()->name, "second.txt");
    EXPECT_FALSE(delegate->pendingOpenURL());

    // Once running: a folder is shown at once; a path that no longer exists changes nothing.
    delegate->handleOpenURLs({tree.path("c"), tree.path("a")});
    EXPECT_EQ(window.activePanel().tabs().current().directory, tree.path("c"));
    // The folder shown already is not listed a second time (as when a start names the restored folder).
    test::pumpUntil([&] { return test::listingsDone(window); }, 20);
    delegate->handleOpenURLs({tree.path("c")});
    EXPECT_FALSE(window.activePanel().isLoadingListing());
    EXPECT_EQ(window.activePanel().tabs().current().directory, tree.path("c"));
    delegate->handleOpenURLs({tree.path("gone")});
    EXPECT_EQ(window.activePanel().tabs().current().directory, tree.path("c"));
    EXPECT_TRUE(window.window()->isVisible());
}

TEST_F(AppDelegateTest, TheSplashShowsTheScanThenFadesIntoTheMainWindowWithTheResultInstalledOnce) {
    test::TempTree tree({{"a/first.txt", "1"}});
    std::atomic<int> installs{0};
    std::vector<std::string> splashTexts;
    delegate = std::make_unique<AppDelegate>();
    delegate->startupScan = [&](OperationControl&, const std::function<void(const StartupScanProgress&)>& progress) {
        progress({0, 4, 0});
        progress({4, 4, 1});
        return StartupScanReport{1, [&] { ++installs; }};
    };
    delegate->beginStartup();
    delegate->handleOpenURLs({tree.path("a/first.txt")});  // handed over during the splash
    SplashWindowController* splash = delegate->splashWindow();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    ASSERT_TRUE(test::pumpUntil([&] { return splash->statusFraction() == 1.0; }, 10));
    EXPECT_EQ(splash->statusText(), "Application scan finished · 1 issues");
    EXPECT_FALSE(delegate->startupCompleted());
    EXPECT_FALSE(delegate->mainWindow()->window()->isVisible()) << "the main window waits for the splash";

    ASSERT_TRUE(test::pumpUntil([&] { return delegate->startupCompleted(); }, 20));
    EXPECT_EQ(delegate->splashWindow(), nullptr);
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(delegate->mainWindow()->window()->isVisible());
    test::pumpUntil([&] { return test::listingsDone(*delegate->mainWindow()); }, 20);
    EXPECT_EQ(delegate->mainWindow()->activePanel().tabs().current().directory, tree.path("a"));
    EXPECT_FALSE(delegate->pendingOpenURL());
}

TEST_F(AppDelegateTest, QuittingDuringTheSplashStopsTheScanAndInstallsNothing) {
    std::atomic<bool> scanning{false};
    std::atomic<bool> stopped{false};
    std::atomic<int> installs{0};
    delegate = std::make_unique<AppDelegate>();
    delegate->startupScan = [&](OperationControl& control, const std::function<void(const StartupScanProgress&)>&) {
        scanning = true;
        try {
            for (;;) {
                control.checkpoint();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        } catch (...) {
            stopped = true;
            throw;
        }
        return StartupScanReport{0, [&] { ++installs; }};
    };
    delegate->beginStartup();
    ASSERT_TRUE(test::pumpUntil([&] { return scanning.load() && delegate->mainWindow()->isReady(); }, 20));
    delegate->willTerminate();
    ASSERT_TRUE(test::pumpUntil([&] { return stopped.load(); }, 10));
    test::pumpUntil([] { return false; }, 0.5);
    EXPECT_EQ(installs, 0);
    EXPECT_FALSE(delegate->startupCompleted());
}

TEST_F(AppDelegateTest, AVisibleAboutWindowIsBroughtForwardAndAClosedOneBuiltAnew) {
    delegate = std::make_unique<AppDelegate>();
    delegate->presentAbout();
    SplashWindowController* about = delegate->aboutWindow();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->mode(), SplashWindowController::Mode::about);
    ASSERT_TRUE(QTest::qWaitForWindowActive(about->window())) << "About takes the focus";
    delegate->presentAbout();
    EXPECT_EQ(delegate->aboutWindow(), about) << "not duplicated";
    QTest::keyClick(about->window(), Qt::Key_Escape);
    EXPECT_FALSE(about->isVisible());
    delegate->presentAbout();
    EXPECT_NE(delegate->aboutWindow(), nullptr);
    EXPECT_TRUE(delegate->aboutWindow()->isVisible());
    delegate->aboutWindow()->closeWindow();
}
