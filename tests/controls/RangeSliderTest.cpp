/*
 * Tests CXRangeSlider. RangeSliderThumbsOf turns positions into the pixel spans of two thumbs for
 * a given size and orientation. MoveRangeThumbs, with a motion from RangeSliderMotionOf, applies
 * the drag rules. The shown widget is then driven with synthetic mouse events, checking its
 * painting, one OnChange per move, Shift, Alt and Ctrl read at move time, and sizes too short for
 * the thumbs.
 */
#include <tuple>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "controls/CXRangeSlider.h"
#include "support/QtApp.h"

using namespace testsupport;

TEST(RangeSliderGeometry, ThumbSpans) {
  // A horizontal 140 x 20 slider has a travel of 124 pixels.
  const auto h = RangeSliderThumbsOf(140, 20, CXRangeSliderOrientation::rsHorizontal, 0, 0);
  // Each thumb is 7 pixels wide, and Last is one past its final pixel: the pixel checks find thumb
  // 0's right edge at 7 and thumb 1 beginning at 8.
  EXPECT_EQ(std::tie(h.First0, h.Last0, h.First1, h.Last1), std::make_tuple(1, 8, 8, 15));
  const auto top = RangeSliderThumbsOf(140, 20, CXRangeSliderOrientation::rsHorizontal, 0.5, 1);
  // With a travel of 124, First0 = 1 + 0.5 * 124 = 63 and First1 = 8 + 1 * 124 = 132.
  EXPECT_EQ(std::tie(top.First0, top.First1, top.Last1), std::make_tuple(63, 132, 139));
  const auto v = RangeSliderThumbsOf(20, 116, CXRangeSliderOrientation::rsVertical, 0, 1);
  // Vertical positions run upward. At 116 high, thumb 0 at value 0 sits at the bottom (108..115)
  // and thumb 1 at value 1 at the top.
  EXPECT_EQ(std::tie(v.First0, v.Last0, v.First1, v.Last1), std::make_tuple(108, 115, 1, 8));
}

TEST(RangeSliderGeometry, MotionLimitsAndCrossing) {
  struct Case {
    int grabbed;
    bool shift, alt;
    double dv, p0, p1, want0, want1;
  };
  // grabbed is the thumb index, and -1 is used for dragging both together. In the Shift+Alt
  // widening case, p1 would rise by 0.3 while p0 fell to -0.1. p0 stops at 0, so p1 only gains 0.2
  // and ends at 0.8.
  const std::vector<Case> cases = {
      {0, false, false, 0.9, 0.2, 0.5, 0.5, 0.5},   // thumb 0 stops at thumb 1
      {1, false, false, -0.9, 0.2, 0.5, 0.2, 0.2},  // thumb 1 stops at thumb 0
      {0, true, true, 0.3, 0.2, 0.6, 0.4, 0.4},     // squeezed: meet halfway
      {-1, false, false, -0.5, 0.2, 0.6, 0.0, 0.4}, // both towards Min keep their distance
      {0, true, false, 0.7, 0.2, 0.6, 0.6, 1.0},    // both towards Max
      {1, true, true, 0.3, 0.2, 0.6, 0.0, 0.8},     // widening stops at Min
      {1, false, true, 0.1, 0.2, 0.6, 0.3, 0.6},    // Alt moves the other thumb
      {-1, true, false, 0.1, 0.2, 0.6, 0.2, 0.7},
  };
  for (const Case& c : cases) {
    double p0 = c.p0, p1 = c.p1;
    MoveRangeThumbs(RangeSliderMotionOf(c.grabbed, c.shift, c.alt), c.dv, p0, p1);
    EXPECT_NEAR(p0, c.want0, 1e-12) << c.grabbed << c.shift << c.alt << " " << c.dv;
    EXPECT_NEAR(p1, c.want1, 1e-12) << c.grabbed << c.shift << c.alt << " " << c.dv;
  }
}

namespace {

struct RangeSlider : ::testing::Test {
  CXRangeSlider s;
  std::vector<std::pair<double, double>> changes;

  void SetUp() override {
    s.SetOrientation(CXRangeSliderOrientation::rsHorizontal);
    s.SetBounds(0, 0, 140, 20);
    // Records every OnChange pair so the tests can count them and compare values.
    s.OnChange = [this](QWidget*, double a, double b) { changes.emplace_back(a, b); };
    s.show();
    QApplication::processEvents();
    s.Repaint();
  }
  void TearDown() override { SetKeyboardShiftStateOverride(std::nullopt); }
  TColor Px(int x, int y) { return s.Canvas().Pixel(x, y); }
};

} // namespace

// At position 0 both thumbs sit side by side. The groove's dark shadow appears beyond them.
TEST_F(RangeSlider, BothThumbsAtMinSitSideBySide) {
  EXPECT_EQ(Px(1, 5), clBtnHighlight) << "thumb 0's left bevel";
  EXPECT_EQ(Px(7, 5), cl3DDkShadow) << "thumb 0's right edge";
  EXPECT_EQ(Px(8, 5), clBtnHighlight) << "thumb 1 right beside it";
  EXPECT_EQ(Px(14, 5), cl3DDkShadow);
  EXPECT_EQ(Px(60, 1), cl3DDkShadow) << "the groove past the thumbs";
}

