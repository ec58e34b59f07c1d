/*
 * Mixes N mono inlets into a stereo pair. The shared base fills an equal-power pan-law table once.
 * Each size's Process recomputes a channel's left and right ramp targets only when its gain, its
 * pan or the master changed. It then scales every connected inlet into the two outlets, the first
 * one overwriting them and the rest adding. The explicit instantiations at the end provide the
 * sizes the header names.
 */
#include "contraptions/PanPotMixer.h"

#include <string>

#include "core/Units.h"
#include "core/Within.h"

PFPanPotMixer::PFPanPotMixer(SXDynSigContext* context, int inletCount)
    : SXSignalProcessor(context, inletCount, 2) {
  panLaw.FillEqualPower();
}

float PFPanPotMixer::PanLaw(double position) const {
  // Position 0..1 maps onto table index 0..PanLawEntries, so the centre, 0.5, reads index 512 of
  // the 1024-entry table.
  return panLaw.Lookup(static_cast<float>(position * PanLawEntries));
}

template <int N> SXPropertyTable* PFPanPotMixerOf<N>::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    info.AddProperty(Table, MasterGain, "MasterGain", SXGainUnits::Instance, 0.0, 1.0, true);
    for (int i = 0; i < N; ++i) {
      info.AddProperty(Table, Gain[i], "Gain_" + std::to_string(i), SXGainUnits::Instance, 0.0, 1.0, true);
      info.AddProperty(Table, Pan[i], "Pan_" + std::to_string(i), SXPanningUnits::Instance, 0.0, 1.0, true);
    }
  });
}

// The pan law is looked up only when a channel's gain, pan or the master
// changed; the first connected channel writes the outputs, later ones add.
template <int N> void PFPanPotMixerOf<N>::Process() {
  // Tested once, before the loop: clearing the flag inside the loop would let only channel 0 see a
  // master change.
  const bool masterChanged = MasterGain.TestAndClearChanged();
  const double master = SXWithin(MasterGain.GetValue(), 0.0, 1.0);
  SXSignal& outL = OutletSignal(0);
  SXSignal& outR = OutletSignal(1);
  bool written = false;
  for (int i = 0; i < N; ++i) {
    // Both flags are cleared even when the inlet is unconnected, so the new target is set now but
    // its ramp only moves once the inlet connects.
    const bool gainChanged = Gain[i].TestAndClearChanged();
    const bool panChanged = Pan[i].TestAndClearChanged();
    if (gainChanged || panChanged || masterChanged) {
      const double g = SXWithin(Gain[i].GetValue(), 0.0, 1.0) * master;
      const double pan = SXWithin(Pan[i].GetValue(), 0.0, 1.0);
      RampLeft[i].SetTarget(PanLaw(pan) * g);
      // The right side reads the law mirrored: pan 0.75 gives a left factor of 0.5·g and a right
      // factor of PanLaw(0.25)·g.
      RampRight[i].SetTarget(PanLaw(1.0 - pan) * g);
    }
    const SXSignal& in = InletSignal(i);
    // Unconnected inlets add nothing and leave their ramps where they were.
    if (&in == &SXSilentSignal) continue;
    if (written) {
      RampLeft[i].ScaleAddBlock(in, outL);
      RampRight[i].ScaleAddBlock(in, outR);
    } else {
      RampLeft[i].ScaleBlock(in, outL);
      RampRight[i].ScaleBlock(in, outR);
    }
    written = true;
  }
  // No connected inlet wrote the outlets this block, so they are zeroed rather than left holding
  // old samples.
  if (!written) {
    outL.Fill(0.0f);
    outR.Fill(0.0f);
  }
}

// The members are defined in this file, so each size the header uses is instantiated here.
template class PFPanPotMixerOf<2>;
template class PFPanPotMixerOf<3>;
template class PFPanPotMixerOf<4>;
template class PFPanPotMixerOf<6>;
template class PFPanPotMixerOf<8>;
template class PFPanPotMixerOf<12>;
