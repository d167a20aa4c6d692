#include "platform/Calendar.h"

#include <gtest/gtest.h>

#include <chrono>

namespace skerro {
namespace {

using namespace std::chrono_literals;

TEST(CalendarTest, DaysAndUnitsFollowTheZoneAndTheLocale) {
    const Calendar berlin("Europe/Berlin", "de_DE");
    const Date midnight = *berlin.date(2026, 3, 2);
    // Midnight in Berlin in winter is 23:00 UTC the day before.
    EXPECT_EQ(secondsSince1970(midnight), 1772406000.0);
    EXPECT_EQ(berlin.startOfDay(midnight + 23h + 59min), midnight);
    EXPECT_EQ(berlin.year(*berlin.date(2025, 12, 31) + 23h), 2025);

    // The German week starts on Monday, the American one on Sunday.
    EXPECT_EQ(berlin.interval(Calendar::Unit::week, midnight + 5h)->first, midnight);
    const Calendar american("Europe/Berlin", "en_US");
    EXPECT_EQ(american.interval(Calendar::Unit::week, midnight + 5h)->first, *berlin.date(2026, 3, 1));
    EXPECT_EQ(berlin.interval(Calendar::Unit::month, midnight)->second, *berlin.date(2026, 4, 1));
    EXPECT_EQ(berlin.interval(Calendar::Unit::year, midnight)->first, *berlin.date(2026, 1, 1));

    // One month back from 31 March is the last day of February, not a day in March.
    EXPECT_EQ(berlin.adding(Calendar::Unit::month, -1, *berlin.date(2026, 3, 31)), *berlin.date(2026, 2, 28));
    // Across the change to summer time a day is 23 hours long and still one day.
    EXPECT_EQ(berlin.adding(Calendar::Unit::day, 1, *berlin.date(2026, 3, 29)), *berlin.date(2026, 3, 30));
    EXPECT_EQ(*berlin.date(2026, 3, 30) - *berlin.date(2026, 3, 29), 23h);
}

}  // namespace
}  // namespace skerro
