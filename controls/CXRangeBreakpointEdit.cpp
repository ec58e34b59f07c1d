/*
 * Edits a list of (time, low, high) breakpoints, drawn as a filled band between two polylines with
 * a handle on each edge of each drawn breakpoint. Render paints the back buffer: the band, then
 * the caption twice so the part inside the band takes its own color, then the edges and the
 * handles. A left press on a handle grabs it. A press near a band edge away from the handles
 * inserts a breakpoint there and grabs it. Moves then set its time and shift its edges through
 * MoveRangeEdges, editing the list under LockList.
 */
#include "controls/CXRangeBreakpointEdit.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPolygon>

void MoveRangeEdges(CXRangeBreakpointEdit::TEdge grabbed, bool shift, bool alt, double delta, float& low,
                    float& high, double lo, double hi) {
  // Shift moves both edges by delta and Alt moves only the other one. With both keys, the grabbed
  // edge moves by delta and the other is mirrored.
  double dL = 0, dH = 0;
  const bool onLow = grabbed == CXRangeBreakpointEdit::edLow;
  if (shift && alt) {
    dL = onLow ? delta : -delta;
    dH = onLow ? -delta : delta;
  } else if (shift) {
    dL = dH = delta;
  } else if (alt) {
    (onLow ? dH : dL) = delta;
  } else {
    (onLow ? dL : dH) = delta;
  }
  const double L = low, H = high;
  // A low edge pushed below lo stops there, and a moving high edge is cut to the same distance,
  // either in the same direction or mirrored. Example: lo 0, low 0.1 and Shift with delta -0.3
  // shift both edges by only -0.1, which keeps the width.
  if (L + dL < lo) {
    dL = lo - L;
    if (dH != 0)
      dH = dH < 0 ? dL : -dL;
    else if (L + dL > H)
      dL = H - L;
  }
  if (H + dH > hi) {
    dH = hi - H;
    if (dL != 0)
      dL = dL > 0 ? dH : -dH;
    else if (H + dH < L)
      dH = L - H;
  }
  // Crossed edges meet: the moving one stops at the other, or both stop at the midpoint. Example:
  // low 0.4, high 0.6 and Shift+Alt on the low edge with delta 0.2 give 0.5 and 0.5.
  if (H + dH < L + dL) {
    if (dL == 0)
      dH = L - H;
    else if (dH == 0)
      dL = H - L;
    else
      dL = (H - L) * 0.5, dH = (H - L) * -0.5;
  }
  low = float(L + dL);
  if (low < lo) low = float(lo);
  high = float(H + dH);
  if (high > hi) high = float(hi);
}

namespace {

// Needs at least one point, because the first point is only moved to.
void Lines(TCanvas& c, TColor col, std::initializer_list<TPoint> pts) {
  c.Pen.Color = col;
  auto it = pts.begin();
  c.MoveTo(it->x, it->y);
  for (++it; it != pts.end(); ++it) c.LineTo(it->x, it->y);
}

// A raised pentagon 9 pixels wide whose tip touches the point from above.
void HighHandle(TCanvas& c, int x, int y) {
  Lines(c, cl3DDkShadow, {{x, y}, {x + 4, y - 4}, {x + 4, y - 6}});
  Lines(c, clBtnHighlight, {{x + 3, y - 5}, {x - 3, y - 5}, {x - 3, y - 4}, {x, y - 1}});
  Lines(c, clBtnShadow, {{x, y - 1}, {x + 4, y - 5}});
  Lines(c, clBtnFace, {{x + 3, y - 6}, {x - 3, y - 6}, {x - 4, y - 5}, {x - 4, y - 4}, {x, y}});
  Lines(c, clBtnFace, {{x, y - 2}, {x + 2, y - 4}, {x - 2, y - 4}, {x, y - 2}, {x, y - 4}});
}

// The same shape hanging below the point.
void LowHandle(TCanvas& c, int x, int y) {
  Lines(c, cl3DDkShadow, {{x, y}, {x + 4, y + 4}, {x + 4, y + 5}, {x + 3, y + 6}, {x - 4, y + 6}});
  Lines(c, clBtnShadow, {{x, y + 1}, {x + 3, y + 4}, {x + 3, y + 5}, {x - 3, y + 5}});
  // There is no MoveTo here: the highlight continues from the end of the shadow line, at (x - 3, y
  // + 5).
  c.Pen.Color = clBtnHighlight;
  c.LineTo(x - 3, y + 4);
  c.LineTo(x + 1, y);
  Lines(c, clBtnFace, {{x, y}, {x - 4, y + 4}, {x - 4, y + 6}});
  Lines(c, clBtnFace, {{x, y + 2}, {x + 2, y + 4}, {x - 2, y + 4}, {x, y + 2}, {x, y + 4}});
}

void DrawCaption(QImage& img, const QFont& font, TColor color, const std::string& text,
                 const QPolygon* clip) {
  const QFont f = CanvasTextFont(font);
  QPainter p(&img);
  p.setFont(f);
  p.setPen(ToQColor(color));
  if (clip) p.setClipRegion(QRegion(*clip));
  // Drawn at x 5 with the baseline one ascent down, so the top of the text meets row 0.
  p.drawText(5, QFontMetrics(f).ascent(), QString::fromStdString(text));
}

} // namespace

