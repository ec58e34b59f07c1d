/*
 * Computes coefficients for the peaking and shelving sections and runs them on one or two
 * channels. Each block, changed properties are clamped and pushed into every channel's sections,
 * and only the sections that changed get new coefficients. The inlet plus a tiny noise floor is
 * DC-blocked into the outlet, and the four sections then filter it in place. A block that comes
 * out non-finite resets that channel's histories. Clear resets all state, so the next block must
 * rebuild every section from the current values.
 */
#include "contraptions/ParaEQ.h"

#include "core/Units.h"
#include "core/Within.h"

#include <cmath>

SXStaticPropertyTable::ClassInfo PFMonoParametric::Info;

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMaxGain = 30.0;
constexpr double kMinBandwidth = 85.0, kMaxBandwidth = 2000.0;
constexpr double kMinCentre = 20.0, kMaxCentre = 18000.0;
constexpr double kMinHighCutoff = 500.0, kMaxHighCutoff = 18000.0;
constexpr double kMinLowCutoff = 20.0, kMaxLowCutoff = 10000.0;
} // namespace

// d = -cos(w); at a quarter of the sample rate, w = π/2 and d = 0.
void PFPeakFilter::SetCentre(double hz) { d = -std::cos(kTwoPi * hz / SXSampleRate); }

void PFPeakFilter::SetBandwidth(double hz) {
  // t = tan(π·bw/fs), so a falls from near 1 for a narrow band to 0 at bw = fs/4, where t = 1.
  const double t = std::tan(0.5 * kTwoPi * hz / SXSampleRate);
  a = (1.0 - t) / (1.0 + t);
}

// 0.05·dB is dB/20, an amplitude ratio: +20 dB gives K = 10, and -30 dB gives about 0.0316.
void PFPeakFilter::SetGain(double dB) { K = std::pow(10.0, 0.05 * dB); }

// With K = 1, b0 = 1 and b2 = a = a2, and b1 serves as both feedforward and feedback, so numerator
// and denominator match and the band passes the signal unchanged.
void PFPeakFilter::Coefficients() {
  b0 = (a + 1.0 + K - a * K) * 0.5;
  b1 = (a + 1.0) * d;
  b2 = (a + 1.0 - K + a * K) * 0.5;
  a2 = a;
}

void PFShelfFilter::SetCutoff(double hz) {
  // The cutoff as an angle per sample; its cosine and sine are kept for the coefficient formulas.
  const double w = kTwoPi * hz / SXSampleRate;
  cosW = std::cos(w);
  sinW = std::sin(w);
}

void PFShelfFilter::SetGain(double dB) {
  // dB/40 makes A the square root of the shelf's linear gain: +12 dB gives A ≈ 1.995, and the
  // shelf's far end reaches A² ≈ 3.98.
  A = std::pow(10.0, 0.025 * dB);
  // This reduces to sqrt(2A); at A = 1 it is sqrt(2), the default.
  beta = std::sqrt(A * A + 1.0 - (A - 1.0) * (A - 1.0));
}

void PFShelfFilter::LowShelfCoefficients() {
  const double h = beta * sinW;
  // Every coefficient is divided by a0, so Tick's recursion has a leading 1. At A = 1 numerator
  // and denominator match, and the shelf is a pass-through.
  const double a0 = (A + 1.0) + (A - 1.0) * cosW + h;
  b0 = A * ((A + 1.0) - (A - 1.0) * cosW + h) / a0;
  b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW) / a0;
  b2 = A * ((A + 1.0) - (A - 1.0) * cosW - h) / a0;
  a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cosW) / a0;
  a2 = ((A + 1.0) + (A - 1.0) * cosW - h) / a0;
}

