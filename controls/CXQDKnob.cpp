/*
 * Handles geometry and drawing for a rotary knob whose state is a position from 0 to 1. The
 * position is converted to and from the value through the value-scale functions, using min, max
 * and the current scale. Free functions compute the dial angle, the face square and the pointer
 * quadrilateral. Paint draws the ticks and bevel, records the face in face_, then calls
 * DrawPointer. DrawPointer erases the polygon kept in pointer_ before drawing the new one, so
 * value changes and drags redraw only the pointer.
 */
#include "controls/CXQDKnob.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

KnobPointF KnobEllipsePoint(double phi, double x, double y, double w, double h) {
  // Angle 0 is bottom centre, and angles run through the left side to the top at pi. For a 100 x
  // 100 box at the origin, pi/2 gives (0, 50).
  return {x + w * (1 - std::sin(phi)) / 2, y + h * (1 + std::cos(phi)) / 2};
}

// Positions 0, 0.5 and 1 give pi/4, pi and 7pi/4.
double KnobAngle(double position) { return (1.5 * position + 0.25) * kPi; }

KnobFace KnobFaceRect(int w, int h, bool ticks) {
  KnobFace f{0, 0, w, h};
  // This takes the largest centred square, then insets it by 2, plus 7 when ticks are shown. A 100
  // x 60 client with ticks gives Left 29, Top 9 and side 42.
  if (f.Height < f.Width) {
    f.Left += (f.Width - f.Height) / 2;
    f.Width = f.Height;
  } else if (f.Width < f.Height) {
    f.Top += (f.Height - f.Width) / 2;
    f.Height = f.Width;
  }
  const int inset = (ticks ? 7 : 0) + 2;
  f.Left += inset;
  f.Top += inset;
  f.Width = std::max(0, f.Width - 2 * inset);
  f.Height = std::max(0, f.Height - 2 * inset);
  return f;
}

std::array<TPoint, 4> KnobPointerPolygon(const KnobFace& face, double position) {
  const double L = face.Left, T = face.Top, S = face.Width;
  // The outer end lies on a circle inset by a sixth of the side, spread 0.08 radians to either
  // side. The inner end lies on the central circle of a third of the side. Both outer corners are
  // shifted by the same vector, so P0..P3 form a parallelogram.
  const double m = std::trunc(S / 6);
  const double theta = KnobAngle(position);
  const KnobPointF p0 = KnobEllipsePoint(theta + 0.08, L + m, T + m, S - 2 * m, S - 2 * m);
  const KnobPointF p1 = KnobEllipsePoint(theta - 0.08, L + m, T + m, S - 2 * m, S - 2 * m);
  const KnobPointF outer = KnobEllipsePoint(theta, L + m, T + m, S - 2 * m, S - 2 * m);
  const KnobPointF inner = KnobEllipsePoint(theta, L + S / 3, T + S / 3, S / 3, S / 3);
  const double dx = inner.x - outer.x, dy = inner.y - outer.y;
  // Adding 0.5 before truncating rounds halves up for the non-negative coordinates a face inside
  // the client produces.
  auto r = [](double v) { return int(std::trunc(v + 0.5)); };
  return {TPoint{r(p0.x), r(p0.y)}, TPoint{r(p1.x), r(p1.y)}, TPoint{r(p1.x + dx), r(p1.y + dy)},
          TPoint{r(p0.x + dx), r(p0.y + dy)}};
}

CXQDKnob::CXQDKnob(QWidget* parent) : CXTickedControl(parent) {}

double CXQDKnob::Value() const { return ValueOfPosition(position_, min_, max_, Kind()); }

void CXQDKnob::SetValue(double v) {
  const double old = position_;
  // OnChange receives v as passed, and only when the stored position moved and no load is in
  // progress.
  position_ = PositionOfValue(v, min_, max_, Kind());
  DrawPointer();
  if (OnChange && position_ != old && !IsLoading()) OnChange(this, v);
}

void CXQDKnob::SetMin(double v) {
  // The current value is kept and its position is derived again for the new bound. This can move
  // the pointer and raise OnChange.
  const double cur = Value();
  min_ = v;
  SetValue(cur);
}

void CXQDKnob::SetMax(double v) {
  const double cur = Value();
  max_ = v;
  SetValue(cur);
}

void CXQDKnob::SetScale(CXQDKnobScale s) {
  // The position is kept, so the pointer stays in place while Value reads it through the new
  // scale.
  if (s == scale_) return;
  scale_ = s;
  DrawPointer();
}

void CXQDKnob::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  lastX_ = x;
  lastY_ = y;
  TCustomControl::MouseDown(button, shift, x, y);
}

void CXQDKnob::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  if (!MouseCapture()) return;
  // Dragging up raises the position by 0.01 per pixel, or 0.001 with Ctrl: 20 pixels up adds 0.2,
  // clamped to 0..1. OnChange follows every captured move, even when clamping left the position
  // unchanged.
  const double step = (KeyboardShiftState() & ssCtrl) ? -0.001 : -0.01;
  position_ = std::clamp(position_ + step * (y - lastY_), 0.0, 1.0);
  if (OnChange) OnChange(this, Value());
  lastX_ = x;
  lastY_ = y;
  DrawPointer();
}

