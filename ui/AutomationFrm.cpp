// Before any Qt header: Qt defines "slots" as a keyword.
#include "engine/PropertyControllerTable.h"

#include "ui/AutomationFrm.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include <QFrame>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "core/Processor.h"
#include "core/PropertyTable.h"
#include "engine/Contraption.h"
#include "engine/Document.h"
#include "engine/PropertyController.h"
#include "platform/ui/Align.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/ScrollCodes.h"
#include "ui/AutomationPanels.h"
#include "ui/ModulationGlyphs.h"

// The destructor clears this pointer only when it still points at the pane being destroyed.
TAutomationForm* AutomationForm = nullptr;

namespace {

// A widget that reports its size changes.
template <class Base> class TResizing final : public Base {
public:
  using Base::Base;
  // Called after every size change of the widget; an empty function means nothing is notified.
  std::function<void()> OnResize;

protected:
  // The base handler runs first, so the callback sees the new geometry already in place.
  void resizeEvent(QResizeEvent* e) override {
    Base::resizeEvent(e);
    if (OnResize) OnResize();
  }
};

// The client of the scroll box, in the button-face colour.
class TCurvesClient final : public TCustomControl {
public:
  using TCustomControl::TCustomControl;

protected:
  // Fills the whole client area, so any space below the last panel shows the button-face colour.
  void Paint() override {
    Canvas().Brush.Style = TBrushStyle::bsSolid;
    Canvas().Brush.Color = clBtnFace;
    Canvas().FillRect({0, 0, ClientWidth(), ClientHeight()});
  }
};

// Smallest power of two not below w: 5 gives 8, 16 gives 16, and anything up to 1 gives 1.
int PowerOfTwoAtLeast(int w) {
  int b = 1;
  while (b < w) b *= 2;
  return b;
}

} // namespace

// ---------------------------------------------------------------- the time axis

double RulerMajorInterval(int usable, double span) {
  // One label slot per 40 pixels, never fewer than one. For example, usable 400 and span 960 give
  // n = 10, step 96, w = 16, b = 16 and an interval of 96. With span 2400 the step is 240 and w =
  // 40, which rounds up to 64 and gives 384.
  const int n = std::max(1, usable / 40);
  const double step = span / n;
  // Sixteenth notes per label slot; the widest view keeps this within an int.
  const int w = int(std::clamp(std::ceil(step / 6), 1.0, double(INT_MAX / 2)));
  // Up to 16 sixteenths the slot rounds up to 1, 2, 4, 8 or 16; beyond that it rounds up to a
  // multiple of 32.
  const int b = w <= 16 ? PowerOfTwoAtLeast(w) : 32 * int(std::ceil(w / 32.0));
  return 6.0 * b;
}

// Time runs at 24 units per beat and 4 beats per bar. Bars count from 0 and beats from 1. For g =
// 60 the label is "0:3"; if the interval is under a beat it becomes "0:3.08", since the remainder
// 12 maps to 8.
std::string RulerLabel(double g, double major) {
  const long long beats = (long long)std::floor(g / 24);
  const long long bar = beats / 4, beat = beats % 4 + 1;
  char text[64];
  if (major >= 24) {
    std::snprintf(text, sizeof text, "%lld:%lld", bar, beat);
  } else {
    // Splits the beat into 16 parts, 0 to 15, shown with two digits.
    const int p = int(std::floor(std::fmod(g, 24.0) * 2 / 3));
    std::snprintf(text, sizeof text, "%lld:%lld.%s%d", bar, beat, p < 10 ? "0" : "", p);
  }
  return text;
}

// Yields one mark per major interval, mapped linearly from the view onto the pixels between the
// two margins. The list is empty when there is no usable width or the span is not positive, NaN
// included.
std::vector<TRulerMark> RulerMarks(int width, int margin, TTimeView view,
                                   const std::function<int(const std::string&)>& textWidth) {
  std::vector<TRulerMark> marks;
  const int usable = width - 2 * margin;
  const double span = view.Span();
  if (usable <= 0 || !(span > 0)) return marks;
  const double M = RulerMajorInterval(usable, span);
  // Truncates toward zero, so a time just before t0 may land on the margin or left of it.
  auto X = [&](double g) { return int(std::trunc(margin + (g - view.t0) * usable / span)); };
  // Marks lie at least min(40, usable) pixels apart; the count bound only
  // guards against rounding.
  for (double g = std::floor(view.t0 / M) * M; X(g) < width - margin && int(marks.size()) <= usable + 2;
       g += M) {
    TRulerMark mark;
    mark.x = X(g);
    mark.label = RulerLabel(g, M);
    const int w = textWidth(mark.label);
    const int left = mark.x - w / 2;
    // A label is drawn only if it clears both margins strictly; the tick is drawn either way.
    mark.labelShown = left > margin && left + w < width - margin;
    // The minor tick sits halfway to the next mark and may lie past the right margin.
    mark.minorX = X(g + M / 2);
    marks.push_back(std::move(mark));
  }
  return marks;
}

