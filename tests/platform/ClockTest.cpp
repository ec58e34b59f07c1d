/*
 * Checks the wrapping 32-bit millisecond arithmetic of TimeDiff and TimeReached against a table,
 * and that the millisecond and performance clocks never run backwards between two reads.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

TEST(ClockTest, DifferencesAndReachedSurviveTheWrap) {
  struct Case {
    std::uint32_t now, t;
    std::int32_t diff;
    bool reached;
  };
  const Case cases[] = {
      {100, 100, 0, true},          {101, 100, 1, true},
      {99, 100, -1, false},         {5, 0xFFFFFFFBu, 10, true}, // now has wrapped past t
      {0xFFFFFFFBu, 5, -10, false},                             // t lies just after the wrap
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimeDiff(c.now, c.t), c.diff) << c.now << " - " << c.t;
    EXPECT_EQ(TimeReached(c.now, c.t), c.reached) << c.now << " vs " << c.t;
  }
}

TEST(ClockTest, ClocksMoveForward) {
  const std::uint32_t ms = SystemTimeMs();
  const std::int64_t ticks = PerformanceCounter();
  EXPECT_GT(PerformanceFrequency(), 0);
  EXPECT_GE(PerformanceCounter(), ticks);
  EXPECT_GE(TimeDiff(SystemTimeMs(), ms), 0);
}
