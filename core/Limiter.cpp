#include "core/Limiter.h"

#include "core/HotLoops.h"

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
  Run([&input](std::uint32_t i) { return input[i]; }, output.data());
}

SXDynSigContext::OutletLimiter::OutletLimiter(SXDynSigPipe* pipe_, std::int32_t outlet_)
    : pipe(pipe_), outlet(outlet_), signal(pipe_->outlets[outlet_]->signal.get()) {}

namespace {
// One pass instead of three: the DC blocker's and the envelope's recursions
// are independent and overlap.
template <bool Fused>
[[gnu::always_inline]] inline void LimitBlock(SXNoiseSource& noise, SXDCBlocker& dcBlocker,
                                              SXLimiter& limiter, float* s) {
  SXNoiseSource n = noise;
  SXDCBlocker dc = dcBlocker;
  limiter.Run([&](std::uint32_t i) { return dc.Tick<Fused>(s[i] + n.Next()); }, s);
  noise = n;
  dcBlocker = dc;
}
} // namespace

// Outside the anonymous namespace: some compilers take the variant they do
// not call directly for unused.
PF_PLAIN_VARIANT void SXRunOutletLimiter(SXNoiseSource& noise, SXDCBlocker& dc, SXLimiter& limiter,
                                         float* s) {
  LimitBlock<false>(noise, dc, limiter, s);
}

#if PF_FMA_VARIANTS
PF_FMA_VARIANT void SXRunOutletLimiter(SXNoiseSource& noise, SXDCBlocker& dc, SXLimiter& limiter, float* s) {
  LimitBlock<true>(noise, dc, limiter, s);
}
#endif

void SXDynSigContext::OutletLimiter::Process() {
  SXRunOutletLimiter(noise, dcBlocker, limiter, signal->data());
}