CXRangeBreakpointEdit::CXRangeBreakpointEdit(QWidget* parent) : CXBreakpointListEdit(parent) {}

CXRangeBreakpointEdit::~CXRangeBreakpointEdit() = default;

void CXRangeBreakpointEdit::Render() {
  const int W = ClientWidth(), H = ClientHeight();
  if (EnsureBack()) {
    captionColor_ = BrightenedColor(clInactiveCaption);
    bandColor_ = BrightenedColor(clBtnFace);
    inBandColor_ = RGB(std::max(0, GetRValue(bandColor_) - GetRValue(captionColor_)),
                       std::max(0, GetGValue(captionColor_) - GetGValue(bandColor_)),
                       std::max(0, GetBValue(captionColor_) - GetBValue(bandColor_)));
  }
  TCanvas& c = back_->Canvas();
  c.Pen.Color = clWindow;
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = clWindow;
  c.FillRect({0, 0, W, H});
  const BreakpointMapping m = Mapping();
  std::vector<TPoint> lows, highs;
  for (int i = 0; i < Count(); ++i) {
    if (!Drawn(i)) continue;
    const PFRangeBreakpoint& b = (*list_)[i];
    const int x = m.X(b.time);
    lows.push_back({x, m.Y(b.low)});
    highs.push_back({x, m.Y(b.high)});
  }
  if (lows.empty()) {
    DrawCaption(back_->Image(), c.Font, captionColor_, this->Caption, nullptr);
    return;
  }
  // Outline: the lows left to right, then out to the right edge at the last low and the last high,
  // then the highs right to left.
  std::vector<TPoint> band = lows;
  band.push_back({W, lows.back().y});
  band.push_back({W, highs.back().y});
  band.insert(band.end(), highs.rbegin(), highs.rend());
  c.Pen.Color = bandColor_;
  c.Brush.Color = bandColor_;
  c.Polygon(band);
  QPolygon path;
  for (const TPoint& p : band) path << QPoint(p.x, p.y);
  DrawCaption(back_->Image(), c.Font, captionColor_, this->Caption, nullptr);
  // This second pass is clipped to the band, so caption text inside the band takes inBandColor_
  // over the first pass.
  DrawCaption(back_->Image(), c.Font, inBandColor_, this->Caption, &path);

  c.Pen.Color = clWindowText;
  std::vector<TPoint> edge = lows;
  edge.push_back({W, lows.back().y});
  VisiblePolyline(c, edge, W);
  edge.assign(1, {W, highs.back().y});
  edge.insert(edge.end(), highs.rbegin(), highs.rend());
  VisiblePolyline(c, edge, W);

  const TPen saved = c.Pen;
  for (const TPoint& p : lows)
    if (HandleVisible(p, W)) LowHandle(c, p.x, p.y);
  for (const TPoint& p : highs)
    if (HandleVisible(p, W)) HighHandle(c, p.x, p.y);
  c.Pen = saved;
}

