// "Nebuliser": the delay-line granulator with a band-pass filter on every
// grain. Each grain draws a centre frequency and a resonance and filters
// what it reads from the line before its envelope.
#pragma once

#include "contraptions/DLGranulator.h"
#include "core/BandPass.h"

struct PFNebuliserGrain : PFDLGrain {
  PFNebuliserGrain() { buffer = &own; }

  // As a delay-line grain, with the whole block it read filtered (also the
  // samples before its start, which keep the filter's history unheard).
  bool Render(SXSignal& left, SXSignal& right);

  // As one Render after the other, with every grain's filter run side by
  // side with three others' (each grain reads into its own buffer first).
  template <class Sounding>
  static void RenderPool(SXVoiceAllocator<PFNebuliserGrain>& pool, SXSignal& left, SXSignal& right,
                         Sounding sounding);

  PFBandPass filter;
  SXSignal own;
};

template <class Sounding>
void PFNebuliserGrain::RenderPool(SXVoiceAllocator<PFNebuliserGrain>& pool, SXSignal& left, SXSignal& right,
                                  Sounding sounding) {
  PFBandPass* filters[PFGrainPoolSize];
  SXSignal* blocks[PFGrainPoolSize];
  int reading = 0;
  for (PFNebuliserGrain* g = pool.First(); g; g = pool.Next())
    if (g->wait < SXBlockSize) {
      g->Read();
      filters[reading] = &g->filter;
      blocks[reading++] = g->buffer;
    }
  PFBandPass::ProcessInPlace(filters, blocks, reading);
  for (PFNebuliserGrain* g = pool.First(); g; g = pool.Next()) {
    bool on = true;
    if (g->wait >= SXBlockSize)
      g->wait -= SXBlockSize;
    else
      on = g->Envelope(left, right);
    if (on)
      sounding(*g);
    else
      pool.ReleaseCurrent();
  }
}

class PFNebuliser final : public PFDelayLineGranulator<PFNebuliserGrain> {
public:
  static constexpr const char* TypeName = "Nebuliser";
  static constexpr const char* Category = "Beta";
  static constexpr int HelpContext = 0;

  // Any thread; with a context, its graph lock held.
  explicit PFNebuliser(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Editing thread, graph lock held.
  void Clear() override;

  SXRangeProperty FilterFrequency{100.0f, 2000.0f}; // Hz
  SXRangeProperty FilterQ{0.02f, 0.1f};

private:
  void UpdateOwnGenerators() override;
  void SetUpOwn(PFNebuliserGrain& g) override;

  SXNoiseSource frequencyGen, qGen;

  static SXStaticPropertyTable::ClassInfo Info;
};
