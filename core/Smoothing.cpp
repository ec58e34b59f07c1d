/*
 * Runs the block loops behind the small per-sample helpers. Each copies its state into locals for
 * the SXBlockSize-sample loop and stores it back once at the end. Where a loop reads in[i] before
 * it writes out[i] in the same iteration, the input and output may be the same signal. The DC
 * blocker chooses its template variant once per block, by whether a noise source was passed,
 * rather than testing for noise on every sample.
 */
#include "core/Smoothing.h"

#include "core/HotLoops.h"
#include "core/Noise.h"

#include <cmath>

// Worked example: fc 10 Hz at 44100 gives c about 1.000001, a pole about 0.998576 and a gain about
// 0.001424. fc 0 gives c 1, pole 1 and gain 0, so a smoother holds its current value. The gain is
// taken from the already rounded float pole, so pole plus gain stays 1 to within one float
// rounding.
SXOnePoleCoefficients SXOnePoleRule(double fc, double rate) {
  const double c = 2.0 - std::cos(SXTwoPi * fc / rate);
  const float p = static_cast<float>(c - std::sqrt(c * c - 1.0));
  return {p, static_cast<float>(1.0 - double(p))};
}

namespace {
// The state in locals, which `out` cannot alias, so it stays in registers.
template <bool Fused, bool Noisy>
[[gnu::always_inline]] inline void DCBlock(SXDCBlocker& state, SXNoiseSource* noise, const float* in,
                                           float* out) {
  SXDCBlocker dc = state;
  SXNoiseSource n = Noisy ? *noise : SXNoiseSource{};
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) out[i] = dc.Tick<Fused>(Noisy ? n.Next() + in[i] : in[i]);
  state = dc;
  if (Noisy) *noise = n;
}
} // namespace

// Outside the anonymous namespace: some compilers take the variant they do
// not call directly for unused.
PF_PLAIN_VARIANT void SXRunDCBlocker(SXDCBlocker& state, SXNoiseSource* noise, const float* in, float* out) {
  noise ? DCBlock<false, true>(state, noise, in, out) : DCBlock<false, false>(state, noise, in, out);
}

#if PF_FMA_VARIANTS
PF_FMA_VARIANT void SXRunDCBlocker(SXDCBlocker& state, SXNoiseSource* noise, const float* in, float* out) {
  noise ? DCBlock<true, true>(state, noise, in, out) : DCBlock<true, false>(state, noise, in, out);
}
#endif

void SXDCBlocker::Process(const SXSignal& in, SXSignal& out) {
  SXRunDCBlocker(*this, nullptr, in.data(), out.data());
}

void SXDCBlocker::ProcessWithNoise(SXNoiseSource& noise, const SXSignal& in, SXSignal& out) {
  SXRunDCBlocker(*this, &noise, in.data(), out.data());
}

// rate is the update rate. A smoother stepped once per block but left at 44100 responds
// SXBlockSize times more slowly than fc asks.
void SXSmoother::SetCutoff(double fc) {
  const auto c = SXOnePoleRule(fc, rate);
  b = c.pole;
  a = c.gain;
}

// The target's share is the same for every sample of a block.
void SXSmoother::ScaleBlock(const SXSignal& in, SXSignal& out) {
  // at is the target's share and stays fixed for the block, so only the recurrence on cur runs per
  // sample. in[i] is read before out[i] is written, which is what lets ScaleInPlace pass one
  // signal as both.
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
  // Step runs before each sample is used. From 0, SetTarget(1.0) over 256 steps gives sample 0 the
  // value 1/256 and sample 255 the target; a shorter ramp holds the target for the rest of the
  // block.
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
    // NaN fails both comparisons and is left as it is; a threshold of 0 or below zeroes nothing.
    if (x > -threshold && x < threshold) signal[i] = 0.0f;
  }
}

void MixWetDryCoefficients(double mix, float c[2]) {
  const double m = static_cast<float>(mix);
  // The mix is rounded to float first. Mix 0 gives c[0] about 0 and c[1] about 1.0, so only the
  // dry signal passes; mix 1 gives c[0] about 1.0 and c[1] about 0.
  const double a = m * 1.5708 - 0.785398;
  c[0] = static_cast<float>((std::cos(a) + std::sin(a)) * 0.707);
  c[1] = static_cast<float>((std::cos(a) - std::sin(a)) * 0.707);
}

namespace {
PF_HOT_LOOP void Mix(double c0, double c1, const float* dry, float* wet) {
  PF_INDEPENDENT_ITERATIONS
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) wet[i] = static_cast<float>(wet[i] * c0 + dry[i] * c1);
}
} // namespace

void MixWetDry(const float c[2], const SXSignal& dry, SXSignal& wet) {
  Mix(c[0], c[1], dry.data(), wet.data());
}
