/*
 * Tunes a band-pass biquad from a clamped centre and Q and runs it over blocks, either alone in
 * Process or four at a time in ProcessInPlace. ProcessInPlace interleaves independent filters so
 * their recursions overlap, and sends any filters left over through Process. Both keep the history
 * in locals during the block and store it at the end.
 */
#include "core/BandPass.h"

#include "core/Within.h"

#include <cmath>

PFBandPass::PFBandPass() { SetCoefficients(440.0, 1.0); }

void PFBandPass::SetCoefficients(double frequency, double q) {
  // w is the centre in radians per sample; a centre of 30000 Hz is tuned as 22000.
  const double w = 6.283185307179586 * SXWithin(frequency, MinFrequency, MaxFrequency) / SXSampleRate;
  const double alpha = std::sinh(1.0 / (2.0 * SXWithin(q, MinQ, MaxQ))) * std::sin(w);
  rawA0 = 1.0 + alpha;
  rawA1 = -2.0 * std::cos(w);
  rawA2 = 1.0 - alpha;
  rawB0 = alpha;
  rawB2 = -alpha;
  // Dividing by a0 lets Tick and the block loops leave a0 out of the recursion.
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

void PFBandPass::ProcessInPlace(PFBandPass* const* filters, SXSignal* const* blocks, int count) {
  constexpr int kWays = 4;
  int k = 0;
  // Whole groups of four: with count 10, two groups cover filters 0 to 7, and filters 8 and 9 go
  // through Process.
  for (; k + kWays <= count; k += kWays) {
    double c0[kWays], c2[kWays], d1[kWays], d2[kWays];
    float px1[kWays], px2[kWays], py1[kWays], py2[kWays];
    float* s[kWays];
    for (int j = 0; j < kWays; ++j) {
      const PFBandPass& f = *filters[k + j];
      c0[j] = f.b0, c2[j] = f.b2, d1[j] = f.a1, d2[j] = f.a2;
      px1[j] = f.x1, px2[j] = f.x2, py1[j] = f.y1, py2[j] = f.y2;
      s[j] = blocks[k + j]->data();
    }
    for (std::uint32_t i = 0; i < SXBlockSize; ++i)
      for (int j = 0; j < kWays; ++j) {
        const float x = s[j][i];
        const float y = static_cast<float>(c0[j] * x + c2[j] * px2[j] - d1[j] * py1[j] - d2[j] * py2[j]);
        px2[j] = px1[j];
        px1[j] = x;
        py2[j] = py1[j];
        py1[j] = y;
        s[j][i] = y;
      }
    for (int j = 0; j < kWays; ++j) {
      PFBandPass& f = *filters[k + j];
      f.x1 = px1[j], f.x2 = px2[j], f.y1 = py1[j], f.y2 = py2[j];
    }
  }
  for (; k < count; ++k) filters[k]->Process(*blocks[k], *blocks[k]);
}