// Halves the span around its centre and keeps the result inside 0 to total. Nothing changes once
// there are 40 or more pixels per time unit, or if the span is not positive. Example: view 0 to
// 960 at 400 pixels becomes 240 to 720.
TTimeView ZoomInView(TTimeView view, int usable, double total) {
  const float s = float(view.Span());
  if (!(s > 0) || usable / s >= 40) return view;
  view.t0 = std::max(0.0, view.t0 + s / 4);
  view.t1 = view.t0 + s / 2;
  if (view.t1 > total) {
    view.t1 = total;
    view.t0 = total - s / 2;
    if (view.t0 < 0) {
      view.t0 = 0;
      view.t1 = s / 2;
    }
  }
  return view;
}

// Doubles the span around its centre, refusing once the result would pass kLongestTimeView, and
// clamps like zoom-in. Example: 240 to 720 becomes 0 to 960.
TTimeView ZoomOutView(TTimeView view, double total) {
  const double s = view.Span();
  if (2 * s > kLongestTimeView) return view;
  view.t0 = std::max(0.0, view.t0 - s / 2);
  view.t1 = view.t0 + 2 * s;
  if (view.t1 > total) {
    view.t1 = total;
    view.t0 = total - 2 * s;
    if (view.t0 < 0) {
      view.t0 = 0;
      view.t1 = 2 * s;
    }
  }
  return view;
}

// Line steps move by one major interval. Page steps move by the span less one interval, so one
// interval stays in sight. The thumb maps 0 to 32767 onto start times 0 to total minus span. Any
// other code, SB_ENDSCROLL among them, only re-clamps the view. When the whole length is already
// visible the view comes back unchanged.
TTimeView ScrollView(TTimeView view, int code, int thumb, double major, double total) {
  const double span = view.Span();
  if (span >= total) return view;
  double t0 = view.t0;
  switch (code) {
  case SB_LINEUP:
    t0 -= major;
    break;
  case SB_LINEDOWN:
    t0 += major;
    break;
  case SB_PAGEUP:
    t0 -= span - major;
    break;
  case SB_PAGEDOWN:
    t0 += span - major;
    break;
  case SB_THUMBPOSITION:
  case SB_THUMBTRACK:
    t0 = thumb / 32767.0 * (total - span);
    break;
  case SB_TOP:
    t0 = 0;
    break;
  case SB_BOTTOM:
    t0 = total - span;
    break;
  default:
    break;
  }
  // Clamping keeps the span and pushes the view back inside 0 to total. A span longer than total
  // stays anchored at 0.
  t0 = std::max(0.0, t0);
  double t1 = t0 + span;
  if (t1 > total) {
    t1 = total;
    t0 = total - span;
    if (t0 < 0) {
      t0 = 0;
      t1 = span;
    }
  }
  return {t0, t1};
}

// Takes the pointer's distance below the panel top and rounds it to tens, with a floor of 50. A
// distance of 137 gives 140, 55 gives 50, 56 gives 60, and anything negative gives 50.
int ResizedPanelHeight(int y, int top) {
  const int q = (y - top + 4) / 10;
  return q <= 4 ? 50 : q * 10;
}

// ---------------------------------------------------------------- the pane

