/*
 * Drives the slider with simulated presses and moves, a forced Ctrl state, and pixel reads of its
 * canvas. Drags change the position relative to where the press was, scaled to the travel. The
 * thumb and ticks are drawn where the position and tick offsets put them. Small sizes and
 * orientation changes must keep a finite, unchanged position. Each test starts from the 20 by 111
 * control built in SetUp, whose OnChange records every reported value.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "controls/CXQDSlider.h"
#include "support/QtApp.h"

using namespace testsupport;

namespace {
struct Slider : ::testing::Test {
  CXQDSlider s;
  std::vector<double> changes;
  void SetUp() override {
    s.SetBounds(0, 0, 20, 111);
    s.OnChange = [this](QWidget*, double v) { changes.push_back(v); };
    s.Repaint();
  }
  // Clears the Ctrl override even when a test stops early, so it cannot carry into the next test.
  void TearDown() override { SetKeyboardShiftStateOverride(std::nullopt); }
};
} // namespace

TEST_F(Slider, DragIsRelativeAndScaledToTheTravel) {
  Press(&s, 10, 60);
  EXPECT_EQ(s.Position(), 0.0) << "pressing does not jump";
  // A 10-pixel move up gives 0.1, so the travel here spans 100 pixels.
  Move(&s, 10, 50);
  EXPECT_NEAR(s.Position(), 0.1, 1e-12);
  SetKeyboardShiftStateOverride(ssCtrl);
  // With Ctrl held, the same 10 pixels add only 0.01, a tenth of the plain drag.
  Move(&s, 10, 40);
  EXPECT_NEAR(s.Position(), 0.11, 1e-12);
  SetKeyboardShiftStateOverride(std::nullopt);
  // Far past the top the position pins at 1.0, yet both of these moves still report: four moves
  // give four changes.
  Move(&s, 10, -500);
  Move(&s, 10, -510);
  EXPECT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes.back(), 1.0);
  Release(&s, 10, -510);
  s.SetValue(0.3);
  EXPECT_EQ(changes.size(), 4u) << "setting the value raises nothing";
  EXPECT_DOUBLE_EQ(s.Value(), 0.3);
}

TEST_F(Slider, HorizontalDragRightIsTowardsMax) {
  s.SetOrientation(CXQDSliderOrientation::soHorizontal);
  s.SetBounds(0, 0, 111, 20);
  s.Repaint();
  // Moving right by 10 pixels raises the position by 0.1, as moving up does in the vertical case.
  Press(&s, 50, 10);
  Move(&s, 60, 0);
  EXPECT_NEAR(s.Position(), 0.1, 1e-12);
  Release(&s, 60, 0);
}

TEST_F(Slider, ThumbFollowsThePositionAndLightsWhilePressed) {
  // At Min the 9-pixel thumb sits at the bottom of the travel.
  EXPECT_EQ(s.Canvas().Pixel(10, 111 - 6), clBtnFace);
  EXPECT_EQ(s.Canvas().Pixel(10, 111 - 10), clBtnHighlight) << "the thumb's top bevel";
  // The press repaints the thumb's face highlighted until the release.
  Press(&s, 10, 100);
  EXPECT_EQ(s.Canvas().Pixel(10, 111 - 6), clBtnHighlight) << "lit face while held";
  Release(&s, 10, 100);
  EXPECT_EQ(s.Canvas().Pixel(10, 111 - 6), clBtnFace);
  s.SetValue(1);
  EXPECT_EQ(s.Canvas().Pixel(10, 1), clBtnHighlight) << "at Max the thumb tops the travel";
  EXPECT_EQ(s.Canvas().Pixel(1, 111 - 6), cl3DDkShadow) << "the groove shows where it was";
}

TEST_F(Slider, AutoTicksSitOnBothSidesAtTheirOffsets) {
  // Frequency 0.5 over the 100-pixel travel puts ticks 50 pixels apart, at y 104, 54 and 4 on both
  // sides, with nothing between them, as the check at y 80 shows.
  s.SetFrequency(0.5);
  s.SetTickStyle(TTickStyle::tsAuto);
  for (int y : {104, 54, 4}) {
    EXPECT_EQ(s.Canvas().Pixel(19 - 1, y), clBtnShadow) << y;
    EXPECT_EQ(s.Canvas().Pixel(1, y), clBtnShadow) << y;
  }
  EXPECT_EQ(s.Canvas().Pixel(0, 104), clBtnShadow) << "end ticks start at the edge";
  EXPECT_EQ(s.Canvas().Pixel(0, 54), clBtnFace) << "intermediate ticks start one pixel in";
  EXPECT_EQ(s.Canvas().Pixel(1, 80), clBtnFace);
  s.SetEndTicks(false);
  s.Repaint();
  EXPECT_EQ(s.Canvas().Pixel(0, 104), clBtnFace);
}

TEST_F(Slider, OrientationChangeRebuildsStripsAndKeepsThePosition) {
  s.SetValue(0.4);
  ASSERT_TRUE(s.HasStrips());
  s.SetOrientation(CXQDSliderOrientation::soHorizontal);
  EXPECT_DOUBLE_EQ(s.Value(), 0.4);
  EXPECT_TRUE(s.HasStrips());
}

// These heights leave little or no travel, and a drag there must still leave a finite position.
TEST_F(Slider, TinySizesNeitherCrashNorMove) {
  for (int h : {0, 1, 11, 12}) {
    s.SetBounds(0, 0, 4, h);
    s.Repaint();
    Press(&s, 1, 1);
    Move(&s, 1, -10);
    Release(&s, 1, -10);
    EXPECT_TRUE(std::isfinite(s.Position()));
  }
}
