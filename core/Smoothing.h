// Small per-sample helpers used inside block processing: DC blocking, parameter
// smoothing and ramps, one-pole filters, the tiny-sample gate and the wet/dry
// mix. Plain records, owned by value; nothing here allocates or locks.
// State is stored as float; products and sums are formed in double and rounded
// once when stored.
#pragma once

#include "core/HotLoops.h"
#include "core/Signal.h"

#include <cstdint>

struct SXNoiseSource;

// pi as the whole library takes it, so coefficients match stored settings.
inline constexpr double SXPi = 3.1415926;
inline constexpr double SXHalfPi = 1.5707963;
inline constexpr double SXTwoPi = 6.2831852;
inline constexpr float SXTwoPiF = 6.283185f;

// Pole and gain of every one-pole filter and smoother for a cutoff fc (Hz) at
// `rate` updates per second: c = 2 - cos(2 pi fc / rate), p = c - sqrt(c^2 - 1),
// g = 1 - p.
struct SXOnePoleCoefficients {
  float pole;
  float gain;
};
SXOnePoleCoefficients SXOnePoleRule(double fc, double rate);

// First-order DC blocker, y[n] = g (x[n] - x[n-1]) + R y[n-1].
struct SXDCBlocker {
  static constexpr float g = 0.999827f;
  static constexpr float R = 0.999655f;

  float x1 = 0.0f;
  float y1 = 0.0f;

  void Clear() { x1 = y1 = 0.0f; }
  // Fused: R * y1 (exact in double) and the sum in one rounding, as HotLoops.h
  // explains; for callers built for processors that have it.
  template <bool Fused = false> float Tick(float x) {
    const float y = static_cast<float>(SXMulAdd<Fused>(double(R), y1, double(g) * x - double(g) * x1));
    x1 = x;
    y1 = y;
    return y;
  }
  // `in` and `out` may be the same signal.
  void Process(const SXSignal& in, SXSignal& out);
  // out[i] = Tick(noise.Next() + in[i]): the tiny noise that keeps a recursive
  // path out of denormals, added in the same pass.
  void ProcessWithNoise(SXNoiseSource& noise, const SXSignal& in, SXSignal& out);
};

// One-pole follower of a target value. The owner chooses rate (44100 when stepped
// per sample, SXSampleRate / SXBlockSize when stepped per block), the starting
// value and the cutoff.
struct SXSmoother {
  float rate = 44100.0f;
  float current = 0.0f;
  float a = 1.0f; // gain on the target
  float b = 0.0f; // pole on the current value
  float target = 0.0f;

  SXSmoother() = default;
  SXSmoother(float updateRate, float initial) : rate(updateRate), current(initial), target(initial) {}

  void SetCutoff(double fc);
  void SetTarget(double t) { target = static_cast<float>(t); }
  // Once-per-block use; never flushes.
  float Step() {
    current = static_cast<float>(double(a) * target + double(b) * current);
    return current;
  }
  // Per-sample gain; each ends by flushing a decayed state to an exact 0.
  void ScaleBlock(const SXSignal& in, SXSignal& out);
  void ScaleAddBlock(const SXSignal& in, SXSignal& out);
  void ScaleInPlace(SXSignal& signal);

private:
  void Flush() {
    // Deliberately lopsided: (-1e-8, 1e-7), both ends excluded.
    if (current > -1e-8f && current < 1e-7f) current = 0.0f;
  }
};

// Linear ramp to a target over n steps. The first target ever set is taken at
// once, so a processor does not glide up from 0 when it starts.
struct SXVInterp {
  std::int32_t steps = -1; // -1: no target set yet
  double value = 0.0;
  double increment = 0.0;

  void SetTarget(double t, unsigned n = SXBlockSize) {
    if (steps < 0 || n == 0) {
      steps = 0;
      value = t;
      increment = 0.0;
      return;
    }
    steps = static_cast<std::int32_t>(n);
    increment = (t - value) / n;
  }
  // Steps before the value is used: the last step of a ramp carries the target.
  double Step() {
    if (steps > 0) {
      value += increment;
      --steps;
    }
    return value;
  }
  // Moves a running ramp on by a whole block at once.
  void StepBlock() {
    if (steps > 0) {
      const std::int32_t k = steps < std::int32_t(SXBlockSize) ? steps : std::int32_t(SXBlockSize);
      value += k * increment;
      steps -= k;
    }
  }
  void ScaleBlock(const SXSignal& in, SXSignal& out);
  void ScaleAddBlock(const SXSignal& in, SXSignal& out);
};

// The state and coefficients both one-pole filters keep.
struct SXOnePoleState {
  float s = 0.0f;
  float g = 1.0f;
  float p = 0.0f;

  void SetCutoff(double fc, double rate = SXSampleRate) {
    const auto c = SXOnePoleRule(fc, rate);
    p = c.pole;
    g = c.gain;
  }
};

// s = g x + p s.
struct SXOnePoleLowpass : SXOnePoleState {
  void Process(const SXSignal& in, SXSignal& out);
};

// y[n] = p (x[n] - x[n-1] + y[n-1]); s holds y[n-1] - x[n-1]. g is unused.
struct SXOnePoleHighpass : SXOnePoleState {
  void Process(const SXSignal& in, SXSignal& out);
};

// Zeroes every sample strictly inside (-threshold, threshold).
void GateSmallSamples(float threshold, SXSignal& signal);

// c[0] weighs the wet signal, c[1] the dry one; equal power for every mix.
void MixWetDryCoefficients(double mix, float c[2]);
// wet = wet * c[0] + dry * c[1].
void MixWetDry(const float c[2], const SXSignal& dry, SXSignal& wet);
