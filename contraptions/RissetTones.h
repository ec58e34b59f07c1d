// "RissetTones": an endless glissando of up to 50 sines whose frequencies
// glide for ever, each weighted by its bell-shaped gain.
#pragma once

#include "contraptions/RissetGlide.h"
#include "core/Noise.h"

class PFRissetTones final : public PFRissetGlide {
public:
  static constexpr const char* TypeName = "RissetTones";
  static constexpr const char* Category = "Beta";
  static constexpr int HelpContext = 0;

  // Any thread; with a context, its graph lock held.
  explicit PFRissetTones(SXDynSigContext* context) : PFRissetGlide(context, 0) {}

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;
  // Forgets all it played, as a new one with these values. Editing thread,
  // graph lock held, no block running.
  void Clear() override;

  const SXRecursiveSine& Phasor(int slot) const { return sine[std::size_t(slot)]; }

  SXStaticPropertyTable Table;

private:
  std::array<SXRecursiveSine, SlotCount> sine;

  static SXStaticPropertyTable::ClassInfo Info;
};
