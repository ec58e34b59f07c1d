/*
 * Draws a patch editor made of boxes with inlet tabs along the top and outlet tabs along the
 * bottom, joined by straight wires, on a canvas whose scroll bars follow the bounding box of the
 * boxes. The panel owns every node and connection through raw pointers, and each attached
 * connection is also listed in its nodes' Connections. The scene is rendered into a back buffer
 * and copied to the screen; during drags a second bitmap composes the back buffer with the moving
 * parts. Scrolling moves every node by the scroll delta instead of shifting an origin, and each
 * mouse release recomputes the extent, which resizes and repositions the bars.
 */
#include "controls/CXPatcherPanel.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QScrollBar>
#include <QStyle>

// ---------------------------------------------------------------------------
// Scroll bar arithmetic

ScrollBarRange ComputeScrollBarRange(int length, int offset, int available) {
  ScrollBarRange r;
  length = std::max(length, 0);
  // Lengths of kScrollScaledRange or more run the bar on a fixed scale. With a length twice
  // kScrollScaledRange, f is 0.5, so an available size of 399 gives Page 200 and an offset of 1000
  // gives Position 500.
  if (length >= kScrollScaledRange) {
    // Page and position take the same factor as the way back (ThumbToPixels),
    // so the thumb spans the view and its last position reaches the far end.
    const double f = double(kScrollScaledRange) / double(length);
    r.Scaled = true;
    r.Max = kScrollScaledRange;
    r.Page = std::max(1, int(double(std::max(available, 0) + 1) * f));
    r.Position = int(double(offset) * f);
  } else {
    r.Max = length;
    // Unscaled, Page is the visible pixel count: length 1000 and available 399 give Page 400.
    r.Page = std::max(1, available + 1);
    r.Position = offset;
  }
  // The last reachable position is Max - Page + 1, the same top that UpdateBar gives the bar. In
  // the unscaled example positions run from 0 to 601, and a negative offset clamps to 0.
  r.Position = std::clamp(r.Position, 0, std::max(0, r.Max - r.Page + 1));
  return r;
}

// Undoes the scaling above, rounded to the nearest pixel: thumb 500 with a length twice
// kScrollScaledRange maps back to 1000. Shorter lengths pass through unchanged.
int ThumbToPixels(int thumb, int length) {
  if (length >= kScrollScaledRange)
    return int(std::lround(double(thumb) * double(length) / double(kScrollScaledRange)));
  return thumb;
}

// Gives the client size along this bar's axis, predicted for the other bar being shown or hidden;
// current asks for the size as it is now. With a vertical bar of thickness 16 present, the
// horizontal bar asking with otherShown false gets the client width plus 16.
int CXScrollingCanvasScrollBar::AvailableSize(bool current, bool otherShown) const {
  const bool horizontal = kind_ == 0;
  int size = horizontal ? owner_->ClientWidth() : owner_->ClientHeight();
  if (current) return size;
  const bool otherPresent = horizontal ? owner_->vShown_ : owner_->hShown_;
  const int t = owner_->ScrollBarThickness();
  if (otherShown && !otherPresent) size -= t;
  if (!otherShown && otherPresent) size += t;
  return size;
}

// ---------------------------------------------------------------------------
// CXScrollingCanvas

CXScrollingCanvas::CXScrollingCanvas(QWidget* parent)
    : TCustomControl(parent), horz_(std::make_unique<CXScrollingCanvasScrollBar>(this, 0)),
      vert_(std::make_unique<CXScrollingCanvasScrollBar>(this, 1)) {
  hbar_ = new QScrollBar(Qt::Horizontal, this);
  vbar_ = new QScrollBar(Qt::Vertical, this);
  hbar_->hide();
  vbar_->hide();
  for (bool h : {true, false}) {
    QScrollBar* b = h ? hbar_ : vbar_;
    QObject::connect(b, &QAbstractSlider::actionTriggered, this, [this, h](int a) { OnBarAction(h, a); });
    // Releasing the thumb first commits its final position, then SB_ENDSCROLL recomputes the
    // extent from the content.
    QObject::connect(b, &QAbstractSlider::sliderReleased, this, [this, h, b] {
      const int pos = b->sliderPosition();
      h ? WMHScroll(SB_THUMBPOSITION, pos) : WMVScroll(SB_THUMBPOSITION, pos);
      h ? WMHScroll(SB_ENDSCROLL, 0) : WMVScroll(SB_ENDSCROLL, 0);
    });
  }
}

CXScrollingCanvas::~CXScrollingCanvas() = default;

void CXScrollingCanvas::SetBorderStyle(TFormBorderStyle s) {
  if (s == borderStyle_) return;
  borderStyle_ = s;
  // A single border is the sunken edge around the client area.
  SetClientInset(s == TFormBorderStyle::bsSingle ? 2 : 0);
  // The inset changes the client area, so the bars are laid out again.
  LayoutBars();
  Invalidate();
}

int CXScrollingCanvas::ScrollBarThickness() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent); }

int CXScrollingCanvas::ClientWidth() const {
  return std::max(0, ClientArea().width() - (vShown_ ? ScrollBarThickness() : 0));
}
int CXScrollingCanvas::ClientHeight() const {
  return std::max(0, ClientArea().height() - (hShown_ ? ScrollBarThickness() : 0));
}

void CXScrollingCanvas::LayoutBars() {
  const int t = ScrollBarThickness(), i = ClientInset();
  const int w = ClientArea().width(), h = ClientArea().height();
  // Each bar lies along its edge inside the inset, shortened by the thickness when the other bar
  // is shown too, so the two never overlap in the corner.
  hbar_->setGeometry(i, i + h - t, w - (vShown_ ? t : 0), t);
  vbar_->setGeometry(i + w - t, i, t, h - (hShown_ ? t : 0));
  hbar_->setVisible(hShown_);
  vbar_->setVisible(vShown_);
}

