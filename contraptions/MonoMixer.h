// "M2Mixer" ... "M12Mixer": N mono inputs, each through its own gain, all
// through a master gain, into one output. Every change of a gain glides over
// one block. One class per size, from one template; one editor for all.
#pragma once

#include <array>

#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Smoothing.h"

class PFMonoMixer : public SXSignalProcessor {
public:
  static constexpr const char* TypeNamePattern = "M%dMixer";
  static constexpr const char* Category = "Mixers";
  static constexpr int HelpContext = 1016;

  SXDoubleProperty MasterGain{0.0};

protected:
  using SXSignalProcessor::SXSignalProcessor;
};

template <int N> class PFMonoMixerOf final : public PFMonoMixer {
public:
  // Any thread; with a context, its graph lock held.
  explicit PFMonoMixerOf(SXDynSigContext* context) : PFMonoMixer(context, N, 1) {}

  // GUI thread: "MasterGain", then "Gain_0" ... "Gain_<N-1>".
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;

  std::array<SXDoubleProperty, N> Gain;
  SXStaticPropertyTable Table;
  // Channel i's factor; it steps only in blocks in which inlet i is connected.
  std::array<SXVInterp, N> Ramp;

private:
  static inline SXStaticPropertyTable::ClassInfo Info;
};

using PFM2Mixer = PFMonoMixerOf<2>;
using PFM3Mixer = PFMonoMixerOf<3>;
using PFM4Mixer = PFMonoMixerOf<4>;
using PFM6Mixer = PFMonoMixerOf<6>;
using PFM8Mixer = PFMonoMixerOf<8>;
using PFM12Mixer = PFMonoMixerOf<12>;
