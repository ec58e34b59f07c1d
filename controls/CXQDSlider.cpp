#include "controls/CXQDSlider.h"

#include <algorithm>
#include <cmath>

SliderGeometry SliderGeometryOf(int w, int h, CXQDSliderOrientation o, TTickStyle ticks) {
  SliderGeometry g;
  const bool v = o == CXQDSliderOrientation::soVertical;
  g.Length = v ? h : w;
  g.Breadth = v ? w : h;
  g.Margin = ticks != TTickStyle::tsNone ? 5 : 0;
  g.Travel = g.Length - 11;
  return g;
}

int SliderWindowOffset(int w, int h, CXQDSliderOrientation o, double position) {
  if (o == CXQDSliderOrientation::soVertical) return int((h - 11) * position + 1);
  return int((w - 11) * (1 - position) + 1);
}

int SliderTickCoordinate(int w, int h, CXQDSliderOrientation o, int t) {
  if (o == CXQDSliderOrientation::soVertical) return int(h - 6.5 - t);
  (void)w;
  return int(t + 5.5);
}

CXQDSlider::CXQDSlider(QWidget* parent) : TCustomControl(parent) {}
CXQDSlider::~CXQDSlider() = default;

void CXQDSlider::SetValue(double v) {
  position_ = PositionOfValue(v, min_, max_, Kind());
  if (!IsLoading() && strip_) DrawThumb(false, false);
}

void CXQDSlider::SetMin(double v) {
  const double cur = Value();
  min_ = v;
  SetValue(cur);
}

void CXQDSlider::SetMax(double v) {
  const double cur = Value();
  max_ = v;
  SetValue(cur);
}

void CXQDSlider::SetFrequency(double v) {
  frequency_ = v;
  if (tickStyle_ == TTickStyle::tsAuto) Repaint();
}

void CXQDSlider::SetTickStyle(TTickStyle s) {
  tickStyle_ = s;
  Repaint();
}

void CXQDSlider::SetOrientation(CXQDSliderOrientation o) {
  if (o == orientation_) return;
  orientation_ = o;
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
  const int w = width(), h = height();
  const int m = SliderGeometryOf(w, h, orientation_, tickStyle_).Margin;
  const bool v = Vertical();
  const int sw = v ? w - 2 * m : 2 * w - 9;
  const int sh = v ? 2 * h - 9 : h - 2 * m;
  stripW_ = sw;
  stripH_ = sh;
  strip_ = std::make_unique<TBitmap>(std::max(sw, 1), std::max(sh, 1));
  pressedStrip_ = std::make_unique<TBitmap>(std::max(sw, 1), std::max(sh, 1));
  TCanvas& c = strip_->Canvas();
  c.Brush.Color = clBtnFace;
  c.FillRect({0, 0, sw, sh});
  auto line = [&](TColor col, int x0, int y0, int x1, int y1) {
    c.Pen.Color = col;
    c.MoveTo(x0, y0);
    c.LineTo(x1, y1);
  };
  // The groove's long sides.
  if (v) {
    line(clBtnShadow, 0, 0, 0, sh);
    line(cl3DDkShadow, 1, 0, 1, sh);
    line(clBtnHighlight, sw - 1, 0, sw - 1, sh);
  } else {
    line(clBtnShadow, 0, 0, sw, 0);
    line(cl3DDkShadow, 0, 1, sw, 1);
    line(clBtnHighlight, 0, sh - 1, sw, sh - 1);
  }
  // The thumb, 9 pixels along the travel in the middle of the strip.
  const TRect t = v ? TRect{1, h - 10, w - 2 * m - 1, h - 1} : TRect{w - 10, 1, w - 1, h - 2 * m - 1};
  c.FillRect(t);
  line(clBtnHighlight, t.Right - 1, t.Top, t.Left, t.Top);
  c.LineTo(t.Left, t.Bottom - 1);
  c.Pen.Color = cl3DDkShadow;
  c.LineTo(t.Right - 1, t.Bottom - 1);
  c.LineTo(t.Right - 1, t.Top - 1);
  line(clBtnShadow, t.Left + 1, t.Bottom - 2, t.Right - 2, t.Bottom - 2);
  c.LineTo(t.Right - 2, t.Top);
  pressedStrip_->Canvas().Draw(0, 0, strip_->Image());
  pressedStrip_->Canvas().Brush.Color = clBtnHighlight;
  pressedStrip_->Canvas().FillRect({t.Left + 2, t.Top + 2, t.Right - 2, t.Bottom - 2});
  vOffset_ = hOffset_ = -1;
}

