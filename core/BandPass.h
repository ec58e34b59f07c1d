// Band-pass biquad with 0 dB at its centre frequency, set by centre and Q.
// Used by filter banks whose centres move every block and by grains that
// each filter what they read.
#pragma once

#include "core/Signal.h"

struct PFBandPass {
  // Centres outside these, Q below or above them (or NaN) are taken at the
  // nearest end: inside them the poles always stay inside the unit circle.
  static constexpr double MinFrequency = 1.0;
  static constexpr double MaxFrequency = 22000.0;
  static constexpr double MinQ = 0.5;
  static constexpr double MaxQ = 1000.0;

  // History cleared, tuned to 440 Hz with Q 1.
  PFBandPass();

  // alpha = sinh(1 / 2Q) sin w; a0 = 1 + alpha, a1 = -2 cos w, a2 = 1 - alpha,
  // b0 = alpha, b1 = 0, b2 = -alpha; then all divided by a0. Any thread that
  // owns the record; no allocation.
  void SetCoefficients(double frequency, double q);
  void Clear() { x1 = x2 = y1 = y2 = 0.0f; }

  // y = b0 x + b2 x2 - a1 y1 - a2 y2 in double, kept as float. Double is far
  // wider than the float kept; x87 long double would cost a bank of 50 of
  // these several times its block's budget.
  float Tick(float x) {
    const float y = static_cast<float>(b0 * x + b2 * x2 - a1 * y1 - a2 * y2);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
  // `in` and `out` may be the same signal.
  void Process(const SXSignal& in, SXSignal& out);
  // Process for several filters, each on its own signal in place, their
  // chains of steps side by side: the same samples, in a fraction of the
  // time each alone takes, for banks and the grains of one block.
  static void ProcessInPlace(PFBandPass* const* filters, SXSignal* const* blocks, int count);

  // As computed, before dividing by a0.
  double rawA0 = 1.0, rawA1 = 0.0, rawA2 = 0.0, rawB0 = 0.0, rawB2 = 0.0;
  // Normalised; the feed-forward b1 is 0 and not kept.
  double b0 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
};
