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
#include "platform/QtMainQueue.h"
#include "support/TestProcess.h"

using namespace skerro;

// The test main installed the Qt main queue on the GUI thread.

TEST(QtMainQueueTest, SyncOnTheGuiThreadRunsInlineAlsoInsideQueuedWorkAndModalLoops) {
    int ran = 0;
    Dispatch::main().sync([&] { ran = 1; });
    EXPECT_EQ(ran, 1) << "a sync made on the GUI thread must not wait for the event loop";

    // From work the event loop delivered, and from inside a modal dialog's own loop.
    std::atomic<bool> done{false};
    Dispatch::main().async([&] {
        Dispatch::main().sync([&] { ran = 2; });
        QDialog dialog;
        QTimer::singleShot(0, &dialog, [&] {
            Dispatch::main().sync([&] { ran = 3; });
            dialog.accept();
        });
        dialog.exec();
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
    EXPECT_EQ(ran, 3);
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