TAutomationForm::TAutomationForm(QWidget* owner) : QWidget(owner) {
  setObjectName("AutomationForm");
  setWindowTitle("Automation");
  resize(717, 249);
  setAutoFillBackground(true);
  // A white window palette with auto-fill gives the pane a white background.
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);

  auto* panel1 = new TResizing<QWidget>(this);
  Panel1 = panel1;
  Panel1->resize(717, 22);
  SetAlign(Panel1, TAlign::alTop);
  TimeRulerPaintBox = new TPaintBox(Panel1);
  // The ruler's labels use a 9-pixel font.
  QFont ruler(QStringLiteral("DejaVu Serif"));
  ruler.setPixelSize(9);
  TimeRulerPaintBox->Canvas().Font = ruler;
  TimeRulerPaintBox->OnPaint = [this] { TimeRulerPaintBoxPaint(); };

  auto* scrollPanel = new TResizing<QWidget>(this);
  HScrollPanel = scrollPanel;
  HScrollPanel->resize(717, 19);
  SetAlign(HScrollPanel, TAlign::alBottom);
  HScrollBar = new QScrollBar(Qt::Horizontal, HScrollPanel);
  // This range is the 32767 scale that ScrollView and ApplyTimeView convert start times to and
  // from.
  HScrollBar->setRange(0, 32767);
  HScrollBar->setFocusPolicy(Qt::NoFocus);
  // Builds an 18 by 18 auto-raised zoom button. HScrollPanelResize lines the buttons up from the
  // right edge.
  auto button = [&](const char* name, const char* hint, TZoomGlyph glyph) {
    auto* b = new QToolButton(HScrollPanel);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setIcon(ZoomGlyph(glyph));
    b->setAutoRaise(true);
    b->resize(18, 18);
    return b;
  };
  ZoomInToolButton = button("ZoomInToolButton", "Zoom In", TZoomGlyph::In);
  ZoomOutToolButton = button("ZoomOutToolButton", "Zoom Out", TZoomGlyph::Out);
  ZoomWholeToolButton = button("ZoomWholeToolButton", "Show Whole Timeline", TZoomGlyph::Whole);

  auto* box = new TResizing<QScrollArea>(this);
  CurvesScrollBox = box;
  CurvesScrollBox->setFrameShape(QFrame::NoFrame);
  // Only the vertical bar belongs to the box. Horizontal movement is the time view, driven by
  // HScrollBar.
  CurvesScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  CurvesScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  SetAlign(CurvesScrollBox, TAlign::alClient);
  // Starts without a parent; setWidget makes the scroll area its parent.
  curves_ = new TCurvesClient;
  curves_->setObjectName("CurvesScrollBoxClient");
  CurvesScrollBox->setWidget(curves_);
  // The bevel marks the bottom of the last panel. It is parked at y = -10, out of sight, while
  // there are none.
  BottomBevel = new QFrame(curves_);
  BottomBevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  BottomBevel->setGeometry(0, -10, 717, 2);

  // Hooked up only after all children exist, because the handlers use them.
  panel1->OnResize = [this] { Panel1Resize(); };
  scrollPanel->OnResize = [this] { HScrollPanelResize(); };
  box->OnResize = [this] { CurvesScrollBoxResize(); };
  // Mouse events on the client drive the dragging of panel heights.
  curves_->OnMouseDown = [this](QWidget* s, TMouseButton b, TShiftState sh, int x, int y) {
    CurvesScrollBoxMouseDown(s, b, sh, x, y);
  };
  curves_->OnMouseMove = [this](QWidget* s, TShiftState sh, int x, int y) {
    CurvesScrollBoxMouseMove(s, sh, x, y);
  };
  curves_->OnMouseUp = [this](QWidget* s, TMouseButton b, TShiftState sh, int x, int y) {
    CurvesScrollBoxMouseUp(s, b, sh, x, y);
  };
  connect(ZoomInToolButton, &QToolButton::clicked, this, [this] { ZoomIn1Click(); });
  connect(ZoomOutToolButton, &QToolButton::clicked, this, [this] { ZoomOut1Click(); });
  // Slider actions become scroll codes; a negative code means the action has none and is dropped.
  connect(HScrollBar, &QScrollBar::actionTriggered, this, [this](int action) {
    const int code = ScrollCodeOfSliderAction(action);
    if (code >= 0) HScrollBarScroll(code, HScrollBar->sliderPosition());
  });
  // On release the final thumb position is applied. The end-scroll that follows falls to
  // ScrollView's default case and only re-clamps.
  connect(HScrollBar, &QScrollBar::sliderReleased, this, [this] {
    HScrollBarScroll(SB_THUMBPOSITION, HScrollBar->sliderPosition());
    HScrollBarScroll(SB_ENDSCROLL, HScrollBar->sliderPosition());
  });
  // After alignment, each part is laid out once by hand so it starts at the right size.
  AlignControls(this);
  Panel1Resize();
  HScrollPanelResize();
  FitCurves();
}

