/*
 * Checks the canvas and custom-control layer by drawing on small bitmaps and reading pixels back.
 * Each drawing test starts from a fresh white surface, so any changed pixel came from the call
 * under test. Lines, rectangles, fills and polygons leave out their right and bottom edges, and
 * far-off line ends draw the same as near ones. XOR outlines undo themselves, and text fills
 * behind itself. The control tests cover Paint running only when invalidated, mouse capture and
 * clicks, key passing, the nested loading bracket and the keyboard shift override.
 */
#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <limits>

#include "platform/ui/Canvas.h"
#include "platform/ui/Control.h"
#include "support/QtApp.h"

using namespace testsupport;

namespace {

// A 20 x 20 bitmap filled white before each use; at() reads a pixel back through the canvas so
// tests compare TColor values.
struct Surface {
  TBitmap bmp{20, 20};
  Surface() {
    bmp.Canvas().Brush.Color = clWhite;
    bmp.Canvas().FillRect({0, 0, 20, 20});
  }
  TCanvas& c() { return bmp.Canvas(); }
  TColor at(int x, int y) { return bmp.Canvas().Pixel(x, y); }
};

} // namespace

// Each case runs one way and then reversed, across horizontal, vertical and diagonal lines. For
// {2,5}->{10,5}, pixels 2..9 are black, 10 stays white and the pen ends on {10,5}.
TEST(Canvas, LineToLeavesOutTheEndPixelInEveryDirection) {
  struct Case {
    int x0, y0, x1, y1;
  } cases[] = {{2, 5, 10, 5}, {10, 5, 2, 5}, {5, 2, 5, 10}, {5, 10, 5, 2}, {2, 2, 10, 10}, {10, 10, 2, 2}};
  for (const auto& k : cases) {
    Surface s;
    s.c().Pen.Color = clBlack;
    s.c().MoveTo(k.x0, k.y0);
    s.c().LineTo(k.x1, k.y1);
    EXPECT_EQ(s.at(k.x0, k.y0), clBlack) << k.x0 << "," << k.y0;
    EXPECT_EQ(s.at(k.x1, k.y1), clWhite) << k.x1 << "," << k.y1;
    EXPECT_EQ(s.c().PenPos(), (TPoint{k.x1, k.y1}));
  }
}

// A line to a far point (a picture of a wild value) draws at once what a line
// along it to a point just off the image draws, either way round.
TEST(Canvas, ALineToAFarPointDrawsWhatTheImageShowsOfIt) {
  // Each far end lies on the same line as its near end, which sits just outside the 20 x 20 image.
  // For {5,5}->{5,kMin}, the near end {5,-30} is past the top edge, so both draw the column x = 5
  // from y = 5 up.
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  struct Case {
    TPoint from, far, near;
  } cases[] = {{{5, 5}, {5, kMin}, {5, -30}},
               {{0, 10}, {kMax, 10}, {40, 10}},
               {{0, 0}, {1 << 30, 1 << 30}, {40, 40}},
               {{3, 19}, {kMax, kMin}, {23, -1}},
               {{-100, 7}, {kMin, kMin}, {-200, -200}}};
  for (const auto& k : cases)
    for (bool outwards : {true, false}) {
      auto draw = [&](TPoint end) {
        Surface s;
        s.c().Pen.Color = clBlack;
        // outwards swaps the ends, so a line starting at the far point is checked as well as one
        // ending there.
        const TPoint a = outwards ? k.from : end, b = outwards ? end : k.from;
        s.c().MoveTo(a.x, a.y);
        s.c().LineTo(b.x, b.y);
        // A deep copy of the pixels is returned, so the two drawings are compared by value.
        return s.bmp.Image().copy();
      };
      EXPECT_EQ(draw(k.far), draw(k.near)) << k.far.x << "," << k.far.y << (outwards ? " out" : " in");
    }
}

// FillRect({2,2,6,6}) covers pixels 2..5. Rectangle(10,10,15,15) outlines 10 and 14 in the pen
// colour, fills the inside with the brush, and leaves 15 untouched.
TEST(Canvas, FillRectAndRectangleLeaveOutRightAndBottom) {
  Surface s;
  s.c().Brush.Color = clRed;
  s.c().FillRect({2, 2, 6, 6});
  EXPECT_EQ(s.at(2, 2), clRed);
  EXPECT_EQ(s.at(5, 5), clRed);
  EXPECT_EQ(s.at(6, 5), clWhite);
  EXPECT_EQ(s.at(5, 6), clWhite);

  s.c().Pen.Color = clBlack;
  s.c().Brush.Color = clYellow;
  s.c().Rectangle(10, 10, 15, 15);
  EXPECT_EQ(s.at(10, 10), clBlack);
  EXPECT_EQ(s.at(14, 14), clBlack);
  EXPECT_EQ(s.at(12, 12), clYellow);
  EXPECT_EQ(s.at(15, 12), clWhite);
  EXPECT_EQ(s.at(12, 15), clWhite);
}

