/*
 * Does the block's work of the three mixer families and builds their property tables. Each Mix
 * takes the master first, then retargets each channel's ramps when that channel's gain, its pan or
 * the master changed. It skips inlets bound to the silent signal, writes the first connected
 * channel straight to the output and adds later ones to it. With no channel connected, the outputs
 * are filled with zeros. Levels are clamped to 0..1 wherever they are read, whatever value the
 * property holds.
 */
#include "contraptions/Mixers.h"

#include <string>

#include "core/Units.h"
#include "core/Within.h"

namespace {
constexpr double kMaxLevel = 1.0;

void AddLevel(SXStaticPropertyTable::ClassInfo& info, const SXStaticPropertyTable& table,
              const SXDoubleProperty& property, const std::string& name) {
  info.AddProperty(table, property, name, SXGainUnits::Instance, 0.0, kMaxLevel, true);
}

// A stored 1.4 plays as 1 and a stored -0.2 plays as 0.
double Level(const SXDoubleProperty& property) { return SXWithin(property.GetValue(), 0.0, kMaxLevel); }
} // namespace

bool PFMixer::TakeMaster(double& master) {
  const bool changed = MasterGain.TestAndClearChanged();
  master = Level(MasterGain);
  return changed;
}

void PFRegisterGainChannels(SXStaticPropertyTable::ClassInfo& info, const SXStaticPropertyTable& table,
                            const SXDoubleProperty& master, const PFGainChannel* channels, int n) {
  AddLevel(info, table, master, "MasterGain");
  // With n = 3 the table lists MasterGain, Gain_0, Gain_1 and Gain_2, in that order.
  for (int i = 0; i < n; ++i) AddLevel(info, table, channels[i].Gain, "Gain_" + std::to_string(i));
}

// The first connected channel writes the output, later ones add to it. Every
// channel's gain is followed in every block, connected or not.
void PFMonoMixer::Mix(Channel* channels, int n) {
  double master = 0.0;
  const bool masterChanged = TakeMaster(master);
  SXSignal& out = OutletSignal(0);
  bool written = false;
  for (int i = 0; i < n; ++i) {
    Channel& c = channels[i];
    // The target is set before the connection test, so a disconnected channel's target still
    // follows its gain while its ramp does not step.
    if (c.Gain.TestAndClearChanged() || masterChanged) c.Ramp.SetTarget(Level(c.Gain) * master);
    const SXSignal& in = InletSignal(i);
    // An unconnected inlet is recognised by its identity with the shared silent signal, not by its
    // contents.
    if (&in == &SXSilentSignal) continue;
    if (written)
      c.Ramp.ScaleAddBlock(in, out);
    else
      c.Ramp.ScaleBlock(in, out);
    written = true;
  }
  if (!written) out.Fill(0.0f);
}

namespace {
// Sets (or adds, once something is written) one pair at the ramp's factor in
// single precision, stepping the ramp over the block.
void MixPair(SXVInterp& ramp, const SXSignal& l, const SXSignal& r, SXSignal& outL, SXSignal& outR,
             bool written) {
  // With no steps left, the ramp sits at its value and the whole block is scaled by that one float
  // factor.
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
    // The factor is rounded to float, as in the settled path, so gliding and settled blocks scale
    // by the same values; Step advances the ramp by one sample.
    const double g = static_cast<float>(ramp.Step());
    const double baseL = written ? outL[j] : 0.0, baseR = written ? outR[j] : 0.0;
    outL[j] = static_cast<float>(baseL + l[j] * g);
    outR[j] = static_cast<float>(baseR + r[j] * g);
  }
}
} // namespace

void PFStereoMixer::Mix(Channel* pairs, int n) {
  double master = 0.0;
  const bool masterChanged = TakeMaster(master);
  SXSignal& outL = OutletSignal(0);
  SXSignal& outR = OutletSignal(1);
  bool written = false;
  for (int k = 0; k < n; ++k) {
    Channel& c = pairs[k];
    if (c.Gain.TestAndClearChanged() || masterChanged) c.Ramp.SetTarget(Level(c.Gain) * master);
    const SXSignal& inL = InletSignal(2 * k);
    const SXSignal& inR = InletSignal(2 * k + 1);
    const bool left = &inL != &SXSilentSignal, right = &inR != &SXSilentSignal;
    if (!left && !right) continue;
    // With only the left inlet connected, inL feeds both outputs, and with only the right, inR
    // does.
    MixPair(c.Ramp, left ? inL : inR, right ? inR : inL, outL, outR, written);
    written = true;
  }
  if (!written) {
    outL.Fill(0.0f);
    outR.Fill(0.0f);
  }
}

PFPanPotMixer::PFPanPotMixer(SXDynSigContext* context, int channels) : PFMixer(context, channels, 2) {
  // The table is filled in the constructor, before any block reads it.
  panLaw.FillEqualPower();
}

float PFPanPotMixer::PanLaw(double position) const {
  // The position is scaled to the table's 1024 entries, so 0.75 reads at 768.
  return panLaw.Lookup(static_cast<float>(position * PanLawEntries));
}

void PFPanPotMixer::RegisterChannels(SXStaticPropertyTable::ClassInfo& info,
                                     const SXStaticPropertyTable& table, const Channel* channels, int n) {
  AddLevel(info, table, MasterGain, "MasterGain");
  for (int i = 0; i < n; ++i) {
    AddLevel(info, table, channels[i].Gain, "Gain_" + std::to_string(i));
    info.AddProperty(table, channels[i].Pan, "Pan_" + std::to_string(i), SXPanningUnits::Instance, 0.0, 1.0,
                     true);
  }
}

// The pan law is looked up only when a channel's gain, pan or the master
// changed.
void PFPanPotMixer::Mix(Channel* channels, int n) {
  double master = 0.0;
  const bool masterChanged = TakeMaster(master);
  SXSignal& outL = OutletSignal(0);
  SXSignal& outR = OutletSignal(1);
  bool written = false;
  for (int i = 0; i < n; ++i) {
    Channel& c = channels[i];
    const bool gainChanged = c.Gain.TestAndClearChanged();
    const bool panChanged = c.Pan.TestAndClearChanged();
    if (gainChanged || panChanged || masterChanged) {
      const double g = Level(c.Gain) * master;
      // Pan is clamped before 1 - pan is taken, so both sides read within the table.
      const double pan = SXWithin(c.Pan.GetValue(), 0.0, 1.0);
      // At pan 1, left gets PanLaw(1) ≈ 0 and right gets PanLaw(0) = 1; at 0.5, both sides get
      // PanLaw(0.5) = 1 times g.
      c.Left.SetTarget(PanLaw(pan) * g);
      c.Right.SetTarget(PanLaw(1.0 - pan) * g);
    }
    const SXSignal& in = InletSignal(i);
    if (&in == &SXSilentSignal) continue;
    if (written) {
      c.Left.ScaleAddBlock(in, outL);
      c.Right.ScaleAddBlock(in, outR);
    } else {
      c.Left.ScaleBlock(in, outL);
      c.Right.ScaleBlock(in, outR);
    }
    written = true;
  }
  if (!written) {
    outL.Fill(0.0f);
    outR.Fill(0.0f);
  }
}
