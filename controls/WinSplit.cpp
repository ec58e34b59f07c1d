/*
 * Runs a splitter bar that copies a sibling target's top, bottom, left or right alignment and
 * resizes that target by dragging. A left press calls BeginSplit, which re-checks the target,
 * captures the mouse and opens an XOR overlay on the parent. Each move erases the line and redraws
 * it at the new offset, holding it back when NewTargetSize clamps. The release erases the line,
 * resizes the target to the clamped size and re-aligns the parent. A destroyed-signal connection
 * forgets a deleted target and ends any drag without resizing.
 */
#include "controls/WinSplit.h"

#include <cstdint>

#include "platform/ui/Overlay.h"

namespace {
bool SidesAligned(TAlign a) { return a == TAlign::alLeft || a == TAlign::alRight; }
bool EndsAligned(TAlign a) { return a == TAlign::alTop || a == TAlign::alBottom; }

// Maps a bevel style to a DrawEdge edge flag; bvNone and bvSpace give 0, which Paint takes as
// nothing to draw.
unsigned EdgeOf(TPanelBevel b) {
  switch (b) {
  case TPanelBevel::bvRaised:
    return BDR_RAISEDOUTER;
  case TPanelBevel::bvLowered:
    return BDR_SUNKENOUTER;
  default:
    return 0;
  }
}
} // namespace

TWinSplit::TWinSplit(QWidget* parent) : TCustomControl(parent) {
  resize(3, 100);
  setFocusPolicy(Qt::NoFocus);
  ClearTarget();
}

TWinSplit::~TWinSplit() {
  if (targetGone_) QObject::disconnect(targetGone_);
}

void TWinSplit::ClearTarget() {
  if (targetGone_) QObject::disconnect(targetGone_);
  target_ = nullptr;
  SetAlign(this, TAlign::alNone);
  unsetCursor();
}

void TWinSplit::SetTargetControl(QWidget* target) {
  if (!target || target == this) {
    ClearTarget();
    return;
  }
  const TAlign a = GetAlign(target);
  if (!SidesAligned(a) && !EndsAligned(a)) {
    ClearTarget();
    return;
  }
  // Re-applying the present target, as BeginSplit does, keeps the existing destroyed connection.
  if (target != target_) {
    if (targetGone_) QObject::disconnect(targetGone_);
    targetGone_ = QObject::connect(target, &QObject::destroyed, this, [this] { TargetRemoved(); });
  }
  target_ = target;
  orientation_ = SidesAligned(a) ? 1 : 0;
  SetAlign(this, a);
  setCursor(orientation_ == 0 ? Qt::SplitVCursor : Qt::SplitHCursor);
}

void TWinSplit::SetMinTargetSize(std::uint32_t v) {
  // A nonzero maximum caps the minimum: with maximum 200, asking for 300 gives 200.
  minSize_ = (v < maxSize_ || maxSize_ == 0) ? v : maxSize_;
}

// 0 is always accepted; any other value below the minimum is raised to it: minimum 50, asking for
// 30 gives 50.
void TWinSplit::SetMaxTargetSize(std::uint32_t v) { maxSize_ = (v > minSize_ || v == 0) ? v : minSize_; }

void TWinSplit::TargetRemoved() {
  // The target is half destroyed already: forget it before ending the drag so
  // that nothing is resized.
  target_ = nullptr;
  targetGone_ = {};
  // With target_ already null, EndSplit only fires OnEndSplit, erases the line and releases the
  // mouse.
  if (splitting_) EndSplit();
  ClearTarget();
}

void TWinSplit::Paint() {
  TCanvas& c = Canvas();
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = Color;
  c.FillRect({0, 0, width(), height()});
  TRect r{0, 0, width(), height()};
  // BevelWidth frames of the outer bevel, then of the inner, each one pixel inside the last; the
  // rectangle shrinks even when a style draws nothing.
  for (int i = 0; i < BevelWidth; ++i) {
    if (const unsigned e = EdgeOf(BevelOuter)) c.DrawEdge(r, e, BF_RECT);
    r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  }
  for (int i = 0; i < BevelWidth; ++i) {
    if (const unsigned e = EdgeOf(BevelInner)) c.DrawEdge(r, e, BF_RECT);
    r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  }
}

