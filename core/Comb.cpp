#include "core/Comb.h"

#include "core/DelayLine.h"
#include "core/HotLoops.h"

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
inline float ClampedDelay(double delaySamples, float maxD) {
  const float d = static_cast<float>(delaySamples);
  const float low = d >= 0.0f ? d : 0.0f;
  return low > maxD ? maxD : low;
}

inline Tap TapAt(float d, std::uint32_t length) {
  // d + 1 is at least 1 and within int range: a plain truncation.
  const auto c = static_cast<std::int32_t>(d + 1.0f);
  const std::int32_t inside =
      c > std::int32_t(length) ? std::int32_t(length) : c; // maxD rounded up on huge buffers
  return {inside, static_cast<float>(inside) - d};
}

inline Tap MakeTap(double delaySamples, std::uint32_t length) {
  return TapAt(ClampedDelay(delaySamples, static_cast<float>(length - 1)), length);
}

// Sample by sample, both filters do the same: read the delayed value y with
// linear interpolation, hand it with the input x and the gain g to the section,
// which writes the output and returns what the circle stores.
enum class Section { Comb, CombAdd, Allpass, AllpassAdd };

template <Section S>
[[gnu::always_inline]] inline float Step(float& out, float x, float y, double gain, float wet) {
  if constexpr (S == Section::Comb || S == Section::CombAdd) {
    out = S == Section::Comb ? y : static_cast<float>(out + double(wet) * y);
    return static_cast<float>(gain * y + x);
  } else {
    // The direct input reaches the output with factor -1.
    const double g = static_cast<float>(gain);
    const double o = (1.0 - g * g) * y - x;
    out = static_cast<float>(S == Section::Allpass ? o : out + o);
    return static_cast<float>(y * g + x);
  }
}

[[gnu::always_inline]] inline float Interpolate(float a, float b, float f) {
  return static_cast<float>(a + (double(b) - a) * f);
}

// A stretch at a fixed tap and gain: the reads (rd and its right neighbour)
// never reach what this stretch writes (wr), so it is a straight loop.
template <Section S>
[[gnu::always_inline]] inline void FixedStretch(const float* rd, float* wr, const float* in, float* out,
                                                std::uint32_t n, float f, double g, float wet) {
  PF_INDEPENDENT_ITERATIONS
  for (std::uint32_t i = 0; i < n; ++i)
    wr[i] = Step<S>(out[i], in[i], Interpolate(rd[i], rd[i + 1], f), g, wet);
}

PF_HOT_LOOP void FixedStretches(Section s, const float* rd, float* wr, const float* in, float* out,
                                std::uint32_t n, float f, double g, float wet) {
  switch (s) {
  case Section::Comb:
    return FixedStretch<Section::Comb>(rd, wr, in, out, n, f, g, wet);
  case Section::CombAdd:
    return FixedStretch<Section::CombAdd>(rd, wr, in, out, n, f, g, wet);
  case Section::Allpass:
    return FixedStretch<Section::Allpass>(rd, wr, in, out, n, f, g, wet);
  case Section::AllpassAdd:
    return FixedStretch<Section::AllpassAdd>(rd, wr, in, out, n, f, g, wet);
  }
}

// A stretch with a tap and a gain per sample, writing from buf[w] on. With
// `Independent` the caller vouches that no read reaches a sample written in
// the stretch; without it the loop runs in order, sample by sample.
template <Section S, bool Independent>
[[gnu::always_inline]] inline void SweptStretch(float* buf, std::uint32_t length, std::int32_t w,
                                                const std::int32_t* c, const float* f, const double* g,
                                                const float* in, float* out, std::uint32_t n, float wet) {
  const auto len = std::int32_t(length);
  float* wr = buf + w;
  if constexpr (Independent) {
    PF_INDEPENDENT_ITERATIONS
    for (std::uint32_t i = 0; i < n; ++i) {
      std::int32_t r = w + std::int32_t(i) - c[i];
      r += r < 0 ? len : 0;
      wr[i] = Step<S>(out[i], in[i], Interpolate(buf[r], buf[r + 1], f[i]), g[i], wet);
    }
  } else {
    for (std::uint32_t i = 0; i < n; ++i) {
      std::int32_t r = w + std::int32_t(i) - c[i];
      r += r < 0 ? len : 0;
      wr[i] = Step<S>(out[i], in[i], Interpolate(buf[r], buf[r + 1], f[i]), g[i], wet);
      if (w + std::int32_t(i) == 0) buf[length] = buf[0];
    }
  }
}

PF_HOT_LOOP void SweptStretches(Section s, float* buf, std::uint32_t length, std::int32_t w,
                                const std::int32_t* c, const float* f, const double* g, const float* in,
                                float* out, std::uint32_t n, float wet) {
  switch (s) {
  case Section::Comb:
    return SweptStretch<Section::Comb, true>(buf, length, w, c, f, g, in, out, n, wet);
  case Section::CombAdd:
    return SweptStretch<Section::CombAdd, true>(buf, length, w, c, f, g, in, out, n, wet);
  case Section::Allpass:
    return SweptStretch<Section::Allpass, true>(buf, length, w, c, f, g, in, out, n, wet);
  case Section::AllpassAdd:
    return SweptStretch<Section::AllpassAdd, true>(buf, length, w, c, f, g, in, out, n, wet);
  }
}

template <Section S>
void InOrder(float* buf, std::uint32_t length, std::int32_t w, const std::int32_t* c, const float* f,
             const double* g, const float* in, float* out, float wet) {
  SweptStretch<S, false>(buf, length, w, c, f, g, in, out, SXBlockSize, wet);
}

