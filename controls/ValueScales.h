#pragma once
// The value model the knob and the sliders share: a position 0..1 between Min
// and Max, mapped linearly, logarithmically or by octaves, and the values that
// get tick marks.
#include <vector>

#include "platform/ui/Control.h"

enum class ValueScaleKind { Linear, Logarithmic, Octave };

// A logarithmic or octave range with a bound of zero or below, or a non-finite
// bound, has no such curve; it is then mapped linearly so the control still
// shows something sensible.
double ValueOfPosition(double position, double min, double max, ValueScaleKind kind);
// Pinned to 0 below Min (and for a value that is not a number), to 1 above Max.
double PositionOfValue(double value, double min, double max, ValueScaleKind kind);

// At most this many automatic ticks are produced, however small the spacing.
constexpr int kMaxAutoTicks = 1000;

struct TickValueSet {
  std::vector<double> Ends;         // Min, Max (none for tsNone)
  std::vector<double> Intermediate; // in drawing order
};
TickValueSet TickValues(TTickStyle style, double min, double max, double frequency,
                        const std::vector<double>& manualTicks);
// A tick's pixel offset from the Min end of a travel of `travel` pixels.
int TickOffset(double value, int travel, double min, double max, ValueScaleKind kind);

// Manual ticks: AddTick puts the newest value first.
class ManualTickList {
public:
  void AddTick(double value) { values_.insert(values_.begin(), value); }
  void ClearTicks() { values_.clear(); }
  const std::vector<double>& Values() const { return values_; }

private:
  std::vector<double> values_;
};

// The range and tick settings the knob and the sliders share.
class CXTickedControl : public TCustomControl {
public:
  double Min() const { return min_; }
  double Max() const { return max_; }
  double Frequency() const { return frequency_; }
  TTickStyle TickStyle() const { return tickStyle_; }

  // A new spacing shows at once only where the ticks are automatic.
  void SetFrequency(double v);
  void SetTickStyle(TTickStyle s);
  void AddTick(double v) { ticks_.AddTick(v); }
  void ClearTicks() { ticks_.ClearTicks(); }

protected:
  explicit CXTickedControl(QWidget* parent) : TCustomControl(parent) {}

  ManualTickList ticks_;
  double min_ = 0, max_ = 1;
  TTickStyle tickStyle_ = TTickStyle::tsNone;
  double frequency_ = 1;
};
