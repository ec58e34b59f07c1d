// The slow sine sweep of "Flanger" and "Phaser": a frequency between the two
// ends of a range, moved once per block.
#pragma once

#include <cstdint>

#include "core/FunctionTable.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Signal.h"

class PFBlockSweep {
public:
  static constexpr double MinFrequency = 20.0;
  static constexpr double MaxFrequency = 4000.0;
  static constexpr double MinRate = 0.001;
  static constexpr double MaxRate = 100.0;
  // The sweep moves once per block. Above half the block rate it would fold
  // back into a slower, wrong sweep, and near that rate the few steps per
  // cycle can all land on the middle and stop it. Four steps per cycle (about
  // 43 Hz) always keep most of the depth, so faster settings play at that.
  static constexpr double MaxEffectiveRate = SXSampleRate / SXBlockSize / 4.0;
  static constexpr std::uint32_t LfoEntries = 1024;

  // Any thread but the audio thread (fills its table). Starts at the middle
  // of the range, rising.
  PFBlockSweep();

  // Audio thread. Any rate in Hz; NaN and rates outside MinRate to
  // MaxEffectiveRate play as the nearest inside.
  void SetRate(double hz);
  // Audio thread, once per block: the frequency for this block, both ends of
  // the range held within MinFrequency to MaxFrequency.
  float Next(SXRangeProperty::Range range);

  // Registers a sweep's range and rate, as the effects that sweep name them.
  static void AddProperties(SXStaticPropertyTable::ClassInfo& info, const SXStaticPropertyTable& table,
                            const SXRangeProperty& range, const SXDoubleProperty& rate);

  // Back at the middle of the range, rising, with no rate set: as constructed.
  void Restart() { lfo = SXOscillator{&table}; }

  // LFO table entries per block.
  double Increment() const { return lfo.increment; }

private:
  SXFunctionTable table{LfoEntries};
  SXOscillator lfo{&table};
};
