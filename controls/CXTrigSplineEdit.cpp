/*
 * Edits a closed curve of control points and draws it into a back bitmap, which Paint and
 * RenderAndCopy copy to the screen. The constructor fills a four-row basis table once; Sample
 * blends four consecutive points with it, and Render and CurveHit walk those samples segment by
 * segment. PointToPixel and PixelToPoint use the scales and centre that ComputeScales sets, so
 * Resize runs it before redrawing or recomputing the box. MouseDown picks the action and the mode,
 * MouseMove applies the drag using last_ and box_, and MouseUp ends it and reports a change.
 */
#include "controls/CXTrigSplineEdit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>

namespace {

// Orientation of r against the line p->q (the classic test, collinear cases
// telling whether r lies beyond q).
int Ccw(TPoint p, TPoint q, TPoint r) {
  // The differences are widened to long long so the cross products of pixel coordinates cannot
  // overflow int. The first two tests give the side of r; when r is on the line, -1 means it lies
  // behind p, 1 beyond q, and 0 between them, ends included.
  const long long d1x = q.x - p.x, d1y = q.y - p.y, d2x = r.x - p.x, d2y = r.y - p.y;
  if (d1y * d2x < d2y * d1x) return 1;
  if (d2y * d1x < d1y * d2x) return -1;
  if (d1x * d2x < 0 || d1y * d2y < 0) return -1;
  if (d1x * d1x + d1y * d1y < d2x * d2x + d2y * d2y) return 1;
  return 0;
}

// The segments ab and cd touch or cross when neither has both ends strictly on one side of the
// other; a zero from Ccw (an end lying on the other segment) counts as touching.
bool Intersect(TPoint a, TPoint b, TPoint c, TPoint d) {
  return Ccw(a, b, c) * Ccw(a, b, d) <= 0 && Ccw(c, d, a) * Ccw(c, d, b) <= 0;
}

// One number field: leading and trailing blanks allowed, nothing else.
bool ParseField(const std::string& field, float& out) {
  // Only spaces are trimmed; an empty or all-blank field fails here, before any pointer is formed.
  std::size_t b = field.find_first_not_of(' ');
  std::size_t e = field.find_last_not_of(' ');
  if (b == std::string::npos) return false;
  const char* first = field.data() + b;
  const char* last = field.data() + e + 1;
  // std::from_chars takes a leading minus but not a plus, so one plus is stepped over here.
  if (*first == '+') ++first;
  double v = 0.0;
  const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  // ptr must reach the last non-blank character, so trailing text such as "1.5x" fails.
  if (ec != std::errc() || ptr != last || !std::isfinite(v)) return false;
  // A finite double can still overflow a float, which the second isfinite check catches.
  out = float(v);
  return std::isfinite(out);
}

} // namespace

CXTrigSplineEdit::CXTrigSplineEdit(QWidget* parent) : TCustomControl(parent) {
  points_ = {{0.0f, 0.5f}, {-0.5f, -0.2f}, {0.5f, -0.2f}};
  for (int i = 0; i < 256; ++i) {
    // The angle grows in equal steps with i; at i = 0, s = 0 and c = 1, so the four rows give 0,
    // 0, 1, 0 and a segment's first sample is exactly its third point.
    const double theta = double(float(i * 0.00390625)) * 1.5707963;
    const float s = float(std::sin(theta)), c = float(std::cos(theta));
    basis_[0][i] = 0.5f * c * (c - 1.0f);
    basis_[1][i] = 0.5f * s * (s + 1.0f);
    basis_[2][i] = 0.5f * c * (c + 1.0f);
    basis_[3][i] = 0.5f * s * (s - 1.0f);
  }
  ComputeScales();
  ComputeBox();
}

CXTrigSplineEdit::~CXTrigSplineEdit() = default;

void CXTrigSplineEdit::ComputeScales() {
  // Three pixels are held back so that a coordinate of ±1 lands inside the client: for a width of
  // 203, xScale_ is 100 and cx_ is 101, putting x = 1 at pixel 201 and x = -1 at pixel 1. A width
  // of 3 or less gives a scale of 0 or below, which PixelToPoint and MouseMove test for.
  xScale_ = (width() - 3) * 0.5f;
  yScale_ = (height() - 3) * 0.5f;
  cx_ = int(std::trunc(width() * 0.5));
  cy_ = int(std::trunc(height() * 0.5));
}

