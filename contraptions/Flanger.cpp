/*
 * Runs the flanger block by block. Changed properties are applied first, and the sweep moves the
 * comb's frequency once per block. The input then passes through the DC blocker, fed by the noise
 * source, into the comb, and is mixed with the dry input. A non-finite result resets the comb and
 * the blocker.
 */
#include "contraptions/Flanger.h"

#include "core/Units.h"
#include "core/Within.h"

SXStaticPropertyTable::ClassInfo PFFlanger::Info;

namespace {
constexpr double kMaxFeedback = 0.95;
} // namespace

PFFlanger::PFFlanger(SXDynSigContext* context) : SXSignalProcessor(context, 1, 1) {}

SXPropertyTable* PFFlanger::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    PFBlockSweep::AddProperties(info, Table, FrequencyRange, Rate);
    info.AddProperty(Table, Feedback, "Feedback", SXFractionUnits::Instance, 0.0, kMaxFeedback, true);
    info.AddProperty(Table, WetDryMix, "WetDryMix", SXFractionUnits::Instance, 0.0, 1.0, true);
  });
}

void PFFlanger::Process() {
  if (Rate.TestAndClearChanged()) sweep.SetRate(Rate.GetValue());
  if (Feedback.TestAndClearChanged()) comb.gain.SetTarget(SXWithin(Feedback.GetValue(), 0.0, kMaxFeedback));
  if (WetDryMix.TestAndClearChanged()) MixWetDryCoefficients(SXWithin(WetDryMix.GetValue(), 0.0, 1.0), mix);
  // With one sweep step per block, the comb's frequency changes only at block boundaries.
  comb.SetFrequency(sweep.Next(FrequencyRange.GetValue()));

  const SXSignal& in = InletSignal(0);
  SXSignal& out = OutletSignal(0);
  dcBlocker.ProcessWithNoise(noise, in, out);
  comb.Process(out, out);
  MixWetDry(mix, in, out);
  // A NaN or an infinity from upstream, once in the loop, would sound for good.
  if (!out.IsFinite() || !SXAllFinite(dcBlocker.x1, dcBlocker.y1)) {
    comb.Clear();
    dcBlocker = SXDCBlocker{};
  }
}

void PFFlanger::Clear() {
  MarkValuesChanged();
  comb.Restart();
  dcBlocker = SXDCBlocker{};
  // The mix is fully dry, as when new, until MarkValuesChanged leads the next Process to recompute
  // it.
  mix[0] = 1.0f;
  mix[1] = 0.0f;
  sweep.Restart();
  noise.Restart();
}
