/*
 * Draws and edits a list of (time, value) breakpoints for one double parameter as a line graph.
 * BreakpointMapping converts between times or values and client pixels; every drawing pass renders
 * into the back bitmap and copies it, whole or as a strip, to the persistent canvas. A press
 * either grabs a handle or inserts a breakpoint on the line; the drag then moves the breakpoint
 * within its neighbours' times, or marks it for removal. MouseUp then erases it under ListLock.
 * Changes to the caller's list are made under LockList so a concurrent reader sees them whole.
 */
#include "controls/CXBreakpointEdit.h"

#include <algorithm>
#include <cmath>

namespace {

// Pixel coordinates far outside any screen are held here so that a view
// zoomed deep into the list never overflows an int.
int ToPixel(long double v) {
  // NaN maps to 0; other values are truncated and clamped to plus or minus 1e9.
  if (!(v == v)) return 0;
  return int(std::clamp<long double>(std::trunc(v), -1.0e9L, 1.0e9L));
}

} // namespace

int BreakpointMapping::X(double t) const {
  const long double span = (long double)tb - ta;
  if (span == 0) return 5;
  // Maps ta to x = 5 and tb to x = W - 5; for example, with W = 110 and times 0 to 10, t = 5 gives
  // 100 * 0.5 + 5 = 55.
  return ToPixel((long double)(W - 10) * ((long double)t - ta) / span + 5);
}

int BreakpointMapping::Y(double v) const {
  const long double span = (long double)vb - va;
  if (span == 0) return H - 5;
  // Values grow upward: va lies at H - 5 and vb at y = 5.
  return ToPixel((long double)(H - 5) - (long double)(H - 10) * ((long double)v - va) / span);
}

// Inverse of X, without rounding; a client 10 pixels wide gives ta.
double BreakpointMapping::T(int x) const { return W - 10 == 0 ? ta : ta + (tb - ta) * (x - 5) / (W - 10); }

double BreakpointMapping::V(int y) const {
  return H - 10 == 0 ? va : va + (vb - va) * (H - y - 5) / (H - 10);
}

TColor BrightenedColor(TColor c) {
  const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  // Moves every channel by half the smallest headroom to white. For example, (100, 150, 200) has
  // headroom 55, so it moves by 27 to (127, 177, 227).
  int e = std::min({255 - r, 255 - g, 255 - b});
  // With a channel already at 255, the colour moves toward black by half its smallest channel
  // instead; (255, 128, 0) therefore stays unchanged.
  if (e == 0) e = -std::min({r, g, b});
  const int d = int(std::trunc(e * 0.5));
  return RGB(r + d, g + d, b + d);
}

QFont BreakpointCaptionFont() {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPointSize(18);
  f.setBold(true);
  f.setItalic(true);
  return f;
}

void VisiblePolyline(TCanvas& c, const std::vector<TPoint>& points, int width) {
  if (points.empty()) return;
  c.MoveTo(points[0].x, points[0].y);
  for (std::size_t k = 1; k < points.size(); ++k) {
    const TPoint a = points[k - 1], b = points[k];
    // A segment with both ends left of 0, or both at or past the width, only moves the pen.
    if ((a.x < 0 && b.x < 0) || (a.x >= width && b.x >= width))
      c.MoveTo(b.x, b.y);
    else
      c.LineTo(b.x, b.y);
  }
}

void DrawBreakpointHandle(TCanvas& c, int x, int y) {
  const TPen saved = c.Pen;
  const TPoint pos = c.PenPos();
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = clBtnFace;
  // Face of the handle, 5 x 5 pixels, with bevel lines drawn around it.
  c.FillRect({x - 2, y - 3, x + 3, y + 2});
  auto line = [&](TColor col, std::initializer_list<TPoint> pts) {
    c.Pen.Color = col;
    auto it = pts.begin();
    c.MoveTo(it->x, it->y);
    for (++it; it != pts.end(); ++it) c.LineTo(it->x, it->y);
  };
  line(clBtnFace, {{x - 3, y - 2}, {x - 3, y + 3}});
  line(clBtnHighlight, {{x - 2, y + 2}, {x - 2, y - 2}, {x + 3, y - 2}});
  c.Pen.Color = cl3DDkShadow;
  // Continues from the end of the highlight at (x + 3, y - 2) down the right edge in the dark
  // shadow.
  c.LineTo(x + 3, y + 3);
  line(cl3DDkShadow, {{x + 2, y + 3}, {x - 3, y + 3}});
  line(clBtnShadow, {{x - 1, y + 2}, {x + 2, y + 2}, {x + 2, y - 2}});
  c.Pen = saved;
  c.MoveTo(pos.x, pos.y);
}

// ---- shared by both editors

CXBreakpointEditBase::CXBreakpointEditBase(QWidget* parent) : CXScrollingCanvas(parent) {}

CXBreakpointEditBase::~CXBreakpointEditBase() = default;

BreakpointMapping CXBreakpointEditBase::Mapping() const {
  return {ClientWidth(), ClientHeight(), viewT0_, viewT1_, viewV0_, viewV1_};
}

