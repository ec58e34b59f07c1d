/*
 * Maps between a 0..1 position and a value in Min..Max for the three scale kinds, and lists the
 * tick values and their pixel offsets. CXTickedControl holds the range and tick settings and
 * repaints when they change.
 */
#include "controls/ValueScales.h"

#include <cmath>

namespace {

bool CurveDefined(double min, double max, ValueScaleKind kind) {
  if (kind == ValueScaleKind::Linear) return true;
  return min > 0 && max > 0 && std::isfinite(min) && std::isfinite(max);
}

// The base-2 logarithm of x.
double B(double x) { return std::log10(x) / std::log10(2.0); }

} // namespace

double ValueOfPosition(double p, double min, double max, ValueScaleKind kind) {
  if (!CurveDefined(min, max, kind)) kind = ValueScaleKind::Linear;
  switch (kind) {
  case ValueScaleKind::Logarithmic:
    // Both curves come to min * (max / min)^p: for min 20, max 20000 and p = 0.5 the value is
    // about 632.5.
    return std::pow(10.0, std::log10(min) + (std::log10(max) - std::log10(min)) * p);
  case ValueScaleKind::Octave:
    return std::pow(2.0, B(min) + (B(max) - B(min)) * p);
  case ValueScaleKind::Linear:
    break;
  }
  return min + (max - min) * p;
}

double PositionOfValue(double x, double min, double max, ValueScaleKind kind) {
  // These tests run before any logarithm; !(x >= min) also takes a NaN, and with a reversed range
  // every x falls to one of them.
  if (x > max) return 1.0;
  if (!(x >= min)) return 0.0;
  if (!CurveDefined(min, max, kind)) kind = ValueScaleKind::Linear;
  double p;
  switch (kind) {
  case ValueScaleKind::Logarithmic:
    p = (std::log10(x) - std::log10(min)) / (std::log10(max) - std::log10(min));
    break;
  case ValueScaleKind::Octave:
    p = (B(x) - B(min)) / (B(max) - B(min));
    break;
  default:
    p = (x - min) / (max - min);
    break;
  }
  // An empty or reversed range has no position inside it.
  if (!std::isfinite(p)) return 0.0;
  return p < 0 ? 0.0 : p > 1 ? 1.0 : p;
}

TickValueSet TickValues(TTickStyle style, double min, double max, double frequency,
                        const std::vector<double>& manualTicks) {
  TickValueSet t;
  if (style == TTickStyle::tsNone) return t;
  t.Ends = {min, max};
  if (style == TTickStyle::tsManual) {
    t.Intermediate = manualTicks;
  } else if (frequency > 0 && std::isfinite(frequency)) {
    // Values step from min + frequency up to but not including max: 0 to 1 at 0.25 gives 0.25, 0.5
    // and 0.75.
    for (double v = min + frequency; v < max && int(t.Intermediate.size()) < kMaxAutoTicks; v += frequency) {
      t.Intermediate.push_back(v);
      if (v + frequency <= v) break; // the spacing is lost in the value's precision
    }
  }
  return t;
}

int TickOffset(double value, int travel, double min, double max, ValueScaleKind kind) {
  // The cast truncates toward zero, so a position of 0.999 on a 100-pixel travel gives 99; only
  // values at or above Max reach travel.
  return int(travel * PositionOfValue(value, min, max, kind));
}

void CXTickedControl::SetFrequency(double v) {
  frequency_ = v;
  if (tickStyle_ == TTickStyle::tsAuto) Repaint();
}

void CXTickedControl::SetTickStyle(TTickStyle s) {
  tickStyle_ = s;
  Repaint();
}