TAutomationForm::~TAutomationForm() {
  // The drag and its overlay go first. Panels then deletes the panel widgets it owns before the
  // base destructor deletes the remaining children; a deleted widget leaves its parent.
  EndResize();
  Panels.clear();
  if (AutomationForm == this) AutomationForm = nullptr;
}

// Hiding mid-drag drops the overlay and the drag state.
void TAutomationForm::hideEvent(QHideEvent* e) {
  // A drag cannot go on out of sight.
  EndResize();
  QWidget::hideEvent(e);
}

// ---------------------------------------------------------------- panels

PFAutomationChannelPanel* TAutomationForm::CreateChannelPanel(QWidget* owner,
                                                              PFPropertyController* controller) {
  // Gives null without a controller or property info. It makes a value panel only for a double
  // controller with type id 2, and a range panel only for a range controller with type id 3. The
  // caller owns the panel it returns.
  const SXPropertyInfo* info = controller ? controller->GetPropertyInfo() : nullptr;
  if (!info) return nullptr;
  if (auto* value = dynamic_cast<PFDoublePropertyController*>(controller); value && info->typeId == 2)
    return new PFValueAutomationChannelPanel(owner, value);
  if (auto* range = dynamic_cast<PFRangePropertyController*>(controller); range && info->typeId == 3)
    return new PFRangeAutomationChannelPanel(owner, range);
  return nullptr;
}

// The client is as wide as the viewport and as tall as the larger of the viewport and the bevel's
// bottom, so the vertical bar appears only when the panels overflow.
void TAutomationForm::FitCurves() {
  const int width = CurvesScrollBox->viewport()->width();
  const int bottom = Panels.empty() ? 0 : BottomBevel->geometry().bottom() + 1;
  curves_->resize(width, std::max(bottom, CurvesScrollBox->viewport()->height()));
}

void TAutomationForm::PlaceBevel() {
  // Sits directly below the last panel, or goes back to its parked place above the client.
  BottomBevel->move(0, Panels.empty() ? -10 : Panels.back()->geometry().bottom() + 1);
  FitCurves();
}

// Stacks the panel under the last one, using its controller's stored height, and records its index
// as panePosition. If the new height made the vertical bar appear or vanish, the viewport width
// changed, so every panel is widened again.
void TAutomationForm::AppendChannelPanel(std::unique_ptr<PFAutomationChannelPanel> panel) {
  const bool barShown = CurvesScrollBox->verticalScrollBar()->isVisible();
  const int top = Panels.empty() ? 0 : Panels.back()->geometry().bottom() + 1;
  panel->setParent(curves_);
  panel->setGeometry(0, top, CurvesScrollBox->viewport()->width(), panel->Controller->panelHeight);
  panel->SetTimeView(ViewStart, ViewEnd);
  panel->Controller->panePosition = int(Panels.size());
  panel->show();
  Panels.push_back(std::move(panel));
  PlaceBevel();
  if (CurvesScrollBox->verticalScrollBar()->isVisible() != barShown) CurvesScrollBoxResize();
}

void TAutomationForm::RemoveChannelPanelOf(PFPropertyController* controller) {
  const auto it =
      std::find_if(Panels.begin(), Panels.end(), [&](const auto& p) { return p->Controller == controller; });
  if (it == Panels.end()) return;
  // A drag on this panel ends first, so ResizePanel never points at a deleted panel.
  if (ResizePanel == it->get()) EndResize();
  const int height = (*it)->height();
  // Erasing the unique_ptr deletes the panel. Panels below it move up by its height, but their
  // controllers keep their old panePosition values.
  const auto next = Panels.erase(it);
  for (auto follow = next; follow != Panels.end(); ++follow) (*follow)->move(0, (*follow)->y() - height);
  PlaceBevel();
}

void TAutomationForm::RemoveAllChannelPanels() {
  // Updates stay off while the panels go, so the pane is not repainted once per deleted panel.
  setUpdatesEnabled(false);
  EndResize();
  while (!Panels.empty()) Panels.pop_back();
  PlaceBevel();
  setUpdatesEnabled(true);
}

