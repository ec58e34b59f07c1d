/*
 * Defines the per-size property table and block work of the mono mixer template, instantiated for
 * 2, 3, 4, 6, 8 and 12 inputs. Process clamps the master and each gain to 0..1 and retargets a
 * ramp when its gain or the master changed. It writes the first connected inlet to the output and
 * adds later ones, filling the output with zeros when none is connected.
 */
#include "contraptions/MonoMixer.h"

#include <string>

#include "core/Units.h"
#include "core/Within.h"

template <int N> SXPropertyTable* PFMonoMixerOf<N>::GetPropertyTable() {
  return Info.Bind(Table, [this](SXStaticPropertyTable::ClassInfo& info) {
    info.AddProperty(Table, MasterGain, "MasterGain", SXGainUnits::Instance, 0.0, 1.0, true);
    for (int i = 0; i < N; ++i)
      info.AddProperty(Table, Gain[i], "Gain_" + std::to_string(i), SXGainUnits::Instance, 0.0, 1.0, true);
  });
}

// The first connected channel writes the output, later ones add to it.
template <int N> void PFMonoMixerOf<N>::Process() {
  const bool masterChanged = MasterGain.TestAndClearChanged();
  const double master = SXWithin(MasterGain.GetValue(), 0.0, 1.0);
  SXSignal& out = OutletSignal(0);
  bool written = false;
  for (int i = 0; i < N; ++i) {
    if (Gain[i].TestAndClearChanged() || masterChanged)
      Ramp[i].SetTarget(SXWithin(Gain[i].GetValue(), 0.0, 1.0) * master);
    const SXSignal& in = InletSignal(i);
    if (&in == &SXSilentSignal) continue;
    if (written)
      Ramp[i].ScaleAddBlock(in, out);
    else
      Ramp[i].ScaleBlock(in, out);
    written = true;
  }
  if (!written) out.Fill(0.0f);
}

// The members are defined in this file, so each size the header's aliases name is instantiated
// here for other files to link against.
template class PFMonoMixerOf<2>;
template class PFMonoMixerOf<3>;
template class PFMonoMixerOf<4>;
template class PFMonoMixerOf<6>;
template class PFMonoMixerOf<8>;
template class PFMonoMixerOf<12>;
