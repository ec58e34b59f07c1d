#include "core/Limiter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// Seconds to whole samples, truncated; absurd times saturate instead of
// overflowing the counters.
std::int32_t Samples(double seconds) {
  const double n = std::trunc(seconds * SXSampleRate);
  if (!(n > 0.0)) return 0;
  if (n >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(n);
}
} // namespace

SXLimiter::SXLimiter(float threshold_, float clipLevel_, double attackTime, double holdTime,
                     double releaseTime)
    : threshold(threshold_),
      clipLevel(clipLevel_),
      attackLength(Samples(attackTime)),
      holdLength(Samples(holdTime)),
      releaseLength(Samples(releaseTime)) {}

void SXLimiter::Process(const SXSignal& input, SXSignal& output) {
  // A zero-length ramp would divide by zero; it becomes a one-sample ramp.
  const long double attackDiv = std::max<std::int32_t>(attackLength, 1);
  const long double releaseDiv = std::max<std::int32_t>(releaseLength, 1);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    const float x = input[i];
    const long double a = std::fabs(x);
    // Saturates: idle and hold count down unbounded, for hours on end.
    if (countdown > std::numeric_limits<std::int32_t>::min()) --countdown;
    if (a * (static_cast<long double>(gain) + static_cast<long double>(countdown) * step) >
        threshold) {
      step = static_cast<float>((1.0L / a - gain) / attackDiv);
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
        step = static_cast<float>((1.0L - gain) / releaseDiv);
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
    output[i] = y;
    gain = static_cast<float>(static_cast<long double>(gain) + step);
  }
}

SXDynSigContext::OutletLimiter::OutletLimiter(SXDynSigPipe* pipe_, std::int32_t outlet_)
    : pipe(pipe_), outlet(outlet_), signal(pipe_->outlets[outlet_]->signal.get()) {
  noise.SeedFromClock();
  noise.offset = SXTinyNoiseOffset;
  noise.amplitude = SXTinyNoiseAmplitude;
}

void SXDynSigContext::OutletLimiter::Process() {
  noise.AddTo(*signal);
  dcBlocker.Process(*signal, *signal);
  limiter.Process(*signal, *signal);
}