void TAutomationForm::RebuildChannelPanels() {
  RemoveAllChannelPanels();
  PFDocument* document = CurrentDocument();
  if (!document) return;
  setUpdatesEnabled(false);
  std::vector<std::unique_ptr<PFAutomationChannelPanel>> placed;
  // Panels are slotted by panePosition, with negatives counted as 0. A taken slot gets the
  // newcomer right after it, and empty slots are skipped. For example, positions 2, 0 and 2 give
  // A, gap, B, C, which are appended as positions 0, 1 and 2.
  auto consider = [&](PFPropertyController* controller) {
    // Automation a document stored stays as it is: only channels the pane
    // automated itself get a panel (which starts their breakpoints anew).
    if (!controller || controller->automationState.load() == PFPropertyController::NotAutomated ||
        !controller->paneChannel)
      return;
    std::unique_ptr<PFAutomationChannelPanel> panel(CreateChannelPanel(curves_, controller));
    if (!panel) return;
    const std::size_t at = std::size_t(std::max(0, controller->panePosition));
    if (placed.size() <= at) placed.resize(at + 1);
    if (placed[at])
      placed.insert(placed.begin() + std::ptrdiff_t(at) + 1, std::move(panel));
    else
      placed[at] = std::move(panel);
  };
  // Visits contraptions in document order, each one's preset controller before its property
  // controllers.
  for (int n = 0; n < document->GetContraptionCount(); ++n) {
    PFContraption* c = document->GetContraption(n);
    PFPropertyControllerTable* table = c->GetControllerTable();
    consider(table->GetPresetController());
    SXPropertyTable* properties = c->GetProcessor() ? c->GetProcessor()->GetPropertyTable() : nullptr;
    const int count = properties ? properties->GetPropertyCount() : 0;
    for (int i = 0; i < count; ++i) consider(table->GetController(i));
  }
  for (auto& panel : placed)
    if (panel) AppendChannelPanel(std::move(panel));
  setUpdatesEnabled(true);
}

void TAutomationForm::RemoveContraptionPanels(PFContraption* contraption) {
  // Controllers are collected first, because RemoveChannelPanelOf erases from Panels and would
  // break this loop.
  std::vector<PFPropertyController*> going;
  for (const auto& panel : Panels) {
    PFPropertyControllerTable* table = panel->Controller->GetTable();
    if (table && table->GetContraption() == contraption) going.push_back(panel->Controller);
  }
  for (PFPropertyController* controller : going) RemoveChannelPanelOf(controller);
}

void TAutomationForm::AddChannelPanel(PFPropertyController* controller) {
  // Acts only on a controller that is not yet automated. Its state changes only once a panel could
  // be made, and a new channel starts 100 pixels high.
  if (!controller || controller->automationState.load() != PFPropertyController::NotAutomated) return;
  std::unique_ptr<PFAutomationChannelPanel> panel(CreateChannelPanel(curves_, controller));
  if (!panel) return;
  controller->panelHeight = 100;
  controller->paneChannel = true;
  controller->automationState = PFPropertyController::Automated;
  AppendChannelPanel(std::move(panel));
}

void TAutomationForm::RemoveChannelPanel(PFPropertyController* controller) {
  // The controller is marked not automated even when the pane shows no panel for it.
  if (!controller || controller->automationState.load() == PFPropertyController::NotAutomated) return;
  controller->automationState = PFPropertyController::NotAutomated;
  controller->paneChannel = false;
  RemoveChannelPanelOf(controller);
}

void TAutomationForm::ShowPlayCursor(double time) {
  for (const auto& panel : Panels) panel->ShowCursor(time);
}

void TAutomationForm::HidePlayCursor() {
  for (const auto& panel : Panels) panel->HideCursor();
}

// ---------------------------------------------------------------- layout

void TAutomationForm::Panel1Resize() {
  // The ruler sits 18 pixels in from the left and 20 pixels high at the panel's bottom, which is y
  // = 0 at the panel's height of 22.
  TimeRulerPaintBox->SetBounds(18, Panel1->height() - 22, std::max(0, Panel1->width() - 18), 20);
}