TPoint CXTrigSplineEdit::PointToPixel(const TFloatPoint& p) const {
  return {int(std::trunc(cx_ + p.x * xScale_)), int(std::trunc(cy_ - p.y * yScale_))};
}

TFloatPoint CXTrigSplineEdit::PixelToPoint(int px, int py) const {
  // A control too small to show anything maps every pixel to the centre.
  const float x = xScale_ > 0 ? (px - cx_) / xScale_ : 0.0f;
  const float y = yScale_ > 0 ? -((py - cy_) / yScale_) : 0.0f;
  return {x, y};
}

void CXTrigSplineEdit::SetEditMode(CXTrigSplineEditMode mode) {
  mode_ = mode;
  // The move drag in MouseMove clamps against box_, so the box is brought up to date whenever that
  // mode is set.
  if (mode == CXTrigSplineEditMode::emMove) ComputeBox();
}

std::string CXTrigSplineEdit::GetCommaText() const {
  std::ostringstream os;
  // The classic locale keeps the decimal point a dot and adds no digit grouping, so SetCommaText
  // can read the text back.
  os.imbue(std::locale::classic());
  os.precision(6);
  const int n = int(points_.size());
  for (int k = 0; k < n; ++k) {
    // Starts at start_ and wraps: with three points and start_ = 1 the order is 1, 2, 0. No points
    // gives an empty string.
    const TFloatPoint& p = points_[(start_ + k) % n];
    if (k > 0) os << ", ";
    os << double(p.x) << ',' << double(p.y);
  }
  return os.str();
}

bool CXTrigSplineEdit::SetCommaText(const std::string& text) {
  std::vector<TFloatPoint> parsed;
  std::size_t pos = 0;
  // Each pass reads one pair: x up to the next comma, y up to the comma after that or the end. A
  // single trailing comma after the last pair ends the loop without an error.
  while (pos < text.size()) {
    const std::size_t comma = text.find(',', pos);
    if (comma == std::string::npos) return false; // an x without its y
    std::size_t end = text.find(',', comma + 1);
    if (end == std::string::npos) end = text.size();
    TFloatPoint p;
    if (!ParseField(text.substr(pos, comma - pos), p.x) ||
        !ParseField(text.substr(comma + 1, end - comma - 1), p.y))
      return false;
    parsed.push_back(p);
    pos = end + 1;
  }
  // The curve is drawn through four points at a time: fewer than three cannot close a path.
  if (parsed.size() < 3) return false;
  // Only a fully valid text gets here, so any failure above leaves points_ untouched. The start
  // mark and the drag are reset because their indices belonged to the old list.
  points_ = std::move(parsed);
  start_ = 0;
  dragged_ = -1;
  if (HandleAllocated()) RenderAndCopy();
  ComputeBox();
  return true;
}

void CXTrigSplineEdit::Resize() {
  ComputeScales();
  if (HandleAllocated()) RenderAndCopy();
  ComputeBox();
}

void CXTrigSplineEdit::ComputeBox() {
  // The bounds start far outside any client pixel so the first point sets both corners; the
  // 5-pixel padding keeps the point markers away from the client edge when MouseMove clamps the
  // box.
  TPoint lo{1 << 30, 1 << 30}, hi{-(1 << 30), -(1 << 30)};
  for (const TFloatPoint& p : points_) {
    const TPoint px = PointToPixel(p);
    lo.x = std::min(lo.x, px.x), lo.y = std::min(lo.y, px.y);
    hi.x = std::max(hi.x, px.x), hi.y = std::max(hi.y, px.y);
  }
  box_ = {lo.x - 5, lo.y - 5, hi.x + 5, hi.y + 5};
}

TFloatPoint CXTrigSplineEdit::Sample(int j, int i) const {
  const int n = int(points_.size());
  // Adding 3 * n keeps the dividend non-negative, since % of a negative int is negative in C++;
  // segment 0 takes points n-3, n-2, n-1 and 0.
  const TFloatPoint& a = points_[(j - 3 + 3 * n) % n];
  const TFloatPoint& b = points_[(j - 2 + 3 * n) % n];
  const TFloatPoint& c = points_[(j - 1 + 3 * n) % n];
  const TFloatPoint& d = points_[j % n];
  const float x = basis_[0][i] * a.x + basis_[1][i] * b.x + basis_[2][i] * c.x + basis_[3][i] * d.x;
  const float y = basis_[0][i] * a.y + basis_[1][i] * b.y + basis_[2][i] * c.y + basis_[3][i] * d.y;
  return {x, y};
}

