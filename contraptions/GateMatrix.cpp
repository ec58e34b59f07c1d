#include "contraptions/GateMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Units.h"

PFGateMatrix::PFGateMatrix(SXDynSigContext* context, int n)
    : SXSignalProcessor(context, n, n), size(n), gains(std::size_t(n) * std::size_t(n), 0.0) {}

std::string PFGateMatrix::GateName(int input, int output) {
  char name[32];
  std::snprintf(name, sizeof name, "Gate%d_%d", input, output);
  return name;
}

void PFGateMatrix::RegisterProperties(SXStaticPropertyTable::ClassInfo& info,
                                      const SXStaticPropertyTable& table) {
  info.AddProperty(table, FadeTime, "FadeTime", SXTimeMillisecondsUnits::Instance, 0.0, MaxFadeTime, true);
  for (int i = 1; i <= size; ++i)
    for (int j = 1; j <= size; ++j)
      info.AddProperty(table, Gate(i, j), GateName(i, j), SXAbstractUnits::Instance, 0.0, 1.0, true);
}

void PFGateMatrix::Process() {
  if (FadeTime.TestAndClearChanged()) {
    // A fade time that is no number fades at once, as 0 does; so does one so
    // short that its frequency overflows (the cosine of infinity is NaN).
    // Otherwise 1 <= c <= 3, so 0 < b <= 1 and 0 <= a < 1: each gain stays
    // between 0 and 1, and no NaN can ever reach it.
    const double ms = FadeTime.GetValue();
    const double t = std::isfinite(ms) && ms > 0.0 ? std::min(ms, MaxFadeTime) * 0.001 : 0.0;
    const double w = t != 0.0 ? 2.0 * 3.1415926 * (1.0 / t) / SXSampleRate : 0.0;
    if (t != 0.0 && std::isfinite(w)) {
      const double c = 2.0 - std::cos(w);
      b = c - std::sqrt(c * c - 1.0);
      a = 1.0 - b;
    } else {
      a = 1.0;
      b = 0.0;
    }
  }
  for (int j = 1; j <= size; ++j) Route(j);
}

namespace {
// One gate's part in an output: its input, its gain and where the gain goes.
struct Lane {
  const float* in;
  double* gain;
  bool on;
};

bool Settled(const Lane& l) { return l.on ? *l.gain == 1.0 : *l.gain == 0.0; }
} // namespace

// Output j is input 1 through its gate, plus each further input through its
// gate, in that order. Settled gates cost one copy, one add or nothing. Gates
// in transition run the smoother sample by sample until the gain passes
// 0.9999999 or falls below 1e-7, where it becomes exactly 1 or 0; then the
// whole output is made sample by sample, all inputs at once, with the same
// sums in the same order as one gate after the other.
void PFGateMatrix::Route(int j) {
  SXSignal& out = OutletSignal(j - 1);
  Lane lanes[MaxSize];
  bool moving = false;
  for (int i = 1; i <= size; ++i) {
    lanes[i - 1] = {InletSignal(i - 1).data(), &gains[std::size_t((i - 1) * size + (j - 1))],
                    Gate(i, j).GetValue()};
    moving = moving || !Settled(lanes[i - 1]);
  }
  if (!moving) {
    if (lanes[0].on)
      out.Assign(InletSignal(0));
    else
      out.Fill(0.0f);
    for (int i = 1; i < size; ++i)
      if (lanes[i].on) out.Add(InletSignal(i));
    return;
  }
  double g[MaxSize], target[MaxSize];
  bool still[MaxSize];
  for (int i = 0; i < size; ++i) {
    g[i] = *lanes[i].gain;
    target[i] = lanes[i].on ? a : 0.0;
    still[i] = Settled(lanes[i]);
  }
  for (std::uint32_t k = 0; k < SXBlockSize; ++k) {
    float o = 0.0f;
    for (int i = 0; i < size; ++i) {
      if (still[i]) {
        if (lanes[i].on) o = i == 0 ? lanes[i].in[k] : o + lanes[i].in[k];
        continue;
      }
      double v = b * g[i] + target[i];
      if (lanes[i].on ? v > 0.9999999 : v < 1e-7) v = lanes[i].on ? 1.0 : 0.0;
      g[i] = v;
      o = i == 0 ? static_cast<float>(lanes[i].in[k] * v) : static_cast<float>(o + lanes[i].in[k] * v);
    }
    out[k] = o;
  }
  for (int i = 0; i < size; ++i) *lanes[i].gain = g[i];
}

void PFGateMatrix::Clear() {
  MarkValuesChanged();
  std::fill(gains.begin(), gains.end(), 0.0);
  a = 1.0;
  b = 0.0;
}