void CXScrollingCanvas::SetExtent(int left, int top, int right, int bottom) {
  const int wNoV = horz_->AvailableSize(false, false), wV = horz_->AvailableSize(false, true);
  const int hNoH = vert_->AvailableSize(false, false), hH = vert_->AvailableSize(false, true);
  // A bar is needed when the content starts before 0, or runs past the client size measured
  // without that bar.
  const bool needH = left < 0 || right > wNoV;
  const bool needV = top < 0 || bottom > hNoH;
  // Showing one bar narrows the other axis, so a second check uses the smaller size. With a client
  // of 500×300, thickness 16, right 490 and bottom 400, only V is needed at first, but 490 exceeds
  // the 484 left beside the vertical bar, so H is shown too.
  const bool showH = needH || (needV && right > wV);
  const bool showV = needV || (needH && bottom > hH);
  const int availW = showV ? wV : wNoV, availH = showH ? hH : hNoH;
  // The extent always takes in 0 and the available size. Content smaller than the view therefore
  // gives an extent equal to the view and a bar with a single position.
  extLeft_ = std::min(left, 0);
  extRight_ = std::max(right, availW);
  extTop_ = std::min(top, 0);
  extBottom_ = std::max(bottom, availH);
  extWidth_ = extRight_ - extLeft_;
  extHeight_ = extBottom_ - extTop_;
  // Before the window exists only the extent is stored; the first showEvent applies it.
  if (!HandleAllocated()) return;
  if (showH != hShown_ || showV != vShown_) {
    hShown_ = showH;
    vShown_ = showV;
    LayoutBars();
  }
  UpdateBar(true, availW);
  UpdateBar(false, availH);
}

void CXScrollingCanvas::UpdateBar(bool horizontal, int available) {
  const int length = horizontal ? extWidth_ : extHeight_;
  // extLeft_ is 0 or negative, the amount of content scrolled past the leading edge, so its
  // negation is the scroll offset.
  const int offset = -(horizontal ? extLeft_ : extTop_);
  ScrollBarRange r = ComputeScrollBarRange(length, offset, available);
  (horizontal ? hRange_ : vRange_) = r;
  QScrollBar* b = horizontal ? hbar_ : vbar_;
  // Blocked so that setting the range and value sends no signals back into the scroll handlers
  // while the bar is reconfigured.
  const QSignalBlocker block(b);
  const int last = std::max(0, r.Max - r.Page + 1);
  b->setRange(0, last);
  b->setPageStep(r.Page);
  const int inc = (horizontal ? horz_ : vert_)->Increment;
  // On a scaled bar one arrow step is the pixel Increment times the same Max/length factor, never
  // below 1.
  b->setSingleStep(r.Scaled ? std::max(1, int(double(inc) * r.Max / std::max(length, 1))) : std::max(1, inc));
  b->setValue(r.Position);
  // A bar with a single position cannot move, so it is disabled.
  b->setEnabled(last > 0);
}

void CXScrollingCanvas::OnBarAction(bool horizontal, int action) {
  // Slider actions with no scroll code come back negative and are ignored.
  const int code = ScrollCodeOfSliderAction(action);
  if (code < 0) return;
  QScrollBar* b = horizontal ? hbar_ : vbar_;
  const int pos = b->sliderPosition();
  horizontal ? WMHScroll(code, pos) : WMVScroll(code, pos);
  // Without tracking the thumb follows the pointer while the content waits.
  const bool tracking = (horizontal ? horz_ : vert_)->Tracking;
  // In every other case the slider is set to the position stored by the last UpdateBar. That
  // position differs from the pointer's when the scroll was clamped.
  if (code != SB_THUMBTRACK || tracking) b->setSliderPosition((horizontal ? hRange_ : vRange_).Position);
}

void CXScrollingCanvas::WMHScroll(int code, int thumbPos) { Scroll(true, code, thumbPos); }
void CXScrollingCanvas::WMVScroll(int code, int thumbPos) { Scroll(false, code, thumbPos); }

void CXScrollingCanvas::Scroll(bool h, int code, int thumbPos) {
  const CXScrollingCanvasScrollBar& bar = h ? *horz_ : *vert_;
  const int client = h ? ClientWidth() : ClientHeight();
  // a is the content's leading edge relative to the view: 0 at the start and negative when
  // scrolled. Moving up or left brings it towards 0, and a page is the whole client size.
  int a = h ? extLeft_ : extTop_;
  switch (code) {
  case SB_LINEUP:
    a += bar.Increment;
    break;
  case SB_LINEDOWN:
    a -= bar.Increment;
    break;
  case SB_PAGEUP:
    a += client;
    break;
  case SB_PAGEDOWN:
    a -= client;
    break;
  case SB_THUMBPOSITION:
    a = -ThumbToPixels(thumbPos, h ? extWidth_ : extHeight_);
    break;
  case SB_THUMBTRACK:
    if (bar.Tracking) a = -ThumbToPixels(thumbPos, h ? extWidth_ : extHeight_);
    break;
  case SB_TOP:
    a = 0;
    break;
  case SB_BOTTOM:
    // Bottom places the content's far end on the client edge.
    a = client - (h ? extWidth_ : extHeight_);
    break;
  case SB_ENDSCROLL:
    // The extent is recomputed from the content first, and a keeps the resulting edge.
    UpdateExtent();
    a = h ? extLeft_ : extTop_;
    break;
  default:
    return;
  }
  // Every code ends clamped between the far end and 0. With extent 1000 and client 400, farEnd is
  // -600, so a line down of 10 from -595 stops at -600. Content shorter than the client gives a
  // farEnd of 0.
  const int farEnd = std::min(0, client - (h ? extWidth_ : extHeight_));
  if (a > 0) a = 0;
  if (a < farEnd) a = farEnd;
  const int cur = h ? extLeft_ : extTop_;
  // Scrolls only when the edge really changes, by the difference from the current edge.
  if (a != cur) h ? ScrollBy(a - cur, 0) : ScrollBy(0, a - cur);
}