// The left 8 columns are blue and the rest white, so the outline crosses both colours. The brush
// is clear, so only outline pixels change, and a second identical XOR pass must give back the
// first image exactly.
TEST(Canvas, XorRectangleDrawnTwiceRestoresEveryPixel) {
  Surface s;
  s.c().Brush.Color = clBlue;
  s.c().FillRect({0, 0, 8, 20});
  const QImage before = s.bmp.Image().copy();
  s.c().Pen.Mode = TPenMode::pmXor;
  s.c().Pen.Color = clGray;
  s.c().Brush.Style = TBrushStyle::bsClear;
  s.c().Rectangle(3, 3, 14, 12);
  EXPECT_NE(s.bmp.Image(), before);
  EXPECT_EQ(s.at(3, 3), FromQRgb(ToQRgb(clBlue) ^ ToQRgb(clGray)));
  s.c().Rectangle(3, 3, 14, 12);
  EXPECT_EQ(s.bmp.Image(), before);
}

TEST(Canvas, TextOutFillsBehindTheTextUnlessTheBrushIsClear) {
  TBitmap bmp(200, 40);
  TCanvas& c = bmp.Canvas();
  c.Brush.Color = clWhite;
  c.FillRect({0, 0, 200, 40});
  c.Brush.Color = clYellow;
  c.TextOut(2, 2, "Wg");
  // TextWidth and TextHeight give the box the yellow brush fills from (2,2). The pixels just right
  // of it and just below it stay white.
  const int w = c.TextWidth("Wg"), h = c.TextHeight("Wg");
  ASSERT_GT(w, 0);
  EXPECT_EQ(c.Pixel(2 + w - 1, 2), clYellow);
  EXPECT_EQ(c.Pixel(2 + w, 2), clWhite);
  EXPECT_EQ(c.Pixel(2, 2 + h), clWhite);
  c.Brush.Style = TBrushStyle::bsClear;
  c.TextOut(100, 2, "Wg");
  // With a clear brush the text's box is not filled, so the pixel that turned yellow before stays
  // white here.
  EXPECT_EQ(c.Pixel(100 + w - 1, 2), clWhite);
}

namespace {
// Probe counts Paint and Loaded calls and exposes MouseCapture. Its Paint fills a 4 x 4 green
// corner, so a run of Paint shows on the image.
class Probe : public TCustomControl {
public:
  int paints = 0;
  int loaded = 0;
  using TCustomControl::MouseCapture;

protected:
  void Paint() override {
    ++paints;
    Canvas().Brush.Color = clGreen;
    Canvas().FillRect({0, 0, 4, 4});
  }
  void Loaded() override { ++loaded; }
};
} // namespace

// A line drawn outside Paint survives a Repaint, which runs Paint once, and survives growing the
// control to 40 x 30.
TEST(CustomControl, DrawingOutsidePaintStaysOnThePersistentImage) {
  Probe p;
  p.SetBounds(0, 0, 30, 20);
  p.Canvas().Pen.Color = clRed;
  p.Canvas().MoveTo(0, 10);
  p.Canvas().LineTo(30, 10);
  EXPECT_EQ(p.Canvas().Pixel(29, 10), clRed);
  p.Repaint();
  EXPECT_EQ(p.paints, 1);
  EXPECT_EQ(p.Canvas().Pixel(1, 1), clGreen);
  EXPECT_EQ(p.Canvas().Pixel(29, 10), clRed) << "a paint does not wipe what was drawn outside it";
  p.SetBounds(0, 0, 40, 30);
  EXPECT_EQ(p.CanvasImage().size(), QSize(40, 30));
  EXPECT_EQ(p.Canvas().Pixel(29, 10), clRed);
}

// A Qt repaint without Invalidate shows the stored image without running Paint, so the grabbed
// pixel matches the canvas pixel. After Invalidate, the next repaint runs Paint exactly once more.
TEST(CustomControl, PaintEventsShowTheImageAndRunPaintOnlyWhenInvalidated) {
  Probe p;
  p.SetBounds(0, 0, 30, 20);
  p.show();
  QApplication::processEvents();
  const int shown = p.paints;
  EXPECT_GE(shown, 1);
  // An XOR mark drawn outside Paint survives the update it causes.
  p.Canvas().Pen.Mode = TPenMode::pmXor;
  p.Canvas().Pen.Color = clWhite;
  p.Canvas().MoveTo(10, 15);
  p.Canvas().LineTo(20, 15);
  p.repaint();
  EXPECT_EQ(p.paints, shown);
  EXPECT_EQ(p.grab().toImage().pixelColor(12, 15), QColor(ToQColor(p.Canvas().Pixel(12, 15))));
  p.Invalidate();
  p.repaint();
  EXPECT_EQ(p.paints, shown + 1);
}

