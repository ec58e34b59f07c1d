#include "core/Limiter.h"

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
    : threshold(threshold_), clipLevel(clipLevel_), attackLength(Samples(attackTime)),
      holdLength(Samples(holdTime)), releaseLength(Samples(releaseTime)) {}

void SXLimiter::Process(const SXSignal& input, SXSignal& output) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) output[i] = Tick(input[i]);
}

SXDynSigContext::OutletLimiter::OutletLimiter(SXDynSigPipe* pipe_, std::int32_t outlet_)
    : pipe(pipe_), outlet(outlet_), signal(pipe_->outlets[outlet_]->signal.get()) {}

// One pass instead of three: the DC blocker's and the envelope's recursions
// are independent and overlap.
void SXDynSigContext::OutletLimiter::Process() {
  SXSignal& s = *signal;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    const float noisy = s[i] + noise.Next();
    s[i] = limiter.Tick(dcBlocker.Tick(noisy));
  }
}