void TAutomationForm::HScrollPanelResize() {
  // At width 717 the buttons sit at 699, 681 and 663, and the bar spans 6 to 660.
  const int w = HScrollPanel->width();
  ZoomWholeToolButton->move(w - ZoomWholeToolButton->width(), 0);
  ZoomOutToolButton->move(ZoomWholeToolButton->x() - ZoomOutToolButton->width(), 0);
  ZoomInToolButton->move(ZoomOutToolButton->x() - ZoomInToolButton->width(), 0);
  HScrollBar->setGeometry(6, 2, std::max(0, ZoomInToolButton->x() - 9), 14);
}

void TAutomationForm::CurvesScrollBoxResize() {
  // Panels and bevel follow the viewport width, which changes when the vertical bar appears or
  // vanishes.
  const int width = CurvesScrollBox->viewport()->width();
  for (const auto& panel : Panels) panel->resize(width, panel->height());
  BottomBevel->resize(width, 2);
  FitCurves();
}

// ---------------------------------------------------------------- the ruler and the view

void TAutomationForm::TimeRulerPaintBoxPaint() {
  // Draws a sunken two-line frame around a window-coloured field, then the ticks and labels.
  TCanvas& c = TimeRulerPaintBox->Canvas();
  const int W = TimeRulerPaintBox->ClientWidth(), H = TimeRulerPaintBox->ClientHeight();
  const int m = RulerMargin;
  c.Pen.Mode = TPenMode::pmCopy;
  c.Pen.Color = clBtnShadow;
  c.MoveTo(0, 0);
  c.LineTo(W - 1, 0);
  c.LineTo(W - 1, H - 1);
  c.Pen.Color = clWindow;
  c.LineTo(-1, H - 1);
  c.Pen.Color = clBtnFace;
  c.MoveTo(W - 2, H - 2);
  c.LineTo(0, H - 2);
  c.Pen.Color = cl3DDkShadow;
  c.LineTo(0, 1);
  c.LineTo(W - 1, 1);
  c.Brush.Style = TBrushStyle::bsSolid;
  c.Brush.Color = clWindow;
  c.Pen.Color = clWindow;
  c.Rectangle(1, 2, W - 1, H - 2);

  const TTimeView view = View();
  // Painting is where MajorTickInterval is updated. Scroll line steps and the bar's single step
  // use the value from the last paint, and keep the old value when the ruler has no width or the
  // view no span.
  if (W - 2 * m > 0 && view.Span() > 0) MajorTickInterval = RulerMajorInterval(W - 2 * m, view.Span());
  c.Pen.Color = clWindowText;
  c.FontColor = clWindowText;
  for (const TRulerMark& mark :
       RulerMarks(W, m, view, [&](const std::string& t) { return c.TextWidth(t); })) {
    c.MoveTo(mark.x, H - 3);
    c.LineTo(mark.x, H - 7);
    if (mark.labelShown) c.TextOut(mark.x - c.TextWidth(mark.label) / 2, 2, mark.label);
    c.MoveTo(mark.minorX, H - 3);
    c.LineTo(mark.minorX, H - 5);
  }
}

void TAutomationForm::SetView(TTimeView view) {
  ViewStart = view.t0;
  ViewEnd = view.t1;
  ApplyTimeView();
}

// Pushes the view to every panel and the ruler, then sets the bar with its signals blocked.
// Example: total 9600, span 960, interval 96 and start 4320 give a single step of 327, a page step
// of 3276 and a position of 16383. The bar is disabled while everything is visible.
void TAutomationForm::ApplyTimeView() {
  for (const auto& panel : Panels) panel->SetTimeView(ViewStart, ViewEnd);
  TimeRulerPaintBox->Repaint();
  const double span = ViewEnd - ViewStart;
  const QSignalBlocker quiet(HScrollBar);
  if (span >= TotalLength) {
    HScrollBar->setSliderPosition(0);
    HScrollBar->setEnabled(false);
    return;
  }
  HScrollBar->setEnabled(true);
  HScrollBar->setSingleStep(std::max(1, int(MajorTickInterval / TotalLength * 32767)));
  HScrollBar->setPageStep(std::max(1, int(span / TotalLength * 32767)));
  HScrollBar->setSliderPosition(int(ViewStart / (TotalLength - span) * 32767));
}

void TAutomationForm::ZoomIn1Click() {
  // Zooming measures pixels per unit on the ruler's width between its margins.
  SetView(ZoomInView(View(), TimeRulerPaintBox->ClientWidth() - 2 * RulerMargin, TotalLength));
}

