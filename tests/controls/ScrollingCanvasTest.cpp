/*
 * Tests CXScrollingCanvas and its scroll-bar arithmetic. ComputeScrollBarRange maps a content
 * length, position and available size onto a bar range, scaled down to 32767 when the content is
 * longer than that. ThumbToPixels maps a thumb value back to pixels. Sheet moves its extent in
 * ScrollBy and counts calls, so the tests can follow scroll codes sent through WMHScroll and Qt
 * bar actions. Other tests cover one bar forcing the other, border insets and ScrollBar Assign.
 */
#include <QApplication>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "controls/CXPatcherPanel.h"
#include "support/QtApp.h"

namespace {

// A canvas whose content is a plain rectangle, scrolled as a subclass must.
class Sheet : public CXScrollingCanvas {
public:
  int scrolls = 0;
  int updates = 0;
  // Shifts the whole extent by the scroll delta, so scrolling right by 8 leaves ExtentLeft at -8.
  // Counting calls shows when a step at an end does nothing.
  void ScrollBy(int dx, int dy) override {
    ++scrolls;
    SetExtent(ExtentLeft() + dx, ExtentTop() + dy, ExtentRight() + dx, ExtentBottom() + dy);
  }
  void UpdateExtent() override { ++updates; }
};

struct ShownSheet : ::testing::Test {
  Sheet s;
  int t = 0;
  void SetUp() override {
    s.SetBounds(0, 0, 200, 100);
    s.show();
    t = s.ScrollBarThickness();
  }
};

} // namespace

TEST(ScrollBarRange, ScaledRangeSharesOneFactorAndReachesTheFarEnd) {
  // 1000 fits unscaled. Max is the length, Page is the available size plus one, and thumbs map one
  // to one onto pixels.
  const ScrollBarRange small = ComputeScrollBarRange(1000, 300, 200);
  EXPECT_FALSE(small.Scaled);
  EXPECT_EQ(small.Max, 1000);
  EXPECT_EQ(small.Page, 201);
  EXPECT_EQ(small.Position, 300);
  EXPECT_EQ(ThumbToPixels(300, 1000), 300);

  // 40000 is scaled to 32767. Page is int(501 * 32767 / 40000) = 410, so the last thumb is 32767 -
  // 410 + 1 = 32358, and it must map to at least 39500 pixels.
  const ScrollBarRange big = ComputeScrollBarRange(40000, 0, 500);
  EXPECT_TRUE(big.Scaled);
  EXPECT_EQ(big.Max, 32767);
  EXPECT_EQ(big.Page, int(501.0 * 32767 / 40000)) << "the page shrinks with the range";
  const int lastThumb = big.Max - big.Page + 1;
  EXPECT_GE(ThumbToPixels(lastThumb, 40000), 40000 - 500) << "the thumb's end reaches the content's end";
  EXPECT_NEAR(ThumbToPixels(16000, 40000), 16000.0 * 40000 / 32767, 1.0);
  // Position and thumb map back within a pixel of each other.
  const ScrollBarRange mid = ComputeScrollBarRange(40000, 20000, 500);
  EXPECT_NEAR(ThumbToPixels(mid.Position, 40000), 20000, 2);
}

TEST(ScrollBarRange, DegenerateSizesStayInRange) {
  // Zero, negative or one-pixel sizes with empty to huge lengths must still give a page of at
  // least 1 and a position inside the bar.
  for (int avail : {-50, 0, 1}) {
    for (int len : {0, 1, 40000, 100000000}) {
      const ScrollBarRange r = ComputeScrollBarRange(len, len, avail);
      EXPECT_GE(r.Page, 1);
      EXPECT_GE(r.Position, 0);
      EXPECT_LE(r.Position, std::max(0, r.Max - r.Page + 1));
    }
  }
}