void CXScrollingCanvas::UpdateScrollBars() {
  // Per axis, moves the content back against the view after a resize. Content that fits moves to
  // the start, or back inside when its far end lies past the client. Longer content whose far end
  // has come inside the client shifts so it ends on the edge: an extent of -200 … 800 with the
  // client grown to 900 moves to start at -100.
  auto realign = [](int lo, int hi, int len, int client) {
    if (len <= client) {
      if (lo < 0) return 0;
      if (hi > client) return lo - (hi - client);
      return lo;
    }
    if (hi < client) return lo + (client - hi);
    return lo;
  };
  const int newLeft = realign(extLeft_, extRight_, extWidth_, ClientWidth());
  const int newTop = realign(extTop_, extBottom_, extHeight_, ClientHeight());
  if (newLeft != extLeft_ || newTop != extTop_) ScrollBy(newLeft - extLeft_, newTop - extTop_);
  UpdateExtent();
}

// Sizes set before the window existed left the bars alone; the first show
// gives them the content laid out so far.
void CXScrollingCanvas::showEvent(QShowEvent* e) {
  TCustomControl::showEvent(e);
  if (shownOnce_ || !HandleAllocated()) return;
  shownOnce_ = true;
  UpdateScrollBars();
}

void CXScrollingCanvas::Resize() {
  LayoutBars();
  // Without a window the bars stay as they are; showEvent catches up.
  if (HandleAllocated()) UpdateScrollBars();
}

// ---------------------------------------------------------------------------
// CXPatcherNode

CXPatcherNode::CXPatcherNode(CXPatcherPanel* panel, std::string caption, int inletCount, int outletCount)
    : Panel(panel), Caption(std::move(caption)), InletCount(std::max(inletCount, 0)),
      OutletCount(std::max(outletCount, 0)) {}

void CXPatcherNode::SetLeft(int x) {
  // Moving keeps the width, because Right shifts by the same amount as Left.
  Right += x - Left;
  Left = x;
}

void CXPatcherNode::SetTop(int y) {
  Bottom += y - Top;
  Top = y;
}

bool CXPatcherNode::HitTest(int x, int y, TPart& part, int& port) const {
  // The box is half-open: Right and Bottom lie outside it.
  if (x < Left || x >= Right || y < Top || y >= Bottom) return false;
  part = TPart::Body;
  port = -1;
  // Rows Top … Top+5 are the inlet strip and Bottom-5 … Bottom-1 the outlet strip; inlets win
  // where a short box makes them overlap. Ports are 20 px apart: x = Left+45 gives (45-2)/20 = 2,
  // and since division truncates towards zero, Left and Left+1 count as port 0 too. A strip
  // position past the last port stays Body.
  if (y <= Top + 5 || y >= Bottom - 5) {
    const bool inlet = y <= Top + 5;
    const int index = (x - Left - 2) / 20;
    if (index < (inlet ? InletCount : OutletCount)) {
      part = inlet ? TPart::Inlet : TPart::Outlet;
      port = index;
    }
  }
  return true;
}

bool CXPatcherNode::IsInletConnected(int i) const {
  // Connections also holds wires leaving this node, so only those ending here on inlet i count.
  return std::any_of(Connections.begin(), Connections.end(),
                     [&](const CXPatcherConnection* c) { return c->DestNode == this && c->InletIndex == i; });
}

void CXPatcherNode::UpdateSize(const TCanvas& c) {
  // The width fits both the caption plus 14 and 20 px per port plus 4: a 30 px caption with 3
  // outlets gives max(44, 64) = 64.
  const int w = std::max(c.TextWidth(Caption) + 14, std::max(InletCount, OutletCount) * 20 + 4);
  const int h = c.TextHeight(Caption) + 14;
  Right = Left + w;
  Bottom = Top + h;
}

