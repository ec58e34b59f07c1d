// "RissetFilters": the input through a bank of up to 50 band-pass filters
// whose centres glide for ever, each weighted by its bell-shaped gain.
#pragma once

#include "contraptions/RissetGlide.h"
#include "core/BandPass.h"
#include "core/Noise.h"

class PFRissetFilters final : public PFRissetGlide {
public:
  static constexpr const char* TypeName = "RissetFilters";
  static constexpr const char* Category = "Beta";
  static constexpr int HelpContext = 0;

  // Any thread; with a context, its graph lock held.
  explicit PFRissetFilters(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;
  // Forgets all it played, as a new one with these values. Editing thread,
  // graph lock held, no block running.
  void Clear() override;

  // Q of the lowest active filter and of the others for a "FilterQ" value.
  static double FirstQ(double filterQ);
  static double OtherQ(double filterQ);
  const PFBandPass& Filter(int slot) const { return bandPass[std::size_t(slot)]; }

  SXDoubleProperty FilterQ{0.2};
  SXStaticPropertyTable Table;

private:
  SXSignal work;
  std::array<PFBandPass, SlotCount> bandPass;
  SXNoiseSource noise = SXTinyNoise();
  SXDCBlocker dcBlocker;

  static SXStaticPropertyTable::ClassInfo Info;
};
