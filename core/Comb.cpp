#include "core/Comb.h"

#include "core/DelayLine.h"

#include <algorithm>
#include <cmath>

namespace {
// Whole samples to go back (c) and the weight of the older sample's neighbour (f).
struct Tap {
  std::int32_t c;
  float f;
};

// A delay outside 0 ... length - 1 (a corrupt setting, NaN, inf) is clamped, so
// the read always lands inside the buffer; inside that range nothing changes.
inline Tap MakeTap(double delaySamples, std::uint32_t length) {
  float d = static_cast<float>(delaySamples);
  const float maxD = static_cast<float>(length - 1);
  if (!(d >= 0.0f))
    d = 0.0f;
  else if (d > maxD)
    d = maxD;
  // d + 1 is now at least 1 and within int range: a plain truncation.
  std::int32_t c = static_cast<std::int32_t>(d + 1.0f);
  if (c > std::int32_t(length)) c = std::int32_t(length); // maxD rounded up on huge buffers
  return {c, static_cast<float>(c) - d};
}

// A ramp's state held in registers for the length of a block; steps exactly as
// SXVInterp::Step does.
struct LocalRamp {
  explicit LocalRamp(const SXVInterp& r) : steps(r.steps), value(r.value), increment(r.increment) {}
  double Step() {
    if (steps > 0) {
      value += increment;
      --steps;
    }
    return value;
  }
  void StoreTo(SXVInterp& r) const {
    r.steps = steps;
    r.value = value;
  }
  std::int32_t steps;
  double value, increment;
};

// The loop shared by both filters. `body` takes (i, x, y, g), writes out[i] and
// returns the value stored in the buffer. The tap is worked out per sample
// only while the delay moves; a delay at rest (the usual case) takes it once.
template <bool MovingDelay, class Body>
inline void RunLoop(LocalRamp& d, LocalRamp& g, Tap tap, std::uint32_t length, std::int32_t& writeIndex,
                    float* buf, const SXSignal& in, Body body) {
  // Lengths are whole blocks, so the index can only reach the end here.
  std::int32_t w = writeIndex;
  if (w < 0 || w >= std::int32_t(length)) w = 0;
  const auto len = std::int32_t(length);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    const float x = in[i];
    if constexpr (MovingDelay) tap = MakeTap(d.Step(), length);
    std::int32_t r = w - tap.c;
    if (r < 0) r += len;
    const float y = static_cast<float>(buf[r] + (double(buf[r + 1]) - buf[r]) * tap.f);
    const float v = body(i, x, y, g.Step());
    buf[w] = v;
    if (w == 0) buf[length] = v; // guard entry for reads that straddle the end
    ++w;
  }
  writeIndex = w;
}

template <bool BlockDelay, class Body>
inline void RunLoop(SXVInterp& delay, SXVInterp& gain, std::uint32_t length, std::int32_t& writeIndex,
                    float* buf, const SXSignal& in, Body body) {
  if constexpr (BlockDelay) delay.StepBlock();
  LocalRamp d(delay), g(gain);
  if (!BlockDelay && d.steps > 0) {
    RunLoop<true>(d, g, Tap{1, 0.0f}, length, writeIndex, buf, in, body);
    d.StoreTo(delay);
  } else {
    RunLoop<false>(d, g, MakeTap(d.value, length), length, writeIndex, buf, in, body);
  }
  g.StoreTo(gain);
}

double DecayGain(double frequency, double T) {
  // A non-positive or NaN time would make the loop gain reach or pass 1.
  if (!(T > 0.0)) return 0.0;
  return std::pow(0.001, (1.0 / frequency) / T);
}
} // namespace

std::uint32_t SXCombLength(double maxDelaySeconds) {
  return SXWholeBlockSamples(maxDelaySeconds) + SXBlockSize;
}

SXDelayLoop::SXDelayLoop(double maxDelaySeconds)
    : length(SXCombLength(maxDelaySeconds)), buffer(std::make_unique<float[]>(length + 1)) {}

void SXDelayLoop::SetFrequency(double f) {
  frequency = f;
  delay.SetTarget(SXSampleRate / f);
}

void SXDelayLoop::SetDecayTime(double T) { gain.SetTarget(DecayGain(frequency, T)); }

void SXDelayLoop::Clear() { std::fill(buffer.get(), buffer.get() + length + 1, 0.0f); }

// ---- SXComb

void SXComb::Process(const SXSignal& in, SXSignal& out) {
  RunLoop<false>(delay, gain, length, writeIndex, buffer.get(), in,
                 [&out](std::uint32_t i, float x, float y, double g) {
                   out[i] = y;
                   return static_cast<float>(g * y + x);
                 });
}

void SXComb::ProcessAdd(const SXSignal& in, SXSignal& out, float wetGain) {
  RunLoop<false>(delay, gain, length, writeIndex, buffer.get(), in,
                 [&out, wetGain](std::uint32_t i, float x, float y, double g) {
                   out[i] = static_cast<float>(out[i] + double(wetGain) * y);
                   return static_cast<float>(g * y + x);
                 });
}

void SXComb::ProcessBlockDelay(const SXSignal& in, SXSignal& out) {
  RunLoop<true>(delay, gain, length, writeIndex, buffer.get(), in,
                [&out](std::uint32_t i, float x, float y, double g) {
                  out[i] = y;
                  return static_cast<float>(g * y + x);
                });
}

// ---- SXAllpass

namespace {
// The direct input reaches the output with factor -1.
struct AllpassSection {
  SXSignal& out;
  bool add;
  float operator()(std::uint32_t i, float x, float y, double gain) const {
    const double g = static_cast<float>(gain);
    const double o = (1.0 - g * g) * y - x;
    out[i] = static_cast<float>(add ? out[i] + o : o);
    return static_cast<float>(y * g + x);
  }
};
} // namespace

void SXAllpass::Process(const SXSignal& in, SXSignal& out) {
  RunLoop<false>(delay, gain, length, writeIndex, buffer.get(), in, AllpassSection{out, false});
}

void SXAllpass::ProcessAdd(const SXSignal& in, SXSignal& out) {
  RunLoop<false>(delay, gain, length, writeIndex, buffer.get(), in, AllpassSection{out, true});
}

void SXAllpass::ProcessBlockDelay(const SXSignal& in, SXSignal& out) {
  RunLoop<true>(delay, gain, length, writeIndex, buffer.get(), in, AllpassSection{out, false});
}
