/*
 * Draws and drives a one-thumb slider whose thumb is a window copied out of a pre-rendered strip:
 * the plain strip at rest, the pressed one while the left button is held. Paint draws the groove,
 * rebuilds both strips when they are missing or resized, then forces a thumb draw and draws the
 * ticks. Value setters and drags change position_, a 0..1 fraction, and redraw through DrawThumb.
 * DrawThumb does nothing until the strips exist.
 */
#include "controls/CXQDSlider.h"

#include <algorithm>
#include <cmath>

// Example: a vertical 20x100 slider gives Length 100, Breadth 20 and Travel 89; Margin is 5
// whenever ticks are shown.
SliderGeometry SliderGeometryOf(int w, int h, CXQDSliderOrientation o, TTickStyle ticks) {
  SliderGeometry g;
  const bool v = o == CXQDSliderOrientation::soVertical;
  g.Length = v ? h : w;
  g.Breadth = v ? w : h;
  g.Margin = ticks != TTickStyle::tsNone ? 5 : 0;
  g.Travel = g.Length - 11;
  return g;
}

// Example with travel 89 (h = 100): position 0 gives 1, 0.5 gives 45 and 1 gives 90; the
// horizontal mapping runs the other way.
int SliderWindowOffset(int w, int h, CXQDSliderOrientation o, double position) {
  if (o == CXQDSliderOrientation::soVertical) return int((h - 11) * position + 1);
  return int((w - 11) * (1 - position) + 1);
}

// Ticks on a vertical slider count up from the bottom: h = 100 and t = 0 give int(93.5) = 93; a
// horizontal t = 0 gives 5.
int SliderTickCoordinate(int w, int h, CXQDSliderOrientation o, int t) {
  if (o == CXQDSliderOrientation::soVertical) return int(h - 6.5 - t);
  (void)w;
  return int(t + 5.5);
}

CXQDSlider::CXQDSlider(QWidget* parent) : CXTickedControl(parent) {}
CXQDSlider::~CXQDSlider() = default;

SliderFace CXQDSlider::Face() const {
  const int w = width(), h = height();
  return {w, h, SliderGeometryOf(w, h, orientation_, tickStyle_).Margin, Vertical(), 9};
}

void CXQDSlider::SetValue(double v) {
  position_ = PositionOfValue(v, min_, max_, Kind());
  if (!IsLoading() && strip_) DrawThumb(false, false);
}

void CXQDSlider::SetMin(double v) {
  // The value is read under the old bounds and re-applied, so the value stays and the thumb moves.
  const double cur = Value();
  min_ = v;
  SetValue(cur);
}

void CXQDSlider::SetMax(double v) {
  const double cur = Value();
  max_ = v;
  SetValue(cur);
}

void CXQDSlider::SetOrientation(CXQDSliderOrientation o) {
  if (o == orientation_) return;
  orientation_ = o;
  // The strips are built for one orientation; Paint finds strip_ empty and rebuilds them.
  strip_.reset();
  pressedStrip_.reset();
  Repaint();
}

void CXQDSlider::SetScale(CXQDSliderScale s) {
  if (s == scale_) return;
  scale_ = s;
  if (!IsLoading() && strip_) DrawThumb(false, false);
}

void CXQDSlider::BuildStrips() {
  const SliderFace f = Face();
  stripW_ = f.StripWidth();
  stripH_ = f.StripHeight();
  BuildSliderStrips(f, strip_, pressedStrip_);
  // The -1 offsets keep the next unforced DrawThumb from matching a stale window.
  vOffset_ = hOffset_ = -1;
}

void CXQDSlider::DrawThumb(bool pressed, bool force) {
  if (!strip_) return;
  const SliderFace f = Face();
  const int w = f.W, h = f.H, m = f.Margin;
  const bool v = f.Vertical;
  const int off = SliderWindowOffset(w, h, orientation_, position_);
  const int nv = v ? off : 0, nh = v ? 0 : off;
  // Unforced calls stop here when the thumb would land on the pixel it already shows.
  if (!force && nv == vOffset_ && nh == hOffset_) return;
  vOffset_ = nv;
  hOffset_ = nh;
  TCanvas& c = Canvas();
  const QImage& src = (pressed ? pressedStrip_ : strip_)->Image();
  // The end cap at the top (left) end shows unless the thumb sits there.
  const bool thumbAtStart = v ? off >= h - 10 : off <= 1;
  const bool thumbAtEnd = v ? off <= 1 : off >= w - 10;
  DrawSliderStartCap(c, f);
  // Away from the start, the copy begins one pixel further in, both on screen and in the strip,
  // leaving the pixel drawn by DrawSliderStartCap.
  const int skip = thumbAtStart ? 0 : 1;
  if (v)
    c.CopyRect({m, 1 + skip, w - m, h - 1}, src, {0, off + skip, w - 2 * m, off + h - 2});
  else
    c.CopyRect({1 + skip, m, w - 1, h - m}, src, {off + skip, 0, off + w - 2, h - 2 * m});
  if (!thumbAtEnd) ClearSliderEndCorner(c, f);
}

void CXQDSlider::DrawTick(int t, bool longTick) {
  DrawSliderTick(Canvas(), Face(), SliderTickCoordinate(width(), height(), orientation_, t), longTick);
}

void CXQDSlider::Paint() {
  const SliderFace f = Face();
  const int L = SliderGeometryOf(f.W, f.H, orientation_, tickStyle_).Travel;
  DrawSliderGroove(Canvas(), f);
  const int sw = f.StripWidth(), sh = f.StripHeight();
  if (!strip_ || sw != stripW_ || sh != stripH_) BuildStrips();
  // Forced, because the groove was just repainted over the old thumb.
  if (L > 0 && sw > 0 && sh > 0) DrawThumb(false, true);

  if (tickStyle_ == TTickStyle::tsNone || L < 0) return;
  if (endTicks_) {
    DrawTick(0, true);
    DrawTick(L, true);
  }
  const TickValueSet ticks = TickValues(tickStyle_, min_, max_, frequency_, ticks_.Values());
  for (int t : IntermediateTickOffsets(ticks, L, min_, max_, Kind())) DrawTick(t, false);
}

void CXQDSlider::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != TMouseButton::mbLeft) return;
  leftHeld_ = true;
  lastX_ = x;
  lastY_ = y;
  DrawThumb(true, true);
}

void CXQDSlider::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  if (!MouseCapture()) return;
  const int travel = SliderGeometryOf(width(), height(), orientation_, tickStyle_).Travel;
  // A slider too short for its thumb has no travel to drag along.
  const double k = travel > 0 ? ((KeyboardShiftState() & ssCtrl) ? 0.1 : 1.0) / travel : 0.0;
  const int d = Vertical() ? lastY_ - y : x - lastX_;
  position_ = std::clamp(position_ + k * d, 0.0, 1.0);
  if (OnChange) OnChange(this, Value());
  lastX_ = x;
  lastY_ = y;
  DrawThumb(leftHeld_, false);
}

void CXQDSlider::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseUp(button, shift, x, y);
  if (button != TMouseButton::mbLeft) return;
  leftHeld_ = false;
  DrawThumb(false, true);
}
