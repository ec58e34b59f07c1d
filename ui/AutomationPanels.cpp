// Before any Qt header: Qt defines "slots" as a keyword.
#include "engine/PropertyControllerTable.h"

#include "ui/AutomationPanels.h"

#include <mutex>

#include <QToolButton>

#include "engine/Contraption.h"
#include "engine/PropertyController.h"
#include "ui/ModulationGlyphs.h"

// Turns off capture on a press. StripMouseMove in the owning panel takes the capture when the
// pointer is over the row and releases it when the pointer leaves.
PFAutomationStrip::PFAutomationStrip(QWidget* parent) : TCustomControl(parent) {
  // The strip takes the mouse by the row's rule, not on a press.
  SetCaptureOnPress(false);
}

// Fills the whole client area with the button face colour and draws a raised inner edge around it.
// Nothing else is painted; the two buttons are child widgets.
void PFAutomationStrip::Paint() {
  TCanvas& c = Canvas();
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = clBtnFace;
  c.FillRect({0, 0, ClientWidth(), ClientHeight()});
  c.DrawEdge({0, 0, ClientWidth(), ClientHeight()}, BDR_RAISEDINNER, BF_RECT);
}

// Releases the mouse before hiding, so a strip that took the capture in StripMouseMove does not
// keep it while it cannot be seen.
void PFAutomationStrip::hideEvent(QHideEvent* e) {
  SetMouseCapture(false);
  TCustomControl::hideEvent(e);
}

// The strip covers the panel's full height at StripWidth. Its three mouse events go to the panel's
// Strip* methods, which pass them on to the parent. Both buttons are 15 pixels square at x 1,
// inside the 17-pixel strip: the dot button at y 10 and the M button below it at y 25.
PFAutomationChannelPanel::PFAutomationChannelPanel(QWidget* owner, PFPropertyController* controller)
    : QFrame(owner), Controller(controller) {
  setFrameShape(QFrame::NoFrame);
  Strip = new PFAutomationStrip(this);
  Strip->setGeometry(0, 0, StripWidth, height());
  Strip->OnMouseDown = [this](QWidget*, TMouseButton b, TShiftState s, int x, int y) {
    StripMouseDown(b, s, x, y);
  };
  Strip->OnMouseMove = [this](QWidget*, TShiftState s, int x, int y) { StripMouseMove(s, x, y); };
  Strip->OnMouseUp = [this](QWidget*, TMouseButton b, TShiftState s, int x, int y) {
    StripMouseUp(b, s, x, y);
  };
  MButton = new QToolButton(Strip);
  MButton->setText("M");
  QFont bold = MButton->font();
  bold.setBold(true);
  MButton->setFont(bold);
  MButton->setAutoRaise(true);
  MButton->setGeometry(1, 25, 15, 15);
  DotButton = new QToolButton(Strip);
  DotButton->setIcon(RedDotGlyph());
  DotButton->setAutoRaise(true);
  DotButton->setGeometry(1, 10, 15, 15);
}

PFAutomationChannelPanel::~PFAutomationChannelPanel() {
  // A strip going with its row must not keep the mouse.
  Strip->SetMouseCapture(false);
}

// Keeps the strip at full height after every resize, but only while the panel has a parent.
void PFAutomationChannelPanel::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  if (parentWidget()) Strip->SetBounds(0, 0, StripWidth, height());
}

// Maps strip coordinates through global coordinates into the parent's. The parent is dereferenced,
// so callers reach this only after finding a parent control.
QPoint PFAutomationChannelPanel::ToParent(int X, int Y) const {
  return parentWidget()->mapFromGlobal(Strip->mapToGlobal(QPoint(X, Y)));
}

void PFAutomationChannelPanel::StripMouseMove(TShiftState shift, int X, int Y) {
  // The strip sits at x 0, so its coordinates match the panel's, and the test runs against the
  // panel's size. Capture is taken on the first move inside and dropped on the first move outside.
  // For example, on a row 100 pixels tall a move at Y 101 releases it.
  const bool inside = X >= 1 && X <= width() && Y >= 1 && Y <= height();
  if (Strip->MouseCapture() && !inside)
    Strip->SetMouseCapture(false);
  else if (!Strip->MouseCapture() && inside)
    Strip->SetMouseCapture(true);
  // The event goes to the parent only if the parent is a TCustomControl with a handler. The sender
  // is this panel, not the strip, so the handler can tell which row the event came from.
  auto* box = dynamic_cast<TCustomControl*>(parentWidget());
  if (box && box->OnMouseMove) {
    const QPoint p = ToParent(X, Y);
    box->OnMouseMove(this, shift, p.x(), p.y());
  }
}

