/*
 * Paints a caption button that looks flat until hovered. It runs a four-state pointer machine held
 * in state_ (Normal, Hovered, PressedInside, PressedOutside). Mouse events feed TrackPointer,
 * which changes the state and takes or drops the mouse capture. Paint then picks a flat, raised or
 * sunken face from state_ and from the down_ latch that code sets. While down_ is set, the face
 * stays sunken, and TrackPointer still updates state_ but neither repaints nor touches the
 * capture.
 */
#include "controls/CXFlatButton.h"

#include "platform/ui/Glyphs.h"

CXFlatButton::CXFlatButton(QWidget* parent) : TCustomControl(parent) {}

void CXFlatButton::SetCaption(const std::string& c) {
  // An equal caption returns early, so it causes no repaint.
  if (c == caption_) return;
  caption_ = c;
  Invalidate();
}

void CXFlatButton::SetFont(const QFont& f) {
  Canvas().Font = f;
  Invalidate();
}

void CXFlatButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // Only the left button presses the button; the other buttons pass straight to the base handler.
  if (button == TMouseButton::mbLeft) {
    state_ = PressedInside;
    Repaint();
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void CXFlatButton::TrackPointer(int x, int y) {
  // Inside treats x = 0 or y = 0 as outside, so a pointer at (0, 5) on a 20×20 button moves
  // Hovered back to Normal.
  const bool inside = Inside(x, y);
  const int old = state_;
  switch (state_) {
  case Normal:
    if (inside) state_ = Hovered;
    break;
  case Hovered:
    if (!inside) state_ = Normal;
    break;
  case PressedInside:
    if (!inside) state_ = PressedOutside;
    break;
  case PressedOutside:
    if (inside) state_ = PressedInside;
    break;
  }
  // A latched button keeps its sunken face, so only state_ is updated.
  if (down_) return;
  if (state_ != old) Repaint();
  // Holding the capture while inside keeps moves arriving after the pointer crosses the edge,
  // which is how the leave is seen; pressed states leave the capture alone.
  if (state_ == Normal || state_ == Hovered) {
    // A hovered button keeps the capture until the pointer leaves.
    if (inside)
      SetMouseCapture(true);
    else if (MouseCapture())
      SetMouseCapture(false);
  }
}

void CXFlatButton::MouseMove(TShiftState shift, int x, int y) {
  TrackPointer(x, y);
  TCustomControl::MouseMove(shift, x, y);
}

void CXFlatButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == TMouseButton::mbLeft && (state_ == PressedInside || state_ == PressedOutside)) {
    // A left release ends either pressed state, becoming Hovered if it happens over the button.
    state_ = Inside(x, y) ? Hovered : Normal;
    Repaint();
  }
  TCustomControl::MouseUp(button, shift, x, y);
}

void CXFlatButton::SetDown(bool down) {
  if (down == down_) return;
  down_ = down;
  const QPoint p = mapFromGlobal(CursorPos());
  // Latching, or unlatching with the pointer outside, drops the capture; unlatching over the
  // button leaves it for TrackPointer.
  if (down_ || !Inside(p.x(), p.y())) SetMouseCapture(false);
  // Resetting to Normal lets TrackPointer work out Hovered again from where the pointer is now.
  state_ = Normal;
  TrackPointer(p.x(), p.y());
  Repaint();
}

void CXFlatButton::CancelMode() {
  TCustomControl::CancelMode();
  state_ = Normal;
  // A latched button draws sunken whatever state_ holds, so nothing on screen changes.
  if (!down_) Repaint();
}

TRect CXFlatButton::TextRect() const {
  TRect r{2, 2, width() - 2, height() - 2};
  if (caption_.empty()) return r;
  if (caption_[0] == 'r') ++r.Top; // the close glyph sits a pixel lower
  // A pressed or latched caption shifts one pixel right and down along with the sunken edge.
  if (state_ == PressedInside || down_) {
    ++r.Left, ++r.Top, ++r.Right, ++r.Bottom;
  }
  return r;
}

void CXFlatButton::Paint() {
  TCanvas& c = Canvas();
  const TRect r{0, 0, width(), height()};
  c.Brush.Color = clBtnFace;
  c.Brush.Style = TBrushStyle::bsSolid;
  // Pressed inside or latched draws sunken; hovered or a press dragged outside draws raised;
  // otherwise the face is a flat cl3DLight fill.
  if (state_ == PressedInside || down_) {
    c.DrawEdge(r, BDR_SUNKENOUTER, BF_MIDDLE | BF_TOPLEFT);
    c.DrawEdge(r, BDR_SUNKENOUTER, BF_BOTTOMRIGHT);
  } else if (state_ == Hovered || state_ == PressedOutside) {
    c.DrawEdge(r, BDR_RAISEDINNER, BF_MIDDLE | BF_TOPLEFT);
    c.DrawEdge(r, BDR_RAISEDINNER, BF_BOTTOMRIGHT);
  } else {
    c.Brush.Color = cl3DLight;
    c.FillRect(r);
  }
  if (caption_.empty()) return;
  const TRect t = TextRect();
  c.Brush.Style = TBrushStyle::bsClear;
  // A symbol font draws only the first caption character, as a glyph.
  if (IsSymbolFont(c.Font)) {
    DrawSymbolGlyph(c, t, caption_[0], clBtnText);
  } else {
    c.FontColor = clBtnText;
    c.TextCentered(t, caption_);
  }
  c.Brush.Style = TBrushStyle::bsSolid;
}
