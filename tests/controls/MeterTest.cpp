/*
 * Checks the meter's pure helpers first: the lit segment count for a level, the segment colours
 * and the segment rectangles. It then tests a 77 x 22 horizontal two-channel meter, sampling its
 * pixels inside those same rectangles.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "controls/CXMeter.h"
#include "support/QtApp.h"

TEST(MeterMath, EachSegmentBelowTheTopNeedsHalfTheLevel) {
  struct Case {
    float v;
    int lit;
  } cases[] = {{1.0f, 10}, {2.0f, 10},     {0.99f, 9},     {0.5f, 8},
               {0.25f, 7}, {0.002f, 1},    {0.001f, 0},    {0.0f, 0},
               {-1.0f, 0}, {INFINITY, 10}, {-INFINITY, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  // Each halving below 1 drops one segment (0.5 lights 8, 0.25 lights 7); infinity lights all,
  // while NaN and negatives light none.
  for (const auto& c : cases) EXPECT_EQ(MeterLitCount(c.v, 10), c.lit) << c.v;
  // With a single segment, a level of 0.5 lights nothing.
  EXPECT_EQ(MeterLitCount(0.5f, 1), 0);
  EXPECT_EQ(MeterLitCount(1.0f, 16), 16);
}

TEST(MeterMath, ColoursRunGreenLimeYellowRed) {
  // Ten segments run four green, three lime, two yellow, then one red; a single segment is red.
  const std::vector<TColor> ten = MeterSegmentColours(10);
  const std::vector<TColor> expected = {clGreen, clGreen, clGreen,  clGreen,  clLime,
                                        clLime,  clLime,  clYellow, clYellow, clRed};
  EXPECT_EQ(ten, expected);
  EXPECT_EQ(MeterSegmentColours(1), std::vector<TColor>{clRed});
}

TEST(MeterMath, GeometryOfAHorizontalStereoMeter) {
  const MeterGeometry g = MeterGeometryOf(77, 22, CXMeterOrientation::trHorizontal, 10, 2);
  EXPECT_EQ(g.SegmentLength, 7);
  EXPECT_EQ(g.ChannelThickness, 9);
  // Screen takes channel then segment: segment 2 gives x 3 + 2 * 7, and channel 1 gives y 2 + 9.
  // Image is the same rectangle without the (3, 2) offset.
  EXPECT_EQ(g.Screen(1, 2), (TRect{3 + 14, 2 + 9, 3 + 21, 2 + 18}));
  EXPECT_EQ(g.Image(1, 2), (TRect{14, 9, 21, 18}));
  const MeterGeometry v = MeterGeometryOf(22, 77, CXMeterOrientation::trVertical, 10, 2);
  // Vertical meters fill upward: segment 0 ends at the image's bottom, and segment 9 starts at its
  // top.
  EXPECT_EQ(v.Image(0, 0).Bottom, v.ImageHeight) << "segment 0 at the bottom of the image";
  EXPECT_EQ(v.Image(0, 9).Top, 0);
}

namespace {
struct Meter : ::testing::Test {
  CXMeter m;
  void SetUp() override {
    m.SetBounds(0, 0, 77, 22);
    m.SetOrientation(CXMeterOrientation::trHorizontal);
    m.SetChannelCount(2);
    m.Repaint();
  }
  TColor SegmentPixel(int channel, int segment) {
    const TRect r = MeterGeometryOf(77, 22, CXMeterOrientation::trHorizontal, 10, 2).Screen(channel, segment);
    // Sampled 2 pixels inside the lower left corner, clear of the segment's edge.
    return m.Canvas().Pixel(r.Left + 2, r.Bottom - 2);
  }
};
} // namespace

TEST_F(Meter, ValueChangesLightAndDarkenSegmentsAtOnce) {
  m.SetValues(0, 1.0f);
  EXPECT_EQ(SegmentPixel(0, 9), clRed);
  EXPECT_EQ(SegmentPixel(0, 0), clGreen);
  EXPECT_EQ(SegmentPixel(1, 0), clBtnFace);
  m.SetValues(0, 0.25f);
  EXPECT_EQ(SegmentPixel(0, 6), clLime);
  EXPECT_EQ(SegmentPixel(0, 7), clBtnFace);
  // Channels 2 and -1 are outside the two channels: setting them is ignored and reading them gives
  // 0.
  m.SetValues(2, 1.0f);
  EXPECT_EQ(m.GetValues(2), 0.0f);
  EXPECT_EQ(m.GetValues(-1), 0.0f);
  m.SetValues(1, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(m.LitCount(1), 0);
}

TEST_F(Meter, CountsAreClampedAndDisabledShowsOnlyTheFrame) {
  // Segment and channel counts are clamped to 1..16.
  m.SetSegmentCount(20);
  EXPECT_EQ(m.SegmentCount(), 16);
  m.SetSegmentCount(0);
  EXPECT_EQ(m.SegmentCount(), 1);
  m.SetChannelCount(99);
  EXPECT_EQ(m.ChannelCount(), 16);
  m.SetSegmentCount(10);
  m.SetChannelCount(2);
  m.SetValues(0, 1.0f);
  // Disabled, lit segments show the face colour while the sunken frame (shadow top left, highlight
  // bottom right) stays.
  m.SetEnabled(false);
  m.Repaint();
  EXPECT_EQ(SegmentPixel(0, 9), clBtnFace);
  EXPECT_EQ(m.Canvas().Pixel(0, 0), clBtnShadow);
  EXPECT_EQ(m.Canvas().Pixel(76, 21), clBtnHighlight);
  EXPECT_EQ(m.GetValues(0), 1.0f) << "values are still stored";
}

TEST_F(Meter, ResizeRemakesTheImagesAndFollowsStoredValues) {
  m.SetValues(0, 0.5f);
  m.SetBounds(0, 0, 120, 30);
  m.SetOrientation(CXMeterOrientation::trVertical);
  m.Repaint();
  // The value set before the resize and the switch to vertical still lights 8 segments afterwards.
  EXPECT_EQ(m.LitCount(0), 8);
  // Segments 2 pixels tall, segment 7 (yellow) the highest lit, from the bottom up.
  const TRect top = MeterGeometryOf(120, 30, CXMeterOrientation::trVertical, 10, 2).Screen(0, 7);
  EXPECT_EQ(m.Canvas().Pixel(4, top.Top), clYellow);
  EXPECT_EQ(m.Canvas().Pixel(4, top.Top - 2), clBtnFace);
  // Tiny sizes only exercise layout and drawing; nothing is checked beyond completing.
  for (int w : {0, 1, 4, 5}) {
    m.SetBounds(0, 0, w, w);
    m.Repaint();
    m.SetValues(0, 0.9f);
  }
}
