#pragma once

// What the transfer window tests share: answering the application-modal prompts from the event loop
// they run in, real copy jobs through the shared queue, and a fixture that leaves the queue and the
// windows as it found them.
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "core/OperationControl.h"
#include "engine/FileTransferJob.h"
#include "engine/SafeCopyStore.h"
#include "engine/TransferPrompts.h"
#include "engine/TransferQueue.h"
#include "engine/ui/ProgressWindowController.h"
#include "engine/ui/ProgressWindowControllerTestAccess.h"
#include "engine/ui/TransferQueueServices.h"
#include "platform/Dispatch.h"
#include "settings/AppSettings.h"
#include "support/PoolThreads.h"
#include "support/QueueJobTesting.h"
#include "support/UiTesting.h"

namespace skerro::test {

// Answers modal dialogs as they appear. A timer looks at the application's modal widget every few
// milliseconds, from whatever event loop runs (the prompt's own included), and hands each new one to
// `answer`, which must close it by pressing a button or a key.
class ModalAnswerer {
public:
    explicit ModalAnswerer(std::function<void(QWidget& modal)> answer) : answer_(std::move(answer)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    ~ModalAnswerer() {
        timer_.stop();
        // A prompt left open would keep its worker waiting for ever.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "a modal dialog was left open";
            modal->close();
        }
    }
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    int answered() const { return answered_; }

private:
    void look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || modal->property("answeredByTest").toBool()) return;
        modal->setProperty("answeredByTest", true);
        ++answered_;
        answer_(*modal);
    }

    std::function<void(QWidget&)> answer_;
    QTimer timer_;
    int answered_ = 0;
};

// A real key press where the prompt's keyboard focus is.
inline void pressKey(QWidget& prompt, Qt::Key key) {
    QWidget* target = prompt.focusWidget() != nullptr ? prompt.focusWidget() : &prompt;
    QTest::keyClick(target, key);
}

// Makes the calling thread reach files as the unprivileged user "nobody" (uid and gid 65534) while
// it lives. File-system identities are per thread on Linux, so the rest of the process, the prompt
// on the main thread included, keeps its rights; the test can then fix a permission while the job
// waits for its answer.
class FileSystemUserScope {
public:
    FileSystemUserScope() {
        previousGroup_ = ::setfsgid(65534);
        previousUser_ = ::setfsuid(65534);
    }
    ~FileSystemUserScope() {
        ::setfsuid(static_cast<uid_t>(previousUser_));
        ::setfsgid(static_cast<gid_t>(previousGroup_));
    }
    FileSystemUserScope(const FileSystemUserScope&) = delete;
    FileSystemUserScope& operator=(const FileSystemUserScope&) = delete;

private:
    int previousUser_;
    int previousGroup_;
};

// A copy job made the way the copy command makes one: interactive prompts, the queue's progress.
struct CopyJobSetup {
    std::vector<std::filesystem::path> sources;
    std::filesystem::path destination;
    SafeCopyStore* store = nullptr;
    bool asNobody = false;  // the job reaches files as "nobody" (FileSystemUserScope)
    // Called with every progress report after the queue has it, on the job's thread.
    std::function<void(const TransferProgress&)> afterReport;
};

inline std::shared_ptr<QueueJob> makeCopyJob(CopyJobSetup setup) {
    return test::makeQueueJob("Copy", nullptr, FileActionSound::copy,
                              [setup](QueueJob& job, const JobContext::ProgressHandler& report) {
                                  std::unique_ptr<FileSystemUserScope> nobody;
                                  if (setup.asNobody) nobody = std::make_unique<FileSystemUserScope>();
                                  FileTransferJob::Options options;
                                  options.store = setup.store;
                                  options.policy = SafeCopyPolicy{true, true, true, SafeCopyPolicy::gibibyte};
                                  options.queueJobID = job.id();
                                  FileTransferJob transfer(FileTransferJob::Kind::copy, setup.sources,
                                                           setup.destination, job.control(), options);
                                  JobContext transferContext(transfer.control());
                                  transferContext.conflictHandler = askConflictOnMain;
                                  transferContext.errorHandler = askErrorOnMain;
                                  transfer.reportInterval = 0;
                                  transferContext.progressHandler = [&](const TransferProgress& progress) {
                                      report(progress);
                                      if (setup.afterReport) setup.afterReport(progress);
                                  };
                                  return transfer.run(transferContext);
                              });
}

inline std::shared_ptr<QueueJob> makeCopyJob(std::vector<std::filesystem::path> sources,
                                             std::filesystem::path destination, SafeCopyStore* store,
                                             bool asNobody = false) {
    CopyJobSetup setup;
    setup.sources = std::move(sources);
    setup.destination = std::move(destination);
    setup.store = store;
    setup.asNobody = asNobody;
    return makeCopyJob(std::move(setup));
}

// A job whose work reports the given progress and then waits until released (or, with
// `honourCancel`, until cancelled); it ends as its control says.
struct HeldJob {
    std::shared_ptr<QueueJob> job;
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> started = std::make_shared<std::atomic<bool>>(false);
};

inline HeldJob makeHeldJob(const std::string& title, TransferProgress progress, bool honourCancel = true,
                           std::function<void(QueueJob&)> beforeReport = {}) {
    HeldJob held;
    held.job = test::makeQueueJob(title, nullptr, std::nullopt,
                                  [progress, honourCancel, beforeReport, release = held.release,
                                   started = held.started](QueueJob& job, const JobContext::ProgressHandler& report) {
                                      if (beforeReport) beforeReport(job);
                                      report(progress);
                                      *started = true;
                                      while (!*release && !(honourCancel && job.control()->isCancelled()))
                                          std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                      TransferResult result;
                                      result.cancelled = job.control()->isCancelled();
                                      return result;
                                  });
    return held;
}

// Every test starts with the program's prompts and progress window installed, no sounds, an empty
// queue and no windows, and leaves it so.
class TransferUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        emptyQueue();
        resetUi();
        installTransferQueueServices();
        AppSettings::shared().setActionSounds(false);
    }

    void TearDown() override {
        emptyQueue();
        for (auto& controller : std::vector(ProgressWindowController::openWindows()))
            if (ProgressWindowControllerTestAccess::window(*controller) != nullptr)
                ProgressWindowControllerTestAccess::window(*controller)->close();
        resetUi();
    }

    static void emptyQueue() {
        TransferQueue& queue = TransferQueue::shared();
        queue.cancelAll();
        EXPECT_TRUE(pumpUntil([&] { return queue.activeJobCount() == 0; }, 20)) << "a job still runs";
        queue.clearFinished();
    }
};

}  // namespace skerro::test
