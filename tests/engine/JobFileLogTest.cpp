/*
 * Feeds a job's file log with state changes and checks the entries, their ids and the revision
 * counter that result. A record for a path settles that path's active entry if it has one and
 * otherwise appends a new entry with the next id. The log is bounded, so ids and positions in the
 * list agree only until the oldest entries are dropped.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/JobFileLog.h"

using namespace skerro;
using State = JobFileLog::State;

TEST(JobFileLogTest, AnUpdateFindsTheItemsActiveEntryHoweverManyCameAfterIt) {
    JobFileLog log;
    log.record("/a", 10, State::active);
    log.record("/a", std::nullopt, State::done);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0], (JobFileLog::Entry{0, "/a", 10, State::done})) << "the size stays when none is given";

    log.record("/a", 5, State::done);
    ASSERT_EQ(log.entries().size(), 2u) << "an entry no longer active is not updated";

    log.record("/b", 0, State::active);
    // Eight settled entries now follow "/b", which makes it the ninth from the end when its
    // outcome arrives.
    for (int i = 0; i < 8; ++i) log.record("/other" + std::to_string(i), -3, State::done);
    log.record("/b", 7, State::failed);
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 11u) << "the ninth-newest active entry is found too";
    EXPECT_EQ(entries[2], (JobFileLog::Entry{2, "/b", 7, State::failed}));
    EXPECT_EQ(entries[3].size, 0) << "sizes below 1 are kept as 0";

    log.record("/c", 1, State::active);
    log.record("/c", 2, State::skipped);
    EXPECT_EQ(log.entries().back(), (JobFileLog::Entry{11, "/c", 2, State::skipped}));
    // Each of the 15 record calls so far raised the revision by one, updates as well as additions,
    // while only 12 entries exist.
    EXPECT_EQ(log.revision(), 15);
}

// Many files in flight at once, as a job that takes a folder's small files through their states
// together has them: each file's outcome lands on its own entry, in whatever order they end.
TEST(JobFileLogTest, ManyFilesInFlightEachSettleTheirOwnEntry) {
    JobFileLog log;
    constexpr int inFlight = 40;
    for (int i = 0; i < inFlight; ++i) log.record("/f" + std::to_string(i), i + 1, State::active);
    // Even files finish in the order they started, odd ones from 39 down to 1, so matching by
    // position or by age would settle the wrong entries.
    for (int i = 0; i < inFlight; i += 2) log.record("/f" + std::to_string(i), std::nullopt, State::done);
    for (int i = inFlight - 1; i > 0; i -= 2) log.record("/f" + std::to_string(i), std::nullopt, State::failed);
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(inFlight)) << "no file appended a second time";
    for (int i = 0; i < inFlight; ++i) {
        EXPECT_EQ(entries[i],
                  (JobFileLog::Entry{i, "/f" + std::to_string(i), i + 1, i % 2 == 0 ? State::done : State::failed}))
            << i;
    }
}

TEST(JobFileLogTest, KeepsTheNewestFiveHundredOncePastSixHundred) {
    JobFileLog log;
    for (int i = 0; i < 600; ++i) log.record("/f" + std::to_string(i), 1, State::done);
    EXPECT_EQ(log.entries().size(), 600u);
    // The 601st entry triggers the trim. Ids 0 to 100 go and 101 to 600 stay; trimming down to 500
    // leaves room for another 100 before the next trim.
    log.record("/f600", 1, State::done);
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 500u);
    EXPECT_EQ(entries.front().id, 101);
    EXPECT_EQ(entries.back().id, 600);
    // Ids are not handed out again after a trim: the next one follows the newest entry, not the
    // number of entries kept.
    EXPECT_EQ(log.nextID(), 601);
    log.record("/f601", 1, State::done);
    EXPECT_EQ(log.entries().size(), 501u);
}

TEST(JobFileLogTest, MarkActiveSettlesWhatIsLeftAndRaisesTheRevisionOnce) {
    JobFileLog log;
    log.record("/a", 1, State::active);
    log.record("/b", 1, State::done);
    log.record("/c", 1, State::active);
    const std::int64_t before = log.revision();
    // Two entries change here but the revision rises once, and "/b", already done, keeps its
    // state.
    log.markActive(State::cancelled);
    EXPECT_EQ(log.revision(), before + 1);
    auto entries = log.entries();
    EXPECT_EQ(entries[0].state, State::cancelled);
    EXPECT_EQ(entries[1].state, State::done);
    EXPECT_EQ(entries[2].state, State::cancelled);
    log.markActive(State::failed);
    EXPECT_EQ(log.revision(), before + 1) << "nothing changed, no new revision";
}

TEST(JobFileLogTest, TheCurrentLogBelongsToItsThread) {
    auto log = std::make_shared<JobFileLog>();
    {
        JobFileLog::CurrentScope scope(log);
        EXPECT_EQ(JobFileLog::current(), log);
        // Starts out non-null, so the null found after the join must have come from the other
        // thread.
        std::shared_ptr<JobFileLog> seenElsewhere = log;
        std::thread([&] { seenElsewhere = JobFileLog::current(); }).join();
        EXPECT_EQ(seenElsewhere, nullptr);
    }
    EXPECT_EQ(JobFileLog::current(), nullptr);
}