void CXPatcherNode::Draw(TCanvas& c, bool highlighted) {
  UpdateSize(c);
  // These are restored at the end, so callers get the canvas colours and brush style back
  // unchanged.
  const TColor pen = c.Pen.Color, brush = c.Brush.Color, font = c.FontColor;
  const TBrushStyle brushStyle = c.Brush.Style;
  const TColor f = FillColor(highlighted);
  const int L = Left, T = Top, R = Right, B = Bottom;
  auto line = [&](TColor col, int x0, int y0, int x1, int y1) {
    c.Pen.Color = col;
    c.MoveTo(x0, y0);
    c.LineTo(x1, y1);
  };
  auto fill = [&](TColor col, int l, int t, int r, int b) {
    c.Brush.Color = col;
    c.FillRect({l, t, r, b});
  };
  c.Brush.Style = TBrushStyle::bsSolid;
  // The body frame runs from T+4 to B-4. Its left edge climbs to T only when there are inlet tabs
  // above that line to join.
  line(clBtnFace, L, B - 5, L, InletCount > 0 ? T : T + 4);
  line(clBtnFace, L + 1, T + 4, R, T + 4);
  line(cl3DDkShadow, R, B - 5, R, T + 4);
  line(cl3DDkShadow, L + 1, B - 4, R, B - 4);
  fill(f, L + 1, T + 5, R - 1, B - 5);
  c.Brush.Color = f;
  c.FontColor = Selected && highlighted ? clCaptionText : clBtnText;
  c.TextOut(L + 5, T + 7, Caption);
  line(clBtnShadow, R - 1, B - 5, R - 1, T + 5);
  line(clBtnShadow, L + 1, B - 5, R - 1, B - 5);
  line(clBtnHighlight, L + 1, B - 5, L + 1, InletCount > 0 ? T : T + 5);
  line(clBtnHighlight, L + 1, T + 5, R, T + 5);

  // Each tab is placed at L + 20·i, matching HitTest's spacing.
  for (int i = 0; i < InletCount; ++i) {
    const int u = L + 20 * i;
    fill(f, u + 2, T + 1, u + 24, T + 6);
    fill(clBtnFace, u + 5, T + 1, u + 19, T + 5);
    line(clBtnFace, u + 1, T, u + 24, T);
    line(clBtnFace, u + 24, T + 1, u + 24, T + 5);
    line(clBtnShadow, u + 5, T + 2, u + 5, T + 6);
    line(clBtnHighlight, u + 2, T + 1, u + 5, T + 1);
    line(clBtnHighlight, u + 6, T + 5, u + 19, T + 5);
    // Continues from the last point with the same highlight pen, so the tab's lower edge turns up
    // its right side.
    c.LineTo(u + 19, T + 1);
    line(clBtnHighlight, u + 20, T + 1, u + 24, T + 1);
    line(clBtnShadow, u + 23, T + 2, u + 23, T + 6);
    line(cl3DDkShadow, u + 24, T + 1, u + 24, T + 5);
  }
  for (int o = 0; o < OutletCount; ++o) {
    const int w = L + 20 * o;
    line(clBtnFace, w + 4, B - 1, w + 4, B - 4);
    line(cl3DDkShadow, w + 5, B, w + 20, B);
    line(cl3DDkShadow, w + 20, B - 3, w + 20, B);
    fill(f, w + 6, B - 6, w + 19, B - 1);
    line(clBtnShadow, w + 5, B - 1, w + 19, B - 1);
    c.LineTo(w + 19, B - 6);
    line(clBtnHighlight, w + 5, B - 1, w + 5, B - 5);
  }
  c.Pen.Color = pen;
  c.Brush.Color = brush;
  c.Brush.Style = brushStyle;
  c.FontColor = font;
}

namespace {
// The sunken look of a lit port in the rectangle r.
void DrawLit(TCanvas& c, const TRect& r) {
  c.Brush.Color = cl3DDkShadow;
  c.FillRect(r);
  const int x0 = r.Left, y0 = r.Top, x1 = r.Right - 1, y1 = r.Bottom - 1;
  c.Pen.Color = clBtnHighlight;
  c.MoveTo(x1, y1);
  c.LineTo(x1, y0 - 1);
  c.MoveTo(x0, y1);
  c.LineTo(x1, y1);
  c.Pen.Color = clBtnShadow;
  c.MoveTo(x0, y1);
  c.LineTo(x0, y0);
  c.MoveTo(x0, y0);
  c.LineTo(x1, y0);
}
} // namespace

// Repaints only the slot inside inlet i's tab, so lighting and unlighting a port leave the rest of
// what Draw made untouched. An unlit inlet slot gets clBtnFace, while an unlit outlet slot gets
// the body fill, as in Draw.
void CXPatcherNode::DrawInletTab(TCanvas& c, int i, bool lit) {
  const TColor pen = c.Pen.Color, brush = c.Brush.Color;
  const int u = Left + 20 * i;
  const TRect r{u + 6, Top + 1, u + 19, Top + 5};
  if (lit) {
    DrawLit(c, r);
  } else {
    c.Brush.Color = clBtnFace;
    c.FillRect(r);
  }
  c.Pen.Color = pen;
  c.Brush.Color = brush;
}

void CXPatcherNode::DrawOutletTab(TCanvas& c, int o, bool highlighted, bool lit) {
  const TColor pen = c.Pen.Color, brush = c.Brush.Color;
  const int w = Left + 20 * o;
  const TRect r{w + 6, Bottom - 5, w + 19, Bottom - 1};
  if (lit) {
    DrawLit(c, r);
  } else {
    c.Brush.Color = FillColor(highlighted);
    c.FillRect(r);
  }
  c.Pen.Color = pen;
  c.Brush.Color = brush;
}

// ---------------------------------------------------------------------------
// CXPatcherConnection

