#include "core/BandPass.h"

#include "core/Within.h"

#include <cmath>

PFBandPass::PFBandPass() { SetCoefficients(440.0, 1.0); }

void PFBandPass::SetCoefficients(double frequency, double q) {
  const double w = 6.283185307179586 * SXWithin(frequency, MinFrequency, MaxFrequency) / SXSampleRate;
  const double alpha = std::sinh(1.0 / (2.0 * SXWithin(q, MinQ, MaxQ))) * std::sin(w);
  rawA0 = 1.0 + alpha;
  rawA1 = -2.0 * std::cos(w);
  rawA2 = 1.0 - alpha;
  rawB0 = alpha;
  rawB2 = -alpha;
  b0 = rawB0 / rawA0;
  b2 = rawB2 / rawA0;
  a1 = rawA1 / rawA0;
  a2 = rawA2 / rawA0;
}

// The history in locals: `out` could alias it.
void PFBandPass::Process(const SXSignal& in, SXSignal& out) {
  const double c0 = b0, c2 = b2, d1 = a1, d2 = a2;
  float px1 = x1, px2 = x2, py1 = y1, py2 = y2;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    const float x = in[i];
    const float y = static_cast<float>(c0 * x + c2 * px2 - d1 * py1 - d2 * py2);
    px2 = px1;
    px1 = x;
    py2 = py1;
    py1 = y;
    out[i] = y;
  }
  x1 = px1;
  x2 = px2;
  y1 = py1;
  y2 = py2;
}
