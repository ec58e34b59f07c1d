// "Flanger": a feedback comb whose delay a slow sine sweeps between two
// frequencies, mixed with the dry input at equal power.
#pragma once

#include "core/Comb.h"
#include "core/FunctionTable.h"
#include "core/Noise.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Signal.h"
#include "core/Smoothing.h"

class PFFlanger final : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "Flanger";
  static constexpr const char* Category = "Effects";
  static constexpr int HelpContext = 1010;

  // The sweep moves once per block. Above half the block rate it would fold
  // back into a slower, wrong sweep, and near that rate the few steps per
  // cycle can all land on the middle and stop it. Four steps per cycle (about
  // 43 Hz) always keep most of the depth, so faster settings play at that.
  static constexpr double MaxEffectiveRate = SXSampleRate / SXBlockSize / 4.0;
  static constexpr std::uint32_t LfoEntries = 1024;

  // Any thread; with a context, its graph lock held.
  explicit PFFlanger(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;

  // The comb, whose frequency field is where the sweep is now.
  const SXComb& Comb() const { return comb; }
  // LFO table entries per block.
  double LfoIncrement() const { return lfo.increment; }

  SXRangeProperty FrequencyRange{440.0f, 1600.0f};
  SXDoubleProperty Rate{1.0};
  SXDoubleProperty Feedback{0.9};
  SXDoubleProperty WetDryMix{0.7};
  SXStaticPropertyTable Table;

private:
  SXComb comb{0.1};
  SXDCBlocker dcBlocker;
  float mix[2] = {1.0f, 0.0f};
  SXFunctionTable lfoTable{LfoEntries};
  SXOscillator lfo{&lfoTable};
  SXNoiseSource noise;

  static SXStaticPropertyTable::ClassInfo Info;
};