CXPatcherConnection::~CXPatcherConnection() {
  // Only an attached wire is in node lists. remove erases every occurrence, so a wire from a node
  // to itself, listed once, is also handled.
  if (!Attached) return;
  for (CXPatcherNode* n : {SourceNode, DestNode}) {
    auto& list = n->Connections;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

void CXPatcherConnection::Attach() {
  if (Attached) return;
  SourceNode->Connections.push_back(this);
  // A wire from a node to itself is listed only once.
  if (DestNode != SourceNode) DestNode->Connections.push_back(this);
  Attached = true;
  // The end points come from the port positions, so UpdatePoints must run again whenever a node
  // moves, as MouseMove and ScrollBy do.
  UpdatePoints();
}

void CXPatcherConnection::UpdatePoints() {
  Start = SourceNode->OutletPoint(OutletIndex);
  End = DestNode->InletPoint(InletIndex);
}

bool CXPatcherConnection::HitTest(int x, int y) const {
  const int sx = Start.x, sy = Start.y, ex = End.x, ey = End.y;
  // Only points strictly within 2 px of the wire's vertical span pass.
  if (!(y > std::min(sy, ey) - 2 && y < std::max(sy, ey) + 2)) return false;
  // For a wire going down, the line's x is taken at y-2 and y+2 and widened by 2: with Start
  // (10,0), End (30,20) and y = 10, x from 16 to 24 passes. Otherwise ey-sy could be 0, so only
  // the horizontal span is tested.
  if (ey > sy) {
    const float slope = float(ex - sx) / float(ey - sy);
    const int x1 = int(float(sx) + float(y - 2 - sy) * slope);
    const int x2 = int(float(sx) + float(y + 2 - sy) * slope);
    return x >= std::min(x1, x2) - 2 && x <= std::max(x1, x2) + 2;
  }
  return x >= std::min(sx, ex) && x <= std::max(sx, ex);
}

void CXPatcherConnection::Draw(TCanvas& c, bool dragMode, bool highlighted) const {
  // A selected wire is 2 px wide only on a focused panel outside a drag; the pen colour is
  // whatever the canvas holds.
  if (Selected && highlighted && !dragMode) {
    c.Pen.Width = 2;
    c.MoveTo(Start.x, Start.y);
    c.LineTo(End.x, End.y);
    c.Pen.Width = 1;
  } else {
    c.MoveTo(Start.x, Start.y);
    c.LineTo(End.x, End.y + 1);
  }
}

// ---------------------------------------------------------------------------
// CXPatcherPanel

CXPatcherPanel::CXPatcherPanel(QWidget* parent) : CXScrollingCanvas(parent) {
  // Strong focus lets a click or Tab give the panel keyboard input, which KeyDown and the
  // focus-dependent colours need.
  setFocusPolicy(Qt::StrongFocus);
}

CXPatcherPanel::~CXPatcherPanel() {
  // Connections go first, because their destructors take themselves out of their nodes' lists,
  // which must still exist.
  for (CXPatcherConnection* c : connections_) delete c;
  for (CXPatcherNode* n : nodes_) delete n;
}

void CXPatcherPanel::EnsureBuffers() {
  // The buffers only grow: they are rebuilt when smaller than the client in either direction,
  // never below 1×1, and kept when larger.
  const int w = std::max(ClientWidth(), 1), h = std::max(ClientHeight(), 1);
  if (back_ && back_->Width() >= w && back_->Height() >= h) return;
  back_ = std::make_unique<TBitmap>(w, h);
  comp_ = std::make_unique<TBitmap>(w, h);
  for (TBitmap* b : {back_.get(), comp_.get()}) {
    b->Canvas().Font = Canvas().Font;
    b->Canvas().Brush.Color = clWindow;
    b->Canvas().Pen.Color = clWindowText;
  }
}

// With skipSelected, selected nodes and every wire touching one are left out. During a node drag
// the back buffer then holds only the still scene, and MouseMove draws the moving parts over
// copies of it.
void CXPatcherPanel::RenderBackBuffer(bool skipSelected) {
  EnsureBuffers();
  backDirty_ = false;
  TCanvas& c = back_->Canvas();
  c.Brush.Color = clWindow;
  // Wires are drawn after the nodes, so they lie over them.
  c.FillRect({0, 0, ClientWidth(), ClientHeight()});
  const bool hl = Focused();
  for (CXPatcherNode* n : nodes_)
    if (!(skipSelected && n->Selected)) n->Draw(c, hl);
  for (const CXPatcherConnection* w : connections_) {
    if (skipSelected && (w->SourceNode->Selected || w->DestNode->Selected)) continue;
    w->Draw(c, false, hl);
  }
}

void CXPatcherPanel::CopyToScreen() {
  EnsureBuffers();
  // A render postponed by backDirty_ happens here, just before the copy.
  if (backDirty_) RenderBackBuffer(false);
  Canvas().Draw(0, 0, back_->Image());
}

void CXPatcherPanel::RenderAndCopy() {
  RenderBackBuffer(false);
  CopyToScreen();
}

// Drawing to both the screen and the back buffer shows a selection change at once and keeps it
// through the next copy, without a full render.
void CXPatcherPanel::DrawNodeEverywhere(CXPatcherNode* n) {
  EnsureBuffers();
  const bool hl = Focused();
  n->Draw(Canvas(), hl);
  n->Draw(back_->Canvas(), hl);
}

void CXPatcherPanel::Paint() {
  if (!back_) RenderBackBuffer(false);
  CopyToScreen();
}

// The selected colours depend on the focus, so both changes redraw.
void CXPatcherPanel::DoEnter() { RenderAndCopy(); }
void CXPatcherPanel::DoExit() { RenderAndCopy(); }

CXPatcherNode* CXPatcherPanel::AddNode(int x, int y, const std::string& caption, int inletCount,
                                       int outletCount, void* userData) {
  auto* n = new CXPatcherNode(this, caption, inletCount, outletCount);
  n->UserData = userData;
  n->SetLeft(x);
  n->SetTop(y);
  nodes_.push_back(n);
  EnsureBuffers();
  // Measuring the caption needs a canvas, so the buffers are made first; the new node then becomes
  // the only selection.
  n->UpdateSize(back_->Canvas());
  SelectNode(n);
  Invalidate();
  Modified = true;
  return n;
}

CXPatcherConnection* CXPatcherPanel::AddConnection(CXPatcherNode* source, int outlet, CXPatcherNode* dest,
                                                   int inlet) {
  auto* c = new CXPatcherConnection(source, outlet, dest, inlet);
  c->Attach();
  connections_.push_back(c);
  // The wire is only marked for rendering; the next CopyToScreen or MouseDown draws it.
  backDirty_ = true;
  Invalidate();
  Modified = true;
  return c;
}

bool CXPatcherPanel::DeleteConnection(CXPatcherConnection* connection) {
  bool abort = false;
  // The handler may set abort to keep the wire; Modified is set either way. The destructor takes
  // the wire out of its nodes.
  if (OnDeleteConnection) OnDeleteConnection(this, connection, abort);
  Modified = true;
  if (abort) return false;
  selConns_.erase(std::remove(selConns_.begin(), selConns_.end(), connection), selConns_.end());
  connections_.erase(std::remove(connections_.begin(), connections_.end(), connection), connections_.end());
  delete connection;
  return true;
}

// Each deleted wire removes itself from node->Connections, so the loop shrinks the list until it
// is empty or a deletion is vetoed. Hover and drag state pointing at the node is reset before the
// node is freed.
bool CXPatcherPanel::DeleteNode(CXPatcherNode* node) {
  // A vetoed wire keeps the node in place: deleting it would leave the wire dangling.
  while (!node->Connections.empty())
    if (!DeleteConnection(node->Connections.back())) return false;
  if (OnDeleteNode) OnDeleteNode(this, node);
  RemoveNodeFromSelectionList(node);
  if (hover_ == node) {
    hover_ = nullptr;
    litInlet_ = litOutlet_ = -1;
  }
  if (pressedNode_ == node || anchorNode_ == node) {
    pressedNode_ = anchorNode_ = nullptr;
    draggingNodes_ = draggingWire_ = false;
  }
  nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), node), nodes_.end());
  delete node;
  Modified = true;
  return true;
}

