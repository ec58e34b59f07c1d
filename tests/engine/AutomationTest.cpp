/*
 * Tests automation lists of time-stamped values and the MIDI mapping curve. The tests cover
 * insertion in time order, interpolation between breakpoints, mapping controller values through a
 * curve's points, and the brace-delimited text that lists and curves are written to and read from.
 * Lists reach text only through WriteList and ReadList on string streams; curves use the stream
 * operators. Failure cases check what a reader keeps and how it leaves the stream, and a
 * comma-decimal locale checks that numbers keep one form.
 */
#include "engine/Automation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

namespace {

PFDoubleBreakpointList Ramp() { return {{0.0, 0.0}, {96.0, 1.0}}; }

template <class List> std::string Written(const List& list) {
  std::ostringstream os;
  WriteList(os, list);
  return os.str();
}

// ReadList's result is tested as a stream. The list is returned even when reading failed, so its
// partial contents can be checked.
template <class List> List ReadBack(const std::string& text, bool& ok) {
  std::istringstream is(text);
  List list;
  ok = static_cast<bool>(ReadList(is, list));
  return list;
}

// A locale that writes "1.234,5": numbers must not pick it up.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

} // namespace

// InsertDoubleBreakpoint returns the new element's index and places it after any element of equal
// time. So 48 lands at index 2, behind the existing 48, and 0 lands at index 1.
TEST(Automation, InsertKeepsTimeOrderAndGoesAfterEqualTimes) {
  struct Case {
    double time;
    int index;
  };
  for (const Case c : {Case{48.0, 2}, Case{200.0, 3}, Case{-5.0, 0}, Case{0.0, 1}, Case{50.0, 2}}) {
    PFDoubleBreakpointList list{{0.0, 0.0}, {48.0, 0.5}, {96.0, 1.0}};
    EXPECT_EQ(InsertDoubleBreakpoint(list, {c.time, 7.0}), c.index) << c.time;
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[c.index], (PFDoubleBreakpoint{c.time, 7.0}));
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1].time, list[i].time);
  }
  PFRangeBreakpointList ranges;
  EXPECT_EQ(InsertRangeBreakpoint(ranges, {10.0, 0.1f, 0.2f}), 0);
  EXPECT_EQ(InsertRangeBreakpoint(ranges, {5.0, 0.3f, 0.4f}), 0);
  // Range breakpoints follow the same rule: the second breakpoint at time 10 goes behind the
  // first, at index 2.
  EXPECT_EQ(InsertRangeBreakpoint(ranges, {10.0, 0.5f, 0.6f}), 2);
}

// Before the first breakpoint and after the last, the end values hold. A NaN time gives the first
// value, and an empty list gives 0.
TEST(Automation, InterpolationHoldsEndsAndFollowsSegments) {
  const PFDoubleBreakpointList ramp = Ramp();
  EXPECT_DOUBLE_EQ(InterpolateDoubleBreakpoints(ramp, 48.0), 0.5);
  EXPECT_DOUBLE_EQ(InterpolateDoubleBreakpoints(ramp, -10.0), 0.0);
  EXPECT_DOUBLE_EQ(InterpolateDoubleBreakpoints(ramp, 500.0), 1.0);
  EXPECT_DOUBLE_EQ(InterpolateDoubleBreakpoints(ramp, std::numeric_limits<double>::quiet_NaN()), 0.0);
  EXPECT_DOUBLE_EQ(InterpolateDoubleBreakpoints({{30.0, 0.25}}, -1.0), 0.25);
  EXPECT_DOUBLE_EQ(InterpolateDoubleBreakpoints({{30.0, 0.25}}, 1e9), 0.25);
  EXPECT_DOUBLE_EQ(InterpolateDoubleBreakpoints({}, 10.0), 0.0);

  // Two breakpoints at one time: the first one's value at that time, then the
  // line continues from the second.
  const PFDoubleBreakpointList step{{0.0, 0.0}, {48.0, 0.0}, {48.0, 1.0}, {96.0, 0.0}};
  EXPECT_DOUBLE_EQ(InterpolateDoubleBreakpoints(step, 48.0), 0.0);
  // 72 is halfway from (48, 1) to (96, 0), which gives 0.5.
  EXPECT_DOUBLE_EQ(InterpolateDoubleBreakpoints(step, 72.0), 0.5);

  const PFRangeBreakpointList ranges{{0.0, 0.0f, 1.0f}, {100.0, 0.5f, 0.5f}, {200.0, 1.0f, 0.0f}};
  float low = -1.0f, high = -1.0f;
  // 150 is halfway between times 100 and 200: low goes from 0.5 to 1 and high from 0.5 to 0.
  InterpolateRangeBreakpoints(ranges, 150.0, low, high);
  EXPECT_FLOAT_EQ(low, 0.75f);
  EXPECT_FLOAT_EQ(high, 0.25f);
  InterpolateRangeBreakpoints(ranges, -3.0, low, high);
  EXPECT_FLOAT_EQ(low, 0.0f);
  EXPECT_FLOAT_EQ(high, 1.0f);
  low = high = 9.0f;
  // An empty list writes neither output, so both keep 9.
  InterpolateRangeBreakpoints({}, 1.0, low, high);
  EXPECT_EQ(low, 9.0f);
  EXPECT_EQ(high, 9.0f);
}