void CXQDKnob::Paint() {
  TCanvas& c = Canvas();
  // The parent's background shows through where the dial does not cover.
  c.Brush.Color = clBtnFace;
  c.Brush.Style = TBrushStyle::bsSolid;
  c.FillRect({0, 0, width(), height()});
  // Forgetting the old polygon stops DrawPointer from painting it over the freshly drawn bevel.
  pointer_.reset();

  KnobFace sq = KnobFaceRect(width(), height(), false);
  sq.Left -= 2, sq.Top -= 2, sq.Width += 4, sq.Height += 4; // the square before any inset
  if (tickStyle_ != TTickStyle::tsNone) {
    c.Pen.Color = clBtnText;
    const TickValueSet ticks = TickValues(tickStyle_, min_, max_, frequency_, ticks_.Values());
    // Each tick runs inward from the square's rim by its length, and end ticks are one pixel
    // longer. With tickLength_ at 4, the later shrink of 4 + 3 reserves the same 7-pixel ring that
    // KnobFaceRect reserves for ticks.
    auto tick = [&](double v, int len) {
      const double phi = KnobAngle(PositionOfValue(v, min_, max_, Kind()));
      const KnobPointF a = KnobEllipsePoint(phi, sq.Left, sq.Top, sq.Width, sq.Height);
      const KnobPointF b =
          KnobEllipsePoint(phi, sq.Left + len, sq.Top + len, sq.Width - 2 * len, sq.Height - 2 * len);
      c.MoveTo(int(a.x), int(a.y));
      c.LineTo(int(b.x), int(b.y));
    };
    for (double v : ticks.Ends) tick(v, tickLength_ + 1);
    for (double v : ticks.Intermediate) tick(v, tickLength_);
    sq.Left += tickLength_ + 3, sq.Top += tickLength_ + 3;
    sq.Width -= 2 * (tickLength_ + 3), sq.Height -= 2 * (tickLength_ + 3);
  }
  // Angles are degrees anticlockwise from the right, with y flipped for the screen. The end points
  // lie on the ellipse, and an empty box draws nothing.
  auto arc = [&](TColor col, int x, int y, int w, int h, double start, double sweep) {
    if (w <= 0 || h <= 0) return;
    auto pt = [&](double deg) {
      const double a = deg * kPi / 180;
      return TPoint{int(std::cos(a) * (w / 2) + x + w / 2), int(-std::sin(a) * (h / 2) + y + h / 2)};
    };
    const TPoint s = pt(start), e = pt(start + sweep);
    c.Pen.Color = col;
    c.Arc(x, y, x + w, y + h, s.x, s.y, e.x, e.y);
  };
  // The outer and inner rings split at 45 and 225 degrees, with opposite colour pairs. The inner
  // shadow half is drawn three times with one-pixel offsets.
  arc(clBtnShadow, sq.Left, sq.Top, sq.Width, sq.Height, 45, 180);
  arc(clBtnHighlight, sq.Left, sq.Top, sq.Width, sq.Height, 225, 181);
  sq.Left += 2, sq.Top += 2, sq.Width -= 4, sq.Height -= 4;
  arc(clBtnHighlight, sq.Left + 1, sq.Top + 1, sq.Width - 2, sq.Height - 2, 45, 180);
  arc(clBtnShadow, sq.Left, sq.Top + 1, sq.Width, sq.Height - 2, 225, 181);
  arc(clBtnShadow, sq.Left + 1, sq.Top, sq.Width - 2, sq.Height, 225, 181);
  arc(cl3DDkShadow, sq.Left, sq.Top, sq.Width, sq.Height, 225, 181);
  // The face is the square inside both bevel rings, with its size clamped to non-negative values.
  face_ = {sq.Left, sq.Top, std::max(0, sq.Width), std::max(0, sq.Height)};
  DrawPointer();
}

void CXQDKnob::DrawPointer() {
  // Before the first paint there is no face to draw in.
  if (face_.Width <= 0 || IsLoading()) return;
  TCanvas& c = Canvas();
  // Pen and brush are saved here and restored at the end, so drawing the pointer leaves the canvas
  // as the caller set it.
  const TPen pen = c.Pen;
  const TBrush brush = c.Brush;
  // The previous polygon is filled with the face colour to erase it.
  if (pointer_) {
    c.Pen.Color = clBtnFace;
    c.Brush.Color = clBtnFace;
    c.Brush.Style = TBrushStyle::bsSolid;
    c.Polygon({(*pointer_)[0], (*pointer_)[1], (*pointer_)[2], (*pointer_)[3]});
  }
  const std::array<TPoint, 4> p = KnobPointerPolygon(face_, position_);
  c.Pen.Style = TPenStyle::psClear;
  c.Brush.Color = cl3DDkShadow;
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Polygon({p[0], p[1], p[2], p[3]});
  c.Pen.Style = TPenStyle::psSolid;
  const double th = KnobAngle(position_);
  // Fixed angle bounds choose each edge's colour. At th = pi (the top), P0-P1 and P1-P2 are
  // shadow, and P2-P3 and P3-P0 are highlight.
  auto edge = [&](TPoint a, TPoint b, bool highlight) {
    c.Pen.Color = highlight ? clBtnHighlight : clBtnShadow;
    c.MoveTo(a.x, a.y);
    c.LineTo(b.x, b.y);
  };
  edge(p[0], p[1], th < kPi / 2 || th > 5 * kPi / 4);
  edge(p[2], p[3], th > kPi / 2 && th < 5 * kPi / 4);
  edge(p[1], p[2], th < 3 * kPi / 4 || th > 7 * kPi / 4);
  edge(p[3], p[0], th >= 3 * kPi / 4 && th <= 7 * kPi / 4);
  // The polygon is kept so the next call erases exactly this shape.
  pointer_ = p;
  c.Pen = pen;
  c.Brush = brush;
}
