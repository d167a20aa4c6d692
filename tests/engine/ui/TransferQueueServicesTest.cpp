// What the user interface gives the process's transfer queue.
#include <gtest/gtest.h>

#include <QTest>

#include "engine/TransferQueue.h"
#include "engine/ui/TransferQueueServices.h"
#include "platform/ui/Sounds.h"
#include "settings/AppSettings.h"
#include "settings/ui/FileActionSoundPlayback.h"
#include "support/QueueJobTesting.h"

using namespace skerro;

TEST(TransferQueueServicesTest, ACleanJobOfTheSharedQueuePlaysItsSuccessSound) {
    AppSettings::shared().setActionSounds(true);
    installTransferQueueServices();
    ASSERT_EQ(loadedSound(FileActionSound::move), nullptr);

    auto job = test::makeQueueJob("Move", nullptr, FileActionSound::move,
                                  [](QueueJob&, const JobContext::ProgressHandler&) { return TransferResult{}; });
    TransferQueue::shared().enqueue(job);
    // Only Qt's event loop drives the main queue here, as in the program.
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->state() == QueueJob::State::finished; }, 5000));
    const Sound* played = loadedSound(FileActionSound::move);
    ASSERT_NE(played, nullptr) << "the move sound was not played";
    // Qt reads the sound on a thread of its own; a process that ends while it reads leaves that
    // thread's buffers unfreed, which the leak checker would report.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !played->isLoading(); }, 5000));
}
