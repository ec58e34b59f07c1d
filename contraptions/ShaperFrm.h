// The "Shaper" editor: input and output gain, the 28 harmonic weightings as
// bars drawn with the mouse (alone, the odd or the even ones, or all along a
// line), and the shaping function they make.
#pragma once

#include <utility>

#include "contraptions/Shaper.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Input.h"
#include "ui/ContraptionForm.h"

class CXQDSlider;
class QFrame;
class QLabel;
class QTimer;
class TPaintBox;

// What a drag of the bars changes: nothing (the pointer is away), one bar,
// the odd-indexed bars (Ctrl), the even-indexed ones (Shift) or every bar
// (both keys).
enum ShaperEditMode : int { emNone = 0, emOne = 1, emOdd = 2, emEven = 3, emAll = 4 };

// The mode for the keys held, while dragging or with the pointer over the bars.
ShaperEditMode ShaperEditModeFor(bool dragging, bool pointerInside, TShiftState keys);

// Where the bars lie in a square box: bar n at x = n * BarWidth + Margin +
// HalfBar, from the baseline (value 0) up to the margin line (value 1); the
// numbers go under the baseline.
struct ShaperBars {
  int BarWidth = 0;
  int HalfBar = 0;
  int Margin = 0;
  int Baseline = 0;

  // For a box of `width` and `height` whose numbers are `textHeight` high.
  static ShaperBars For(int width, int height, int textHeight);
  // The bar and value a point picks; the bar is held to those the mode edits.
  std::pair<int, float> HitTest(int x, int y, ShaperEditMode mode) const;
  TPoint BarPoint(int index, float value) const;
  // Whether a point lies over the bars.
  bool Inside(int x, int y) const;
};

// One step of a drag to bar `index` at `value`: the bars the mode edits, from
// that bar towards the bar the drag came from (not included), on the line
// between the two. `dragIndex` is where the drag is now.
void ShaperDragWeights(ShaperEditMode mode, int index, float value, int& dragIndex,
                       double weights[PFShaper::WeightCount]);

class TShaperForm : public TContraptionForm {
public:
  static constexpr int BoxSize = 127;

  // GUI thread.
  explicit TShaperForm(PFContraption* contraption, QWidget* parent = nullptr);

  // The weights changed: both pictures are drawn again.
  void WeightsChanged();
  void HarmonicsPaintBoxMouseDown(TMouseButton button, int x, int y);
  void HarmonicsPaintBoxMouseMove(int x, int y);
  void HarmonicsPaintBoxMouseUp(TMouseButton button);
  void EditModeTimerTimer();

  const ShaperBars& Bars() const { return bars_; }
  ShaperEditMode EditMode() const { return editMode_; }
  bool Dragging() const { return dragging_; }
  const TBitmap& HarmonicsBitmap() const { return harmonics_; }
  const TBitmap& FunctionBitmap() const { return function_; }
  // The function as drawn, 0 (top) to 1 (bottom), one value per column.
  const float* DisplayCurve() const { return curve_; }

  QLabel* Label4;
  QLabel* Label5;
  CXQDSlider* InGainSlider;
  CXQDSlider* OutGainSlider;
  QLabel* Label2;
  QLabel* Label3;
  QFrame* Panel1;
  TPaintBox* HarmonicsPaintBox;
  QFrame* Panel2;
  TPaintBox* FunctionPaintBox;
  QTimer* EditModeTimer;
  PFShaper* Processor;

private:
  // The mode for the keys held and the pointer now.
  ShaperEditMode CurrentEditMode() const;
  void DragStep(int x, int y);
  void DrawHarmonics();
  void DrawFunction();

  bool dragging_ = false;
  int dragIndex_ = 0;
  ShaperEditMode editMode_ = emNone;
  ShaperBars bars_;
  TBitmap harmonics_;
  TBitmap function_;
  float curve_[BoxSize] = {};
};
