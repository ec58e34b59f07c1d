/*
 * Drives a breakpoint editor shown at 210 x 110 with three breakpoints. It checks the
 * value-to-pixel mapping, the colours the editor paints, and how presses, drags and releases
 * insert, move, clamp and remove entries of the list it was given. The editor works on the
 * fixture's list through the pointer set in SetUp, so tests read and reassign that list directly.
 * After reassigning it they call SetViewRanges so the new contents are drawn.
 */
#include <limits>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "controls/CXBreakpointEdit.h"
#include "support/QtApp.h"

using namespace testsupport;

namespace {

// 210 x 110 client with views 0..100 and 0..1: x = 2t + 5, y = 105 - 100v.
struct Breakpoints : ::testing::Test {
  CXBreakpointEdit e;
  // Times 0, 50 and 100 sit at x 5, 105 and 205; values 0.5, 0.2 and 0.8 sit at y 55, 85 and 25.
  PFDoubleBreakpointList list{{0, 0.5}, {50, 0.2}, {100, 0.8}};

  void SetUp() override {
    e.SetBounds(0, 0, 210, 110);
    e.Caption = "Gain 1.Level";
    e.SetBreakpoints(&list);
    e.show();
    QApplication::processEvents();
    // The value limits 0..1 are what hold a dragged breakpoint at 1.0 instead of letting it go
    // higher.
    e.SetLimitRanges(0, std::numeric_limits<double>::max(), 0, 1);
    e.SetViewRanges(0, 100, 0, 1);
  }
  TColor Px(int x, int y) const { return const_cast<CXBreakpointEdit&>(e).Canvas().Pixel(x, y); }
  // The path must not be empty: its last point is where the button is released.
  void Drag(int x0, int y0, std::vector<TPoint> path) {
    Press(&e, x0, y0);
    for (TPoint p : path) Move(&e, p.x, p.y);
    Release(&e, path.back().x, path.back().y);
  }
};

} // namespace

TEST_F(Breakpoints, MappingWithMarginsAndDegenerateRanges) {
  const BreakpointMapping m = e.Mapping();
  EXPECT_EQ(m.X(0), 5);
  EXPECT_EQ(m.X(100), 205);
  EXPECT_EQ(m.Y(0), 105);
  EXPECT_EQ(m.Y(1), 5);
  // T inverts X, giving (105 - 5) / 2 = 50; V inverts Y, giving (105 - 55) / 100 = 0.5.
  EXPECT_DOUBLE_EQ(m.T(105), 50);
  EXPECT_DOUBLE_EQ(m.V(55), 0.5);
  // Ranges of zero width put every time at x 5 and every value at y 5, and map any pixel back to
  // the range's single value.
  const BreakpointMapping flat{10, 10, 3, 3, 1, 1};
  EXPECT_EQ(flat.X(7), 5);
  EXPECT_EQ(flat.Y(7), 5);
  EXPECT_EQ(flat.T(40), 3);
  EXPECT_EQ(flat.V(40), 1);
  // 1e300 over a range of 1e-300 would overflow an int, so the pixel is capped at 1000000000.
  EXPECT_EQ((BreakpointMapping{210, 110, 0, 1e-300, 0, 1}.X(1e300)), 1000000000);
  EXPECT_EQ(BrightenedColor(RGB(128, 128, 128)), RGB(191, 191, 191));
  EXPECT_EQ(BrightenedColor(RGB(255, 100, 40)), RGB(235, 80, 20));
}

TEST_F(Breakpoints, OneBreakpointDrawsItsHandleAndALineToTheEdge) {
  list = {{0, 0.5}};
  e.SetViewRanges(0, 100, 0, 1);
  EXPECT_EQ(Px(5, 55), clBtnFace) << "handle face";
  EXPECT_EQ(Px(3, 53), clBtnHighlight);
  EXPECT_EQ(Px(8, 55), cl3DDkShadow);
  for (int x : {20, 150, 209}) EXPECT_EQ(Px(x, 55), clWindowText) << x;
  EXPECT_EQ(Px(150, 52), clWindow);

  // Worked numbers: x 150 gives time (150 - 5) / 2 = 72.5, and y 57 gives value (105 - 57) / 100 =
  // 0.48.
  Click(&e, 150, 57);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_DOUBLE_EQ(list[1].time, 72.5);
  EXPECT_DOUBLE_EQ(list[1].value, 0.48) << "the pointer's value, not the line's";
}

TEST_F(Breakpoints, DragsStayWithinNeighboursAndLimits) {
  // Dragged up to y 5 (value 1) and on past the top edge; x 60 does not move the first breakpoint
  // off time 0.
  Drag(5, 55, {{60, 5}, {60, -3}});
  EXPECT_EQ(list[0].time, 0) << "the first breakpoint stays at time 0";
  EXPECT_DOUBLE_EQ(list[0].value, 1.0) << "held at the upper limit, not removed";

  // Breakpoint 1 sits at (105, 85). x 300 is clamped to the next breakpoint's time, and y 90 gives
  // (105 - 90) / 100 = 0.15.
  Drag(105, 85, {{300, 90}});
  EXPECT_DOUBLE_EQ(list[1].time, 100) << "stops at the next breakpoint's time";
  EXPECT_DOUBLE_EQ(list[1].value, 0.15);
}

