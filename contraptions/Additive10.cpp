/*
 * Sums ten sine rotations tuned to 1 to 10 times a fundamental that glides toward the clamped
 * Frequency property, one smoother step per block. Process retunes the rotations, copies their
 * states into local arrays and rotates them sample by sample into outlet 0. It then stores the
 * states back and renormalises them. Clear restarts the rotations at harmonics of 100 Hz.
 */
#include "contraptions/Additive10.h"

#include <cstdio>

#include "core/Units.h"
#include "core/Within.h"

SXStaticPropertyTable::ClassInfo PFAdditive10::Info;

PFAdditive10::PFAdditive10(SXDynSigContext* context) : SXSignalProcessor(context, 0, 1) {
  Amp[0].SetValue(1.0);
  for (int k = 0; k < HarmonicCount; ++k) sines[k].SetFrequency((k + 1) * 100.0);
  frequency.SetCutoff(5.0);
}

SXPropertyTable* PFAdditive10::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    info.AddProperty(Table, Frequency, "Frequency", SXFrequencyUnits::Instance, MinFrequency, MaxFrequency,
                     true);
    info.AddProperty(Table, Gain, "Gain", SXGainUnits::Instance, 0.0, 1.0, true);
    char name[16];
    for (int k = 0; k < HarmonicCount; ++k) {
      std::snprintf(name, sizeof name, "Amp_%d", k);
      info.AddProperty(Table, Amp[k], name, SXAbstractUnits::Instance, 0.0, 1.0, true);
    }
  });
}

void PFAdditive10::Process() {
  if (Frequency.TestAndClearChanged())
    frequency.SetTarget(SXWithin(Frequency.GetValue(), MinFrequency, MaxFrequency));
  // Harmonic k + 1 is then set to f + f·k: at f = 110 the third rotation (k = 2) steps at 330 Hz.
  const float f = frequency.Step();
  // Only the steps change: each rotation keeps its phase, so the pitch glides.
  for (int k = 0; k < HarmonicCount; ++k) sines[k].SetFrequency(f + f * k);

  const double gain = SXWithin(Gain.GetValue(), 0.0, 1.0);
  constexpr int n = HarmonicCount;
  float level[n], x[n], y[n];
  double sw[n], cw[n];
  for (int k = 0; k < n; ++k) {
    // Each harmonic's level is amplitude × 0.5 × gain, both clamped: Amp 0.8 and Gain 0.5 give
    // 0.2.
    level[k] = static_cast<float>(SXWithin(Amp[k].GetValue(), 0.0, 1.0) * 0.5 * gain);
    sw[k] = sines[k].sinW;
    cw[k] = sines[k].cosW;
    x[k] = sines[k].x;
    y[k] = sines[k].y;
  }
  // All ten rotations in one pass: their chains of steps are independent, so
  // they overlap. The sum is taken fundamental first, as the harmonics count.
  SXSignal& out = OutletSignal(0);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) {
      // The new y is computed before x is overwritten, since both come from the old x and y.
      const auto ny = static_cast<float>(sw[k] * x[k] + cw[k] * y[k]);
      x[k] = static_cast<float>(cw[k] * x[k] - sw[k] * y[k]);
      y[k] = ny;
      sum = k == 0 ? y[k] * level[k] : sum + y[k] * level[k];
    }
    out[i] = sum;
  }
  for (int k = 0; k < n; ++k) {
    sines[k].x = x[k];
    sines[k].y = y[k];
    sines[k].Renormalise();
  }
}

void PFAdditive10::Clear() {
  MarkValuesChanged();
  for (int k = 0; k < HarmonicCount; ++k) {
    sines[k] = SXRecursiveSine{};
    sines[k].SetFrequency((k + 1) * 100.0);
  }
  // The smoother restarts at 100 Hz, the constructor's starting point; a Frequency read by a later
  // Process glides from there.
  frequency.current = frequency.target = 100.0f;
}
