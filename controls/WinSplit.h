#pragma once
// A thin bar beside a target control with the same alignment. Dragging it
// shows an XOR line where the target's edge will go; the release resizes the
// target and the alignment then moves the bar along.
#include <cstdint>
#include <memory>

#include <QMetaObject>
#include <QPointer>

#include "platform/ui/Align.h"
#include "platform/ui/Control.h"

class TXorOverlay;

enum class TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };

class TWinSplit : public TCustomControl {
public:
  explicit TWinSplit(QWidget* parent = nullptr);
  ~TWinSplit() override;

  QWidget* TargetControl() const { return target_; }
  // A target aligned none or client is refused: the bar is then left without one.
  void SetTargetControl(QWidget* target);
  std::uint32_t MinTargetSize() const { return minSize_; }
  std::uint32_t MaxTargetSize() const { return maxSize_; }
  void SetMinTargetSize(std::uint32_t v);
  // 0 means no maximum; otherwise it never drops below the minimum.
  void SetMaxTargetSize(std::uint32_t v);

  // 0: aligned top or bottom (changes the target's height), 1: left or right.
  int Orientation() const { return orientation_; }
  bool Splitting() const { return splitting_; }
  QPoint Offset() const { return offset_; }
  // The line overlay while a drag is in progress.
  const TXorOverlay* Overlay() const { return overlay_.get(); }

  TPanelBevel BevelInner = TPanelBevel::bvNone;
  TPanelBevel BevelOuter = TPanelBevel::bvRaised;
  int BevelWidth = 1;
  TColor Color = clBtnFace;

  TNotifyEvent OnBeginSplit;
  TNotifyEvent OnEndSplit;
  TNotifyEvent OnMoveSplit;

  virtual void BeginSplit();
  virtual void MoveSplit(int x, int y);
  virtual void EndSplit();
  // The target's size for the present offset, held within the limits.
  virtual int NewTargetSize(bool& clamped) const;

protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
  void ClearTarget();
  void TargetRemoved();
  void DrawLine();

  QPointer<QWidget> target_;
  QMetaObject::Connection targetGone_;
  int orientation_ = 0;
  bool splitting_ = false;
  QPoint offset_;
  std::uint32_t minSize_ = 0;
  std::uint32_t maxSize_ = 0;
  std::unique_ptr<TXorOverlay> overlay_;
};
