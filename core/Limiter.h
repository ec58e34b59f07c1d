// Peak limiting for feedback paths: a gain envelope with linear attack, hold
// and release, followed by a hard clip. The graph puts one on every outlet that
// closes a loop; processors embed their own on internal feedback paths.
#pragma once

#include <algorithm>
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
  // One sample, for callers that fuse the limiter into their own loop.
  inline float Tick(float x);

  float threshold;
  float clipLevel;
  std::int32_t attackLength;
  std::int32_t holdLength;
  std::int32_t releaseLength;
  std::uint8_t state = Idle;
  float gain = 1.0f;
  float step = 0.0f;
  std::int32_t countdown = 0;
};

// The envelope's arithmetic runs in extended precision, rounded to the float
// fields after each step.
inline float SXLimiter::Tick(float x) {
  const long double a = std::fabs(x);
  // Saturates: idle and hold count down unbounded, for hours on end.
  if (countdown > std::numeric_limits<std::int32_t>::min()) --countdown;
  if (a * (static_cast<long double>(gain) + static_cast<long double>(countdown) * step) > threshold) {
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
  float y = x * gain;
  if (y > clipLevel)
    y = clipLevel;
  else if (y < -clipLevel)
    y = -clipLevel;
  // Idle and hold keep the gain; skipping the add spares the loop a long
  // dependency chain there.
  if (step != 0.0f) gain = static_cast<float>(static_cast<long double>(gain) + step);
  return y;
}

// Keeps one fed-back outlet from running away. Made, kept across rebuilds and
// deleted by the graph only.
class SXDynSigContext::OutletLimiter {
public:
  OutletLimiter(SXDynSigPipe* pipe, std::int32_t outlet);

  // Tiny noise, DC blocking, then the limiter, on the keyed outlet's signal in
  // place. Audio thread, graph lock held.
  void Process();

  SXLimiter limiter{1.0f, 2.0f, 0.05, 0.0, 0.05};
  SXDCBlocker dcBlocker;
  SXNoiseSource noise = SXTinyNoise(); // keeps a silent loop out of denormals
  SXDynSigPipe* pipe;
  std::int32_t outlet;
  SXSignal* signal; // the keyed outlet's signal, which never moves
};
