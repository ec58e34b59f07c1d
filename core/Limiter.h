// Peak limiting for feedback paths: a gain envelope with linear attack, hold
// and release, followed by a hard clip. The graph puts one on every outlet that
// closes a loop; processors embed their own on internal feedback paths.
#pragma once

#include <cstdint>

#include "core/Noise.h"
#include "core/SigGraph.h"
#include "core/Signal.h"
#include "core/Smoothing.h"

class SXLimiter {
public:
  enum State : std::uint8_t { Idle = 0, Attack = 1, Hold = 2, Release = 3 };

  // Times in seconds, truncated to whole samples.
  SXLimiter(float threshold, float clipLevel, double attackTime, double holdTime,
            double releaseTime);

  // One block; input and output may be the same signal. Audio thread.
  void Process(const SXSignal& input, SXSignal& output);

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
  SXNoiseSource noise; // keeps a silent loop out of denormals
  SXDynSigPipe* pipe;
  std::int32_t outlet;
  SXSignal* signal; // the keyed outlet's signal, which never moves
};