void CXQDSlider::DrawThumb(bool pressed, bool force) {
  if (!strip_) return;
  const int w = width(), h = height();
  const int m = SliderGeometryOf(w, h, orientation_, tickStyle_).Margin;
  const bool v = Vertical();
  const int off = SliderWindowOffset(w, h, orientation_, position_);
  const int nv = v ? off : 0, nh = v ? 0 : off;
  if (!force && nv == vOffset_ && nh == hOffset_) return;
  vOffset_ = nv;
  hOffset_ = nh;
  TCanvas& c = Canvas();
  const QImage& src = (pressed ? pressedStrip_ : strip_)->Image();
  // The end cap at the top (left) end shows unless the thumb sits there.
  const bool thumbAtStart = v ? off >= h - 10 : off <= 1;
  const bool thumbAtEnd = v ? off <= 1 : off >= w - 10;
  if (v) {
    c.Pen.Color = clBtnShadow;
    c.MoveTo(m, 1);
    c.LineTo(m + 1, 1);
    c.Pen.Color = cl3DDkShadow;
    c.LineTo(m + 2, 1);
    c.Pen.Color = clBtnFace;
    c.LineTo(w - m - 1, 1);
    const int skip = thumbAtStart ? 0 : 1;
    c.CopyRect({m, 1 + skip, w - m, h - 1}, src, {0, off + skip, w - 2 * m, off + h - 2});
    if (!thumbAtEnd) c.SetPixel(m + 1, h - 2, clBtnFace);
  } else {
    c.Pen.Color = clBtnShadow;
    c.MoveTo(1, m);
    c.LineTo(1, m + 1);
    c.Pen.Color = cl3DDkShadow;
    c.LineTo(1, m + 2);
    c.Pen.Color = clBtnFace;
    c.LineTo(1, h - m - 1);
    const int skip = thumbAtStart ? 0 : 1;
    c.CopyRect({1 + skip, m, w - 1, h - m}, src, {off + skip, 0, off + w - 2, h - 2 * m});
    if (!thumbAtEnd) c.SetPixel(w - 2, m + 1, clBtnFace);
  }
}

void CXQDSlider::DrawTick(int t, bool longTick) {
  TCanvas& c = Canvas();
  const int w = width(), h = height();
  const int p = SliderTickCoordinate(w, h, orientation_, t);
  const int start = longTick ? 0 : 1, len = longTick ? 4 : 3;
  for (int k = 0; k < 2; ++k) {
    c.Pen.Color = k == 0 ? clBtnShadow : clBtnHighlight;
    if (Vertical()) {
      const int y = p - k; // the highlight lies one pixel further towards Max
      c.MoveTo(start, y);
      c.LineTo(start + len, y);
      c.MoveTo(w - 1 - start, y);
      c.LineTo(w - 1 - start - len, y);
    } else {
      const int x = p + k;
      c.MoveTo(x, start);
      c.LineTo(x, start + len);
      c.MoveTo(x, h - 1 - start);
      c.LineTo(x, h - 1 - start - len);
    }
  }
}

void CXQDSlider::Paint() {
  TCanvas& c = Canvas();
  const int w = width(), h = height();
  const SliderGeometry g = SliderGeometryOf(w, h, orientation_, tickStyle_);
  const int m = g.Margin;
  c.Brush.Color = clBtnFace;
  c.Brush.Style = TBrushStyle::bsSolid;
  c.FillRect({0, 0, w, h});
  auto line = [&](TColor col, int x0, int y0, int x1, int y1) {
    c.Pen.Color = col;
    c.MoveTo(x0, y0);
    c.LineTo(x1, y1);
  };
  if (Vertical()) {
    line(clBtnShadow, m, 0, w - m, 0);
    line(cl3DDkShadow, m + 1, 1, w - m - 1, 1);
    line(clBtnHighlight, m, h - 1, w - m, h - 1);
    line(clBtnHighlight, w - m - 1, h - 1, w - m - 1, 0);
  } else {
    line(clBtnShadow, 0, m, 0, h - m);
    line(cl3DDkShadow, 1, m + 1, 1, h - m - 1);
    line(clBtnHighlight, w - 1, m, w - 1, h - m);
    line(clBtnHighlight, w - 1, h - m - 1, 0, h - m - 1);
  }
  const int sw = Vertical() ? w - 2 * m : 2 * w - 9;
  const int sh = Vertical() ? 2 * h - 9 : h - 2 * m;
  if (!strip_ || sw != stripW_ || sh != stripH_) BuildStrips();
  if (g.Travel > 0 && sw > 0 && sh > 0) DrawThumb(false, true);

  if (tickStyle_ == TTickStyle::tsNone || g.Travel < 0) return;
  const int L = g.Travel;
  const TickValueSet ticks = TickValues(tickStyle_, min_, max_, frequency_, ticks_.Values());
  if (endTicks_) {
    DrawTick(0, true);
    DrawTick(L, true);
  }
  int last = -20;
  for (double v : ticks.Intermediate) {
    const int t = TickOffset(v, L, min_, max_, Kind());
    if (t == last) continue;
    DrawTick(t, false);
    last = t;
  }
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
