#include "core/Smoothing.h"

#include <cmath>

SXOnePoleCoefficients SXOnePoleRule(double fc, double rate) {
  const double c = 2.0 - std::cos(SXTwoPi * fc / rate);
  const float p = static_cast<float>(c - std::sqrt(c * c - 1.0));
  return {p, static_cast<float>(1.0 - double(p))};
}

// Same arithmetic as Tick, with the state in locals: `out` could alias it.
void SXDCBlocker::Process(const SXSignal& in, SXSignal& out) {
  const double gg = g, rr = R;
  float px = x1, py = y1;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    const float x = in[i];
    py = static_cast<float>(gg * x - gg * px + rr * py);
    px = x;
    out[i] = py;
  }
  x1 = px;
  y1 = py;
}

void SXSmoother::SetCutoff(double fc) {
  const auto c = SXOnePoleRule(fc, rate);
  b = c.pole;
  a = c.gain;
}

// The target's share is the same for every sample of a block.
void SXSmoother::ScaleBlock(const SXSignal& in, SXSignal& out) {
  const double at = double(a) * target, bb = b;
  float cur = current;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    cur = static_cast<float>(at + bb * cur);
    out[i] = cur * in[i];
  }
  current = cur;
  Flush();
}

void SXSmoother::ScaleAddBlock(const SXSignal& in, SXSignal& out) {
  const double at = double(a) * target, bb = b;
  float cur = current;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    cur = static_cast<float>(at + bb * cur);
    out[i] = static_cast<float>(double(out[i]) + double(cur) * in[i]);
  }
  current = cur;
  Flush();
}

void SXSmoother::ScaleInPlace(SXSignal& signal) { ScaleBlock(signal, signal); }

void SXVInterp::ScaleBlock(const SXSignal& in, SXSignal& out) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) out[i] = static_cast<float>(in[i] * Step());
}

void SXVInterp::ScaleAddBlock(const SXSignal& in, SXSignal& out) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) out[i] = static_cast<float>(out[i] + in[i] * Step());
}

void SXOnePoleLowpass::Process(const SXSignal& in, SXSignal& out) {
  const double gg = g, pp = p;
  float st = s;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    st = static_cast<float>(gg * in[i] + pp * st);
    out[i] = st;
  }
  s = st;
}

void SXOnePoleHighpass::Process(const SXSignal& in, SXSignal& out) {
  const double pp = p;
  float st = s;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    const float x = in[i];
    const float y = static_cast<float>(pp * (double(st) + x));
    st = static_cast<float>(double(y) - x);
    out[i] = y;
  }
  s = st;
}

void GateSmallSamples(float threshold, SXSignal& signal) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    const float x = signal[i];
    if (x > -threshold && x < threshold) signal[i] = 0.0f;
  }
}

void MixWetDryCoefficients(double mix, float c[2]) {
  const double m = static_cast<float>(mix);
  const double a = m * 1.5708 - 0.785398;
  c[0] = static_cast<float>((std::cos(a) + std::sin(a)) * 0.707);
  c[1] = static_cast<float>((std::cos(a) - std::sin(a)) * 0.707);
}

void MixWetDry(const float c[2], const SXSignal& dry, SXSignal& wet) {
  const double c0 = c[0], c1 = c[1];
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) wet[i] = static_cast<float>(wet[i] * c0 + dry[i] * c1);
}