void CXTrigSplineEdit::Render() {
  const int cw = ClientWidth(), ch = ClientHeight();
  // The back bitmap is replaced only when it is missing or smaller than the client, so it grows
  // but never shrinks; a client of zero size still gets a 1 by 1 bitmap.
  if (!back_ || back_->Width() < cw || back_->Height() < ch) {
    back_ = std::make_unique<TBitmap>(std::max(1, cw), std::max(1, ch));
    back_->Canvas().Brush.Color = clWhite;
    back_->Canvas().Pen.Color = clBlack;
  }
  TCanvas& c = back_->Canvas();
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = clBlack;
  c.Pen.Color = clTeal;
  c.Rectangle(0, 0, cw, ch);
  const int n = int(points_.size());
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < 256; ++i) {
      const TPoint px = PointToPixel(Sample(j, i));
      // Starting each segment with MoveTo means no line is drawn from one segment's last sample to
      // the next segment's first.
      if (i == 0)
        c.MoveTo(px.x, px.y);
      else
        c.LineTo(px.x, px.y);
    }
  }
  // Control points are 5 by 5 lime squares; the start point is drawn after them in red so it
  // covers its own square.
  c.Pen.Color = clLime;
  c.Brush.Color = clBlack;
  for (const TFloatPoint& p : points_) {
    const TPoint px = PointToPixel(p);
    c.Rectangle(px.x - 2, px.y - 2, px.x + 3, px.y + 3);
  }
  if (start_ >= 0 && start_ < n) {
    const TPoint px = PointToPixel(points_[start_]);
    c.Pen.Color = clRed;
    c.Brush.Color = clRed;
    c.Rectangle(px.x - 2, px.y - 2, px.x + 3, px.y + 3);
  }
  c.Pen.Color = clBlue;
  c.MoveTo(cx_ - 4, cy_);
  c.LineTo(cx_ + 5, cy_);
  c.MoveTo(cx_, cy_ - 4);
  c.LineTo(cx_, cy_ + 5);
}

void CXTrigSplineEdit::RenderAndCopy() {
  Render();
  // Called after each change to the path, because Paint renders only when no back bitmap exists
  // yet and otherwise copies the existing one.
  Canvas().CopyRect({0, 0, ClientWidth(), ClientHeight()}, back_->Image(),
                    {0, 0, ClientWidth(), ClientHeight()});
}

void CXTrigSplineEdit::Paint() {
  if (!back_) Render();
  Canvas().CopyRect({0, 0, ClientWidth(), ClientHeight()}, back_->Image(),
                    {0, 0, ClientWidth(), ClientHeight()});
}

bool CXTrigSplineEdit::CurveHit(int j, int x, int y) const {
  // The press is stood for by the two diagonals of the square reaching 4 pixels around it; the
  // curve counts as hit when any of its chords crosses or touches either diagonal.
  const TPoint d1a{x - 4, y - 4}, d1b{x + 4, y + 4}, d2a{x + 4, y - 4}, d2b{x - 4, y + 4};
  TPoint prev = PointToPixel(Sample(j, 0));
  // Only every fourth sample is used, so each segment is tested as 63 straight chords.
  for (int i = 4; i < 256; i += 4) {
    const TPoint next = PointToPixel(Sample(j, i));
    if (Intersect(prev, next, d1a, d1b) || Intersect(prev, next, d2a, d2b)) return true;
    prev = next;
  }
  return false;
}

