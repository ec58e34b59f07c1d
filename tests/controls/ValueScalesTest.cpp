/*
 * Checks the free functions that map a value to a 0..1 position and back on linear, logarithmic
 * and octave scales. It also checks the functions that list tick values by style and turn them
 * into pixel offsets. Out-of-range values, NaN and degenerate ranges must still give positions
 * within 0..1 and finite values.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "controls/ValueScales.h"

using K = ValueScaleKind;

TEST(ValueScales, LogAndOctaveCurvesAgreeOnTheGeometricMean) {
  // Halfway on a log scale from 20 to 20000 is their geometric mean, sqrt(20 * 20000) = 632.455...
  EXPECT_DOUBLE_EQ(ValueOfPosition(0.5, 20, 20000, K::Logarithmic), 632.4555320336759);
  EXPECT_NEAR(ValueOfPosition(0.5, 20, 20000, K::Octave), 632.4555320336759, 1e-9);
  // 1 lies two octaves above 0.25 and two below 4, so it sits halfway.
  EXPECT_NEAR(PositionOfValue(1, 0.25, 4, K::Octave), 0.5, 1e-12);
  // A quarter of the way from -1 to 3 is -1 + 1 = 0.
  EXPECT_DOUBLE_EQ(ValueOfPosition(0.25, -1, 3, K::Linear), 0.0);
  for (K k : {K::Linear, K::Logarithmic, K::Octave})
    EXPECT_NEAR(ValueOfPosition(PositionOfValue(440, 20, 20000, k), 20, 20000, k), 440, 1e-9);
}

TEST(ValueScales, OutOfRangeAndNotANumberPinToTheEnds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double v, pos;
  } cases[] = {{25000, 1.0}, {10, 0.0}, {nan, 0.0}, {-INFINITY, 0.0}, {INFINITY, 1.0}};
  // Values above 20000 and +inf give 1; values below 20, -inf and NaN give 0.
  for (const auto& c : cases) EXPECT_EQ(PositionOfValue(c.v, 20, 20000, K::Logarithmic), c.pos) << c.v;
}

// Equal ends, a log range starting at 0, an octave range through negatives and a reversed range.
TEST(ValueScales, DegenerateRangesGiveFinitePositions) {
  struct Case {
    double min, max;
    K kind;
  } cases[] = {{5, 5, K::Linear},
               {5, 5, K::Logarithmic},
               {0, 100, K::Logarithmic},
               {-10, 10, K::Octave},
               {10, 0, K::Linear}};
  for (const auto& c : cases) {
    for (double v : {-20.0, 0.0, 5.0, 50.0}) {
      const double p = PositionOfValue(v, c.min, c.max, c.kind);
      EXPECT_TRUE(p >= 0 && p <= 1) << c.min << " " << c.max << " " << v;
    }
    EXPECT_TRUE(std::isfinite(ValueOfPosition(0.5, c.min, c.max, c.kind)));
  }
}

TEST(ValueScales, TickValuesByStyle) {
  EXPECT_TRUE(TickValues(TTickStyle::tsNone, 0, 1, 0.1, {}).Ends.empty());
  const TickValueSet a = TickValues(TTickStyle::tsAuto, 0, 1, 0.1, {});
  EXPECT_EQ(a.Ends, (std::vector<double>{0, 1}));
  ASSERT_EQ(a.Intermediate.size(), 10u);
  // Ten steps of 0.1 sum to one ulp below 1, and that value is kept as an intermediate tick. Its
  // offset of 99.99999999999999 pixels comes out as 99, so the offset rounds down.
  EXPECT_EQ(a.Intermediate[9], 0.9999999999999999);
  EXPECT_EQ(TickOffset(a.Intermediate[9], 100, 0, 1, K::Linear), 99);
  for (double f : {0.0, -1.0, std::nan("")}) {
    EXPECT_TRUE(TickValues(TTickStyle::tsAuto, 0, 1, f, {}).Intermediate.empty()) << f;
    EXPECT_EQ(TickValues(TTickStyle::tsAuto, 0, 1, f, {}).Ends.size(), 2u);
  }
  // A spacing far below the range's precision neither hangs nor floods.
  EXPECT_LE(TickValues(TTickStyle::tsAuto, 0, 1e9, 1e-300, {}).Intermediate.size(), size_t(kMaxAutoTicks));
  ManualTickList m;
  for (double v : {1.0, 2.0, 3.0}) m.AddTick(v);
  // Manual ticks come back in the reverse of the order they were added.
  EXPECT_EQ(TickValues(TTickStyle::tsManual, 0, 4, 1, m.Values()).Intermediate,
            (std::vector<double>{3, 2, 1}));
  // Values outside the range give offsets held within 0..100.
  EXPECT_EQ(TickOffset(-5, 100, 0, 1, K::Linear), 0);
  EXPECT_EQ(TickOffset(5, 100, 0, 1, K::Linear), 100);
}
