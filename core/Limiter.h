// Peak limiting for feedback paths: a gain envelope with linear attack, hold
// and release, followed by a hard clip. The graph puts one on every outlet that
// closes a loop; processors embed their own on internal feedback paths.
#pragma once

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/Noise.h"
#include "core/SigGraph.h"
#include "core/Signal.h"
#include "core/Smoothing.h"

class SXLimiter {
public:
  enum State : std::uint8_t { Idle = 0, Attack = 1, Hold = 2, Release = 3 };

  // Times in seconds, truncated to whole samples.
  SXLimiter(float threshold, float clipLevel, double attackTime, double holdTime, double releaseTime);

  // One block; input and output may be the same signal. Audio thread.
  void Process(const SXSignal& input, SXSignal& output);
  // The envelope as constructed: idle at unit gain.
  void Clear() {
    state = Idle;
    gain = 1.0f;
    step = 0.0f;
    countdown = 0;
  }
  // One sample, for callers that fuse the limiter into their own loop.
  inline float Tick(float x);
  // One block of output[i] = Tick(input(i)), input(i) called before output[i]
  // is written; for callers that fuse their own steps into the loop.
  template <class Input> inline void Run(Input&& input, float* output);

  float threshold;
  float clipLevel;
  std::int32_t attackLength;
  std::int32_t holdLength;
  std::int32_t releaseLength;
  std::uint8_t state = Idle;
  float gain = 1.0f;
  float step = 0.0f;
  std::int32_t countdown = 0;

private:
  inline bool Exceeds(float a) const;
  inline float QuietBound() const;
  float Clip(float y) const { return y > clipLevel ? clipLevel : y < -clipLevel ? -clipLevel : y; }
};

// The envelope's arithmetic is that of extended precision, rounded to the float
// fields after each step. Where double or float arithmetic gives the same
// result it is used instead: every operand a normal number (a thread that
// flushes denormals reads the others as 0 in SSE but not in x87 arithmetic),
// every product exact.
inline bool SXLimiter::Exceeds(float a) const {
  // Tested by their bits and against FLT_MIN, since with denormals flushed a
  // denormal compares equal to 0.
  const auto zero = [](float v) { return std::bit_cast<std::uint32_t>(v) << 1 == 0; };
  const auto normal = [](float v) { return std::fabs(v) >= FLT_MIN; };
  if (gain >= FLT_MIN && (normal(a) || zero(a)) && (normal(threshold) || zero(threshold))) {
    // a * gain is exact in double, so the comparison is too.
    if (zero(step)) return double(a) * gain > threshold;
    // Rounded in double rather than in long double, the ramp's end value can
    // differ only in its last bits, so the comparison can differ only within
    // a hair of the threshold.
    constexpr std::int32_t exactCount = 1 << 29; // times a float, exact in double
    if (normal(step) && countdown < exactCount && countdown > -exactCount) {
      const double e = double(a) * (double(gain) + double(countdown) * step);
      const double hair = std::fabs(double(threshold)) * 0x1p-40;
      if (e > threshold + hair) return true;
      if (e < threshold - hair) return false;
    }
  }
  return a * (static_cast<long double>(gain) + static_cast<long double>(countdown) * step) > threshold;
}

inline float SXLimiter::Tick(float x) {
  const float a = std::fabs(x);
  // Saturates: idle and hold count down unbounded, for hours on end.
  if (countdown > std::numeric_limits<std::int32_t>::min()) --countdown;
  // The magnitude at the gain the current ramp would reach at its end.
  if (Exceeds(a)) {
    // A zero-length ramp would divide by zero; it becomes a one-sample ramp.
    step = static_cast<float>((1.0L / a - gain) / std::max<std::int32_t>(attackLength, 1));
    countdown = attackLength;
    state = Attack;
  } else if (countdown <= 0) {
    switch (state) {
    case Attack:
      step = 0.0f;
      countdown = holdLength;
      state = Hold;
      break;
    case Hold:
      step = static_cast<float>((1.0L - gain) / std::max<std::int32_t>(releaseLength, 1));
      countdown = releaseLength;
      state = Release;
      break;
    case Release:
      step = 0.0f;
      countdown = releaseLength;
      state = Idle;
      break;
    default:
      break;
    }
  }
  const float y = Clip(x * gain);
  // Idle and hold keep the gain. A float sum rounds as the long double sum
  // rounded to float does (64 bits hold over twice float's 24).
  if (step != 0.0f) gain = gain + step;
  return y;
}

// A magnitude below which no sample can start an attack until the envelope
// next changes state, or 0. The ramp's end value moves only by the rounding of
// each gain step (half a float step, or a flushed denormal), so the bound takes
// the most it can drift to over the countdown, with margins far beyond any
// rounding of the test itself.
inline float SXLimiter::QuietBound() const {
  const double c = std::fabs(double(countdown));
  // The end value as the next sample's test sees it, the countdown one lower.
  const double end = double(gain) + (double(countdown) - 1.0) * step;
  const double span = std::fabs(double(gain)) + c * std::fabs(double(step));
  const double drift = c * (span * 0x1p-22 + 0x1p-125) + span * 0x1p-50;
  const double bound = threshold / (end + drift) * (1.0 - 0x1p-20);
  // A bound that is not a normal float could let a denormal through that
  // counts.
  return bound >= FLT_MIN && bound <= FLT_MAX ? static_cast<float>(bound) : 0.0f;
}

template <class Input> inline void SXLimiter::Run(Input&& input, float* output) {
  // The state in a local copy, which the output cannot alias, so it stays in
  // registers.
  SXLimiter l = *this;
  float quiet = l.QuietBound();
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    const float x = input(i);
    // Idle counts down for ever, so only a gain that cannot move stays bounded.
    const bool running =
        l.countdown > 1 || (l.state == Idle && std::bit_cast<std::uint32_t>(l.step) << 1 == 0);
    if (std::fabs(x) < quiet && running) {
      // Tick without the attack test, the countdown not running out.
      if (l.countdown > std::numeric_limits<std::int32_t>::min()) --l.countdown;
      output[i] = l.Clip(x * l.gain);
      if (l.step != 0.0f) l.gain = l.gain + l.step;
    } else {
      output[i] = l.Tick(x);
      quiet = l.QuietBound();
    }
  }
  *this = l;
}

// Keeps one fed-back outlet from running away. Made, kept across rebuilds and
// deleted by the graph only.
class SXDynSigContext::OutletLimiter {
public:
  OutletLimiter(SXDynSigPipe* pipe, std::int32_t outlet);

  // Tiny noise, DC blocking, then the limiter, on the keyed outlet's signal in
  // place. Audio thread, graph lock held.
  void Process();
  // Forgets what went through, as a new limiter. Graph lock held.
  void Clear() {
    limiter.Clear();
    dcBlocker.Clear();
    noise.Restart();
  }

  SXLimiter limiter{1.0f, 2.0f, 0.05, 0.0, 0.05};
  SXDCBlocker dcBlocker;
  SXNoiseSource noise = SXTinyNoise(); // keeps a silent loop out of denormals
  SXDynSigPipe* pipe;
  std::int32_t outlet;
  SXSignal* signal; // the keyed outlet's signal, which never moves
};
