/*
 * Feeds a meter running byte totals with explicit times, so that rates and estimates can be
 * checked without a real clock.
 */
#include <gtest/gtest.h>

#include "engine/SpeedMeter.h"

using namespace skerro;

TEST(SpeedMeterTest, RateNeedsAQuarterSecondAndTheEstimateOneAndAHalf) {
    SpeedMeter meter(5.0, 100.0);
    meter.reset(0, 100.0);
    EXPECT_EQ(meter.bytesPerSecond(), 0);
    meter.add(1000, 100.2);
    EXPECT_EQ(meter.bytesPerSecond(), 0) << "0.2 s is too short for a rate";
    meter.add(4000, 101.0);
    // 4000 bytes over the 1.0 s since the reset.
    EXPECT_DOUBLE_EQ(meter.bytesPerSecond(), 4000.0);
    EXPECT_EQ(meter.remainingSeconds(10000, 4000), std::nullopt) << "1.0 s of samples gives no estimate";
    meter.add(6000, 101.5);
    // The rate is 6000 bytes / 1.5 s = 4000 per second, and the 4000 bytes left take 1.0 s.
    EXPECT_DOUBLE_EQ(meter.remainingSeconds(10000, 6000).value(), 1.0);
    EXPECT_DOUBLE_EQ(meter.remainingSeconds(100, 6000).value(), 0.0) << "never below zero";
}

TEST(SpeedMeterTest, KeepsItsWindowButNeverFewerThanTwoSamples) {
    SpeedMeter meter(5.0, 0.0);
    meter.reset(0, 0.0);
    meter.add(100, 1.0);
    meter.add(200, 20.0);
    // At 20.0 both earlier samples are outside the 5 s window, but only the one at 0.0 may go.
    ASSERT_EQ(meter.samples.size(), 2u) << "old samples go while three or more are left";
    EXPECT_EQ(meter.samples.front().time, 1.0);
    meter.add(300, 40.0);
    EXPECT_EQ(meter.samples.size(), 2u);
    // From 200 at 20.0 to 300 at 40.0: 100 bytes in 20 s.
    EXPECT_DOUBLE_EQ(meter.bytesPerSecond(), 5.0) << "the two survivors, however old";
    meter.add(400, 41.0);
    meter.add(500, 42.0);
    EXPECT_EQ(meter.samples.size(), 3u);
    EXPECT_EQ(meter.samples.front().time, 40.0);

    meter.reset(50, 50.0);
    EXPECT_EQ(meter.samples.size(), 1u);
    EXPECT_EQ(meter.started, 50.0);
    EXPECT_EQ(meter.bytesPerSecond(), 0);
}
