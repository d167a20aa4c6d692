/*
 * Pins down how a notification center delivers: handlers run inside the post, on the posting
 * thread, in the order they were added, and only while their observation token lives. Each test
 * has its own center, so nothing leaks between them.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/NotificationCenter.h"

using namespace skerro;

TEST(NotificationCenterTest, DeliversByNameAndSenderOnThePostingThread) {
    NotificationCenter center;
    int sender = 0;
    int other = 0;
    std::vector<std::string> seen;
    auto any = center.addObserver(
        "Changed", [&](const Notification& n) { seen.push_back("any:" + std::any_cast<std::string>(n.userInfo)); });
    auto bySender = center.addObserver(
        "Changed", [&](const Notification&) { seen.push_back("sender"); }, &sender);
    auto unrelated = center.addObserver("Other", [&](const Notification&) { seen.push_back("other"); });

    center.post("Changed", &sender, std::string("1"));
    center.post("Changed", &other, std::string("2"));
    // The handler bound to &sender skips the second post, which comes from &other.
    EXPECT_EQ(seen, (std::vector<std::string>{"any:1", "sender", "any:2"}));

    std::thread::id deliveredOn;
    auto threadCheck =
        center.addObserver("Thread", [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread poster([&] { center.post("Thread"); });
    // Read before the join, after which the thread object no longer has an id.
    std::thread::id posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(deliveredOn, posterId);
}

TEST(NotificationCenterTest, ObservationEndsWithItsTokenEvenDuringDelivery) {
    NotificationCenter center;
    int first = 0;
    int second = 0;
    // Declared ahead of the first handler, which captures it by reference, and filled only once
    // that handler is registered.
    NotificationCenter::Observation secondObservation;
    auto firstObservation = center.addObserver("N", [&](const Notification&) {
        ++first;
        secondObservation.reset();  // removed while this notification is delivered
    });
    secondObservation = center.addObserver("N", [&](const Notification&) { ++second; });
    center.post("N");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    {
        // Moving hands over the observation, so it ends with this block and the last post leaves
        // the count at 2.
        auto moved = std::move(firstObservation);
        center.post("N");
        EXPECT_EQ(first, 2);
    }
    center.post("N");
    EXPECT_EQ(first, 2);
}

TEST(NotificationCenterTest, HandlersMayPostAndObserveReentrantly) {
    NotificationCenter center;
    int inner = 0;
    std::vector<NotificationCenter::Observation> added;
    auto outer = center.addObserver("Outer", [&](const Notification&) {
        // Kept in the outer list, because a token local to the handler would end the observation
        // on return.
        added.push_back(center.addObserver("Inner", [&](const Notification&) { ++inner; }));
        center.post("Inner");
    });
    center.post("Outer");
    EXPECT_EQ(inner, 1);
}