void CXPatcherPanel::RemoveNodeFromSelectionList(CXPatcherNode* n) {
  n->Selected = false;
  selNodes_.erase(std::remove(selNodes_.begin(), selNodes_.end(), n), selNodes_.end());
}

void CXPatcherPanel::Clear() {
  // Flags are dropped without redrawing, since every node is about to be deleted.
  for (CXPatcherNode* n : selNodes_) n->Selected = false;
  for (CXPatcherConnection* c : selConns_) c->Selected = false;
  selNodes_.clear();
  selConns_.clear();
  // A copy is walked because DeleteNode erases from nodes_. Nodes that keep a vetoed wire stay.
  const std::vector<CXPatcherNode*> all = nodes_;
  for (auto it = all.rbegin(); it != all.rend(); ++it) DeleteNode(*it);
  RenderAndCopy();
}

void CXPatcherPanel::DeleteSelected() {
  // Copies are walked because deleting erases from the selection lists. Wires go first, then the
  // nodes with their remaining wires.
  const std::vector<CXPatcherConnection*> wires = selConns_;
  for (CXPatcherConnection* c : wires) DeleteConnection(c);
  const std::vector<CXPatcherNode*> nodes = selNodes_;
  for (CXPatcherNode* n : nodes) DeleteNode(n);
  RenderAndCopy();
}

void CXPatcherPanel::SelectAll() {
  ClearSelection();
  for (CXPatcherNode* n : nodes_) {
    n->Selected = true;
    selNodes_.push_back(n);
  }
  RenderAndCopy();
}

void CXPatcherPanel::ClearSelection() {
  // A moved-from vector is valid but unspecified, so it is cleared before reuse. Nodes are redrawn
  // unselected one by one, while wires only lose the flag until the next render.
  const std::vector<CXPatcherNode*> nodes = std::move(selNodes_);
  selNodes_.clear();
  for (CXPatcherNode* n : nodes) {
    n->Selected = false;
    DrawNodeEverywhere(n);
  }
  for (CXPatcherConnection* c : selConns_) c->Selected = false;
  selConns_.clear();
}

void CXPatcherPanel::SelectNode(CXPatcherNode* node) {
  ClearSelection();
  node->Selected = true;
  DrawNodeEverywhere(node);
  selNodes_.push_back(node);
}

void CXPatcherPanel::SelectConnection(CXPatcherConnection* connection) {
  // No redraw here; MouseDown renders after choosing a wire.
  ClearSelection();
  connection->Selected = true;
  selConns_.push_back(connection);
}

void CXPatcherPanel::AddToSelection(CXPatcherNode* node) {
  if (node->Selected) return;
  node->Selected = true;
  DrawNodeEverywhere(node);
  selNodes_.push_back(node);
}

void CXPatcherPanel::RemoveFromSelection(CXPatcherNode* node) {
  if (!node->Selected) return;
  RemoveNodeFromSelectionList(node);
  DrawNodeEverywhere(node);
}

void CXPatcherPanel::AddConnectionToSelection(CXPatcherConnection* connection) {
  if (connection->Selected) return;
  connection->Selected = true;
  selConns_.push_back(connection);
}

void CXPatcherPanel::RemoveConnectionFromSelection(CXPatcherConnection* connection) {
  connection->Selected = false;
  selConns_.erase(std::remove(selConns_.begin(), selConns_.end(), connection), selConns_.end());
}

// Scans from the front, so where nodes overlap this returns the one drawn underneath; it returns
// -1 when nothing is hit.
int CXPatcherPanel::NodeAt(int x, int y) const {
  CXPatcherNode::TPart part;
  int port;
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i]->HitTest(x, y, part, port)) return int(i);
  return -1;
}

