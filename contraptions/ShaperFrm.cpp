/*
 * Draws and edits the Shaper's harmonic weights and plots the function they make. Mouse events on
 * the harmonics box set the edit mode from Shift and Ctrl. ShaperBars maps a pointer position to a
 * bar and a value. ShaperDragWeights turns each step of a drag into new weights, and DragStep
 * writes them to the processor under the graph lock. Both pictures are drawn into bitmaps that the
 * paint boxes only copy, so each change of weights or mode redraws a bitmap and invalidates its
 * box.
 */
#include "contraptions/ShaperFrm.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <QFrame>
#include <QTimer>

#include "contraptions/LibraryFrm.h"
#include "controls/CXQDSlider.h"
#include "core/SigGraph.h"
#include "engine/Contraption.h"
#include "platform/ui/Control.h"

namespace {
constexpr int kBars = PFShaper::WeightCount;
constexpr TColor kLightRed = RGB(255, 215, 215);
constexpr TColor kLightBlue = RGB(215, 215, 255);
} // namespace

// With no drag and the pointer away from the box the keys don't matter; once a drag runs, a mode
// is returned even after the pointer leaves.
ShaperEditMode ShaperEditModeFor(bool dragging, bool pointerInside, TShiftState keys) {
  if (!dragging && !pointerInside) return emNone;
  const bool shift = (keys & ssShift) != 0, ctrl = (keys & ssCtrl) != 0;
  if (shift && ctrl) return emAll;
  if (shift) return emEven;
  if (ctrl) return emOdd;
  return emOne;
}

// Bars are a thirtieth of the width, at least one pixel, centred between equal margins; for the
// 127-pixel box: BarWidth 4, HalfBar 2, Margin (127 - 28 * 4) / 2 = 7. Value 1 sits at the side
// margin's height, and the baseline leaves the text height plus two pixels below it.
ShaperBars ShaperBars::For(int width, int height, int textHeight) {
  ShaperBars b;
  b.BarWidth = std::max(1, width / 30);
  b.HalfBar = b.BarWidth / 2;
  b.Margin = (width - kBars * b.BarWidth) / 2;
  b.Baseline = height - textHeight - 2;
  return b;
}

// Left of the margin the quotient is negative and past the last bar it is too large; the clamp
// then holds it to 1 ... 27 in odd mode and 0 ... 26 in even mode, though a bar of the other
// parity can still come back from between, which ShaperDragWeights ignores. The value is the
// height above the baseline over the full bar height: y = Margin gives 1, y = Baseline gives 0.
std::pair<int, float> ShaperBars::HitTest(int x, int y, ShaperEditMode mode) const {
  int index = (x - Margin) / BarWidth; // toward zero, as the bars were laid out
  const int lo = mode == emOdd ? 1 : 0, hi = mode == emEven ? kBars - 2 : kBars - 1;
  index = std::clamp(index, lo, hi);
  auto value = static_cast<float>(double(Baseline - y) / (Baseline - Margin));
  value = std::clamp(value, 0.0f, 1.0f);
  return {index, value};
}

// Bar 0 in the 127-pixel box: x = 0 * 4 + 7 + 2 = 9; only a value of exactly 0 gives y = Baseline.
TPoint ShaperBars::BarPoint(int index, float value) const {
  return {index * BarWidth + Margin + HalfBar,
          static_cast<int>(Baseline - (Baseline - Margin) * double(value))};
}

// Unlike HitTest this is not clamped: the side margins and the strip of numbers below the baseline
// count as outside.
bool ShaperBars::Inside(int x, int y) const {
  return y > 0 && y <= Baseline && x >= Margin && x < Margin + kBars * BarWidth;
}

