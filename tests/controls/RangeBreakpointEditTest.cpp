/*
 * Tests range breakpoint editing. MoveRangeEdges is tested on its own: dragging the low or high
 * edge, with Shift moving both edges and Alt moving the other edge the opposite way, within limits
 * and without crossing. A fixture then puts three breakpoints of time, low and high on a 210 x 110
 * editor. It checks the drawn band, edges, handles and caption, and mouse editing: inserting on a
 * press, dragging, and removing by dragging out. Shift is faked with
 * SetKeyboardShiftStateOverride, which TearDown clears.
 */
#include <tuple>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "controls/CXRangeBreakpointEdit.h"
#include "support/QtApp.h"

using namespace testsupport;
using Edge = CXRangeBreakpointEdit::TEdge;

TEST(RangeEdges, ModifiersLimitsAndCrossing) {
  // One drag: the grabbed edge, modifier keys, value delta, starting edges, limits lo..hi and the
  // expected edges.
  struct Case {
    Edge grabbed;
    bool shift, alt;
    double delta;
    float low, high;
    double lo, hi;
    float wantLow, wantHigh;
  };
  const Edge L = CXRangeBreakpointEdit::edLow, H = CXRangeBreakpointEdit::edHigh;
  const std::vector<Case> cases = {
      {L, false, false, -0.5, 0.1f, 0.5f, 0, 1, 0.0f, 0.5f}, // stops at the lower limit
      {L, true, false, -0.5, 0.1f, 0.5f, 0, 1, 0.0f, 0.4f},  // both by what the low edge really moved
      {L, false, false, 0.6, 0.1f, 0.5f, 0, 1, 0.5f, 0.5f},  // meets the high edge
      {L, true, true, 0.3, 0.1f, 0.5f, 0, 1, 0.3f, 0.3f},    // squeezed: meet in the middle
      {L, false, true, 0.2, 0.1f, 0.5f, 0, 1, 0.1f, 0.7f},   // Alt moves the other edge
      {H, false, true, 0.2, 0.1f, 0.5f, 0, 1, 0.3f, 0.5f},
      {H, true, false, -0.5, 0.1f, 0.5f, 0, 1, 0.0f, 0.4f}, // both stop when low hits its limit
      {H, false, false, 0.7, 0.1f, 0.5f, 0, 1, 0.1f, 1.0f},
      {H, true, true, 0.2, 0.4f, 0.9f, 0, 1, 0.3f, 1.0f}, // widening stops at the top
      {L, true, false, -5000, 100.0f, 1000.0f, 20, 20000, 20.0f, 920.0f},
  };
  // low and high are updated in place. In the last case, low can only fall from 100 to the limit
  // 20, a move of -80, so high follows by -80 from 1000 to 920.
  for (const Case& c : cases) {
    float low = c.low, high = c.high;
    MoveRangeEdges(c.grabbed, c.shift, c.alt, c.delta, low, high, c.lo, c.hi);
    EXPECT_NEAR(low, c.wantLow, 1e-4) << c.grabbed << c.shift << c.alt << " " << c.delta;
    EXPECT_NEAR(high, c.wantHigh, 1e-4) << c.grabbed << c.shift << c.alt << " " << c.delta;
  }
}

namespace {

// 210 x 110 client with views 0..100 and 0..1: x = 2t + 5, y = 105 - 100v.
struct RangeEditor : ::testing::Test {
  CXRangeBreakpointEdit e;
  // Times 0, 50 and 100, with lows 0.2, 0.3, 0.4 and highs 0.6, 0.7, 0.8.
  PFRangeBreakpointList list{{0, 0.2f, 0.6f}, {50, 0.3f, 0.7f}, {100, 0.4f, 0.8f}};

  void SetUp() override {
    e.SetBounds(0, 0, 210, 110);
    e.Caption = "Grains 1.Pitch";
    e.SetBreakpoints(&list);
    e.show();
    QApplication::processEvents();
    e.SetLimitRanges(0, 1e300, 0, 1);
    e.SetViewRanges(0, 100, 0, 1);
  }
  // Clears the faked modifiers so later tests read the real keyboard state.
  void TearDown() override { SetKeyboardShiftStateOverride(std::nullopt); }
  TColor Px(int x, int y) { return e.Canvas().Pixel(x, y); }
};

} // namespace

// With one breakpoint at t 0, the band runs from x 5 to the right edge, between low 0.25 and high
// 0.75. Row 95 (v 0.1) lies outside it.
TEST_F(RangeEditor, OneBreakpointIsABandToTheRightEdge) {
  list = {{0, 0.25f, 0.75f}}; // rows 80 and 30
  e.SetViewRanges(0, 100, 0, 1);
  EXPECT_EQ(e.BandColor(), RGB(223, 223, 223));
  EXPECT_EQ(e.InBandCaptionColor(), RGB(32, 0, 0));
  EXPECT_EQ(Px(150, 55), e.BandColor());
  EXPECT_EQ(Px(150, 80), clWindowText) << "low edge";
  EXPECT_EQ(Px(150, 30), clWindowText) << "high edge";
  EXPECT_EQ(Px(150, 95), clWindow);
  EXPECT_EQ(Px(5, 86), cl3DDkShadow) << "low handle hangs below its point";
  EXPECT_EQ(Px(9, 25), cl3DDkShadow) << "high handle stands above its point";
}

