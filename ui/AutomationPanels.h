// The rows of the automation pane: one parameter's automation each. A
// 17-pixel header strip with two small buttons at the left, then the
// breakpoint editor of the parameter's controller. The strip forwards its
// mouse to the pane, which resizes rows by their bottom edges. GUI thread.
#pragma once

#include <QFrame>

#include "controls/CXBreakpointEdit.h"
#include "controls/CXRangeBreakpointEdit.h"
#include "platform/ui/Control.h"

class PFDoublePropertyController;
class PFPropertyController;
class PFRangePropertyController;
class QToolButton;

// The header strip: a raised panel that holds the mouse while the pointer is
// over its row, and lets go when the row is hidden or goes.
class PFAutomationStrip final : public TCustomControl {
public:
  explicit PFAutomationStrip(QWidget* parent);

protected:
  void Paint() override;
  void hideEvent(QHideEvent* e) override;
};

class PFAutomationChannelPanel : public QFrame {
public:
  static constexpr int StripWidth = 17;

  PFAutomationChannelPanel(QWidget* owner, PFPropertyController* controller);
  ~PFAutomationChannelPanel() override;

  // The visible time range in ticks, and the value range in property units.
  virtual void SetTimeView(double t0, double t1) = 0;
  virtual void SetValueView(double vlo, double vhi) = 0;
  virtual void GetValueView(double& vlo, double& vhi) = 0;
  // The play cursor at a time in ticks.
  virtual void ShowCursor(double time) = 0;
  virtual void HideCursor() = 0;

  void StripMouseDown(TMouseButton button, TShiftState shift, int X, int Y);
  void StripMouseMove(TShiftState shift, int X, int Y);
  void StripMouseUp(TMouseButton button, TShiftState shift, int X, int Y);

  PFPropertyController* const Controller;
  PFAutomationStrip* Strip;
  QToolButton* MButton;
  QToolButton* DotButton;

protected:
  void resizeEvent(QResizeEvent* e) override;
  // The parent's handler, if it has one, with the point in its coordinates.
  QPoint ToParent(int X, int Y) const;
};

// The shared body of the value and range rows: an editor of the controller's
// breakpoint list, which starts anew at every build with one breakpoint at
// time 0 holding the property's present value.
template <class EditorKind, class ControllerKind>
class PFListAutomationChannelPanel : public PFAutomationChannelPanel {
public:
  PFListAutomationChannelPanel(QWidget* owner, ControllerKind* controller);
  ~PFListAutomationChannelPanel() override;

  void SetTimeView(double t0, double t1) override;
  void SetValueView(double vlo, double vhi) override;
  void GetValueView(double& vlo, double& vhi) override;
  void ShowCursor(double time) override { Editor->ShowCursor(time); }
  void HideCursor() override { Editor->HideCursor(); }

  EditorKind* Editor;
  double TimeView[2] = {0.0, 1.0};
  double ValueView[2] = {0.0, 1.0};

protected:
  void resizeEvent(QResizeEvent* e) override;
};

class PFValueAutomationChannelPanel final
    : public PFListAutomationChannelPanel<CXBreakpointEdit, PFDoublePropertyController> {
public:
  using PFListAutomationChannelPanel::PFListAutomationChannelPanel;
};

class PFRangeAutomationChannelPanel final
    : public PFListAutomationChannelPanel<CXRangeBreakpointEdit, PFRangePropertyController> {
public:
  using PFListAutomationChannelPanel::PFListAutomationChannelPanel;
};
