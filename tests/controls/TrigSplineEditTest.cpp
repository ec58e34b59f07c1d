/*
 * Exercises the spline editor through simulated mouse input on a 151-pixel square. It covers
 * mapping points in -1..1 to pixels, marking the start point, deleting, dragging single points and
 * the whole path, inserting on the curve, and reading and writing the path as comma text. The
 * fixture counts OnChange calls. Px gives a point's current pixel so clicks land on it. Drag
 * presses, moves along a path and releases at its last point, or at the press point if the path is
 * empty.
 */
#include <string>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "controls/CXTrigSplineEdit.h"
#include "support/QtApp.h"

using namespace testsupport;

namespace {

// The path a fresh editor holds: three x,y pairs in the form GetCommaText writes them.
const std::string kDefault = "0,0.5, -0.5,-0.2, 0.5,-0.2";

struct Spline : ::testing::Test {
  CXTrigSplineEdit e;
  int changes = 0;

  void SetUp() override {
    e.SetBounds(0, 0, 151, 151);
    e.OnChange = [this](QWidget*) { ++changes; };
    e.show();
    QApplication::processEvents();
  }
  TPoint Px(int i) const { return e.PointToPixel(e.Points()[i]); }
  void Drag(TPoint from, std::vector<TPoint> path, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Press(&e, from.x, from.y, Qt::LeftButton, mods);
    for (TPoint p : path) Move(&e, p.x, p.y);
    Release(&e, path.empty() ? from.x : path.back().x, path.empty() ? from.y : path.back().y);
  }
};

} // namespace

TEST_F(Spline, GeometryOfA151PixelEditor) {
  // One unit is 74 pixels about the centre pixel 75, so 1 maps to 149 and -1 to 1, and y grows
  // upwards.
  EXPECT_EQ(e.PointToPixel({1.0f, 1.0f}), (TPoint{149, 1}));
  EXPECT_EQ(e.PointToPixel({0.0f, 0.0f}), (TPoint{75, 75}));
  EXPECT_EQ(e.PointToPixel({-1.0f, -1.0f}), (TPoint{1, 149}));
  e.Repaint();
  const TCanvas& c = e.Canvas();
  EXPECT_EQ(c.Pixel(Px(0).x, Px(0).y), clRed) << "the start point";
  EXPECT_EQ(c.Pixel(Px(1).x - 2, Px(1).y), clLime);
  EXPECT_EQ(c.Pixel(Px(1).x, Px(1).y), clBlack);
  EXPECT_EQ(c.Pixel(79, 75), clBlue);
  EXPECT_EQ(c.Pixel(80, 75), clBlack);
}

