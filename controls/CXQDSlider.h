#pragma once
// The linear slider: a sunken groove with one bevelled thumb. The thumb is cut
// from a pre-rendered strip through a sliding window, so moving it is one copy.
#include <functional>
#include <memory>

#include "controls/SliderFace.h"
#include "controls/ValueScales.h"
#include "platform/ui/Control.h"

enum class CXQDSliderOrientation { soHorizontal, soVertical };
enum class CXQDSliderScale { scLinear, scLogarithmic, scOctave };

struct SliderGeometry {
  int Length = 0;  // along the travel
  int Breadth = 0; // across it
  int Margin = 0;  // tick room on each long side
  int Travel = 0;  // thumb travel in pixels
};
SliderGeometry SliderGeometryOf(int w, int h, CXQDSliderOrientation o, TTickStyle ticks);
// Offset of the visible window into the strip for a position.
int SliderWindowOffset(int w, int h, CXQDSliderOrientation o, double position);
// Screen coordinate (y for vertical, x for horizontal) of a tick at offset t.
int SliderTickCoordinate(int w, int h, CXQDSliderOrientation o, int t);

class CXQDSlider : public CXTickedControl {
public:
  explicit CXQDSlider(QWidget* parent = nullptr);
  ~CXQDSlider() override;

  double Value() const { return ValueOfPosition(position_, min_, max_, Kind()); }
  double Position() const { return position_; }
  bool EndTicks() const { return endTicks_; }
  CXQDSliderOrientation Orientation() const { return orientation_; }
  CXQDSliderScale Scale() const { return scale_; }

  void SetMin(double v);
  void SetMax(double v);
  void SetValue(double v);
  void SetEndTicks(bool on) { endTicks_ = on; }
  void SetOrientation(CXQDSliderOrientation o);
  void SetScale(CXQDSliderScale s);

  bool HasStrips() const { return strip_ != nullptr; }

  std::function<void(QWidget* sender, double value)> OnChange;

protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  // Values set while loading drew nothing.
  void Loaded() override { DrawThumb(false, false); }

private:
  ValueScaleKind Kind() const {
    return scale_ == CXQDSliderScale::scLogarithmic ? ValueScaleKind::Logarithmic
           : scale_ == CXQDSliderScale::scOctave    ? ValueScaleKind::Octave
                                                    : ValueScaleKind::Linear;
  }
  bool Vertical() const { return orientation_ == CXQDSliderOrientation::soVertical; }
  SliderFace Face() const;
  void BuildStrips();
  void DrawThumb(bool pressed, bool force);
  void DrawTick(int t, bool longTick);

  double position_ = 0;
  bool endTicks_ = true;
  CXQDSliderOrientation orientation_ = CXQDSliderOrientation::soVertical;
  CXQDSliderScale scale_ = CXQDSliderScale::scLinear;
  int lastX_ = 0, lastY_ = 0;
  int vOffset_ = -1, hOffset_ = -1;
  bool leftHeld_ = false;
  std::unique_ptr<TBitmap> strip_;
  std::unique_ptr<TBitmap> pressedStrip_;
  int stripW_ = 0, stripH_ = 0;
};
