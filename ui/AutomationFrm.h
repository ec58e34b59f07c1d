// The automation pane: one channel panel per automated parameter, stacked,
// on one time axis in song ticks with a ruler in bars and beats, zoom
// buttons and a horizontal scroll bar. Panels are resized by dragging their
// bottom edges. The main window builds it and keeps it hidden; it works all
// the same when shown. GUI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "platform/ui/Control.h"

class PFAutomationChannelPanel;
class PFContraption;
class PFPropertyController;
class QFrame;
class QScrollArea;
class QScrollBar;
class QToolButton;
class TXorOverlay;

// ---- The time axis, as plain arithmetic ----

// The visible stretch of song time, in ticks.
struct TTimeView {
  double t0 = 0.0;
  double t1 = 768.0;
  double Span() const { return t1 - t0; }
  bool operator==(const TTimeView&) const = default;
};

// The widest view zooming out reaches (65536 bars), so the ruler's
// arithmetic always stays within its integers.
inline constexpr double kLongestTimeView = 96.0 * 65536;

// Ticks between labelled ruler marks for a ruler `usable` pixels wide showing
// `span` ticks: a sixteenth, an eighth, a beat, two beats, a bar or a whole
// number of two-bar steps, about one label per 40 pixels. A ruler too narrow
// for 40 pixels still has one interval.
double RulerMajorInterval(int usable, double span);

// The label of the mark at tick g: "bar:beat", or with a major interval
// below a beat "bar:beat.ss" in sixteenths of the beat.
std::string RulerLabel(double g, double major);

// One major mark of the ruler: its x, its label, whether the label fits
// between the margins, and the minor tick after it.
struct TRulerMark {
  int x = 0;
  std::string label;
  bool labelShown = false;
  int minorX = 0;
};
// The marks of a ruler `width` pixels wide with `margin` pixels at each end;
// textWidth measures a label. None when nothing fits.
std::vector<TRulerMark> RulerMarks(int width, int margin, TTimeView view,
                                   const std::function<int(const std::string&)>& textWidth);

// Zooming and scrolling within a timeline `total` ticks long.
TTimeView ZoomInView(TTimeView view, int usable, double total);
TTimeView ZoomOutView(TTimeView view, double total);
TTimeView ScrollView(TTimeView view, int code, int thumb, double major, double total);

// Snapped height of a panel whose bottom edge is dragged to `y` (its top at
// `top`): tens of pixels, never below 50.
int ResizedPanelHeight(int y, int top);

class TAutomationForm : public QWidget {
public:
  explicit TAutomationForm(QWidget* owner = nullptr);
  ~TAutomationForm() override;

  // ---- For the main window and the modulation dialog ----
  void RemoveAllChannelPanels();
  // Every controller the pane automated gets its panel again, in its pane
  // position; controllers are made for every property on the way (under the
  // graph lock, by their tables).
  void RebuildChannelPanels();
  // Caller holds the graph lock: the contraption is about to go.
  void RemoveContraptionPanels(PFContraption* contraption);
  PFAutomationChannelPanel* CreateChannelPanel(QWidget* owner, PFPropertyController* controller);
  void AddChannelPanel(PFPropertyController* controller);
  void RemoveChannelPanel(PFPropertyController* controller);
  bool HasChannelPanels() const { return !Panels.empty(); }
  void ShowPlayCursor(double time);
  void HidePlayCursor();

  // ---- Handlers, by the form's names ----
  void AppendChannelPanel(std::unique_ptr<PFAutomationChannelPanel> panel);
  void RemoveChannelPanelOf(PFPropertyController* controller);
  void ApplyTimeView();
  void DrawResizeLine();
  void TimeRulerPaintBoxPaint();
  void ZoomIn1Click();
  void ZoomOut1Click();
  void HScrollBarScroll(int code, int thumbPosition);
  void Panel1Resize();
  void HScrollPanelResize();
  void CurvesScrollBoxResize();
  void CurvesScrollBoxMouseDown(QWidget* sender, TMouseButton button, TShiftState shift, int x, int y);
  void CurvesScrollBoxMouseMove(QWidget* sender, TShiftState shift, int x, int y);
  void CurvesScrollBoxMouseUp(QWidget* sender, TMouseButton button, TShiftState shift, int x, int y);

  // The panel whose bottom band holds y, or -1.
  int BandAt(int y) const;
  // The scroll box's client: the panels' parent, in whose coordinates the
  // mouse handlers work.
  TCustomControl* Curves() const { return curves_; }

  // ---- Controls ----
  QWidget* Panel1;
  TPaintBox* TimeRulerPaintBox;
  QWidget* HScrollPanel;
  QScrollBar* HScrollBar;
  QToolButton* ZoomInToolButton;
  QToolButton* ZoomOutToolButton;
  QToolButton* ZoomWholeToolButton;
  QScrollArea* CurvesScrollBox;
  QFrame* BottomBevel;

  // ---- State ----
  std::vector<std::unique_ptr<PFAutomationChannelPanel>> Panels;
  double ViewStart = 0.0;
  double ViewEnd = 768.0;
  double TotalLength = 3072.0;
  unsigned char TimeFormat = 2;
  double MajorTickInterval = 0.0;
  int RulerMargin = 7;
  bool Resizing = false;
  int ResizeIndex = -1;
  int ResizeY = 0;
  PFAutomationChannelPanel* ResizePanel = nullptr;

protected:
  void hideEvent(QHideEvent* e) override;

private:
  TTimeView View() const { return {ViewStart, ViewEnd}; }
  void SetView(TTimeView view);
  // The content grows with the panels and fills the visible area.
  void FitCurves();
  void PlaceBevel();
  void EndResize();

  TCustomControl* curves_;
  std::unique_ptr<TXorOverlay> overlay_;
};

// The one pane while the main window has it.
extern TAutomationForm* AutomationForm;