// Taps for a block of delays; returns the smallest whole-sample distance.
// Clamping and truncation are separate loops so that each is a vector loop.
PF_HOT_LOOP std::int32_t MakeTaps(const double* d, std::uint32_t length, std::int32_t* c, float* f) {
  const auto maxD = static_cast<float>(length - 1);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) f[i] = ClampedDelay(d[i], maxD);
  std::int32_t least = std::int32_t(length);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    const Tap t = TapAt(f[i], length);
    c[i] = t.c;
    f[i] = t.f;
    least = t.c < least ? t.c : least;
  }
  return least;
}

// A ramp's values for every sample of a block, stepped as SXVInterp::Step does:
// each one rounded from the one before.
void RampValues(SXVInterp& r, double* v) {
  const std::uint32_t k = r.steps > 0 ? std::min<std::uint32_t>(std::uint32_t(r.steps), SXBlockSize) : 0;
  double value = r.value;
  for (std::uint32_t i = 0; i < k; ++i) v[i] = value += r.increment;
  std::fill(v + k, v + SXBlockSize, value);
  r.value = value;
  r.steps -= std::int32_t(k);
}

// Delays so short that stretches would cost more than they save run sample by
// sample.
constexpr std::int32_t ShortestStretch = 8;

// One block of either filter. The write index moves by one block, so writes
// are one stretch of the circle; they are split where the reads wrap and, since
// a read must never see a sample written in its own stretch, into stretches no
// longer than the shortest delay.
template <bool BlockDelay>
void RunBlock(Section s, SXVInterp& delay, SXVInterp& gain, std::uint32_t length, std::int32_t& writeIndex,
              float* buf, const SXSignal& in, SXSignal& out, float wet = 0.0f) {
  // Lengths are whole blocks, so the index can only reach the end here.
  std::int32_t w = writeIndex;
  if (w < 0 || w >= std::int32_t(length)) w = 0;
  writeIndex = w + std::int32_t(SXBlockSize);
  if constexpr (BlockDelay) delay.StepBlock();
  const bool swept = !BlockDelay && delay.steps > 0;
  if (!swept && gain.steps <= 0) {
    const Tap tap = MakeTap(delay.value, length);
    if (tap.c > ShortestStretch) {
      const auto longest = std::uint32_t(tap.c - 1);
      for (std::uint32_t i = 0; i < SXBlockSize;) {
        std::int32_t r = w + std::int32_t(i) - tap.c;
        if (r < 0) r += std::int32_t(length);
        const std::uint32_t n = std::min({SXBlockSize - i, longest, length - std::uint32_t(r)});
        FixedStretches(s, buf + r, buf + w + i, in.data() + i, out.data() + i, n, tap.f, gain.value, wet);
        if (w + std::int32_t(i) == 0) buf[length] = buf[0]; // guard entry for reads that straddle the end
        i += n;
      }
      return;
    }
  }
  alignas(64) double d[SXBlockSize];
  alignas(64) double g[SXBlockSize];
  alignas(64) std::int32_t c[SXBlockSize];
  alignas(64) float f[SXBlockSize];
  if (swept)
    RampValues(delay, d);
  else
    std::fill(d, d + SXBlockSize, delay.value);
  RampValues(gain, g);
  const std::int32_t least = MakeTaps(d, length, c, f);
  if (least <= ShortestStretch) {
    switch (s) {
    case Section::Comb:
      return InOrder<Section::Comb>(buf, length, w, c, f, g, in.data(), out.data(), wet);
    case Section::CombAdd:
      return InOrder<Section::CombAdd>(buf, length, w, c, f, g, in.data(), out.data(), wet);
    case Section::Allpass:
      return InOrder<Section::Allpass>(buf, length, w, c, f, g, in.data(), out.data(), wet);
    case Section::AllpassAdd:
      return InOrder<Section::AllpassAdd>(buf, length, w, c, f, g, in.data(), out.data(), wet);
    }
  }
  const auto longest = std::uint32_t(least - 1);
  for (std::uint32_t i = 0; i < SXBlockSize;) {
    const std::uint32_t n = std::min(SXBlockSize - i, longest);
    SweptStretches(s, buf, length, w + std::int32_t(i), c + i, f + i, g + i, in.data() + i, out.data() + i, n,
                   wet);
    if (w + std::int32_t(i) == 0) buf[length] = buf[0];
    i += n;
  }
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

void SXDelayLoop::Restart() {
  Clear();
  writeIndex = 0;
  frequency = 440.0;
  delay = SXVInterp{};
  gain = SXVInterp{};
}

// ---- SXComb

void SXComb::Process(const SXSignal& in, SXSignal& out) {
  RunBlock<false>(Section::Comb, delay, gain, length, writeIndex, buffer.get(), in, out);
}

void SXComb::ProcessAdd(const SXSignal& in, SXSignal& out, float wetGain) {
  RunBlock<false>(Section::CombAdd, delay, gain, length, writeIndex, buffer.get(), in, out, wetGain);
}

void SXComb::ProcessBlockDelay(const SXSignal& in, SXSignal& out) {
  RunBlock<true>(Section::Comb, delay, gain, length, writeIndex, buffer.get(), in, out);
}

// ---- SXAllpass

void SXAllpass::Process(const SXSignal& in, SXSignal& out) {
  RunBlock<false>(Section::Allpass, delay, gain, length, writeIndex, buffer.get(), in, out);
}

void SXAllpass::ProcessAdd(const SXSignal& in, SXSignal& out) {
  RunBlock<false>(Section::AllpassAdd, delay, gain, length, writeIndex, buffer.get(), in, out);
}

void SXAllpass::ProcessBlockDelay(const SXSignal& in, SXSignal& out) {
  RunBlock<true>(Section::Allpass, delay, gain, length, writeIndex, buffer.get(), in, out);
}