// Presses are forwarded in the same way as moves, with the point mapped into the parent's
// coordinates.
void PFAutomationChannelPanel::StripMouseDown(TMouseButton button, TShiftState shift, int X, int Y) {
  auto* box = dynamic_cast<TCustomControl*>(parentWidget());
  if (box && box->OnMouseDown) {
    const QPoint p = ToParent(X, Y);
    box->OnMouseDown(this, button, shift, p.x(), p.y());
  }
}

// Releases are forwarded the same way, so a row resize that began on a strip ends in the parent's
// handler.
void PFAutomationChannelPanel::StripMouseUp(TMouseButton button, TShiftState shift, int X, int Y) {
  auto* box = dynamic_cast<TCustomControl*>(parentWidget());
  if (box && box->OnMouseUp) {
    const QPoint p = ToParent(X, Y);
    box->OnMouseUp(this, button, shift, p.x(), p.y());
  }
}

// Runs at every build of the row. The list is cleared and refilled with one breakpoint at time 0
// from Record, all under the graph lock. When the controller has no table, the lock is given a
// null mutex.
template <class EditorKind, class ControllerKind>
PFListAutomationChannelPanel<EditorKind, ControllerKind>::PFListAutomationChannelPanel(
    QWidget* owner, ControllerKind* controller)
    : PFAutomationChannelPanel(owner, controller) {
  PFPropertyControllerTable* table = controller->GetTable();
  SXMutex* graph = table ? table->GetGraphLock() : nullptr;
  {
    // The audio thread walks the list while it plays the channel.
    const auto lock = SXHoldLock(graph);
    controller->breakpoints.clear();
    controller->Record(0.0);
  }
  // The editor works on the controller's own list and gets the same graph lock that guarded the
  // reset above.
  Editor = new EditorKind(this);
  Editor->SetBreakpoints(&controller->breakpoints);
  Editor->ListLock = graph;
  const SXPropertyInfo* info = controller->GetPropertyInfo();
  PFContraption* contraption = table ? table->GetContraption() : nullptr;
  // The caption is "contraption.property", or ".property" when there is no contraption.
  Editor->Caption = (contraption ? contraption->GetName() : std::string()) + "." + info->name;
  // The value view starts at the property's full range. The time view keeps its {0, 1} default
  // until the pane calls SetTimeView.
  ValueView[0] = info->minimum;
  ValueView[1] = info->maximum;
  Editor->SetLimitRanges(0.0, kLatestBreakpointTime, info->minimum, info->maximum);
  Editor->SetViewRanges(TimeView[0], TimeView[1], ValueView[0], ValueView[1]);
}

template <class EditorKind, class ControllerKind>
PFListAutomationChannelPanel<EditorKind, ControllerKind>::~PFListAutomationChannelPanel() {
  delete Editor;
}

template <class EditorKind, class ControllerKind>
void PFListAutomationChannelPanel<EditorKind, ControllerKind>::resizeEvent(QResizeEvent* e) {
  PFAutomationChannelPanel::resizeEvent(e);
  // The editor sits right of the strip and leaves the panel's bottom pixel row uncovered. The
  // height is clamped at 0, so a panel 0 or 1 pixel tall gives an editor of height 0.
  if (parentWidget()) Editor->SetBounds(StripWidth, 0, width() - StripWidth, std::max(0, height() - 1));
}

template <class EditorKind, class ControllerKind>
void PFListAutomationChannelPanel<EditorKind, ControllerKind>::SetTimeView(double t0, double t1) {
  // The stored value view goes along unchanged, so changing the time range keeps the value range.
  TimeView[0] = t0;
  TimeView[1] = t1;
  Editor->SetViewRanges(t0, t1, ValueView[0], ValueView[1]);
}

template <class EditorKind, class ControllerKind>
void PFListAutomationChannelPanel<EditorKind, ControllerKind>::SetValueView(double vlo, double vhi) {
  // Likewise, the stored time view goes along unchanged when the value range is set.
  ValueView[0] = vlo;
  ValueView[1] = vhi;
  Editor->SetViewRanges(TimeView[0], TimeView[1], vlo, vhi);
}

template <class EditorKind, class ControllerKind>
void PFListAutomationChannelPanel<EditorKind, ControllerKind>::GetValueView(double& vlo, double& vhi) {
  vlo = ValueView[0];
  vhi = ValueView[1];
}

// The template's members are defined only in this file, so both row kinds named in the header are
// instantiated here.
template class PFListAutomationChannelPanel<CXBreakpointEdit, PFDoublePropertyController>;
template class PFListAutomationChannelPanel<CXRangeBreakpointEdit, PFRangePropertyController>;
