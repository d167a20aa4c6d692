/*
 * Raises SIGTERM and SIGINT in the test process and counts the callbacks before and after events
 * are pumped.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include "platform/ui/QuitSignals.h"
#include "support/UiTesting.h"

using namespace skerro;

TEST(QuitSignalsTest, TermAndInterruptBecomeQuitRequestsOnTheEventLoop) {
    int requests = 0;
    installQuitSignals([&] { ++requests; });
    ::raise(SIGTERM);
    EXPECT_EQ(requests, 0) << "nothing runs inside the signal handler";
    test::pumpEvents();
    EXPECT_EQ(requests, 1);
    ::raise(SIGINT);
    ::raise(SIGTERM);
    // Both signals are pending together here and must still count as two requests.
    test::pumpEvents();
    EXPECT_EQ(requests, 3) << "the process is still alive and every signal was one request";
}
