/*
 * Mixes each stereo pair of inlets into the two outlets at a per-pair factor, the pair's gain
 * times the master gain, each held within 0 ... 1. Process sets a pair's ramp target when either
 * gain changed and hands each pair with a connection to MixPair. Its written flag makes the first
 * such pair overwrite the outlets and later ones add.
 */
#include "contraptions/StereoMixer.h"

#include <string>

#include "core/Units.h"
#include "core/Within.h"

void PFStereoMixer::MixPair(SXVInterp& ramp, const SXSignal& l, const SXSignal& r, SXSignal& outL,
                            SXSignal& outR, bool written) {
  // A ramp with no steps left sits at its value, so one scaled copy or addition per side does the
  // whole block.
  if (ramp.steps <= 0) {
    const auto g = static_cast<float>(ramp.value);
    if (written) {
      outL.AddScaled(l, g);
      outR.AddScaled(r, g);
    } else {
      outL.SetScaled(l, g);
      outR.SetScaled(r, g);
    }
    return;
  }
  // Gliding: the sums are rounded once, as the scaled additions round them.
  for (std::uint32_t j = 0; j < SXBlockSize; ++j) {
    const double g = static_cast<float>(ramp.Step());
    // With nothing written yet the outlet's old contents are ignored, as SetScaled ignores them.
    const double baseL = written ? outL[j] : 0.0, baseR = written ? outR[j] : 0.0;
    outL[j] = static_cast<float>(baseL + l[j] * g);
    outR[j] = static_cast<float>(baseR + r[j] * g);
  }
}

template <int N> SXPropertyTable* PFStereoMixerOf<N>::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    info.AddProperty(Table, MasterGain, "MasterGain", SXGainUnits::Instance, 0.0, 1.0, true);
    for (int k = 0; k < N; ++k)
      info.AddProperty(Table, Gain[k], "Gain_" + std::to_string(k), SXGainUnits::Instance, 0.0, 1.0, true);
  });
}

// Every pair's gain is followed in every block, connected or not; the first
// pair with a connection writes the outputs, later ones add to them.
template <int N> void PFStereoMixerOf<N>::Process() {
  // Read once before the loop, so a master change retargets every pair: gain 0.5 under master 0.8
  // glides to 0.4.
  const bool masterChanged = MasterGain.TestAndClearChanged();
  const double master = SXWithin(MasterGain.GetValue(), 0.0, 1.0);
  SXSignal& outL = OutletSignal(0);
  SXSignal& outR = OutletSignal(1);
  bool written = false;
  for (int k = 0; k < N; ++k) {
    if (Gain[k].TestAndClearChanged() || masterChanged)
      Ramp[k].SetTarget(SXWithin(Gain[k].GetValue(), 0.0, 1.0) * master);
    const SXSignal& inL = InletSignal(2 * k);
    const SXSignal& inR = InletSignal(2 * k + 1);
    // An unconnected inlet is the shared silent signal; with one side missing, the other side
    // feeds both outlets.
    const bool left = &inL != &SXSilentSignal, right = &inR != &SXSilentSignal;
    if (!left && !right) continue;
    MixPair(Ramp[k], left ? inL : inR, right ? inR : inL, outL, outR, written);
    written = true;
  }
  // With no pair connected no MixPair call wrote the outlets, so they are filled with silence.
  if (!written) {
    outL.Fill(0.0f);
    outR.Fill(0.0f);
  }
}

// The template's definitions live in this file, so each size the header names is instantiated
// here.
template class PFStereoMixerOf<2>;
template class PFStereoMixerOf<3>;
template class PFStereoMixerOf<4>;
template class PFStereoMixerOf<6>;
template class PFStereoMixerOf<8>;
template class PFStereoMixerOf<12>;
