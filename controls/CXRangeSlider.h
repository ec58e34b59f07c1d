#pragma once
// A slider for a (low, high) range: one groove, two thumbs. Where the press
// lands and the Shift and Alt keys choose which thumbs move: one, both
// together, or both mirrored. Drawn from two strips through two windows.
#include <functional>
#include <memory>

#include "controls/SliderFace.h"
#include "controls/ValueScales.h"
#include "platform/ui/Control.h"

enum class CXRangeSliderOrientation { rsHorizontal, rsVertical };
enum class CXRangeSliderScale { rscLinear, rscLogarithmic, rscOctave };

// Pixel spans [first, last) along the travel of thumb 0 and thumb 1: rows for
// a vertical slider, columns for a horizontal one.
struct RangeSliderThumbs {
  int First0 = 0, Last0 = 0;
  int First1 = 0, Last1 = 0;
};
RangeSliderThumbs RangeSliderThumbsOf(int w, int h, CXRangeSliderOrientation o, double position0,
                                      double position1);

// Which thumbs move for a grab (-1 none, 0, 1) and the keys held: +1 follows
// the pointer, -1 mirrors it, 0 stays.
struct RangeSliderMotion {
  int Thumb0 = 0;
  int Thumb1 = 0;
};
RangeSliderMotion RangeSliderMotionOf(int grabbed, bool shift, bool alt);
// Applies the motion for a change dv, holding the positions within 0..1 and
// never letting thumb 0 pass thumb 1.
void MoveRangeThumbs(RangeSliderMotion motion, double dv, double& position0, double& position1);

class CXRangeSlider : public CXTickedControl {
public:
  explicit CXRangeSlider(QWidget* parent = nullptr);
  ~CXRangeSlider() override;

  double Value0() const { return ValueOfPosition(position0_, min_, max_, Kind()); }
  double Value1() const { return ValueOfPosition(position1_, min_, max_, Kind()); }
  double Position0() const { return position0_; }
  double Position1() const { return position1_; }
  bool EndTicks() const { return endTicks_; }
  CXRangeSliderOrientation Orientation() const { return orientation_; }
  CXRangeSliderScale Scale() const { return scale_; }
  // -1 none, else the thumb taken by the last left press.
  int GrabbedThumb() const { return grabbed_; }

  void SetMin(double v);
  void SetMax(double v);
  void SetValue0(double v);
  void SetValue1(double v);
  void SetEndTicks(bool on) { endTicks_ = on; }
  void SetOrientation(CXRangeSliderOrientation o);
  void SetScale(CXRangeSliderScale s);

  bool HasStrips() const { return strip_ != nullptr; }

  std::function<void(QWidget* sender, double value0, double value1)> OnChange;

protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void keyPressEvent(QKeyEvent*) override;
  void keyReleaseEvent(QKeyEvent*) override;
  void Loaded() override { DrawWindows(false, false, false); }

private:
  ValueScaleKind Kind() const {
    return scale_ == CXRangeSliderScale::rscLogarithmic ? ValueScaleKind::Logarithmic
           : scale_ == CXRangeSliderScale::rscOctave    ? ValueScaleKind::Octave
                                                        : ValueScaleKind::Linear;
  }
  bool Vertical() const { return orientation_ == CXRangeSliderOrientation::rsVertical; }
  int Margin() const { return tickStyle_ != TTickStyle::tsNone ? 5 : 0; }
  int Length() const { return Vertical() ? height() : width(); }
  SliderFace Face() const;
  void BuildStrips();
  void DrawWindows(bool pressed0, bool pressed1, bool force);
  void DrawPressedForKeys(bool force);
  void DrawTick(int t, bool longTick);

  double position0_ = 0, position1_ = 0;
  bool endTicks_ = true;
  CXRangeSliderOrientation orientation_ = CXRangeSliderOrientation::rsVertical;
  CXRangeSliderScale scale_ = CXRangeSliderScale::rscLinear;
  int lastX_ = 0, lastY_ = 0;
  int grabbed_ = -1;
  TRect src0_, dst0_, src1_, dst1_;
  bool capStart_ = false, capEnd_ = false;
  std::unique_ptr<TBitmap> strip_;
  std::unique_ptr<TBitmap> pressedStrip_;
  int stripW_ = 0, stripH_ = 0;
};
