#include <cmath>

#include <QImage>
#include <gtest/gtest.h>

#include "controls/CXQDKnob.h"
#include "support/QtApp.h"

using namespace testsupport;

namespace {
struct Knob : ::testing::Test {
  CXQDKnob k;
  std::vector<double> changes;
  void SetUp() override {
    k.SetBounds(0, 0, 35, 35);
    k.OnChange = [this](QWidget*, double v) { changes.push_back(v); };
  }
  void TearDown() override { SetKeyboardShiftStateOverride(std::nullopt); }
};
} // namespace

TEST_F(Knob, SetValueReportsTheValueAsPassedOnlyWhenThePositionMoves) {
  k.SetValue(2);
  EXPECT_EQ(k.Value(), 1);
  EXPECT_EQ(changes, (std::vector<double>{2}));
  k.SetValue(1);
  k.SetValue(3);
  EXPECT_EQ(changes.size(), 1u);
  k.BeginLoading();
  k.SetValue(0.25);
  k.EndLoading();
  EXPECT_EQ(changes.size(), 1u);
  EXPECT_DOUBLE_EQ(k.Value(), 0.25);
  // Raising Min above the value re-sets it, pinned to the new Min.
  k.SetMin(0.5);
  EXPECT_DOUBLE_EQ(k.Value(), 0.5);
  EXPECT_EQ(changes.back(), 0.25);
}

TEST_F(Knob, VerticalDragTurnsItFineWithControlAndEveryMoveReports) {
  Press(&k, 10, 50);
  Move(&k, 10, 40);
  EXPECT_NEAR(k.Position(), 0.1, 1e-12);
  SetKeyboardShiftStateOverride(ssCtrl);
  Move(&k, 10, 30);
  EXPECT_NEAR(k.Position(), 0.11, 1e-12);
  SetKeyboardShiftStateOverride(std::nullopt);
  Move(&k, 30, 30); // sideways: no turn, still an event
  EXPECT_NEAR(k.Position(), 0.11, 1e-12);
  Move(&k, 30, -500); // past the end stop
  Move(&k, 30, -600);
  EXPECT_EQ(changes.size(), 5u);
  EXPECT_EQ(changes.back(), 1.0);
  Release(&k, 30, -600);
  Move(&k, 30, 0, Qt::NoButton);
  EXPECT_EQ(changes.size(), 5u) << "moves without the button held do nothing";
}

TEST_F(Knob, LogarithmicMidTravelIsTheGeometricMean) {
  k.SetMax(15000);
  k.SetMin(50);
  k.SetScale(CXQDKnobScale::ksLogarithmic);
  Press(&k, 10, 50);
  Move(&k, 10, 0);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_NEAR(changes[0], std::sqrt(50.0 * 15000), 1e-9);
  EXPECT_NEAR(changes[0], 866.0, 0.1);
  EXPECT_DOUBLE_EQ(k.Value(), changes[0]);
}

TEST_F(Knob, FaceAndPointerGeometry) {
  k.Repaint();
  EXPECT_EQ(k.Face().Width, 31);
  EXPECT_EQ(k.Face().Left, 2);
  ASSERT_TRUE(k.PointerPolygon().has_value());
  // At Min the pointer's outer end lies on the ellipse inset by m = 5 at lower left.
  const KnobPointF outer = KnobEllipsePoint(KnobAngle(0), 2 + 5, 2 + 5, 21, 21);
  const auto& p = *k.PointerPolygon();
  EXPECT_NEAR((p[0].x + p[1].x) / 2.0, outer.x, 1.5);
  EXPECT_NEAR((p[0].y + p[1].y) / 2.0, outer.y, 1.5);
  // Lower left, the outer end and the side towards Max catch the light.
  EXPECT_EQ(k.Canvas().Pixel(p[0].x, p[0].y), clBtnHighlight);
  EXPECT_EQ(k.Canvas().Pixel(p[1].x, p[1].y), clBtnHighlight);
  EXPECT_EQ(k.Canvas().Pixel(p[2].x, p[2].y), clBtnShadow);
  EXPECT_EQ(k.Canvas().Pixel(p[3].x, p[3].y), clBtnShadow);
  k.SetTickStyle(TTickStyle::tsAuto);
  EXPECT_EQ(k.Face().Width, 17) << "the bevel takes a 21-pixel square";
  // The Max tick runs inward from the outer square's lower right.
  const KnobPointF end = KnobEllipsePoint(KnobAngle(1), 0, 0, 35, 35);
  EXPECT_EQ(k.Canvas().Pixel(int(end.x), int(end.y)), clBtnText);
}

TEST_F(Knob, DegenerateSizesAndRangesDoNotBreakIt) {
  for (int s : {0, 1, 3, 8}) {
    k.SetBounds(0, 0, s, s + 2);
    k.Repaint();
  }
  k.SetMin(1);
  k.SetMax(1);
  k.SetValue(std::nan(""));
  EXPECT_EQ(k.Position(), 0.0);
  Press(&k, 0, 0);
  Move(&k, 0, -30);
  EXPECT_TRUE(std::isfinite(changes.back()));
}

// Each step erases the old pointer whole: after a drag over the whole range
// and back the knob looks as freshly painted, without a speck of an old edge.
TEST_F(Knob, ADragLeavesThePixelsOfAFreshPaint) {
  for (int size : {35, 60}) {
    k.SetBounds(0, 0, size, size);
    k.SetValue(0);
    k.Repaint();
    Press(&k, 10, 100);
    for (int y = 100; y >= -10; y -= 3) Move(&k, 10, y);
    for (int y = -10; y <= 60; y += 7) Move(&k, 10, y);
    Release(&k, 10, 60);
    CXQDKnob fresh;
    fresh.SetBounds(0, 0, size, size);
    fresh.SetValue(k.Value());
    fresh.Repaint();
    const QImage& dragged = k.CanvasImage();
    int differing = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) differing += dragged.pixel(x, y) != fresh.CanvasImage().pixel(x, y);
    EXPECT_EQ(differing, 0) << size << " x " << size;
  }
}