TEST_F(RangeSlider, DraggingAThumbAndRaisingOneChangePerMove) {
  s.SetValue1(0.5);
  s.SetValue0(0.25);
  EXPECT_TRUE(changes.empty()) << "setters raise nothing";
  const RangeSliderThumbs t = RangeSliderThumbsOf(140, 20, s.Orientation(), 0.25, 0.5);
  EXPECT_EQ(Px(t.First0, 5), clBtnHighlight);
  EXPECT_EQ(Px(t.First1, 5), clBtnHighlight);

  // The press lands 3 pixels inside thumb 0. 62 pixels is 0.5 of the 124 travel, which would take
  // it to 0.75, but it stops at thumb 1's 0.5.
  Press(&s, t.First0 + 3, 10);
  ASSERT_EQ(s.GrabbedThumb(), 0);
  Move(&s, t.First0 + 3 + 62, 10);
  Move(&s, t.First0 + 3 + 62, 10);
  Release(&s, t.First0 + 65, 10);
  // Each move raises a change, even one that moves nothing, and the release raises none.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_NEAR(changes[0].first, 0.5, 1e-12) << "thumb 0 stops at thumb 1";
  EXPECT_NEAR(changes[0].second, 0.5, 1e-12);
  EXPECT_EQ(changes[1], changes[0]) << "a move that changes nothing still reports";
}

TEST_F(RangeSlider, ShiftAndAltHeldAtTheMoveSqueezeTheRange) {
  s.SetValue0(0.25);
  s.SetValue1(0.75);
  const RangeSliderThumbs t = RangeSliderThumbsOf(140, 20, s.Orientation(), 0.25, 0.75);
  Press(&s, t.First1 + 3, 10);
  ASSERT_EQ(s.GrabbedThumb(), 1);
  SetKeyboardShiftStateOverride(ssShift | ssAlt);
  // -124 pixels is a full -1.0. With Shift+Alt both thumbs move towards each other, so they meet
  // midway between 0.25 and 0.75.
  Move(&s, t.First1 + 3 - 124, 10);
  Release(&s, t.First1 + 3 - 124, 10);
  EXPECT_NEAR(s.Position0(), 0.5, 1e-12);
  EXPECT_NEAR(s.Position1(), 0.5, 1e-12);
}

TEST_F(RangeSlider, VerticalDragWithFineSteps) {
  CXRangeSlider v;
  v.SetBounds(0, 0, 20, 116); // travel 100
  v.show();
  QApplication::processEvents();
  v.SetValue1(1);
  // y 112 falls inside thumb 0 at the bottom. Moving up 10 of the 100 travel pixels gives 0.1.
  Press(&v, 10, 116 - 4);
  ASSERT_EQ(v.GrabbedThumb(), 0);
  Move(&v, 10, 116 - 14);
  EXPECT_NEAR(v.Position0(), 0.1, 1e-12);
  SetKeyboardShiftStateOverride(ssCtrl);
  // With Ctrl held, the next 10 pixels add only a tenth as much: 0.01.
  Move(&v, 10, 116 - 24);
  EXPECT_NEAR(v.Position0(), 0.11, 1e-12);
  Release(&v, 10, 116 - 24);
}

TEST_F(RangeSlider, Value0AboveValue1IsAcceptedAndHidesThumb0) {
  CXRangeSlider v;
  v.SetBounds(0, 0, 20, 116);
  v.show();
  QApplication::processEvents();
  v.Repaint();
  v.SetValue1(0.25);
  // Value0 is kept even though it lies above Value1. Where thumb 0's own span would be painted, no
  // highlight is drawn.
  v.SetValue0(0.75);
  EXPECT_DOUBLE_EQ(v.Value0(), 0.75);
  const RangeSliderThumbs t = RangeSliderThumbsOf(20, 116, v.Orientation(), 0.75, 0.25);
  EXPECT_EQ(v.Canvas().Pixel(5, t.First1), clBtnHighlight);
  EXPECT_NE(v.Canvas().Pixel(5, t.First0), clBtnHighlight) << "window 0 starts at thumb 1";
}

TEST(RangeSliderDegenerate, TooShortForTwoThumbsNeverFails) {
  // Lengths up to 16 cannot hold two 7-pixel thumbs. Pressing, dragging far past the top and
  // releasing must leave 0 <= Position0 <= Position1.
  for (int len : {0, 5, 15, 16}) {
    CXRangeSlider s;
    s.SetBounds(0, 0, 20, len);
    s.show();
    QApplication::processEvents();
    s.SetValue1(1);
    s.Repaint();
    Press(&s, 10, 1);
    Move(&s, 10, -30);
    Release(&s, 10, -30);
    EXPECT_TRUE(s.Position0() >= 0 && s.Position0() <= s.Position1());
  }
}