void CXPatcherPanel::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // A pending render runs first, because the drags below use the back buffer as their background.
  if (backDirty_) RenderBackBuffer(false);
  lastX_ = x;
  lastY_ = y;
  moved_ = false;
  rubberBand_ = false;
  // The focus is read before the click takes it; the empty-space case below depends on it.
  const bool hadFocus = Focused();
  if (!hadFocus) setFocus();
  const bool left = button == TMouseButton::mbLeft;
  const bool withShift = (shift & ssShift) != 0;

  CXPatcherNode* hit = nullptr;
  CXPatcherNode::TPart part = CXPatcherNode::TPart::Body;
  int port = -1;
  // Scanning from the back finds the node drawn on top.
  for (size_t i = nodes_.size(); i-- > 0;) {
    if (nodes_[i]->HitTest(x, y, part, port)) {
      hit = nodes_[i];
      nodes_.erase(nodes_.begin() + std::ptrdiff_t(i));
      nodes_.push_back(hit); // drawn on top from now on
      break;
    }
  }

  if (hit) {
    // Shift-click toggles a node, but never removes the only selected one.
    if (left && withShift) {
      if (hit->Selected && selNodes_.size() > 1)
        RemoveFromSelection(hit);
      else
        AddToSelection(hit);
    } else if (left && part == CXPatcherNode::TPart::Body) {
      // Pressing an already selected body keeps a group selection so the whole group drags.
      if (!hit->Selected) SelectNode(hit);
      hover_ = hit;
      litInlet_ = litOutlet_ = -1;
      pressedNode_ = hit;
      RenderBackBuffer(true);
      draggingNodes_ = true;
    } else if (left) {
      // ClearSelection redraws only nodes, so selected wires need a full render to lose their
      // highlight.
      const bool hadWires = !selConns_.empty();
      ClearSelection();
      if (hadWires) RenderAndCopy();
      anchorIsOutlet_ = part == CXPatcherNode::TPart::Outlet;
      anchorPort_ = port;
      anchorNode_ = hit;
      // The dragged wire runs from this port's point to the pointer until release.
      anchor_ = anchorIsOutlet_ ? hit->OutletPoint(port) : hit->InletPoint(port);
      draggingWire_ = true;
    } else if (button == TMouseButton::mbRight && !withShift) {
      if (!hit->Selected) SelectNode(hit);
    }
  } else {
    CXPatcherConnection* wire = nullptr;
    for (CXPatcherConnection* c : connections_)
      if (c->HitTest(x, y)) {
        wire = c;
        break;
      }
    if (wire) {
      if (left && withShift) {
        if (wire->Selected)
          RemoveConnectionFromSelection(wire);
        else
          AddConnectionToSelection(wire);
      } else {
        SelectConnection(wire);
      }
      RenderAndCopy();
    } else if (left) {
      // A press that only gives the panel the focus keeps the selection.
      if (hadFocus) {
        ClearSelection();
        RenderAndCopy();
      }
      rubberBand_ = true;
      bandX0_ = bandX1_ = x;
      bandY0_ = bandY1_ = y;
    } else {
      ClearSelection();
    }
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void CXPatcherPanel::DrawBand() {
  TCanvas& c = Canvas();
  // XOR makes a second identical draw erase the first, so MouseMove draws the old band again
  // before changing it, and MouseUp draws it once more. The pen and brush then return to their
  // defaults.
  c.Pen.Mode = TPenMode::pmXor;
  c.Pen.Color = clGray;
  c.Brush.Style = TBrushStyle::bsClear;
  c.Rectangle(bandX0_, bandY0_, bandX1_, bandY1_);
  c.Pen.Mode = TPenMode::pmCopy;
  c.Pen.Color = clWindowText;
  c.Brush.Style = TBrushStyle::bsSolid;
}

void CXPatcherPanel::RestoreLitPort(TCanvas& c) {
  // At most one port is lit at a time, recorded by hover_ with litInlet_ or litOutlet_.
  if (hover_) {
    if (litInlet_ >= 0) hover_->DrawInletTab(c, litInlet_, false);
    if (litOutlet_ >= 0) hover_->DrawOutletTab(c, litOutlet_, Focused(), false);
  }
  litInlet_ = litOutlet_ = -1;
}

void CXPatcherPanel::LightPort(TCanvas& c, CXPatcherNode* n, bool outlet, int port) {
  RestoreLitPort(c);
  hover_ = n;
  if (outlet) {
    n->DrawOutletTab(c, port, Focused(), true);
    litOutlet_ = port;
  } else {
    n->DrawInletTab(c, port, true);
    litInlet_ = port;
  }
}

void CXPatcherPanel::MouseMove(TShiftState shift, int x, int y) {
  moved_ = true;
  // Each drag frame starts from the still back buffer: the selected nodes move by the delta since
  // the last event and are drawn with their wires on comp_, which is copied to the screen in one
  // piece.
  if (draggingNodes_) {
    EnsureBuffers();
    TCanvas& comp = comp_->Canvas();
    comp.Draw(0, 0, back_->Image());
    const int dx = x - lastX_, dy = y - lastY_;
    for (CXPatcherNode* n : selNodes_) {
      n->SetLeft(n->Left + dx);
      n->SetTop(n->Top + dy);
      n->Draw(comp, true);
    }
    for (CXPatcherNode* n : selNodes_)
      for (CXPatcherConnection* w : n->Connections) {
        w->UpdatePoints();
        w->Draw(comp, false, true);
      }
    Canvas().Draw(0, 0, comp_->Image());
    lastX_ = x;
    lastY_ = y;
    if (!selNodes_.empty()) Modified = true;
    return;
  }
  lastX_ = x;
  lastY_ = y;
  if (rubberBand_) {
    DrawBand();
    bandX1_ = x;
    bandY1_ = y;
    const int l = std::min(bandX0_, bandX1_), r = std::max(bandX0_, bandX1_);
    const int t = std::min(bandY0_, bandY1_), b = std::max(bandY0_, bandY1_);
    for (CXPatcherNode* n : nodes_) {
      // Selection follows the band on every move: a node is selected while it overlaps the band by
      // at least a pixel and deselected otherwise. The two XOR draws enclose the node redraws, so
      // the old band is erased before them and the new band is drawn over them.
      const bool overlaps =
          std::max(n->Left, l) < std::min(n->Right, r) && std::max(n->Top, t) < std::min(n->Bottom, b);
      overlaps ? AddToSelection(n) : RemoveFromSelection(n);
    }
    DrawBand();
  } else {
    EnsureBuffers();
    // While a wire is dragged, lit ports go into the back buffer, because each frame is copied
    // from it.
    TCanvas& c = draggingWire_ ? back_->Canvas() : Canvas();
    CXPatcherNode* over = nullptr;
    CXPatcherNode::TPart part = CXPatcherNode::TPart::Body;
    int port = -1;
    for (size_t i = nodes_.size(); i-- > 0;)
      if (nodes_[i]->HitTest(x, y, part, port)) {
        over = nodes_[i];
        break;
      }
    if (over && part != CXPatcherNode::TPart::Body) {
      const bool isOutlet = part == CXPatcherNode::TPart::Outlet;
      const bool isLit = over == hover_ && (isOutlet ? litOutlet_ == port : litInlet_ == port);
      // During a wire drag only a port of the other kind on another node lights. An already lit
      // port is not redrawn.
      const bool allowed = !draggingWire_ || (over != anchorNode_ && anchorIsOutlet_ != isOutlet);
      if (!isLit && allowed) LightPort(c, over, isOutlet, port);
    } else if (litInlet_ >= 0 || litOutlet_ >= 0) {
      RestoreLitPort(c);
    }
    if (draggingWire_) {
      TCanvas& comp = comp_->Canvas();
      comp.Draw(0, 0, back_->Image());
      comp.Pen.Color = clWindowText;
      comp.Pen.Width = 1;
      comp.MoveTo(anchor_.x, anchor_.y);
      comp.LineTo(x, y);
      Canvas().Draw(0, 0, comp_->Image());
    }
  }
  TCustomControl::MouseMove(shift, x, y);
}

void CXPatcherPanel::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == TMouseButton::mbLeft) {
    if (draggingNodes_) {
      // A click on a body without movement narrows a group selection to that node.
      if (!moved_ && !(shift & ssShift) && pressedNode_) SelectNode(pressedNode_);
      // The full render puts the selected nodes back into the back buffer.
      RenderBackBuffer(false);
      draggingNodes_ = false;
      pressedNode_ = nullptr;
      if (moved_) {
        // OnMoveNode is called once per node, over a copy of the selection.
        const std::vector<CXPatcherNode*> moved = selNodes_;
        for (CXPatcherNode* n : moved)
          if (OnMoveNode) OnMoveNode(this, n);
      }
    } else if (draggingWire_) {
      CXPatcherConnection* wire = nullptr;
      // A wire is built only if a port of the opposite kind is lit. It always runs from the
      // outlet's node to the inlet's node, whichever end was pressed.
      if (hover_ && anchorNode_) {
        if (anchorIsOutlet_ && litInlet_ >= 0)
          wire = new CXPatcherConnection(anchorNode_, anchorPort_, hover_, litInlet_);
        else if (!anchorIsOutlet_ && litOutlet_ >= 0)
          wire = new CXPatcherConnection(hover_, litOutlet_, anchorNode_, anchorPort_);
      }
      draggingWire_ = false;
      // The lit tab was drawn into the back buffer; the render below clears it.
      hover_ = nullptr;
      litInlet_ = litOutlet_ = -1;
      if (wire) {
        bool abort = false;
        if (OnCreateConnection) OnCreateConnection(this, wire, abort);
        // A vetoed wire was never attached, so deleting it touches no node list.
        if (abort) {
          delete wire;
        } else {
          wire->Attach();
          connections_.push_back(wire);
        }
      }
      RenderAndCopy();
      anchorNode_ = nullptr;
    } else if (rubberBand_) {
      DrawBand();
      rubberBand_ = false;
    }
  }
  TCustomControl::MouseUp(button, shift, x, y);
  // Every release of any button recomputes the extent, so the bars follow moved, added or deleted
  // nodes.
  UpdateExtent();
}