void TAutomationForm::ZoomOut1Click() { SetView(ZoomOutView(View(), TotalLength)); }

void TAutomationForm::HScrollBarScroll(int code, int thumbPosition) {
  if (ViewEnd - ViewStart >= TotalLength) return;
  SetView(ScrollView(View(), code, thumbPosition, MajorTickInterval, TotalLength));
}

// ---------------------------------------------------------------- panel heights

int TAutomationForm::BandAt(int y) const {
  if (Panels.empty()) return -1;
  int index = int(Panels.size()) - 1;
  for (int i = 0; i < int(Panels.size()); ++i) {
    if (Panels[i]->geometry().bottom() + 1 + 3 >= y) {
      index = i;
      break;
    }
  }
  const int bottom = Panels[index]->geometry().bottom() + 1;
  return bottom - 3 <= y && y <= bottom + 3 ? index : -1;
}

void TAutomationForm::CurvesScrollBoxMouseMove(QWidget* sender, TShiftState, int, int y) {
  // XOR drawing: the first call erases the old line, the second draws the new one.
  if (Resizing) {
    DrawResizeLine();
    ResizeY = y;
    DrawResizeLine();
    return;
  }
  if (Panels.empty()) return;
  // The strip of a row holds the mouse over its row, so it shows the cursor there.
  auto* panel = dynamic_cast<PFAutomationChannelPanel*>(sender);
  // Over a panel, the cursor is set on its strip rather than on the client.
  QWidget* shown = panel ? static_cast<QWidget*>(panel->Strip) : curves_;
  shown->setCursor(BandAt(y) >= 0 ? Qt::SplitVCursor : Qt::ArrowCursor);
}

void TAutomationForm::CurvesScrollBoxMouseDown(QWidget*, TMouseButton, TShiftState, int, int y) {
  // Presses at or below the bevel's band, or off any band, start no drag.
  if (Panels.empty() || y >= BottomBevel->y() + 3) return;
  const int index = BandAt(y);
  if (index < 0) return;
  Resizing = true;
  ResizeIndex = index;
  ResizePanel = Panels[std::size_t(index)].get();
  ResizeY = y;
  overlay_ = std::make_unique<TXorOverlay>(CurvesScrollBox->viewport());
  DrawResizeLine();
}

void TAutomationForm::DrawResizeLine() {
  // Draws at the bottom of the height the drag would give, mapped into the scrolled viewport, 3
  // pixels wide. Drawing twice in the same place erases it.
  if (!overlay_ || !ResizePanel) return;
  const int h = ResizedPanelHeight(ResizeY, ResizePanel->y());
  const int y = curves_->mapTo(CurvesScrollBox->viewport(), QPoint(0, ResizePanel->y() + h - 1)).y();
  overlay_->XorLine(0, y, CurvesScrollBox->viewport()->width(), y, 3);
}

void TAutomationForm::EndResize() {
  overlay_.reset();
  Resizing = false;
  ResizePanel = nullptr;
  ResizeIndex = -1;
}

void TAutomationForm::CurvesScrollBoxMouseUp(QWidget*, TMouseButton, TShiftState shift, int, int) {
  // Erases the line and ends the drag before relaying out. The height comes from the panel's top,
  // so a release 137 pixels below it gives 140. With Shift held, every panel takes that height and
  // is restacked from the top; otherwise only the dragged panel changes and those below close up
  // behind it.
  if (!Resizing || !ResizePanel) return;
  DrawResizeLine();
  const int h = ResizedPanelHeight(ResizeY, ResizePanel->y());
  PFAutomationChannelPanel* resized = ResizePanel;
  const int index = ResizeIndex;
  EndResize();
  if (shift & ssShift) {
    for (int i = 0; i < int(Panels.size()); ++i) {
      Panels[std::size_t(i)]->setGeometry(0, h * i, Panels[std::size_t(i)]->width(), h);
      Panels[std::size_t(i)]->Controller->panelHeight = h;
    }
  } else if (h != resized->height()) {
    resized->resize(resized->width(), h);
    resized->Controller->panelHeight = h;
    for (std::size_t i = std::size_t(index) + 1; i < Panels.size(); ++i)
      Panels[i]->move(0, Panels[i - 1]->geometry().bottom() + 1);
  }
  PlaceBevel();
}
