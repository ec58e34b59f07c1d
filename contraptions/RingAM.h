// "RingAM": the first input times a modulator: an internal sine (ring
// modulation, or amplitude modulation between 0 and 1) while the second inlet
// is open, otherwise the second input.
#pragma once

#include "core/FunctionTable.h"
#include "core/Noise.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Signal.h"
#include "core/Smoothing.h"

class PFRingAM final : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "RingAM";
  static constexpr const char* Category = "Effects";
  static constexpr int HelpContext = 1007;
  static constexpr std::uint32_t SineEntries = 1024;

  // Any thread; with a context, its graph lock held.
  explicit PFRingAM(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;
  // Forgets all it played, as a new one with these values. Editing thread,
  // graph lock held, no block running.
  void Clear() override;

  // The sine's phase, in table entries.
  double SinePhase() const { return sine.phase; }

  SXDoubleProperty Frequency{440.0};
  SXBoolProperty AM{false};
  SXStaticPropertyTable Table;

private:
  SXSignal modulator;
  SXDCBlocker carrierBlocker;
  SXDCBlocker modulatorBlocker;
  SXFunctionTable sineTable{SineEntries};
  SXOscillator sine{&sineTable};
  SXNoiseSource noise = SXTinyNoise();

  static SXStaticPropertyTable::ClassInfo Info;
};