TEST(ScrollingCanvas, ExtentIsStoredBeforeTheWindowExistsButBarsWait) {
  Sheet s;
  s.SetBounds(0, 0, 200, 100);
  // The extent is stored while hidden, with a width of 500 - (-10) = 510. The bar range stays 0
  // and the bar hidden until the canvas is shown.
  s.SetExtent(-10, 0, 500, 50);
  EXPECT_EQ(s.ExtentLeft(), -10);
  EXPECT_EQ(s.ExtentWidth(), 510);
  EXPECT_EQ(s.HorzRange().Max, 0);
  EXPECT_FALSE(s.HorzBarShown());
}

TEST_F(ShownSheet, EmptyExtentCoversTheClientAndNeedsNoBar) {
  // An empty extent grows to the 200 x 100 client.
  s.SetExtent(0, 0, 0, 0);
  EXPECT_EQ(s.ExtentWidth(), 200);
  EXPECT_EQ(s.ExtentHeight(), 100);
  EXPECT_FALSE(s.HorzBarShown());
  EXPECT_FALSE(s.VertBarShown());
  // Content lying right of the client keeps the space before it.
  s.SetExtent(50, 10, 150, 60);
  EXPECT_EQ(s.ExtentLeft(), 0);
  EXPECT_EQ(s.ExtentTop(), 0);
}

TEST_F(ShownSheet, OneBarCanMakeTheOtherNecessary) {
  // Just too wide; fits in height unless the horizontal bar takes rows.
  s.SetExtent(0, 0, 201, 100 - t + 1);
  EXPECT_TRUE(s.HorzBarShown());
  EXPECT_TRUE(s.VertBarShown());
  EXPECT_EQ(s.ClientWidth(), 200 - t);
  // And the other way round.
  s.SetExtent(0, 0, 0, 0);
  s.SetExtent(0, 0, 200 - t + 1, 101);
  EXPECT_TRUE(s.HorzBarShown());
  EXPECT_TRUE(s.VertBarShown());
  s.SetExtent(0, 0, 100, 50);
  EXPECT_FALSE(s.HorzBarShown());
  EXPECT_FALSE(s.VertBarShown());
}

TEST_F(ShownSheet, StepsStopAtBothEnds) {
  s.SetExtent(0, 0, 1000, 50);
  const int client = s.ClientWidth();
  // At the left end, a line up makes no ScrollBy call. A line down moves 8 pixels, and a page down
  // moves one client width.
  s.WMHScroll(SB_LINEUP, 0);
  EXPECT_EQ(s.scrolls, 0);
  s.WMHScroll(SB_LINEDOWN, 0);
  EXPECT_EQ(s.ExtentLeft(), -8);
  s.WMHScroll(SB_PAGEDOWN, 0);
  EXPECT_EQ(s.ExtentLeft(), -8 - client);
  // Scrolling to the bottom aligns the content's right end with the client's right edge. Further
  // page and line steps then make no ScrollBy call.
  s.WMHScroll(SB_BOTTOM, 0);
  EXPECT_EQ(s.ExtentLeft(), client - 1000);
  const int scrolls = s.scrolls;
  s.WMHScroll(SB_PAGEDOWN, 0);
  s.WMHScroll(SB_LINEDOWN, 0);
  EXPECT_EQ(s.scrolls, scrolls);
  EXPECT_EQ(s.ExtentLeft(), client - 1000);
  EXPECT_EQ(s.HorzRange().Position, 1000 - client);
  s.WMHScroll(SB_TOP, 0);
  EXPECT_EQ(s.ExtentLeft(), 0);
  const int updates = s.updates;
  // End-scroll calls UpdateExtent exactly once.
  s.WMHScroll(SB_ENDSCROLL, 0);
  EXPECT_EQ(s.updates, updates + 1);
}

TEST_F(ShownSheet, ThumbTrackWaitsForTrackingButThumbPositionScrolls) {
  s.SetExtent(0, 0, 1000, 50);
  // A thumb-track code is ignored while Tracking is off. The thumb-position code scrolls to 300.
  s.WMHScroll(SB_THUMBTRACK, 300);
  EXPECT_EQ(s.ExtentLeft(), 0);
  s.WMHScroll(SB_THUMBPOSITION, 300);
  EXPECT_EQ(s.ExtentLeft(), -300);
  s.HorzScrollBar().Tracking = true;
  s.WMHScroll(SB_THUMBTRACK, 100);
  EXPECT_EQ(s.ExtentLeft(), -100);
}