TEST_F(Breakpoints, LastBreakpointIsNotHeldBackByAFixedTime) {
  e.SetViewRanges(0, 1e6, 0, 1);
  list = {{0, 0.5}, {50000, 0.5}};
  // In the view 0..1e6, time 50000 is at x 15; the drag to x 205 reaches the view's end, 1e6.
  const TPoint h = e.HandlePoint(1);
  Drag(h.x, h.y, {{205, h.y}});
  EXPECT_DOUBLE_EQ(list[1].time, 1e6);
}

TEST_F(Breakpoints, DraggedOutAboveOrBelowIsRemovedAtTheRelease) {
  Press(&e, 105, 85);
  Move(&e, 110, -5);
  EXPECT_TRUE(e.Removing());
  EXPECT_EQ(Px(105, 85), clWindow) << "hidden while outside";
  Move(&e, 110, 60);
  EXPECT_FALSE(e.Removing());
  EXPECT_DOUBLE_EQ(list[1].value, 0.45);
  // Released below the client: the breakpoint at time 50 is removed, leaving the one at time 100
  // as index 1, and the drag index returns to -1.
  Move(&e, 110, 200);
  Release(&e, 110, 200);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].time, 100);
  EXPECT_EQ(e.DragIndex(), -1);
}

TEST_F(Breakpoints, PressesThatDoNothing) {
  const PFDoubleBreakpointList before = list;
  Click(&e, 55, 30);                  // between handles, far from the line
  Click(&e, 55, 70, Qt::RightButton); // on the line, right button
  Drag(55, 30, {{80, 40}});
  EXPECT_EQ(list, before);
}

TEST_F(Breakpoints, InsertedBreakpointKeepsThePointerValueUntilMoved) {
  // The value limit 0.5 is below the breakpoints' 0.9. A press at y 15 (value 0.9) inserts at 0.9,
  // and only the first move clamps it.
  e.SetLimitRanges(0, 1e300, 0, 0.5);
  list = {{0, 0.9}, {100, 0.9}};
  Press(&e, 105, 15);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_DOUBLE_EQ(list[1].value, 0.9);
  Move(&e, 105, 14);
  EXPECT_DOUBLE_EQ(list[1].value, 0.5);
  Release(&e, 105, 14);
}

TEST_F(Breakpoints, PressLeftOfTheFirstBreakpointNeverInsertsANegativeTime) {
  e.SetViewRanges(-50, 50, 0, 1);
  list = {{0, 0.5}};
  // The view -50..50 puts x 55 at time -25, left of the breakpoint at time 0 (x 105).
  Click(&e, 55, 55);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].time, 0);
  EXPECT_GE(list[1].time, 0);
}

TEST_F(Breakpoints, FarOffBreakpointsKeepTheirSlope) {
  list = {{0, 0}, {10050, 1}};
  e.SetViewRanges(10000, 10100, 0, 1);
  // Time 0 would lie at x 5 + 2 * (0 - 10000) = -19995. The handle is held at x -5000, with y
  // taken along the line to (105, 5), which still crosses x 5 near y 5.5.
  EXPECT_EQ(e.HandlePoint(0), (TPoint{-5000, 30}));
  bool lineAtLeftEdge = false;
  for (int y = 4; y <= 7; ++y) lineAtLeftEdge |= Px(5, y) == clWindowText;
  EXPECT_TRUE(lineAtLeftEdge);
}

TEST_F(Breakpoints, PlayCursorIsOneXorLine) {
  const TColor under = Px(105, 100);
  // Time 50 is x 105 and time 60 is x 125; the cursor is XORed with clGray, so drawing it twice
  // restores the pixel.
  e.ShowCursor(50);
  EXPECT_EQ(Px(105, 100), under ^ clGray);
  e.ShowCursor(60);
  EXPECT_EQ(Px(105, 100), under) << "the old line is erased";
  EXPECT_EQ(Px(125, 100), clWindow ^ clGray);
  // After this full repaint, the next ShowCursor(60) draws its line afresh rather than XORing away
  // a line that is no longer there.
  e.SetViewRanges(0, 100, 0, 1); // a full redraw forgets the cursor
  EXPECT_EQ(e.CursorX(), -100);
  e.ShowCursor(60);
  EXPECT_EQ(Px(125, 100), clWindow ^ clGray);
  e.HideCursor();
  EXPECT_EQ(Px(125, 100), clWindow);
}

TEST(BreakpointsOutsideTheDesign, EmptyOrMissingListsAreHarmless) {
  CXBreakpointEdit e;
  e.SetBounds(0, 0, 50, 8);
  e.show();
  QApplication::processEvents();
  // No list has been set for this click; the next click uses an empty list with all-zero ranges,
  // and neither may insert anything.
  Click(&e, 20, 4);
  PFDoubleBreakpointList empty;
  e.SetBreakpoints(&empty);
  e.SetViewRanges(0, 0, 0, 0);
  Click(&e, 20, 4);
  EXPECT_TRUE(empty.empty());
}
