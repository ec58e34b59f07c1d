#include "contraptions/Flanger.h"

#include "core/Units.h"
#include "core/Within.h"

SXStaticPropertyTable::ClassInfo PFFlanger::Info;

namespace {
// Out-of-range values (a hand-edited document, NaN) would run the comb away or
// past its buffer; each is used as the nearest value the sliders can reach.
constexpr double kMinFrequency = 20.0;
constexpr double kMaxFrequency = 4000.0;
constexpr double kMinRate = 0.001;
constexpr double kMaxFeedback = 0.95;
} // namespace

PFFlanger::PFFlanger(SXDynSigContext* context) : SXSignalProcessor(context, 1, 1) {
  lfoTable.AddSine(1.0f, 0.5f, 0.0f, 0.5f);
  noise.offset = SXTinyNoiseOffset;
  noise.amplitude = SXTinyNoiseAmplitude;
  noise.SeedFromClock();
}

SXPropertyTable* PFFlanger::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    info.AddProperty(Table, FrequencyRange, "FrequencyRange", SXFrequencyUnits::Instance, kMinFrequency,
                     kMaxFrequency, true);
    info.AddProperty(Table, Rate, "Rate", SXFrequencyUnits::Instance, kMinRate, 100.0, true);
    info.AddProperty(Table, Feedback, "Feedback", SXFractionUnits::Instance, 0.0, kMaxFeedback, true);
    info.AddProperty(Table, WetDryMix, "WetDryMix", SXFractionUnits::Instance, 0.0, 1.0, true);
  });
}

void PFFlanger::Process() {
  if (Rate.TestAndClearChanged()) {
    const double rate = SXWithin(Rate.GetValue(), kMinRate, MaxEffectiveRate);
    lfo.increment = LfoEntries / ((SXSampleRate / SXBlockSize) / rate);
  }
  if (Feedback.TestAndClearChanged()) comb.gain.SetTarget(SXWithin(Feedback.GetValue(), 0.0, kMaxFeedback));
  if (WetDryMix.TestAndClearChanged()) MixWetDryCoefficients(SXWithin(WetDryMix.GetValue(), 0.0, 1.0), mix);

  const double sweep = lfo.Tick();
  const auto range = FrequencyRange.GetValue();
  const double low = SXWithin(range.low, kMinFrequency, kMaxFrequency);
  const double high = SXWithin(range.high, kMinFrequency, kMaxFrequency);
  comb.SetFrequency(static_cast<float>(low + sweep * (high - low)));

  const SXSignal& in = InletSignal(0);
  SXSignal& out = OutletSignal(0);
  // Noise and filter state in locals: the output cannot alias them, so both
  // stay in registers and their two chains of steps overlap.
  SXNoiseSource n = noise;
  SXDCBlocker dc = dcBlocker;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) out[i] = dc.Tick(n.Next() + in[i]);
  noise = n;
  dcBlocker = dc;
  comb.Process(out, out);
  MixWetDry(mix, in, out);
}