void CXBreakpointEditBase::SetViewRanges(double t0, double t1, double lowest, double highest) {
  viewT0_ = t0, viewT1_ = t1, viewV0_ = lowest, viewV1_ = highest;
  if (HandleAllocated()) RenderAndCopy();
}

void CXBreakpointEditBase::SetLimitRanges(double t0, double t1, double lowest, double highest) {
  limT0_ = t0, limT1_ = t1, limV0_ = lowest, limV1_ = highest;
  if (HandleAllocated()) RenderAndCopy();
}

bool CXBreakpointEditBase::EnsureBack() {
  const int W = ClientWidth(), H = ClientHeight();
  // The bitmap only grows; an older, larger one is kept and only its top-left part is used.
  if (back_ && back_->Width() >= W && back_->Height() >= H) return false;
  back_ = std::make_unique<TBitmap>(std::max(1, W), std::max(1, H));
  back_->Canvas().Font = BreakpointCaptionFont();
  return true;
}

void CXBreakpointEditBase::BeginDrag() {
  if (drag_ == 0) {
    // The first breakpoint gets 0 for both bounds, so dragging pins its time at 0.
    prevTime_ = nextTime_ = 0;
  } else {
    prevTime_ = TimeAt(drag_ - 1);
    // Others move between their neighbours' times; the last has no upper neighbour and uses the
    // largest double.
    nextTime_ = drag_ + 1 < Count() ? TimeAt(drag_ + 1) : kLatestBreakpointTime;
  }
}

void CXBreakpointEditBase::Copy(const TRect& r) {
  if (back_) Canvas().CopyRect(r, back_->Image(), r);
}

void CXBreakpointEditBase::RenderAndCopy() {
  Render();
  // A full copy overwrites the XOR cursor, so it is marked as drawn off-screen; the next
  // ShowCursor then XORs harmlessly outside the client.
  cursorX_ = -100;
  Copy({0, 0, ClientWidth(), ClientHeight()});
}

void CXBreakpointEditBase::Paint() {
  // The control's picture persists; only the first paint has to draw it.
  if (back_) return;
  RenderAndCopy();
}

void CXBreakpointEditBase::Resize() {
  CXScrollingCanvas::Resize();
  if (HandleAllocated()) RenderAndCopy();
}

void CXBreakpointEditBase::MouseUp(TMouseButton button, TShiftState, int, int) {
  if (button != TMouseButton::mbLeft) return;
  // The first breakpoint is never removed.
  if (removing_ && drag_ > 0 && drag_ < Count()) {
    auto lock = LockList();
    EraseAt(drag_);
  }
  drag_ = -1;
  removing_ = false;
}

void CXBreakpointEditBase::XorCursor() {
  TCanvas& c = Canvas();
  const TPen saved = c.Pen;
  // XOR drawing is undone by drawing the same line again, which is how ShowCursor and HideCursor
  // erase the old line.
  c.Pen.Mode = TPenMode::pmXor;
  c.Pen.Color = clGray;
  c.Pen.Width = 1;
  c.MoveTo(cursorX_, 0);
  c.LineTo(cursorX_, ClientHeight());
  c.Pen = saved;
}

void CXBreakpointEditBase::ShowCursor(double time) {
  XorCursor();
  cursorX_ = Mapping().X(time);
  XorCursor();
}

void CXBreakpointEditBase::HideCursor() {
  XorCursor();
  cursorX_ = -100;
}

// ---- the double-valued editor

CXBreakpointEdit::CXBreakpointEdit(QWidget* parent) : CXBreakpointListEdit(parent) {}

CXBreakpointEdit::~CXBreakpointEdit() = default;

std::vector<TPoint> CXBreakpointEdit::DrawnPoints(std::vector<int>* indices) const {
  std::vector<int> idx;
  // A breakpoint being dragged out for removal is left out of the picture.
  for (int i = 0; i < Count(); ++i)
    if (Drawn(i)) idx.push_back(i);
  const BreakpointMapping m = Mapping();
  std::vector<TPoint> raw;
  for (int i : idx) raw.push_back({m.X((*list_)[i].time), m.Y((*list_)[i].value)});
  std::vector<TPoint> pts = raw;
  for (std::size_t k = 0; k < raw.size(); ++k) {
    // Pixels beyond plus or minus 5000 are pulled back to that bound along the segment to the
    // neighbour, so the line keeps its slope. For example, (-10000, 0) next to (0, 100) gives r =
    // 0.5 and becomes (-5000, 50).
    if (raw[k].x < -5000) {
      if (k + 1 < raw.size() && raw[k + 1].x > -5000) {
        const float r = float(double(-5000 - raw[k].x) / double(raw[k + 1].x - raw[k].x));
        pts[k].y = int(std::trunc(raw[k].y + (raw[k + 1].y - raw[k].y) * r));
      }
      pts[k].x = -5000;
    } else if (raw[k].x > 5000) {
      if (k > 0 && raw[k - 1].x < 5000) {
        const float r = float(double(5000 - raw[k - 1].x) / double(raw[k].x - raw[k - 1].x));
        pts[k].y = int(std::trunc(raw[k - 1].y + (raw[k].y - raw[k - 1].y) * r));
      }
      pts[k].x = 5000;
    }
  }
  if (indices) *indices = std::move(idx);
  return pts;
}

