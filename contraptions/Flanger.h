// "Flanger": a feedback comb whose delay a slow sine sweeps between two
// frequencies, mixed with the dry input at equal power.
#pragma once

#include "contraptions/Sweep.h"
#include "core/Comb.h"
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

  static constexpr double MaxEffectiveRate = PFBlockSweep::MaxEffectiveRate;
  static constexpr std::uint32_t LfoEntries = PFBlockSweep::LfoEntries;

  // Any thread; with a context, its graph lock held.
  explicit PFFlanger(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;
  // Forgets all it played, as a new one with these values. Editing thread,
  // graph lock held, no block running.
  void Clear() override;

  // The comb, whose frequency field is where the sweep is now.
  const SXComb& Comb() const { return comb; }
  // LFO table entries per block.
  double LfoIncrement() const { return sweep.Increment(); }

  SXRangeProperty FrequencyRange{440.0f, 1600.0f};
  SXDoubleProperty Rate{1.0};
  SXDoubleProperty Feedback{0.9};
  SXDoubleProperty WetDryMix{0.7};
  SXStaticPropertyTable Table;

private:
  SXComb comb{0.1};
  SXDCBlocker dcBlocker;
  float mix[2] = {1.0f, 0.0f};
  PFBlockSweep sweep;
  SXNoiseSource noise = SXTinyNoise();

  static SXStaticPropertyTable::ClassInfo Info;
};
