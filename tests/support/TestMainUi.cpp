#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdio>

#include "engine/BackgroundJob.h"
#include "platform/Dispatch.h"
#include "platform/ui/QtMainQueue.h"
#include "platform/ui/WebView.h"
#include "shell/Termination.h"
#include "support/TestEnvironment.h"
#include "support/UiTesting.h"

int main(int argc, char** argv) {
    skerro::test::setUpTestProcess();
    ::testing::InitGoogleTest(&argc, argv);
    skerro::WebView::prepareEngine();
    QApplication app(argc, argv);
    skerro::installQtMainQueue();
    int status = RUN_ALL_TESTS();
    // A window's background work (a file still loading into an editor) must not run into the toolkit
    // while the application object is destroyed: it is cancelled and waited for as the program's quit
    // does, only longer, since a loaded machine is slow. Work that outlives that has ignored its cancel,
    // which fails the run.
    if (!skerro::Termination::stopBackgroundWork(120, [](double seconds) {
            skerro::test::pumpEvents();
            QTest::qWait(static_cast<int>(seconds * 1000));
        })) {
        std::fprintf(stderr, "SKERRO-BACKGROUND-WORK-AT-EXIT: %zu runs or calls did not end after their cancel\n",
                     skerro::BackgroundJob::outstandingCount());
        status = 1;
    }
    // Other pool work (a preview decoding a picture, say) gets a while too. A worker still blocked
    // after the wait is left behind, as it would be at the program's own exit.
    if (!skerro::Dispatch::waitUntilIdle(3)) std::fprintf(stderr, "SKERRO-POOL-BUSY-AT-EXIT\n");
    return status;
}