TPoint CXBreakpointEdit::HandlePoint(int index) const {
  std::vector<int> idx;
  const std::vector<TPoint> pts = DrawnPoints(&idx);
  for (std::size_t k = 0; k < idx.size(); ++k)
    if (idx[k] == index) return pts[k];
  // An off-screen sentinel for a breakpoint that is not drawn.
  return {-100000, -100000};
}

void CXBreakpointEdit::Render() {
  const int W = ClientWidth(), H = ClientHeight();
  // The caption colour is set only on a new bitmap; an old one keeps it.
  if (EnsureBack()) back_->Canvas().FontColor = BrightenedColor(clInactiveCaption);
  TCanvas& c = back_->Canvas();
  c.Pen.Color = clWindow;
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = clWindow;
  c.FillRect({0, 0, W, H});
  c.TextOut(5, 0, Caption);
  const std::vector<TPoint> pts = DrawnPoints(nullptr);
  if (pts.empty()) return;
  c.Pen.Color = clWindowText;
  std::vector<TPoint> line = pts;
  // The line runs on flat from the last breakpoint to the right edge.
  line.push_back({W, pts.back().y});
  VisiblePolyline(c, line, W);
  for (const TPoint& p : pts)
    if (HandleVisible(p, W)) DrawBreakpointHandle(c, p.x, p.y);
}

void CXBreakpointEdit::MouseDown(TMouseButton button, TShiftState, int px, int py) {
  if (button != TMouseButton::mbLeft || Count() == 0) return;
  removing_ = false;
  drag_ = -1;
  const std::vector<TPoint> pts = DrawnPoints(nullptr);
  // On a press nothing is being removed, so every breakpoint is drawn and the point index equals
  // the list index; the first handle within 3 pixels is taken.
  for (int i = 0; i < int(pts.size()); ++i) {
    if (pts[i].x - 4 < px && px < pts[i].x + 4 && pts[i].y - 4 < py && py < pts[i].y + 4) {
      drag_ = i;
      break;
    }
  }
  PFDoubleBreakpointList& list = *list_;
  const BreakpointMapping m = Mapping();
  if (drag_ < 0) {
    // The line's value at the pointer, found by interpolating the segment under it; outside every
    // segment, the last value is used.
    float v = float(list.back().value);
    for (int i = 0; i + 1 < Count(); ++i) {
      const int x0 = m.X(list[i].time), x1 = m.X(list[i + 1].time);
      if (x0 < px && px < x1) {
        const float f = float(double(px - x0) / double(x1 - x0));
        v = float(list[i].value + (list[i + 1].value - list[i].value) * f);
        break;
      }
    }
    const int y = m.Y(v);
    // A press within 3 pixels of the line inserts a breakpoint there, under the list lock; the
    // insert returns the index that is then dragged.
    if (y - 4 < py && py < y + 4) {
      // Left of the first breakpoint the pointer's time would come before it.
      const double t = std::max(m.T(px), list.front().time);
      {
        auto lock = LockList();
        drag_ = InsertDoubleBreakpoint(list, {t, m.V(py)});
      }
      RenderAndCopy();
    }
  }
  if (drag_ >= 0) BeginDrag();
}

void CXBreakpointEdit::MouseMove(TShiftState, int x, int y) {
  if (drag_ < 0 || drag_ >= Count()) return;
  const int H = ClientHeight(), W = ClientWidth();
  // Dragging any but the first breakpoint above or below the client marks it for removal; MouseUp
  // then erases it.
  if (drag_ > 0 && (y < 0 || y > H)) {
    removing_ = true;
  } else {
    removing_ = false;
    const BreakpointMapping m = Mapping();
    auto lock = LockList();
    PFDoubleBreakpoint& b = (*list_)[drag_];
    // The time stays between the neighbours found by BeginDrag; the value stays within the limit
    // range, in either order.
    b.time = std::clamp(m.T(x), prevTime_, std::max(prevTime_, nextTime_));
    b.value = std::clamp(m.V(y), std::min(limV0_, limV1_), std::max(limV0_, limV1_));
  }
  // The strip between the neighbours shows the change.
  const BreakpointMapping m = Mapping();
  // The strip runs from 3 pixels left of the left neighbour to 4 pixels right of the right
  // neighbour, or to the client edge where there is no neighbour.
  const int left = drag_ > 0 ? std::clamp(m.X((*list_)[drag_ - 1].time), -5000, 5000) - 3 : 0;
  const int right = drag_ + 1 < Count() ? std::clamp(m.X((*list_)[drag_ + 1].time), -5000, 5000) + 4 : W;
  Render();
  const TRect strip{std::max(0, left), 0, std::min(W, right), H};
  // Copying the strip overwrites a cursor inside it, so the cursor is marked as off-screen.
  if (cursorX_ >= strip.Left && cursorX_ < strip.Right) cursorX_ = -100;
  Copy(strip);
}