void PFShelfFilter::HighShelfCoefficients() {
  const double h = beta * sinW;
  // This mirrors the low shelf with the sign of every (A - 1)·cosW term reversed, which moves the
  // gain to the high end.
  const double a0 = (A + 1.0) - (A - 1.0) * cosW + h;
  b0 = A * ((A + 1.0) + (A - 1.0) * cosW + h) / a0;
  b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW) / a0;
  b2 = A * ((A + 1.0) + (A - 1.0) * cosW - h) / a0;
  a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosW) / a0;
  a2 = ((A + 1.0) - (A - 1.0) * cosW - h) / a0;
}

PFMonoParametric::PFMonoParametric(SXDynSigContext* context, int count)
    : SXSignalProcessor(context, count, count), channelCount(count) {}

SXPropertyTable* PFMonoParametric::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    const SXPropertyUnits& hz = SXFrequencyUnits::Instance;
    const SXPropertyUnits& dB = SXDecibelUnits::Instance;
    info.AddProperty(Table, HSCutoffFrequency, "HSCutoffFrequency", hz, kMinHighCutoff, kMaxHighCutoff, true);
    info.AddProperty(Table, HSGain, "HSGain", dB, -kMaxGain, kMaxGain, true);
    info.AddProperty(Table, BP1CenterFrequency, "BP1CenterFrequency", hz, kMinCentre, kMaxCentre, true);
    info.AddProperty(Table, BP1Bandwidth, "BP1Bandwidth", hz, kMinBandwidth, kMaxBandwidth, true);
    info.AddProperty(Table, BP1Gain, "BP1Gain", dB, -kMaxGain, kMaxGain, true);
    info.AddProperty(Table, BP2CenterFrequency, "BP2CenterFrequency", hz, kMinCentre, kMaxCentre, true);
    info.AddProperty(Table, BP2Bandwidth, "BP2Bandwidth", hz, kMinBandwidth, kMaxBandwidth, true);
    info.AddProperty(Table, BP2Gain, "BP2Gain", dB, -kMaxGain, kMaxGain, true);
    info.AddProperty(Table, LSCutoffFrequency, "LSCutoffFrequency", hz, kMinLowCutoff, kMaxLowCutoff, true);
    info.AddProperty(Table, LSGain, "LSGain", dB, -kMaxGain, kMaxGain, true);
  });
}

// Values are clamped to the knobs' ranges: a frequency at half the sample
// rate or a bandwidth of 0 would give an unstable or undefined section.
void PFMonoParametric::UpdateCoefficients() {
  Channel* const end = channels.data() + channelCount;
  // Hands a changed property's value to one section of every channel; says
  // whether it did.
  auto take = [&](SXDoubleProperty& p, double lo, double hi, auto Channel::*section, auto set) {
    // An unchanged property does nothing; the sections keep the value they already hold.
    if (!p.TestAndClearChanged()) return false;
    const double v = SXWithin(p.GetValue(), lo, hi);
    // The value is applied to every channel up to channelCount, so both stereo channels get
    // identical settings, and the mono type never touches channels[1].
    for (Channel* c = channels.data(); c != end; ++c) ((c->*section).*set)(v);
    return true;
  };
  auto recompute = [&](auto Channel::*section, auto coefficients) {
    for (Channel* c = channels.data(); c != end; ++c) ((c->*section).*coefficients)();
  };
  // The two bands share one code path through pointers to their Channel members.
  const struct {
    PFPeakFilter Channel::*band;
    SXDoubleProperty &centre, &width, &gain;
  } bands[] = {{&Channel::band1, BP1CenterFrequency, BP1Bandwidth, BP1Gain},
               {&Channel::band2, BP2CenterFrequency, BP2Bandwidth, BP2Gain}};
  for (const auto& b : bands) {
    bool changed = take(b.centre, kMinCentre, kMaxCentre, b.band, &PFPeakFilter::SetCentre);
    // |= rather than || so all three flags are tested and cleared; short-circuiting would leave
    // later changes unapplied until a later block.
    changed |= take(b.width, kMinBandwidth, kMaxBandwidth, b.band, &PFPeakFilter::SetBandwidth);
    changed |= take(b.gain, -kMaxGain, kMaxGain, b.band, &PFPeakFilter::SetGain);
    // The coefficients combine a, d and K at once, so one recompute covers any mix of changes.
    if (changed) recompute(b.band, &PFPeakFilter::Coefficients);
  }
  const struct {
    PFShelfFilter Channel::*shelf;
    SXDoubleProperty &cutoff, &gain;
    double lo, hi;
    void (PFShelfFilter::*coefficients)();
  } shelves[] = {{&Channel::lowShelf, LSCutoffFrequency, LSGain, kMinLowCutoff, kMaxLowCutoff,
                  &PFShelfFilter::LowShelfCoefficients},
                 {&Channel::highShelf, HSCutoffFrequency, HSGain, kMinHighCutoff, kMaxHighCutoff,
                  &PFShelfFilter::HighShelfCoefficients}};
  // Each shelf carries its own cutoff range and its own coefficient function.
  for (const auto& sh : shelves) {
    bool changed = take(sh.cutoff, sh.lo, sh.hi, sh.shelf, &PFShelfFilter::SetCutoff);
    changed |= take(sh.gain, -kMaxGain, kMaxGain, sh.shelf, &PFShelfFilter::SetGain);
    if (changed) recompute(sh.shelf, sh.coefficients);
  }
}