void ShaperDragWeights(ShaperEditMode mode, int index, float value, int& dragIndex, double weights[kBars]) {
  const int last = dragIndex;
  double v = value;
  if (mode == emNone) return;
  if (mode == emOne) {
    // The bar pressed first is the one that moves; only the height counts.
    weights[last] = v;
    return;
  }
  // A bar of the other parity is skipped and dragIndex stays, so the next step still draws from
  // the last bar the drag reached.
  if ((mode == emOdd && index % 2 == 0) || (mode == emEven && index % 2 == 1)) return;
  const int stride = mode == emAll ? 1 : 2;
  const double span = std::abs(index - last);
  // The bars are set from index back towards last on a straight line that would reach last's own
  // weight there. In all mode, from bar 2 at 0.8 to bar 6 at 0.0: span 4, step 0.2, bars 6, 5, 4,
  // 3 get 0.0, 0.2, 0.4, 0.6.
  if (index > last + (stride - 1)) {
    // With stride 2 the step covers two bars: in odd mode from bar 1 at 0.5 to bar 5 at 0.1, step
    // 2 * 0.4 / 4 = 0.2, so bar 5 gets 0.1 and bar 3 gets 0.3.
    const double step = stride * (weights[last] - v) / span;
    for (int j = index; j > last; j -= stride, v += step) weights[j] = v;
  } else if (index < last - (stride - 1)) {
    const double step = stride * (weights[last] - v) / span;
    for (int j = index; j < last; j += stride, v += step) weights[j] = v;
  } else {
    // Otherwise only the bar under the pointer is set.
    weights[index] = v;
  }
  dragIndex = index;
}

// Processor is null without a contraption or when its processor isn't a PFShaper; drawing and
// dragging then do nothing.
TShaperForm::TShaperForm(PFContraption* contraption, QWidget* parent)
    : TContraptionForm(contraption, parent),
      Processor(contraption ? dynamic_cast<PFShaper*>(contraption->GetProcessor()) : nullptr) {
  Label4 = AddLabel(this, "Input Gain:", 5, 25);
  Label5 = AddLabel(this, "Output Gain:", 5, 51);
  InGainSlider = AddSlider(this, 70, 23, 202);
  OutGainSlider = AddSlider(this, 70, 49, 202);
  Label2 = AddLabel(this, "Harmonic weightings", 6, 78);
  Label3 = AddLabel(this, "Shaping function", 144, 78);
  Panel1 = AddLoweredPanel(this, 5, 94, BoxSize + 2, BoxSize + 2, clWindow);
  HarmonicsPaintBox = new TPaintBox(Panel1);
  HarmonicsPaintBox->setGeometry(1, 1, BoxSize, BoxSize);
  // Move events come without a button held, so hovering lights the bar under the pointer.
  HarmonicsPaintBox->setMouseTracking(true);
  // The paint handlers only copy the prepared bitmaps; all drawing is done in DrawHarmonics and
  // DrawFunction.
  HarmonicsPaintBox->OnPaint = [this] { HarmonicsPaintBox->Canvas().Draw(0, 0, harmonics_.Image()); };
  HarmonicsPaintBox->OnMouseDown = [this](QWidget*, TMouseButton b, TShiftState, int x, int y) {
    HarmonicsPaintBoxMouseDown(b, x, y);
  };
  HarmonicsPaintBox->OnMouseMove = [this](QWidget*, TShiftState, int x, int y) {
    HarmonicsPaintBoxMouseMove(x, y);
  };
  HarmonicsPaintBox->OnMouseUp = [this](QWidget*, TMouseButton b, TShiftState, int, int) {
    HarmonicsPaintBoxMouseUp(b);
  };
  Panel2 = AddLoweredPanel(this, 143, 94, BoxSize + 2, BoxSize + 2, clBlack);
  FunctionPaintBox = new TPaintBox(Panel2);
  FunctionPaintBox->setGeometry(1, 1, BoxSize, BoxSize);
  FunctionPaintBox->OnPaint = [this] { FunctionPaintBox->Canvas().Draw(0, 0, function_.Image()); };
  EditModeTimer = new QTimer(this);
  // Keeps the highlight in step with Shift and Ctrl pressed while the pointer is still.
  EditModeTimer->setInterval(50);
  QObject::connect(EditModeTimer, &QTimer::timeout, this, [this] { EditModeTimerTimer(); });

  // The numbers under the bars take the paint box's own font.
  harmonics_.SetSize(BoxSize, BoxSize);
  harmonics_.Canvas().Font = HarmonicsPaintBox->Canvas().Font;
  // The font is set first, so the layout leaves room for numbers in the font they are drawn with.
  bars_ = ShaperBars::For(BoxSize, BoxSize, harmonics_.Canvas().TextHeight("99"));
  function_.SetSize(BoxSize, BoxSize);

  BindSlider(InGainSlider, "InputGain");
  BindSlider(OutGainSlider, "OutputGain");
  // The weights have no control of their own; they share number 1 with the change handler below.
  for (int i = 0; i < kBars; ++i) BindNull("Weight_" + std::to_string(i), 1);
  SetChangeHandler([this](TContraptionForm*) { WeightsChanged(); }, 1);
  SetClientSize(280, 231);
}