// A band covering 0 to 1 fills the whole height. Any caption pixels in rows 6 to 39 must therefore
// use the in-band colour, never the normal caption colour.
TEST_F(RangeEditor, CaptionInsideTheBandTakesTheInBandColour) {
  list = {{0, 0.0f, 1.0f}};
  e.SetViewRanges(0, 100, 0, 1);
  int inBand = 0, plain = 0;
  for (int y = 6; y < 40; ++y)
    for (int x = 0; x < 210; ++x) {
      inBand += Px(x, y) == e.InBandCaptionColor();
      plain += Px(x, y) == e.CaptionColor();
    }
  EXPECT_GT(inBand, 20);
  EXPECT_EQ(plain, 0);
}

// x 55 maps to t 25 and y 81 to v 0.24, just under the low line at row 80. The new point takes its
// low from the pointer. Its high of 0.65 is interpolated between 0.6 at t 0 and 0.7 at t 50. The
// point is inserted at index 1 with its low edge grabbed.
TEST_F(RangeEditor, PressOnTheLowLineInsertsWithTheInterpolatedHigh) {
  Press(&e, 55, 81); // t = 25, low line at v = 0.25 (y 80)
  ASSERT_EQ(list.size(), 4u);
  EXPECT_DOUBLE_EQ(list[1].time, 25);
  EXPECT_NEAR(list[1].low, 0.24f, 1e-6);
  EXPECT_NEAR(list[1].high, 0.65f, 1e-6);
  EXPECT_EQ(e.GrabbedEdge(), CXRangeBreakpointEdit::edLow);
  Release(&e, 55, 81);
}

// The middle breakpoint sits at x 105. Its low of 0.3 is row 75, with the handle below at 77, and
// its high of 0.7 is row 35, with the handle above at 33.
TEST_F(RangeEditor, PressAndReleaseWithoutMovingChangesNothing) {
  const PFRangeBreakpointList before = list;
  Click(&e, 105, 77); // the low handle of the middle breakpoint
  Click(&e, 105, 33); // its high handle
  EXPECT_EQ(list, before);
}

// Shift is set after the press but before the move and still applies. Moving up 10 rows is +0.1 to
// both edges.
TEST_F(RangeEditor, ShiftReadAtTheMoveMovesBothEdges) {
  Press(&e, 105, 77);
  ASSERT_EQ(e.DragIndex(), 1);
  SetKeyboardShiftStateOverride(ssShift);
  Move(&e, 105, 67);
  Release(&e, 105, 67);
  EXPECT_NEAR(list[1].low, 0.4f, 1e-5);
  EXPECT_NEAR(list[1].high, 0.8f, 1e-5);
}

// Dragging the low handle above the control only pins it against the high edge. Dragging it below
// the control (y 130 past 110) marks the point for removal, and the release deletes it.
TEST_F(RangeEditor, DraggedOutOnItsOwnSideOnly) {
  Press(&e, 105, 77);
  Move(&e, 105, -20);
  EXPECT_FALSE(e.Removing()) << "a low handle above the control is held at the edge";
  EXPECT_FLOAT_EQ(list[1].high, 0.7f);
  EXPECT_FLOAT_EQ(list[1].low, 0.7f) << "the low edge stops at the high one";
  Move(&e, 105, 130);
  EXPECT_TRUE(e.Removing());
  Release(&e, 105, 130);
  EXPECT_EQ(list.size(), 2u);

  // The last breakpoint sits at x 205 with high 0.8 at row 25. Its high handle stands above the
  // point, and one pixel above the control removes it.
  Press(&e, 205, 23); // high handle of the last breakpoint
  ASSERT_EQ(e.GrabbedEdge(), CXRangeBreakpointEdit::edHigh);
  Move(&e, 205, -1);
  EXPECT_TRUE(e.Removing());
  Release(&e, 205, -1);
  EXPECT_EQ(list.size(), 1u);
}

// Dragging to the right edge of a 0..1e6 view gives time 1e6, the view's end, though the limit is
// 1e300.
TEST_F(RangeEditor, TimesStayAfterTheFirstAndAreNotCappedAtTheEnd) {
  e.SetViewRanges(0, 1e6, 0, 1);
  list = {{0, 0.2f, 0.6f}, {100000, 0.2f, 0.6f}};
  const BreakpointMapping m = e.Mapping();
  Press(&e, m.X(100000), m.Y(0.2) + 1);
  Move(&e, 205, m.Y(0.2) + 1);
  Release(&e, 205, m.Y(0.2) + 1);
  EXPECT_DOUBLE_EQ(list[1].time, 1e6);

  e.SetViewRanges(-50, 50, 0, 1);
  list = {{0, 0.2f, 0.6f}};
  // In a -50..50 view, x 55 is t -25, before the first breakpoint. The new point's time must still
  // not be below 0.
  Click(&e, 55, 85); // t = -25 on the low line's level
  ASSERT_EQ(list.size(), 2u);
  EXPECT_GE(list[1].time, 0);
}

// Only the breakpoint at 10050 falls inside the 10000..10100 view. The band at mid-height (row 55)
// must still reach both x 60 and x 150, with the low edge at row 80.
TEST_F(RangeEditor, ZoomedFarInTheBandStillFillsTheView) {
  list = {{0, 0.25f, 0.75f}, {10050, 0.25f, 0.75f}, {1e9, 0.25f, 0.75f}};
  e.SetViewRanges(10000, 10100, 0, 1);
  EXPECT_EQ(Px(60, 55), e.BandColor());
  EXPECT_EQ(Px(150, 55), e.BandColor());
  EXPECT_EQ(Px(60, 80), clWindowText);
}
