#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>

#include "platform/Dispatch.h"
#include "platform/ui/QtMainQueue.h"
#include "platform/ui/WebView.h"
#include "support/TestEnvironment.h"

int main(int argc, char** argv) {
    skerro::test::setUpTestProcess();
    ::testing::InitGoogleTest(&argc, argv);
    skerro::WebView::prepareEngine();
    QApplication app(argc, argv);
    skerro::installQtMainQueue();
    const int status = RUN_ALL_TESTS();
    // Background work a test started (a preview decoding a picture, say) must not run into the
    // toolkit while the application object is destroyed. A worker still blocked after the wait is
    // left behind, as it would be at the program's own exit.
    if (!skerro::Dispatch::waitUntilIdle(3)) std::fprintf(stderr, "SKERRO-POOL-BUSY-AT-EXIT\n");
    return status;
}