ShaperEditMode TShaperForm::CurrentEditMode() const {
  // The whole paint box counts, not only the bars' area, so the mode holds over the margins too.
  const QPoint at = HarmonicsPaintBox->mapFromGlobal(CursorPos());
  return ShaperEditModeFor(dragging_, HarmonicsPaintBox->rect().contains(at), KeyboardShiftState());
}

void TShaperForm::WeightsChanged() {
  DrawHarmonics();
  DrawFunction();
}

void TShaperForm::HarmonicsPaintBoxMouseDown(TMouseButton button, int x, int y) {
  if (button != TMouseButton::mbLeft) return;
  editMode_ = CurrentEditMode();
  dragging_ = true;
  // dragIndex_ comes from the same point before the first step, so that step starts and ends on
  // one bar and sets just it.
  dragIndex_ = bars_.HitTest(x, y, editMode_).first;
  DragStep(x, y);
}

void TShaperForm::HarmonicsPaintBoxMouseMove(int x, int y) {
  editMode_ = CurrentEditMode();
  // Started on each move; EditModeTimerTimer stops it once the mode is emNone.
  EditModeTimer->start();
  if (dragging_)
    DragStep(x, y);
  else
    DrawHarmonics(); // the bar under the pointer lights up
}

void TShaperForm::HarmonicsPaintBoxMouseUp(TMouseButton button) {
  // Only the left button ends a drag, as only it starts one.
  if (button == TMouseButton::mbLeft) dragging_ = false;
}

void TShaperForm::EditModeTimerTimer() {
  const ShaperEditMode m = CurrentEditMode();
  if (m != editMode_) {
    editMode_ = m;
    DrawHarmonics();
  }
  if (m == emNone) EditModeTimer->stop();
}

void TShaperForm::DragStep(int x, int y) {
  if (!Processor) return;
  const auto [index, value] = bars_.HitTest(x, y, editMode_);
  double w[kBars], before[kBars];
  // before keeps the old values, so below only the weights this step changed are written.
  for (int i = 0; i < kBars; ++i) before[i] = w[i] = Processor->Weight[i].GetValue();
  ShaperDragWeights(editMode_, index, value, dragIndex_, w);
  // The audio thread rebuilds its tables from all the weights of one step.
  {
    const auto graph = SXHoldLock(GraphLock());
    for (int i = 0; i < kBars; ++i)
      if (w[i] != before[i]) Processor->Weight[i].SetValue(w[i]);
  }
  PropertyEdited();
  WeightsChanged();
}