TEST_F(ShownSheet, VeryWideContentScrollsInTheScaledRangeToItsEnd) {
  s.SetExtent(0, 0, 40000, 50);
  const ScrollBarRange r = s.HorzRange();
  ASSERT_TRUE(r.Scaled);
  // In the scaled range, the last thumb value reaches exactly the content's far end.
  s.WMHScroll(SB_THUMBPOSITION, r.Max - r.Page + 1);
  EXPECT_EQ(s.ExtentLeft(), s.ClientWidth() - 40000);
}

TEST_F(ShownSheet, ShrinkingContentIsPulledBackIntoView) {
  s.SetExtent(0, 0, 1000, 50);
  s.WMHScroll(SB_BOTTOM, 0);
  // Widening to 400 would leave empty space right of the content, so the extent is shifted until
  // its right end meets the client edge.
  s.SetBounds(0, 0, 400, 100); // the far end now lies left of the client's right edge
  EXPECT_EQ(s.ExtentRight(), s.ClientWidth());
}

TEST_F(ShownSheet, QtScrollBarActionsArriveAsScrollCodes) {
  s.SetExtent(0, 0, 1000, 50);
  QScrollBar* bar = nullptr;
  for (QScrollBar* b : s.findChildren<QScrollBar*>())
    if (b->orientation() == Qt::Horizontal) bar = b;
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisibleTo(&s));
  // The Qt bar mirrors the range: the maximum is the overflow and the page step is the client
  // width plus one. Its actions scroll the canvas and keep the bar's value equal to the scroll
  // offset.
  EXPECT_EQ(bar->maximum(), 1000 - s.ClientWidth());
  EXPECT_EQ(bar->pageStep(), s.ClientWidth() + 1);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(s.ExtentLeft(), -8);
  EXPECT_EQ(bar->value(), 8);
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(s.ExtentLeft(), s.ClientWidth() - 1000);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(ShownSheet, SingleBorderIsASunkenEdgeOutsideTheClient) {
  // The single border takes 2 pixels on each side, giving a 196 x 96 client. It is drawn sunken:
  // shadow at top-left, highlight at bottom-right.
  s.SetBorderStyle(TFormBorderStyle::bsSingle);
  EXPECT_EQ(s.ClientWidth(), 196);
  EXPECT_EQ(s.ClientHeight(), 96);
  s.SetExtent(0, 0, 0, 0);
  EXPECT_EQ(s.ExtentWidth(), 196);
  const QImage shot = s.grab().toImage();
  EXPECT_EQ(FromQRgb(shot.pixel(0, 0)), clBtnShadow);
  EXPECT_EQ(FromQRgb(shot.pixel(199, 99)), clBtnHighlight);
  int pressedX = -1, pressedY = -1;
  s.OnMouseDown = [&](QWidget*, TMouseButton, TShiftState, int x, int y) { pressedX = x, pressedY = y; };
  testsupport::Press(&s, 12, 7);
  // A press at widget point (12, 7) arrives as (10, 7 - 2 = 5) in client coordinates.
  EXPECT_EQ(pressedX, 10) << "mouse positions are client coordinates";
  EXPECT_EQ(pressedY, 5);
  testsupport::Release(&s, 12, 7);
}

TEST(ScrollingCanvasScrollBar, AssignCopiesTheIncrementOnly) {
  Sheet s;
  CXScrollingCanvasScrollBar a(&s, 0), b(&s, 0);
  a.Increment = 20;
  a.Margin = 5;
  a.Tracking = true;
  // Assign copies Increment only, so Margin and Tracking keep their defaults.
  b.Assign(a);
  EXPECT_EQ(b.Increment, 20);
  EXPECT_EQ(b.Margin, 0);
  EXPECT_FALSE(b.Tracking);
}
