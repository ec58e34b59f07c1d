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

double Gain(const SXDoubleProperty& p) { return SXWithin(p.GetValue(), -kMaxGain, kMaxGain); }
} // namespace

void PFPeakFilter::SetCentre(double hz) { d = -std::cos(kTwoPi * hz / SXSampleRate); }

void PFPeakFilter::SetBandwidth(double hz) {
  const double t = std::tan(0.5 * kTwoPi * hz / SXSampleRate);
  a = (1.0 - t) / (1.0 + t);
}

void PFPeakFilter::SetGain(double dB) { K = std::pow(10.0, 0.05 * dB); }

void PFPeakFilter::Coefficients() {
  b0 = (a + 1.0 + K - a * K) * 0.5;
  b1 = (a + 1.0) * d;
  b2 = (a + 1.0 - K + a * K) * 0.5;
  a2 = a;
}

void PFShelfFilter::SetCutoff(double hz) {
  const double w = kTwoPi * hz / SXSampleRate;
  cosW = std::cos(w);
  sinW = std::sin(w);
}

void PFShelfFilter::SetGain(double dB) {
  A = std::pow(10.0, 0.025 * dB);
  beta = std::sqrt(A * A + 1.0 - (A - 1.0) * (A - 1.0));
}

void PFShelfFilter::LowShelfCoefficients() {
  const double h = beta * sinW;
  const double a0 = (A + 1.0) + (A - 1.0) * cosW + h;
  b0 = A * ((A + 1.0) - (A - 1.0) * cosW + h) / a0;
  b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW) / a0;
  b2 = A * ((A + 1.0) - (A - 1.0) * cosW - h) / a0;
  a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cosW) / a0;
  a2 = ((A + 1.0) + (A - 1.0) * cosW - h) / a0;
}

void PFShelfFilter::HighShelfCoefficients() {
  const double h = beta * sinW;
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
  auto bandChanged = [&](PFPeakFilter Channel::*band, SXDoubleProperty& centre, SXDoubleProperty& width,
                         SXDoubleProperty& gain) {
    bool changed = false;
    if (centre.TestAndClearChanged()) {
      const double f = SXWithin(centre.GetValue(), kMinCentre, kMaxCentre);
      for (Channel* c = channels.data(); c != end; ++c) (c->*band).SetCentre(f);
      changed = true;
    }
    if (width.TestAndClearChanged()) {
      const double bw = SXWithin(width.GetValue(), kMinBandwidth, kMaxBandwidth);
      for (Channel* c = channels.data(); c != end; ++c) (c->*band).SetBandwidth(bw);
      changed = true;
    }
    if (gain.TestAndClearChanged()) {
      const double g = Gain(gain);
      for (Channel* c = channels.data(); c != end; ++c) (c->*band).SetGain(g);
      changed = true;
    }
    if (changed)
      for (Channel* c = channels.data(); c != end; ++c) (c->*band).Coefficients();
  };
  bandChanged(&Channel::band1, BP1CenterFrequency, BP1Bandwidth, BP1Gain);
  bandChanged(&Channel::band2, BP2CenterFrequency, BP2Bandwidth, BP2Gain);

  auto shelfChanged = [&](PFShelfFilter Channel::*shelf, SXDoubleProperty& cutoff, double lo, double hi,
                          SXDoubleProperty& gain, void (PFShelfFilter::*coefficients)()) {
    bool changed = false;
    if (cutoff.TestAndClearChanged()) {
      const double f = SXWithin(cutoff.GetValue(), lo, hi);
      for (Channel* c = channels.data(); c != end; ++c) (c->*shelf).SetCutoff(f);
      changed = true;
    }
    if (gain.TestAndClearChanged()) {
      const double g = Gain(gain);
      for (Channel* c = channels.data(); c != end; ++c) (c->*shelf).SetGain(g);
      changed = true;
    }
    if (changed)
      for (Channel* c = channels.data(); c != end; ++c) ((c->*shelf).*coefficients)();
  };
  shelfChanged(&Channel::lowShelf, LSCutoffFrequency, kMinLowCutoff, kMaxLowCutoff, LSGain,
               &PFShelfFilter::LowShelfCoefficients);
  shelfChanged(&Channel::highShelf, HSCutoffFrequency, kMinHighCutoff, kMaxHighCutoff, HSGain,
               &PFShelfFilter::HighShelfCoefficients);
}

void PFMonoParametric::Prepare(int channel) {
  const SXSignal& in = InletSignal(channel);
  SXSignal& out = OutletSignal(channel);
  SXNoiseSource n = noise;
  SXDCBlocker dc = channels[std::size_t(channel)].dcBlocker;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) out[i] = dc.Tick(n.Next() + in[i]);
  noise = n;
  channels[std::size_t(channel)].dcBlocker = dc;
}

// The four sections one sample at a time rather than one after the other
// over the block: the same arithmetic, but the chains overlap.
void PFMonoParametric::Process() {
  UpdateCoefficients();
  Prepare(0);
  SXSignal& out = OutletSignal(0);
  Channel c = channels[0];
  for (std::uint32_t i = 0; i < SXBlockSize; ++i)
    out[i] = c.band2.Tick(c.band1.Tick(c.lowShelf.Tick(c.highShelf.Tick(out[i]))));
  channels[0] = c;
}

void PFStereoParametric::Process() {
  UpdateCoefficients();
  Prepare(0);
  Prepare(1);
  SXSignal& left = OutletSignal(0);
  SXSignal& right = OutletSignal(1);
  Channel l = channels[0], r = channels[1];
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    left[i] = l.band2.Tick(l.band1.Tick(l.lowShelf.Tick(l.highShelf.Tick(left[i]))));
    right[i] = r.band2.Tick(r.band1.Tick(r.lowShelf.Tick(r.highShelf.Tick(right[i]))));
  }
  channels[0] = l;
  channels[1] = r;
}
