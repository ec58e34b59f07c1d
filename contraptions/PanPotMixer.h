// "P2Mixer" ... "P12Mixer": N mono inputs, each with its own gain and pan,
// all through a master gain, into a left and a right output. The pan law
// gives the centre full level on both sides. Every change glides over one
// block. One class per size, from one template; one editor for all.
#pragma once

#include <array>

#include "core/FunctionTable.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Smoothing.h"

class PFPanPotMixer : public SXSignalProcessor {
public:
  static constexpr const char* TypeNamePattern = "P%dMixer";
  static constexpr const char* Category = "Mixers";
  static constexpr int HelpContext = 1015;
  static constexpr std::uint32_t PanLawEntries = 1024;

  // The left side's factor at a pan position (the right side's is that of
  // 1 - position): 1 at 0 and at the centre, 0.5 at 0.75, ~0 at 1. Positions
  // outside 0..1 (NaN included) read the nearest end.
  float PanLaw(double position) const;

  SXDoubleProperty MasterGain{0.0};

protected:
  // Any thread (allocates the pan law); with a context, its graph lock held.
  PFPanPotMixer(SXDynSigContext* context, int inletCount);

private:
  SXFunctionTable panLaw{PanLawEntries};
};

template <int N> class PFPanPotMixerOf final : public PFPanPotMixer {
public:
  // Any thread; with a context, its graph lock held.
  explicit PFPanPotMixerOf(SXDynSigContext* context) : PFPanPotMixer(context, N) {
    for (SXDoubleProperty& pan : Pan) pan.SetValue(0.5);
  }

  // GUI thread: "MasterGain", then "Gain_0", "Pan_0", "Gain_1", "Pan_1" ...
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;

  std::array<SXDoubleProperty, N> Gain;
  std::array<SXDoubleProperty, N> Pan; // 0 hard left, 0.5 centre, 1 hard right
  SXStaticPropertyTable Table;
  // Channel i's factors; they step only in blocks in which inlet i is connected.
  std::array<SXVInterp, N> RampLeft;
  std::array<SXVInterp, N> RampRight;

private:
  static inline SXStaticPropertyTable::ClassInfo Info;
};

using PFP2Mixer = PFPanPotMixerOf<2>;
using PFP3Mixer = PFPanPotMixerOf<3>;
using PFP4Mixer = PFPanPotMixerOf<4>;
using PFP6Mixer = PFPanPotMixerOf<6>;
using PFP8Mixer = PFPanPotMixerOf<8>;
using PFP12Mixer = PFPanPotMixerOf<12>;