void PFMonoParametric::Prepare(int channel) {
  const SXSignal& in = InletSignal(channel);
  SXSignal& out = OutletSignal(channel);
  // The outlet now holds the prepared input, which Process then filters in place.
  channels[std::size_t(channel)].dcBlocker.ProcessWithNoise(noise, in, out);
}

// A NaN or an infinity from upstream would stay in the recursions for good;
// every section passes it on at once, so it shows in the block's output.
void PFMonoParametric::KeepFinite(int channel) {
  // The whole block's output is checked, because a non-finite sample anywhere shows there.
  if (OutletSignal(channel).IsFinite()) return;
  Channel& c = channels[std::size_t(channel)];
  // The DC blocker is reset too, since it is recursive as well.
  c.dcBlocker = SXDCBlocker{};
  c.highShelf.Clear();
  c.lowShelf.Clear();
  c.band1.Clear();
  c.band2.Clear();
}

// The four sections one sample at a time rather than one after the other
// over the block: the same arithmetic, but the chains overlap.
void PFMonoParametric::Process() {
  UpdateCoefficients();
  Prepare(0);
  SXSignal& out = OutletSignal(0);
  // The state is copied into a local for the loop and must be written back afterwards, or the next
  // block would start from the old histories.
  Channel c = channels[0];
  for (std::uint32_t i = 0; i < SXBlockSize; ++i)
    out[i] = c.band2.Tick(c.band1.Tick(c.lowShelf.Tick(c.highShelf.Tick(out[i]))));
  channels[0] = c;
  // Runs after the write-back, so a reset reaches the stored state and is not overwritten by the
  // local copy.
  KeepFinite(0);
}

void PFStereoParametric::Process() {
  UpdateCoefficients();
  Prepare(0);
  Prepare(1);
  SXSignal& left = OutletSignal(0);
  SXSignal& right = OutletSignal(1);
  // Both channels run in one loop; each keeps its own histories.
  Channel l = channels[0], r = channels[1];
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    left[i] = l.band2.Tick(l.band1.Tick(l.lowShelf.Tick(l.highShelf.Tick(left[i]))));
    right[i] = r.band2.Tick(r.band1.Tick(r.lowShelf.Tick(r.highShelf.Tick(right[i]))));
  }
  channels[0] = l;
  channels[1] = r;
  KeepFinite(0);
  KeepFinite(1);
}

void PFMonoParametric::Clear() {
  // The fill below also returns the coefficients to their defaults, so every section has to be
  // rebuilt from the current values in the next block.
  MarkValuesChanged();
  channels.fill(Channel{});
  // The noise floor restarts, so it repeats as it would in a new instance.
  noise.Restart();
}
