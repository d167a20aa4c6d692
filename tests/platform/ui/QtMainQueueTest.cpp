#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "platform/Dispatch.h"
#include "platform/ui/QtMainQueue.h"
#include "support/TestProcess.h"

using namespace skerro;

// The test main installed the Qt main queue on the GUI thread.

// Blocking on the main queue is for workers; on the GUI thread it would wait for itself.
TEST(QtMainQueueTest, SyncOnTheGuiThreadIsRefusedInDebugBuilds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEBUG_DEATH(Dispatch::main().sync([] {}), "main thread");
}

TEST(QtMainQueueTest, WorkerSyncIsAnsweredOnTheGuiThreadByTheEventLoop) {
    std::atomic<bool> onGuiThread{false};
    std::atomic<bool> sawException{false};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        Dispatch::main().sync([&] { onGuiThread = QThread::currentThread() == qApp->thread(); });
        try {
            Dispatch::main().sync([] { throw std::runtime_error("refused"); });
        } catch (const std::runtime_error&) {
            sawException = true;
        }
        finished = true;
    });
    // Only Qt's event loop runs here; no test pump drains the queue.
    const bool answered = QTest::qWaitFor([&] { return finished.load(); }, 5000);
    worker.join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(onGuiThread);
    EXPECT_TRUE(sawException);
}

TEST(QtMainQueueTest, WorkerSyncIsAnsweredWhileAModalDialogWaitsForTheUser) {
    // A worker asking the user (a conflict prompt) while another modal dialog is open.
    QDialog dialog;
    std::atomic<bool> answered{false};
    std::thread worker;
    QTimer::singleShot(0, &dialog, [&] {
        worker = std::thread([&] {
            Dispatch::main().sync([&] {
                answered = true;
                dialog.accept();
            });
        });
    });
    QTimer::singleShot(5000, &dialog, [&] { dialog.reject(); });  // a deadlock would end here
    dialog.exec();
    worker.join();
    EXPECT_TRUE(answered);
}

TEST(QtMainQueueTest, InstallingOffTheGuiThreadStopsTheProgram) {
    int status = test::runInChild([] {
        std::thread other([] { installQtMainQueue(); });
        other.join();
        return 0;
    });
    EXPECT_NE(status, 0) << "installing the main queue on a thread other than the GUI thread must not pass";
}