// A left press captures the mouse, and a release inside clears capture and fires OnClick before
// OnMouseUp. Releasing at x = 50, past the 30-pixel width, gives no click, and a right press does
// not capture.
TEST(CustomControl, LeftPressCapturesUntilReleaseAndClickNeedsReleaseInside) {
  Probe p;
  p.SetBounds(0, 0, 30, 20);
  int clicks = 0;
  std::vector<int> order;
  p.OnClick = [&](QWidget*) { ++clicks, order.push_back(1); };
  p.OnMouseUp = [&](QWidget*, TMouseButton, TShiftState, int, int) { order.push_back(2); };
  Press(&p, 5, 5);
  EXPECT_TRUE(p.MouseCapture());
  Release(&p, 5, 5);
  EXPECT_FALSE(p.MouseCapture());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  Press(&p, 5, 5);
  Release(&p, 50, 5);
  EXPECT_EQ(clicks, 1);
  Press(&p, 5, 5, Qt::RightButton);
  EXPECT_FALSE(p.MouseCapture());
}

// Escape reaches the handler unchanged and is left unaccepted, so it goes on to the parent.
// Delete, zeroed by the handler, is accepted.
TEST(CustomControl, KeysGoToTheParentUnlessTheHandlerTakesThem) {
  Probe p;
  std::vector<int> keys;
  p.OnKeyDown = [&](QWidget*, int& key, TShiftState) {
    keys.push_back(key);
    if (key == VK_DELETE) key = 0;
  };
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&p, &esc);
  EXPECT_FALSE(esc.isAccepted());
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(&p, &del);
  EXPECT_TRUE(del.isAccepted());
  EXPECT_EQ(keys, (std::vector<int>{VK_ESCAPE, VK_DELETE}));
}

// Two BeginLoading calls need two EndLoading calls; Loaded runs once, at the outermost end.
TEST(CustomControl, LoadingBracketNestsAndCallsLoadedOnce) {
  Probe p;
  p.BeginLoading();
  p.BeginLoading();
  EXPECT_TRUE(p.IsLoading());
  p.EndLoading();
  EXPECT_EQ(p.loaded, 0);
  p.EndLoading();
  EXPECT_FALSE(p.IsLoading());
  EXPECT_EQ(p.loaded, 1);
}

TEST(Input, OverrideReplacesKeyboardState) {
  SetKeyboardShiftStateOverride(ssCtrl | ssShift);
  EXPECT_EQ(KeyboardShiftState(), ssCtrl | ssShift);
  SetKeyboardShiftStateOverride(std::nullopt);
  // Once the override is cleared the real keyboard state is read again, and Ctrl is expected not
  // to be held during the test.
  EXPECT_EQ(KeyboardShiftState() & ssCtrl, 0u);
}

TEST(Canvas, PolygonFillLeavesOutRightAndBottomAndItsOutlineCoversWhatItDrew) {
  Surface s;
  s.c().Pen.Style = TPenStyle::psClear;
  s.c().Brush.Color = clRed;
  // With the pen clear only the fill draws: the square to 8 fills pixels 2..7.
  s.c().Polygon({{2, 2}, {8, 2}, {8, 8}, {2, 8}});
  EXPECT_EQ(s.at(2, 2), clRed);
  EXPECT_EQ(s.at(7, 7), clRed);
  EXPECT_EQ(s.at(8, 5), clWhite);
  EXPECT_EQ(s.at(5, 8), clWhite);

  // A thin slanted bar, filled, its edges drawn by LineTo, then drawn over
  // as a polygon in the background colour: nothing of it may stay.
  const std::vector<TPoint> bar{{10, 17}, {11, 18}, {15, 13}, {14, 12}};
  s.c().Brush.Color = clBlack;
  s.c().Polygon(bar);
  s.c().Pen.Style = TPenStyle::psSolid;
  s.c().Pen.Color = clBlue;
  for (std::size_t i = 0; i < bar.size(); ++i) {
    s.c().MoveTo(bar[i].x, bar[i].y);
    // The modulo wraps the last edge back to the first point, closing the outline.
    s.c().LineTo(bar[(i + 1) % bar.size()].x, bar[(i + 1) % bar.size()].y);
  }
  s.c().Pen.Color = clWhite;
  s.c().Brush.Color = clWhite;
  s.c().Polygon(bar);
  // The checked block, x 8..17 and y 10..19, covers the whole bar (x 10..15, y 12..18) with a
  // margin, so any pixel left by the fill or the outline fails.
  for (int y = 10; y < 20; ++y)
    for (int x = 8; x < 18; ++x) EXPECT_EQ(s.at(x, y), clWhite) << x << "," << y;
}