void CXTrigSplineEdit::MouseDown(TMouseButton, TShiftState shift, int x, int y) {
  held_ = true;
  last_ = {x, y};
  dragged_ = -1;
  const int n = int(points_.size());
  // The first point whose marker square contains the press wins, so where markers overlap the
  // lowest index is taken.
  for (int k = 0; k < n; ++k) {
    const TPoint px = PointToPixel(points_[k]);
    if (px.x - 2 <= x && x <= px.x + 3 && px.y - 2 <= y && y <= px.y + 3) {
      dragged_ = k;
      break;
    }
  }
  if (shift & ssCtrl) {
    // Deletion needs a hit point and more than three points, so at least three always remain.
    if (dragged_ >= 0 && n > 3) {
      points_.erase(points_.begin() + dragged_);
      // Indices after the removed point shift down: with start_ = 2, removing point 1 makes it 1.
      // Removing the start point itself passes the mark to the point before it, or keeps 0 when
      // the start was 0.
      if (dragged_ <= start_) start_ = std::max(0, start_ - 1);
      dragged_ = -1;
      RenderAndCopy();
    }
  } else if (shift & ssShift) {
    if (dragged_ >= 0) {
      start_ = dragged_;
      dragged_ = -1;
      RenderAndCopy();
    }
  } else if (dragged_ < 0) {
    for (int j = 0; j < n; ++j) {
      if (!CurveHit(j, x, y)) continue;
      // A hit on segment j inserts before index j-1, where that segment's curve begins; for j = 1
      // and j = 0 the index becomes n and n-1, n meaning an append, which in the cyclic list is
      // the place before index 0.
      const int at = j - 1 > 0 ? j - 1 : j - 1 + n;
      points_.insert(points_.begin() + at, PixelToPoint(x, y));
      dragged_ = at;
      // The start mark follows its point when the new point lands at or before it.
      if (at <= start_) ++start_;
      RenderAndCopy();
      break;
    }
  }
  // A held point, whether hit or just inserted, is dragged; a press that held nothing drags the
  // whole path, with the box made current for the clamping in MouseMove.
  if (dragged_ >= 0) {
    mode_ = CXTrigSplineEditMode::emEdit;
  } else {
    ComputeBox();
    mode_ = CXTrigSplineEditMode::emMove;
  }
}

void CXTrigSplineEdit::MouseMove(TShiftState, int x, int y) {
  if (!held_) return;
  // dy is taken upwards, like the points' y, so after dividing by the scales both deltas add
  // directly to coordinates.
  float dx = float(x - last_.x), dy = float(last_.y - y);
  // Below three pixels across there is no room to move anything.
  if (xScale_ > 0 && yScale_ > 0) {
    if (mode_ == CXTrigSplineEditMode::emEdit && dragged_ >= 0) {
      TFloatPoint& p = points_[dragged_];
      // Returns the part of the delta that keeps the value within ±0.98: with v = 0.95 and d = 0.1
      // it returns 0.03, landing on 0.98.
      auto held = [](float v, float d) {
        if (v + d < -0.98f) return -0.98f - v;
        if (v + d > 0.98f) return 0.98f - v;
        return d;
      };
      p.x += held(p.x, dx / xScale_);
      p.y += held(p.y, dy / yScale_);
      RenderAndCopy();
    } else if (mode_ == CXTrigSplineEditMode::emMove) {
      // dx and dy are cut so that the padded box stays inside the client; since dy points up, the
      // box's top and bottom move by -dy.
      const float cw = float(ClientWidth()), ch = float(ClientHeight());
      if (box_.Left + dx < 0) dx = float(-box_.Left);
      if (box_.Right + dx > cw) dx = cw - box_.Right;
      if (box_.Top - dy < 0) dy = float(box_.Top);
      if (box_.Bottom - dy > ch) dy = box_.Bottom - ch;
      for (TFloatPoint& p : points_) {
        p.x += dx / xScale_;
        p.y += dy / yScale_;
      }
      box_ = {int(std::trunc(box_.Left + dx)), int(std::trunc(box_.Top - dy)),
              int(std::trunc(box_.Right + dx)), int(std::trunc(box_.Bottom - dy))};
      RenderAndCopy();
    }
  }
  // last_ follows the cursor even when a move was cut short or skipped, so the clamped part of a
  // drag is dropped, not made up later.
  last_ = {x, y};
}

void CXTrigSplineEdit::MouseUp(TMouseButton, TShiftState shift, int, int) {
  // held_ stays set while the shift state still reports any mouse button down, so releasing one of
  // two buttons does not end the drag.
  if (!(shift & (ssLeft | ssRight | ssMiddle))) held_ = false;
  // OnChange fires on every release, whether or not the press changed the path.
  if (OnChange) OnChange(this);
}
