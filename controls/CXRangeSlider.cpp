/*
 * Draws and drives a two-thumb slider for a pair of 0..1 positions, with thumb 0 kept at or below
 * thumb 1. A left press picks the thumb it lands on, or none. On every move and key change, the
 * Shift and Alt keys decide through RangeSliderMotionOf which thumbs follow the drag, and
 * MoveRangeThumbs keeps both within 0..1 and uncrossed. DrawWindows shows the thumbs by copying
 * two windows from the plain or pressed strip; unless forced, it skips the copy when no rectangle
 * changed.
 */
#include "controls/CXRangeSlider.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>

RangeSliderThumbs RangeSliderThumbsOf(int w, int h, CXRangeSliderOrientation o, double position0,
                                      double position1) {
  // Travel is the length less 16. Example: a horizontal w = 116 with positions 0.25 and 0.75 puts
  // thumb 0 at columns [26, 33) and thumb 1 at [83, 90); at equal positions, thumb 1 starts where
  // thumb 0 ends.
  const bool v = o == CXRangeSliderOrientation::rsVertical;
  const int L = (v ? h : w) - 16;
  const int t0 = int(L * position0), t1 = int(L * position1);
  if (v) return {h - 8 - t0, h - 1 - t0, h - 15 - t1, h - 8 - t1};
  return {t0 + 1, t0 + 8, t1 + 8, t1 + 15};
}

RangeSliderMotion RangeSliderMotionOf(int grabbed, bool shift, bool alt) {
  if (grabbed == 1) {
    if (shift && alt) return {-1, 1};
    if (shift) return {1, 1};
    if (alt) return {1, 0};
    return {0, 1};
  }
  if (grabbed == 0) {
    if (shift && alt) return {1, -1};
    if (shift) return {1, 1};
    if (alt) return {0, 1};
    return {1, 0};
  }
  // With no thumb grabbed, a plain drag moves both thumbs, Shift moves only thumb 1, Alt moves
  // only thumb 0, and both keys mirror thumb 0 against thumb 1. Grab values other than 0 and 1
  // also land here.
  if (shift && alt) return {-1, 1};
  if (shift) return {0, 1};
  if (alt) return {1, 0};
  return {1, 1};
}

void MoveRangeThumbs(RangeSliderMotion motion, double dv, double& position0, double& position1) {
  const double p0 = position0, p1 = position1;
  double d0 = motion.Thumb0 * dv, d1 = motion.Thumb1 * dv;
  // The limits work as in MoveRangeEdges: a thumb stopped at 0 or 1 cuts the other thumb's move to
  // the same size. Example: positions 0.2 and 0.9, both moving by 0.2, end at 0.3 and 1.0.
  if (p0 + d0 < 0) {
    d0 = -p0;
    if (d1 != 0) d1 = d1 < 0 ? d0 : -d0;
  }
  if (p1 + d1 > 1) {
    d1 = 1 - p1;
    if (d0 != 0) d0 = d0 > 0 ? d1 : -d1;
  }
  if (p0 + d0 > p1 + d1) {
    if (d0 == 0)
      d1 = p0 - p1;
    else if (d1 == 0)
      d0 = p1 - p0;
    else
      d0 = (p1 - p0) / 2, d1 = -(p1 - p0) / 2;
  }
  position0 = std::max(p0 + d0, 0.0);
  position1 = std::min(p1 + d1, 1.0);
}

// Click focus lets a press take focus, so Shift and Alt changes during a drag reach the key
// handlers.
CXRangeSlider::CXRangeSlider(QWidget* parent) : CXTickedControl(parent) { setFocusPolicy(Qt::ClickFocus); }
CXRangeSlider::~CXRangeSlider() = default;

void CXRangeSlider::SetValue0(double v) {
  position0_ = PositionOfValue(v, min_, max_, Kind());
  if (!IsLoading() && strip_) DrawWindows(false, false, false);
}