// The default curve divides by 16384: 8192 gives 0.5 and 16256 gives 0.9921875. Yet 16383 maps to
// exactly 1. Inputs above the range give 1, and inputs below it give 0.
TEST(Automation, MappingCurveMapsWithEighteenBitWeights) {
  const PFMIDIMappingCurve identity;
  struct Case {
    int value;
    double expected;
  };
  for (const Case c : {Case{0, 0.0}, Case{8192, 0.5}, Case{16256, 0.9921875}, Case{16383, 1.0},
                       Case{20000, 1.0}, Case{-5, 0.0}}) {
    EXPECT_DOUBLE_EQ(identity.Map(c.value), c.expected) << c.value;
  }
  PFMIDIMappingCurve bent;
  ASSERT_TRUE(bent.SetPoints({{0, 0.0}, {8192, 0.2}, {16384, 1.0}}));
  // 4096 is halfway along the first segment, from 0 to 0.2; 12288 is halfway along the second,
  // from 0.2 to 1.
  EXPECT_NEAR(bent.Map(4096), 0.1, 1e-12);
  EXPECT_NEAR(bent.Map(12288), 0.6, 1e-12);
  EXPECT_NEAR(bent.Map(8192), 0.2, 1e-12);

  // Points may share an input: a vertical step, whose input maps through the
  // later point; steps at either end stay within the list.
  PFMIDIMappingCurve step;
  ASSERT_TRUE(step.SetPoints({{0, 0.0}, {8192, 0.2}, {8192, 0.8}, {16384, 1.0}}));
  EXPECT_NEAR(step.Map(8191), 0.2 * 8191 / 8192, 1e-5);
  EXPECT_NEAR(step.Map(8192), 0.8, 1e-12);
  EXPECT_NEAR(step.Map(12288), 0.9, 1e-12);
  ASSERT_TRUE(step.SetPoints({{0, 0.0}, {0, 0.5}, {16384, 1.0}}));
  EXPECT_NEAR(step.Map(0), 0.5, 1e-12);
  ASSERT_TRUE(step.SetPoints({{0, 0.0}, {16384, 0.3}, {16384, 1.0}}));
  // With the step at 16384, 8192 is halfway along the segment from 0 to 0.3, yet 16383 still maps
  // to 1.
  EXPECT_NEAR(step.Map(8192), 0.15, 1e-12);
  EXPECT_EQ(step.Map(16383), 1.0);
}

// Each list breaks one of the rules SetPoints enforces: at least two points, the first at input 0,
// the last at 16384, inputs never decreasing, and finite outputs. A refused list leaves the curve
// equal to a default one.
TEST(Automation, CurveRefusesPointsMapCouldNotWalk) {
  const MIDIMappingPointList bad[] = {
      {},
      {{0, 0.0}},
      {{10, 0.0}, {16384, 1.0}},                          // first not at 0
      {{0, 0.0}, {8192, 0.5}},                            // last not at 16384
      {{0, 0.0}, {9000, 0.5}, {8000, 0.6}, {16384, 1.0}}, // out of order
      {{0, 0.0}, {8192, std::numeric_limits<double>::infinity()}, {16384, 1.0}},
      {{0, 0.0}, {16384, std::numeric_limits<double>::quiet_NaN()}},
  };
  for (const MIDIMappingPointList& points : bad) {
    PFMIDIMappingCurve curve;
    EXPECT_FALSE(curve.SetPoints(points)) << points.size() << " points";
    EXPECT_EQ(curve, PFMIDIMappingCurve());
  }
}

TEST(Automation, TextFormsOfEveryRecordAndList) {
  // Elements are separated by ", " inside "{ " and " } ", and the trailing space stays even for an
  // empty list. Numbers keep six significant digits, so 1234567 becomes 1.23457e+06.
  EXPECT_EQ(Written(PFDoubleBreakpointList{}), "{  } ");
  EXPECT_EQ(Written(PFDoubleBreakpointList{{0.0, 0.5}, {96.0, 20000.0}}), "{ 0 0.5, 96 20000 } ");
  EXPECT_EQ(Written(PFRangeBreakpointList{{1.5, 0.1f, 0.7f}}), "{ 1.5 0.1 0.7 } ");
  EXPECT_EQ(Written(PFBoolTimepointList{{2.0, true}, {3.0, false}}), "{ 2 1, 3 0 } ");
  EXPECT_EQ(Written(PFPresetTimepointList{{4.0, 19}}), "{ 4 19 } ");
  EXPECT_EQ(Written(PFIntegerBreakpointList{{1234567.0, -3}}), "{ 1.23457e+06 -3 } ");
  std::ostringstream curve;
  curve << PFMIDIMappingCurve();
  EXPECT_EQ(curve.str(), "{ {0,0}, {16384,1} } ");

  bool ok = false;
  EXPECT_TRUE(ReadBack<PFDoubleBreakpointList>("{  } ", ok).empty());
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadBack<PFDoubleBreakpointList>("{ 0 0.5, 96 1 } ", ok),
            (PFDoubleBreakpointList{{0.0, 0.5}, {96.0, 1.0}}));
  EXPECT_TRUE(ok);
  // White space alone separates elements too.
  EXPECT_EQ(ReadBack<PFRangeBreakpointList>("{ 0 0.25 0.75 24 0 1 }", ok),
            (PFRangeBreakpointList{{0.0, 0.25f, 0.75f}, {24.0, 0.0f, 1.0f}}));
  EXPECT_EQ(ReadBack<PFBoolTimepointList>("{ 0 1, 5 0 }", ok),
            (PFBoolTimepointList{{0.0, true}, {5.0, false}}));
  EXPECT_EQ(ReadBack<PFPresetTimepointList>("{ 96 3 }", ok), (PFPresetTimepointList{{96.0, 3}}));
  EXPECT_EQ(ReadBack<PFIntegerBreakpointList>("{ 1 -7 }", ok), (PFIntegerBreakpointList{{1.0, -7}}));
  EXPECT_TRUE(ok);
}

