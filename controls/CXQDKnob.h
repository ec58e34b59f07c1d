#pragma once
// The rotary knob: a bevelled dial whose pointer sweeps 270 degrees from lower
// left (Min) over the top to lower right (Max), turned by vertical drags.
#include <array>
#include <functional>
#include <optional>

#include "controls/ValueScales.h"
#include "platform/ui/Control.h"

enum class CXQDKnobScale { ksLinear, ksLogarithmic };

using TValueEvent = std::function<void(QWidget* sender, double value)>;

// The point at angle phi on the ellipse inscribed in (x, y, w, h): pi/4 is
// lower left, pi the top, 7pi/4 lower right.
struct KnobPointF {
  double x, y;
};
KnobPointF KnobEllipsePoint(double phi, double x, double y, double w, double h);
// The pointer angle of a position.
double KnobAngle(double position);

struct KnobFace {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};
// The face square (inside the bevel) of a client of w x h with or without ticks.
KnobFace KnobFaceRect(int w, int h, bool ticks);
// The pointer polygon P0..P3 drawn in a face.
std::array<TPoint, 4> KnobPointerPolygon(const KnobFace& face, double position);

class CXQDKnob : public CXTickedControl {
public:
  explicit CXQDKnob(QWidget* parent = nullptr);

  double Value() const;
  double Position() const { return position_; }
  CXQDKnobScale Scale() const { return scale_; }

  void SetMin(double v);
  void SetMax(double v);
  void SetValue(double v);
  void SetScale(CXQDKnobScale s);

  const KnobFace& Face() const { return face_; }
  const std::optional<std::array<TPoint, 4>>& PointerPolygon() const { return pointer_; }

  TValueEvent OnChange;

protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void Loaded() override { DrawPointer(); }

private:
  ValueScaleKind Kind() const {
    return scale_ == CXQDKnobScale::ksLogarithmic ? ValueScaleKind::Logarithmic : ValueScaleKind::Linear;
  }
  void DrawPointer();

  int lastX_ = 0, lastY_ = 0;
  std::optional<std::array<TPoint, 4>> pointer_;
  KnobFace face_;
  int tickLength_ = 4;
  double position_ = 0;
  CXQDKnobScale scale_ = CXQDKnobScale::ksLinear;
};
