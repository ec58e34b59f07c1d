// "Nebuliser": the delay-line granulator with a band-pass filter on every
// grain. Each grain draws a centre frequency and a resonance and filters
// what it reads from the line before its envelope.
#pragma once

#include "contraptions/DLGranulator.h"
#include "core/BandPass.h"

struct PFNebuliserGrain : PFDLGrain {
  // As a delay-line grain, with the whole block it read filtered (also the
  // samples before its start, which keep the filter's history unheard).
  bool Render(SXSignal& left, SXSignal& right);

  PFBandPass filter;
};

class PFNebuliser final : public PFDelayLineGranulator<PFNebuliserGrain> {
public:
  static constexpr const char* TypeName = "Nebuliser";
  static constexpr const char* Category = "Beta";
  static constexpr int HelpContext = 0;

  // Any thread; with a context, its graph lock held.
  explicit PFNebuliser(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;

  SXRangeProperty FilterFrequency{100.0f, 2000.0f}; // Hz
  SXRangeProperty FilterQ{0.02f, 0.1f};

private:
  void UpdateOwnGenerators() override;
  void SetUpOwn(PFNebuliserGrain& g) override;

  SXNoiseSource frequencyGen, qGen;

  static SXStaticPropertyTable::ClassInfo Info;
};