void CXRangeBreakpointEdit::MouseDown(TMouseButton button, TShiftState, int px, int py) {
  if (button != TMouseButton::mbLeft || Count() == 0) return;
  PFRangeBreakpointList& list = *list_;
  const BreakpointMapping m = Mapping();
  removing_ = false;
  drag_ = -1;
  // A handle is hit within 3 pixels across. The low handle's zone reaches further down and the
  // high handle's further up, following their shapes. The first match wins, with low tested before
  // high.
  for (int i = 0; i < Count() && drag_ < 0; ++i) {
    const int x = m.X(list[i].time), yl = m.Y(list[i].low), yh = m.Y(list[i].high);
    if (!(x - 4 < px && px < x + 4)) continue;
    if (yl - 2 < py && py < yl + 6)
      drag_ = i, edge_ = edLow;
    else if (yh - 6 < py && py < yh + 2)
      drag_ = i, edge_ = edHigh;
  }
  grabValue_ = m.V(py);
  if (drag_ < 0) {
    // Outside every pair of breakpoints, the edges of the last breakpoint are the ones tested.
    float lo = list.back().low, hi = list.back().high;
    for (int i = 0; i + 1 < Count(); ++i) {
      const int x0 = m.X(list[i].time), x1 = m.X(list[i + 1].time);
      if (x0 < px && px < x1) {
        const float f = float(double(px - x0) / double(x1 - x0));
        lo = float(list[i].low + (list[i + 1].low - list[i].low) * f);
        hi = float(list[i].high + (list[i + 1].high - list[i].high) * f);
        break;
      }
    }
    const int yl = m.Y(lo), yh = m.Y(hi);
    int hit = -1;
    if (yl - 4 < py && py < yl + 4)
      hit = edLow;
    else if (yh - 4 < py && py < yh + 4)
      hit = edHigh;
    if (hit >= 0) {
      // Left of the first breakpoint the pointer's time would come before it.
      const double t = std::max(m.T(px), list.front().time);
      const float v = float(grabValue_);
      float iLow = 0, iHigh = 0;
      InterpolateRangeBreakpoints(list, t, iLow, iHigh);
      edge_ = TEdge(hit);
      {
        auto lock = LockList();
        // The new breakpoint takes the pointer's value on the hit edge and the band's interpolated
        // value on the other, so the band keeps its shape until the drag.
        drag_ = InsertRangeBreakpoint(list, hit == edLow ? PFRangeBreakpoint{t, v, iHigh}
                                                         : PFRangeBreakpoint{t, iLow, v});
      }
      RenderAndCopy();
    }
  }
  if (drag_ >= 0) BeginDrag();
}

void CXRangeBreakpointEdit::MouseMove(TShiftState, int x, int y) {
  if (drag_ < 0 || drag_ >= Count()) return;
  const int W = ClientWidth(), H = ClientHeight();
  const BreakpointMapping m = Mapping();
  // Dragging a high handle above the top or a low handle below the bottom marks the breakpoint for
  // removal; index 0 is never marked.
  if (drag_ > 0 && ((edge_ == edHigh && y < 0) || (edge_ == edLow && y > H))) {
    removing_ = true;
  } else {
    y = std::clamp(y, 0, H);
    removing_ = false;
    auto lock = LockList();
    PFRangeBreakpoint& b = (*list_)[drag_];
    const double t = std::clamp(m.T(x), prevTime_, std::max(prevTime_, nextTime_));
    const double v = m.V(y);
    // grabValue_ advances with each move, so delta is the change since the last move, not since
    // the press.
    const double delta = v - grabValue_;
    grabValue_ = v;
    const TShiftState keys = KeyboardShiftState();
    MoveRangeEdges(edge_, keys & ssShift, keys & ssAlt, delta, b.low, b.high, std::min(limV0_, limV1_),
                   std::max(limV0_, limV1_));
    b.time = t;
  }
  Render();
  // Only the span from the previous breakpoint to the next one, widened by a few pixels for the
  // handles, is copied to the screen.
  const int left = drag_ > 0 ? m.X((*list_)[drag_ - 1].time) - 4 : 0;
  const int right = drag_ + 1 < Count() ? m.X((*list_)[drag_ + 1].time) + 5 : W;
  const TRect strip{std::clamp(left, 0, W), 0, std::clamp(right, 0, W), H};
  if (cursorX_ >= strip.Left && cursorX_ < strip.Right) cursorX_ = -100;
  Copy(strip);
}