void TShaperForm::DrawHarmonics() {
  if (!Processor) return;
  TCanvas& c = harmonics_.Canvas();
  c.Brush.Color = clWindow;
  c.Brush.Style = TBrushStyle::bsSolid;
  c.FillRect(Rect(0, 0, BoxSize, BoxSize));
  const int top = bars_.Margin, base = bars_.Baseline;
  // Highlight columns are 2 * HalfBar wide, a pixel under BarWidth when it is odd; the weight bars
  // are drawn half as wide.
  c.Pen = {clWindow, 2 * bars_.HalfBar, TPenMode::pmCopy, TPenStyle::psSolid};
  auto column = [&](int i, TColor colour) {
    const int x = bars_.BarPoint(i, 0.0f).x;
    c.Pen.Color = colour;
    c.MoveTo(x, base);
    c.LineTo(x, top);
  };
  auto number = [&](int i) {
    const std::string text = std::to_string(i);
    c.FontColor = clWindowText;
    c.TextOut(bars_.BarPoint(i, 0.0f).x - c.TextWidth(text) / 2, base + 1, text);
  };
  const QPoint at = HarmonicsPaintBox->mapFromGlobal(CursorPos());
  const bool inside = bars_.Inside(at.x(), at.y());
  const int hover = bars_.HitTest(at.x(), at.y(), editMode_).first;
  // These modes light only the bar being dragged or under the pointer, red tint for an odd index
  // and blue for an even one; the group modes light every bar they edit and number only the one in
  // play.
  if (editMode_ == emOne || editMode_ == emNone) {
    if (dragging_ || inside) {
      const int i = dragging_ ? dragIndex_ : hover;
      column(i, i % 2 ? kLightRed : kLightBlue);
      number(i);
    }
  } else {
    if (editMode_ == emEven || editMode_ == emAll)
      for (int i = 0; i < kBars; i += 2) column(i, kLightBlue);
    if (editMode_ == emOdd || editMode_ == emAll)
      for (int i = 1; i < kBars; i += 2) column(i, kLightRed);
    if (dragging_ || inside) number(dragging_ ? dragIndex_ : hover);
  }

  double w[kBars];
  // The weights as played are held within 0 ... 1, so each bar stays between the baseline and the
  // margin line.
  Processor->PlayedWeights(w);
  c.Pen.Width = bars_.HalfBar;
  for (int i = 0; i < kBars; ++i) {
    const TPoint p = bars_.BarPoint(i, static_cast<float>(w[i]));
    // Only a weight of exactly 0 lands on the baseline; nothing is drawn for it.
    if (p.y == base) continue;
    c.Pen.Color = i % 2 ? clRed : clBlue;
    c.MoveTo(p.x, base);
    c.LineTo(p.x, p.y);
  }
  c.Pen = {clWindowText, 1, TPenMode::pmCopy, TPenStyle::psSolid};
  c.MoveTo(bars_.Margin, base);
  c.LineTo(bars_.Margin + kBars * bars_.BarWidth, base);
  HarmonicsPaintBox->Invalidate();
}

void TShaperForm::DrawFunction() {
  if (!Processor) return;
  double w[kBars];
  Processor->PlayedWeights(w);
  // BoxSize points at x = (i - 63) / 63: i = 0 gives -1, 63 gives 0, 126 gives 1.
  float y[BoxSize];
  float peak = 0.0f;
  for (int i = 0; i < BoxSize; ++i) {
    y[i] = PFShaper::Shape(static_cast<float>((i - 63) / 63.0), w);
    peak = std::max(peak, std::fabs(y[i]));
  }
  // Scaling to a peak of 1 shows the shape, not the level; a function that is 0 everywhere keeps
  // scale 1 and stays flat at the middle.
  const float scale = peak > 0.0f ? 1.0f / peak : 1.0f;
  for (int i = 0; i < BoxSize; ++i) curve_[i] = (scale * y[i] + 1.0f) * 0.5f;

  TCanvas& c = function_.Canvas();
  const int wd = function_.Width(), h = function_.Height();
  c.Brush.Color = clBlack;
  c.Brush.Style = TBrushStyle::bsSolid;
  c.FillRect(Rect(0, 0, wd, h));
  // The axes, dotted.
  for (int x = 0; x < wd; x += 2) c.SetPixel(x, h / 2, clTeal);
  for (int v = 0; v < h; v += 2) c.SetPixel(wd / 2, v, clTeal);
  // Curve value 0 maps to row 4 and 1 to row h - 4, leaving four pixels at each edge: with h =
  // 127, rows 4 to 123.
  auto rowOf = [&](int j) { return static_cast<int>((h - 8) * double(curve_[j]) + 4); };
  c.Pen = {clTeal, 2, TPenMode::pmCopy, TPenStyle::psSolid};
  c.MoveTo(0, rowOf(0));
  // Columns 4 to wd - 5 take samples in proportion: px = 4 takes sample 0 and px = 122 takes (118
  // / 119) * 127, truncated to 125; the line starts at column 0 on the first sample and ends at
  // column wd on the last.
  for (int px = 4; px <= wd - 5; ++px) c.LineTo(px, rowOf(static_cast<int>(double(px - 4) / (wd - 8) * 127)));
  c.LineTo(wd, rowOf(BoxSize - 1));
  FunctionPaintBox->Invalidate();
}
