/*
 * Runs the library reverberator on one input into a stereo output, then blends the dry input back
 * in. Each block first picks up a changed reverb time or mix, clamped to its range; the mix
 * coefficients are recomputed only on change and kept in mix. Clear restarts the reverb and noise,
 * restores mix, and marks the values changed so the next Process reapplies both properties.
 */
#include "contraptions/CmixReverb.h"

#include "core/Smoothing.h"
#include "core/Units.h"
#include "core/Within.h"

SXStaticPropertyTable::ClassInfo PFCmixReverb::Info;

namespace {
constexpr double kMinTime = 0.1;
constexpr double kMaxTime = 10.0;
} // namespace

PFCmixReverb::PFCmixReverb(SXDynSigContext* context) : SXSignalProcessor(context, 1, 2) {}

SXPropertyTable* PFCmixReverb::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    info.AddProperty(Table, ReverbTime, "ReverbTime", SXTimeSecondsUnits::Instance, kMinTime, kMaxTime, true);
    info.AddProperty(Table, WetDryMix, "WetDryMix", SXFractionUnits::Instance, 0.0, 1.0, true);
  });
}

void PFCmixReverb::Process() {
  // Clamped to 0.1 through 10 seconds, whatever the property holds.
  if (ReverbTime.TestAndClearChanged())
    reverb.SetReverbTime(SXWithin(ReverbTime.GetValue(), kMinTime, kMaxTime));

  const SXSignal& in = InletSignal(0);
  SXSignal& left = OutletSignal(0);
  SXSignal& right = OutletSignal(1);
  // The noise floor keeps the tail out of denormals.
  reverb.Process(in, noise, left, right);

  // The blend reads the reverb output already in the outlets, so it comes after reverb.Process.
  if (WetDryMix.TestAndClearChanged()) MixWetDryCoefficients(SXWithin(WetDryMix.GetValue(), 0.0, 1.0), mix);
  MixWetDry(mix, in, left);
  MixWetDry(mix, in, right);
  // A NaN or an infinity from upstream, once in a loop, would sound for good.
  if (!left.IsFinite() || !right.IsFinite()) reverb.Clear();
}

void PFCmixReverb::Clear() {
  // Makes the next Process call SetReverbTime and recompute mix from the properties, after the
  // restart below.
  MarkValuesChanged();
  reverb.Restart();
  // The same values the header starts with, held only until that next Process.
  mix[0] = 1.0f;
  mix[1] = 0.0f;
  noise.Restart();
}