void CXRangeSlider::SetValue1(double v) {
  position1_ = PositionOfValue(v, min_, max_, Kind());
  if (!IsLoading() && strip_) DrawWindows(false, false, false);
}

void CXRangeSlider::SetMin(double v) {
  const double a = Value0(), b = Value1();
  min_ = v;
  SetValue0(a);
  SetValue1(b);
}

void CXRangeSlider::SetMax(double v) {
  const double a = Value0(), b = Value1();
  max_ = v;
  SetValue0(a);
  SetValue1(b);
}

void CXRangeSlider::SetOrientation(CXRangeSliderOrientation o) {
  if (o == orientation_) return;
  orientation_ = o;
  strip_.reset();
  pressedStrip_.reset();
  Repaint();
}

void CXRangeSlider::SetScale(CXRangeSliderScale s) {
  if (s == scale_) return;
  scale_ = s;
  if (!IsLoading() && strip_) DrawWindows(false, false, false);
}

SliderFace CXRangeSlider::Face() const { return {width(), height(), Margin(), Vertical(), 7}; }

void CXRangeSlider::BuildStrips() {
  const SliderFace f = Face();
  stripW_ = f.StripWidth();
  stripH_ = f.StripHeight();
  BuildSliderStrips(f, strip_, pressedStrip_);
  src0_ = dst0_ = src1_ = dst1_ = {};
}

void CXRangeSlider::DrawWindows(bool pressed0, bool pressed1, bool force) {
  if (!strip_) return;
  const int w = width(), h = height(), m = Margin();
  const bool v = Vertical();
  const int L = Length() - 16;
  // Too short for two thumbs: there is no travel to show.
  if (L <= 0 || stripW_ <= 0 || stripH_ <= 0) return;
  const int t0 = int(L * position0_), t1 = int(L * position1_);
  TRect s0, d0, s1, d1;
  bool atStart, atEnd;
  if (v) {
    atStart = t1 >= L;
    atEnd = t0 <= 0;
    const int skip = atStart ? 0 : 1;
    // On a vertical slider, thumb 1's window runs from the top down to thumb 1's row, and thumb
    // 0's window runs from there to the bottom. The source tops shift so that each thumb lands at
    // its position.
    d1 = {m, 1 + skip, w - m, h - 8 - t1};
    s1 = {0, t1 + 8 + skip, w - 2 * m, t1 + 8 + skip + d1.Height()};
    d0 = {m, h - 8 - t1, w - m, h - 1};
    s0 = {0, t0 + h - 8 - t1, w - 2 * m, t0 + h - 8 - t1 + d0.Height()};
  } else {
    atStart = t0 <= 0;
    atEnd = t1 >= L;
    const int skip = atStart ? 0 : 1;
    // On a horizontal slider the split is at t0 + 8: thumb 0's window covers the left part and
    // thumb 1's window the rest.
    d0 = {1 + skip, m, t0 + 8, h - m};
    s0 = {w - 8 - t0 + skip, 0, w - 8 - t0 + skip + d0.Width(), h - 2 * m};
    d1 = {t0 + 8, m, w - 1, h - m};
    s1 = {w - 8 - t1 + t0, 0, w - 8 - t1 + t0 + d1.Width(), h - 2 * m};
  }
  if (!force && s0 == src0_ && d0 == dst0_ && s1 == src1_ && d1 == dst1_) return;
  src0_ = s0, dst0_ = d0, src1_ = s1, dst1_ = d1;
  capStart_ = atStart, capEnd_ = atEnd;
  TCanvas& c = Canvas();
  const SliderFace f = Face();
  DrawSliderStartCap(c, f);
  c.CopyRect(d0, (pressed0 ? pressedStrip_ : strip_)->Image(), s0);
  c.CopyRect(d1, (pressed1 ? pressedStrip_ : strip_)->Image(), s1);
  if (!atEnd) ClearSliderEndCorner(c, f);
}