void CXPatcherPanel::KeyDown(int& key, TShiftState shift) {
  // Deleting or reselecting under a drag would free what the drag holds.
  if (!DragActive()) {
    if (key == VK_DELETE)
      DeleteSelected();
    else if (key == 'A' && (shift & ssCtrl))
      SelectAll();
  }
  TCustomControl::KeyDown(key, shift);
}

void CXPatcherPanel::ScrollBy(int dx, int dy) {
  // Moves every node and wire by the delta and shifts the extent by the same amount, so the bars
  // follow. With no nodes it only re-renders.
  if (!nodes_.empty()) {
    for (CXPatcherNode* n : nodes_) {
      n->SetLeft(n->Left + dx);
      n->SetTop(n->Top + dy);
    }
    for (CXPatcherConnection* c : connections_) c->UpdatePoints();
    SetExtent(ExtentLeft() + dx, ExtentTop() + dy, ExtentRight() + dx, ExtentBottom() + dy);
  }
  RenderAndCopy();
}

void CXPatcherPanel::UpdateExtent() {
  // The extent is the nodes' bounding box with a 3 px margin: nodes spanning 10 to 200 across give
  // 7 … 203, which SetExtent then widens to take in 0 and the view.
  if (nodes_.empty()) {
    SetExtent(0, 0, 0, 0);
  } else {
    int l = INT_MAX, t = INT_MAX, r = INT_MIN, b = INT_MIN;
    for (const CXPatcherNode* n : nodes_) {
      l = std::min(l, n->Left);
      t = std::min(t, n->Top);
      r = std::max(r, n->Right);
      b = std::max(b, n->Bottom);
    }
    SetExtent(l - 3, t - 3, r + 3, b + 3);
  }
  RenderAndCopy();
}