void TWinSplit::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  // Only the left button, with no modifier or other button held, starts a drag.
  if (button == TMouseButton::mbLeft && shift == ssLeft) BeginSplit();
}

void TWinSplit::MouseMove(TShiftState shift, int x, int y) {
  if (parentWidget() && splitting_) MoveSplit(x, y);
  TCustomControl::MouseMove(shift, x, y);
}

void TWinSplit::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (splitting_) EndSplit();
  TCustomControl::MouseUp(button, shift, x, y);
}

void TWinSplit::BeginSplit() {
  // Re-reads the target's alignment; a target that is now unaligned is dropped, so the drag does
  // not start.
  SetTargetControl(target_);
  const TAlign a = GetAlign(this);
  if (!parentWidget() || !target_) return;
  if ((orientation_ == 0 && !EndsAligned(a)) || (orientation_ == 1 && !SidesAligned(a))) return;
  if (OnBeginSplit) OnBeginSplit(this);
  splitting_ = true;
  SetMouseCapture(true);
  offset_ = {0, 0};
  overlay_ = std::make_unique<TXorOverlay>(parentWidget());
  DrawLine();
}

void TWinSplit::MoveSplit(int x, int y) {
  if (!splitting_) return;
  if (OnMoveSplit) OnMoveSplit(this);
  // XOR drawing: this call erases the old line and the one below draws the new one.
  DrawLine();
  const QPoint previous = offset_;
  if (orientation_ == 0)
    offset_.setY(y);
  else
    offset_.setX(x);
  bool clamped = false;
  NewTargetSize(clamped);
  // At a limit the line stays where it was instead of following the pointer.
  if (clamped) offset_ = previous;
  DrawLine();
}

void TWinSplit::EndSplit() {
  splitting_ = false;
  if (OnEndSplit) OnEndSplit(this);
  DrawLine();
  SetMouseCapture(false);
  overlay_.reset();
  if (target_) {
    bool clamped = false;
    const int size = NewTargetSize(clamped);
    if (orientation_ == 0)
      target_->resize(target_->width(), size);
    else
      target_->resize(size, target_->height());
    // Re-laying out the parent's children moves the bar to the target's new edge.
    if (parentWidget()) AlignControls(parentWidget());
  }
  offset_ = {0, 0};
}

int TWinSplit::NewTargetSize(bool& clamped) const {
  clamped = false;
  if (!target_) return 0;
  // Sizes are compared signed: a drag past the far edge gives a negative size.
  std::int64_t size = 0;
  // Aligned top or left, a positive offset grows the target; bottom or right, it shrinks it:
  // bottom, height 120, offset y 30 gives 90.
  switch (GetAlign(this)) {
  case TAlign::alTop:
    size = std::int64_t(target_->height()) + offset_.y();
    break;
  case TAlign::alBottom:
    size = std::int64_t(target_->height()) - offset_.y();
    break;
  case TAlign::alLeft:
    size = std::int64_t(target_->width()) + offset_.x();
    break;
  case TAlign::alRight:
    size = std::int64_t(target_->width()) - offset_.x();
    break;
  default:
    size = orientation_ == 0 ? target_->height() : target_->width();
  }
  if (size < std::int64_t(minSize_)) {
    clamped = true;
    return int(minSize_);
  }
  if (maxSize_ != 0 && size > std::int64_t(maxSize_)) {
    clamped = true;
    return int(maxSize_);
  }
  return int(size);
}

void TWinSplit::DrawLine() {
  if (!overlay_ || !parentWidget()) return;
  // Maps the offset into the parent's coordinates, where the overlay draws; the line runs the
  // bar's length.
  const QPoint start = mapTo(parentWidget(), offset_);
  if (orientation_ == 0) {
    const QPoint end = mapTo(parentWidget(), QPoint(width(), 0));
    overlay_->XorLine(start.x(), start.y(), end.x(), start.y(), height());
  } else {
    const QPoint end = mapTo(parentWidget(), QPoint(0, height()));
    overlay_->XorLine(start.x(), start.y(), start.x(), end.y(), width());
  }
}