void CXRangeSlider::DrawPressedForKeys(bool force) {
  const TShiftState keys = KeyboardShiftState();
  const RangeSliderMotion mv = RangeSliderMotionOf(grabbed_, keys & ssShift, keys & ssAlt);
  DrawWindows(mv.Thumb0 != 0, mv.Thumb1 != 0, force);
}

void CXRangeSlider::DrawTick(int t, bool longTick) {
  // Ticks on a vertical slider count up from the bottom: h = 116 and t = 0 give row 107; a
  // horizontal t = 0 gives column 7.
  DrawSliderTick(Canvas(), Face(), Vertical() ? height() - 9 - t : t + 7, longTick);
}

void CXRangeSlider::Paint() {
  const SliderFace f = Face();
  DrawSliderGroove(Canvas(), f);
  const int sw = f.StripWidth(), sh = f.StripHeight();
  if (!strip_ || sw != stripW_ || sh != stripH_) {
    BuildStrips();
    DrawWindows(false, false, true);
  } else if (MouseCapture()) {
    DrawPressedForKeys(true);
  } else {
    DrawWindows(false, false, true);
  }

  const int L = Length() - 16;
  if (tickStyle_ == TTickStyle::tsNone || L < 0) return;
  if (endTicks_) {
    DrawTick(0, true);
    DrawTick(L, true);
  }
  const TickValueSet ticks = TickValues(tickStyle_, min_, max_, frequency_, ticks_.Values());
  for (int t : IntermediateTickOffsets(ticks, L, min_, max_, Kind())) DrawTick(t, false);
}

void CXRangeSlider::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != TMouseButton::mbLeft || !HandleAllocated()) return;
  lastX_ = x;
  lastY_ = y;
  const int d = Vertical() ? height() - y : x;
  const double L = Length() - 16;
  // d runs from the bottom on a vertical slider and from the left on a horizontal one. Thumb 1 is
  // tested first, so it wins where the zones meet. Example: with travel 100 and both positions
  // 0.5, d 57 takes thumb 1, d 56 takes thumb 0 and d 70 takes neither.
  if (L * position1_ + 7 <= d && d <= L * position1_ + 15)
    grabbed_ = 1;
  else if (L * position0_ <= d && d <= L * position0_ + 8)
    grabbed_ = 0;
  else
    grabbed_ = -1;
  DrawPressedForKeys(true);
  setFocus(Qt::MouseFocusReason);
}

void CXRangeSlider::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  if (!HandleAllocated() || !MouseCapture()) return;
  const int travel = Length() - 16;
  const TShiftState keys = KeyboardShiftState();
  // Each pixel moves the position by 1/travel, or a tenth of that with Ctrl held; upward moves
  // count as positive on a vertical slider.
  const double dv =
      travel > 0 ? ((keys & ssCtrl) ? 0.1 : 1.0) / travel * (Vertical() ? lastY_ - y : x - lastX_) : 0.0;
  const RangeSliderMotion mv = RangeSliderMotionOf(grabbed_, keys & ssShift, keys & ssAlt);
  MoveRangeThumbs(mv, dv, position0_, position1_);
  if (OnChange) OnChange(this, Value0(), Value1());
  lastX_ = x;
  lastY_ = y;
  DrawWindows(mv.Thumb0 != 0, mv.Thumb1 != 0, false);
}

void CXRangeSlider::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseUp(button, shift, x, y);
  if (button != TMouseButton::mbLeft) return;
  DrawWindows(false, false, true);
}

void CXRangeSlider::keyPressEvent(QKeyEvent* e) {
  // Shift and Alt change which thumbs a drag moves: show it at once.
  if (MouseCapture())
    DrawPressedForKeys(true);
  else
    TCustomControl::keyPressEvent(e);
}

void CXRangeSlider::keyReleaseEvent(QKeyEvent* e) {
  if (MouseCapture())
    DrawPressedForKeys(true);
  else
    TCustomControl::keyReleaseEvent(e);
}