TEST(Automation, ReadersFailOnBrokenTextKeepingWhatWasRead) {
  struct Case {
    const char* text;
    std::size_t kept;
  };
  // The element whose reading failed is kept with its unread fields at zero.
  for (const Case c : {Case{"{ 0 0.5, 96 x } ", 2}, Case{"{ 0 0.5, 96 1", 2}, Case{"{ 0 0.5, 1e999 2 }", 2},
                       Case{"{ 0 1e999 }", 1}}) {
    // A field that is not a number, a missing closing brace and a number beyond a double's range
    // each fail the read. In "{ 0 1e999 }" the value fails, so the single element kept is (0, 0).
    bool ok = true;
    const PFDoubleBreakpointList list = ReadBack<PFDoubleBreakpointList>(c.text, ok);
    EXPECT_FALSE(ok) << c.text;
    ASSERT_EQ(list.size(), c.kept) << c.text;
    EXPECT_EQ(list[0], (PFDoubleBreakpoint{0.0, c.kept == 1 ? 0.0 : 0.5}));
    for (const PFDoubleBreakpoint& b : list) EXPECT_TRUE(std::isfinite(b.time) && std::isfinite(b.value));
  }
  bool ok = true;
  // A bool field other than 0 or 1 fails the read.
  ReadBack<PFBoolTimepointList>("{ 0 2 }", ok);
  EXPECT_FALSE(ok);

  // Not a list: the character is consumed, the list and stream stay as they were.
  std::istringstream is("x 5");
  PFDoubleBreakpointList list{{1.0, 1.0}};
  // ReadList reports success here although it read nothing, and the next read gets the 5.
  EXPECT_TRUE(ReadList(is, list));
  EXPECT_EQ(list.size(), 1u);
  int next = 0;
  is >> next;
  EXPECT_EQ(next, 5);
}

// A curve is replaced only when its text parses fully and passes SetPoints. Otherwise the stream
// fails and the curve stays default.
TEST(Automation, CurveTextReplacesPointsOnlyWhenValid) {
  std::istringstream good("{ {0,0}, {8192,0.2}, {16384,1} } ");
  PFMIDIMappingCurve curve;
  EXPECT_TRUE(good >> curve);
  EXPECT_EQ(curve.Points(), (MIDIMappingPointList{{0, 0.0}, {8192, 0.2}, {0x4000, 1.0}}));

  for (const char* text : {"{ {0,0}, {9000,0.5}, {8000,0.6}, {16384,1} } ",
                           "{ {0,0}, {8192,1e999}, {16384,1} } ", "{ {0,0} } ", "{  } ", "{ {0,0}, {16384"}) {
    PFMIDIMappingCurve kept;
    std::istringstream is(text);
    EXPECT_FALSE(is >> kept) << text;
    EXPECT_EQ(kept, PFMIDIMappingCurve()) << text;
  }
}

// Under a comma locale WriteList and ReadList still use "." as the decimal point and no grouping.
// Afterwards they hand the stream its own locale back, so "7,5" then reads as 7.5.
TEST(Automation, NumbersIgnoreTheStreamsLocale) {
  const std::locale comma(std::locale::classic(), new CommaDecimal);
  std::ostringstream os;
  os.imbue(comma);
  WriteList(os, PFDoubleBreakpointList{{1234.5, 0.25}});
  EXPECT_EQ(os.str(), "{ 1234.5 0.25 } ");

  std::istringstream is("{ 1234.5 0.25 } 7,5");
  is.imbue(comma);
  PFDoubleBreakpointList list;
  EXPECT_TRUE(ReadList(is, list));
  EXPECT_EQ(list, (PFDoubleBreakpointList{{1234.5, 0.25}}));
  double after = 0.0;
  is >> after; // the caller's own locale is back in place
  EXPECT_DOUBLE_EQ(after, 7.5);
}
