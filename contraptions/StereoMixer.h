// "S2Mixer" ... "S12Mixer": N stereo inputs (inlet 2k left, 2k + 1 right of
// pair k), each pair through one gain, all through a master gain, into a left
// and a right output. A pair with one side connected plays that side on both.
// Every change of a gain glides over one block. One class per size, from one
// template; one editor for all.
#pragma once

#include <array>

#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Smoothing.h"

class PFStereoMixer : public SXSignalProcessor {
public:
  static constexpr const char* TypeNamePattern = "S%dMixer";
  static constexpr const char* Category = "Mixers";
  static constexpr int HelpContext = 1014;

  SXDoubleProperty MasterGain{0.0};

protected:
  using SXSignalProcessor::SXSignalProcessor;
  // Adds (or, when nothing is written yet, sets) one pair at the ramp's factor,
  // taken in single precision, and steps the ramp over the block.
  static void MixPair(SXVInterp& ramp, const SXSignal& l, const SXSignal& r, SXSignal& outL, SXSignal& outR,
                      bool written);
};

template <int N> class PFStereoMixerOf final : public PFStereoMixer {
public:
  // Any thread; with a context, its graph lock held.
  explicit PFStereoMixerOf(SXDynSigContext* context) : PFStereoMixer(context, 2 * N, 2) {}

  // GUI thread: "MasterGain", then "Gain_0" ... "Gain_<N-1>", one per pair.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;

  std::array<SXDoubleProperty, N> Gain;
  SXStaticPropertyTable Table;
  // Pair k's factor; it steps only in blocks in which the pair has a connection.
  std::array<SXVInterp, N> Ramp;

private:
  static inline SXStaticPropertyTable::ClassInfo Info;
};

using PFS2Mixer = PFStereoMixerOf<2>;
using PFS3Mixer = PFStereoMixerOf<3>;
using PFS4Mixer = PFStereoMixerOf<4>;
using PFS6Mixer = PFStereoMixerOf<6>;
using PFS8Mixer = PFStereoMixerOf<8>;
using PFS12Mixer = PFStereoMixerOf<12>;