TEST_F(Spline, ShiftPressMarksTheStartPoint) {
  EXPECT_EQ(e.GetCommaText(), kDefault);
  // Marking point 1 makes the text start there; the other points follow in their stored order.
  Click(&e, Px(1).x, Px(1).y, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(e.GetCommaText(), "-0.5,-0.2, 0.5,-0.2, 0,0.5");
  EXPECT_EQ(changes, 1);
  Click(&e, 140, 140);
  EXPECT_EQ(changes, 2) << "every release reports, changed or not";
}

TEST_F(Spline, CtrlPressDeletesOnlyFromLongerPaths) {
  const TPoint p = Px(2);
  // With only three points Ctrl does not delete. The press drags point 2 up 10 pixels instead,
  // raising its y by 10/74.
  Drag(p, {{p.x, p.y - 10}}, Qt::ControlModifier);
  ASSERT_EQ(e.SegmentCount(), 3);
  EXPECT_NEAR(e.Points()[2].y, -0.2f + 10 / 74.0f, 1e-5) << "the point was dragged instead";

  ASSERT_TRUE(e.SetCommaText("0,0.5, -0.5,-0.2, 0,-0.6, 0.5,-0.2"));
  Click(&e, Px(0).x, Px(0).y, Qt::LeftButton, Qt::ShiftModifier);
  ASSERT_EQ(e.StartIndex(), 0);
  // Points keeps its stored order and StartIndex names the start. After point 3 is marked,
  // deleting point 1 (-0.5,-0.2) leaves 0,0.5, 0,-0.6, 0.5,-0.2 stored, written out from 0.5,-0.2.
  Click(&e, Px(3).x, Px(3).y, Qt::LeftButton, Qt::ShiftModifier);
  Click(&e, Px(1).x, Px(1).y, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(e.GetCommaText(), "0.5,-0.2, 0,0.5, 0,-0.6");
}

TEST_F(Spline, DraggedPointsStayWithinTheMargin) {
  const TPoint p = Px(2);
  Drag(p, {{p.x + 200, p.y}});
  // A drag 200 pixels right stops at x 0.98 rather than 1.
  EXPECT_FLOAT_EQ(e.Points()[2].x, 0.98f);

  ASSERT_TRUE(e.SetCommaText("1.5,0, -0.5,-0.2, 0.5,-0.2"));
  const TPoint q = Px(0);
  // 1.5 units lies 111 pixels right of the centre, outside the editor; even a one-pixel drag
  // brings it back to 0.98.
  ASSERT_EQ(q.x, 75 + 111);
  Drag(q, {{q.x - 1, q.y}});
  EXPECT_FLOAT_EQ(e.Points()[0].x, 0.98f);
}

TEST_F(Spline, PressOffThePathDragsItAllUntilTheBoxTouchesAnEdge) {
  // A press away from the points and the curve moves the whole path; the move to -300 is cut where
  // the box's left edge reaches 0.
  Drag({140, 10}, {{130, 10}, {-300, 10}});
  EXPECT_EQ(e.EditMode(), CXTrigSplineEditMode::emMove);
  EXPECT_EQ(e.BoundingBox().Left, 0);
  const TRect box = e.BoundingBox();
  EXPECT_EQ(Px(1).x - 5, 0) << "the leftmost point sits 5 pixels from the edge";
  // The box reaches 5 pixels beyond the outer points on each side, hence their span plus 10.
  EXPECT_EQ(box.Width(), Px(2).x - Px(1).x + 10);
}

TEST_F(Spline, PressOnTheCurveInsertsAPointBetweenItsNeighbours) {
  // Halfway along the lower segment, from (-0.5, -0.2) to (0.5, -0.2).
  TPoint on{75, 0};
  // Scans down column 75, below the centre, for the curve's colour to find a pixel on the lower
  // segment.
  for (int y = 81; y < 149 && on.y == 0; ++y)
    if (e.Canvas().Pixel(75, y) == RGB(0, 128, 128)) on.y = y;
  ASSERT_GT(on.y, 75);
  Click(&e, on.x, on.y);
  ASSERT_EQ(e.SegmentCount(), 4);
  EXPECT_EQ(e.EditMode(), CXTrigSplineEditMode::emEdit);
  EXPECT_EQ(e.GetCommaText().rfind("0,0.5, -0.5,-0.2, ", 0), 0u) << e.GetCommaText();
  // The new point goes in as index 2, between its neighbours, and 0.5,-0.2 moves to index 3.
  EXPECT_NEAR(e.Points()[2].x, 0.0f, 0.02f);
  EXPECT_NEAR(e.Points()[3].x, 0.5f, 1e-6f);
}

TEST_F(Spline, MalformedTextKeepsThePath) {
  // Rejected inputs: a word, two pairs, an odd count, empty text, nan, inf and a hex float. Each
  // leaves the default path.
  const std::vector<std::string> bad = {
      "0,0.5, -0.5,abc, 0.5,-0.2", "0,0.5, -0.5,-0.2",          "0,0.5, -0.5,-0.2, 0.5", "",
      "nan,0, 1,1, 0,1",           "0,0.5, -0.5,-0.2, 0.5,inf", "0x1p3,0, 1,1, 0,1",
  };
  for (const std::string& text : bad) {
    EXPECT_FALSE(e.SetCommaText(text)) << text;
    EXPECT_EQ(e.GetCommaText(), kDefault) << text;
  }
  // Spaces, a leading plus and exponents are read, and the path is written back in the editor's
  // own number format.
  EXPECT_TRUE(e.SetCommaText(" 1e-1, +2.5e-1,0,0,  -1,1"));
  EXPECT_EQ(e.GetCommaText(), "0.1,0.25, 0,0, -1,1");
  EXPECT_TRUE(e.SetCommaText("1,2,3,4,5,6,")) << "a trailing comma ends the list";
  // Setting text never raises OnChange, whether it is accepted or not.
  EXPECT_EQ(changes, 0);
}

TEST(SplineDegenerate, TinyEditorNeverDividesByZero) {
  CXTrigSplineEdit e;
  // A 3-pixel editor leaves almost no room for the point scale, and a drag must still keep every
  // point finite.
  e.SetBounds(0, 0, 3, 3);
  e.show();
  QApplication::processEvents();
  Press(&e, 1, 1);
  Move(&e, 2, 2);
  Release(&e, 2, 2);
  for (const TFloatPoint& p : e.Points()) {
    EXPECT_TRUE(std::isfinite(p.x));
    EXPECT_TRUE(std::isfinite(p.y));
  }
}
