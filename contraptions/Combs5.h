// "5Combs": five tuned feedback combs in parallel, each with its own
// frequency, decay time and output gain, all fed the same gained input.
#pragma once

#include "core/Comb.h"
#include "core/Noise.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Signal.h"
#include "core/Smoothing.h"

class PF5Combs final : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "5Combs";
  static constexpr const char* Category = "Filters";
  static constexpr int HelpContext = 1012;
  static constexpr int CombCount = 5;
  static constexpr double MinFrequency = 16.0;
  static constexpr double MaxFrequency = 2000.0;

  // Any thread; with a context, its graph lock held.
  explicit PF5Combs(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;
  // Forgets all it played, as a new one with these values. Editing thread,
  // graph lock held, no block running.
  void Clear() override;

  const SXComb& Comb(int k) const { return combs[k]; }

  SXDoubleProperty InputGain{0.0};
  SXDoubleProperty Frequency[CombCount] = {SXDoubleProperty{110.0}, SXDoubleProperty{220.0},
                                           SXDoubleProperty{440.0}, SXDoubleProperty{880.0},
                                           SXDoubleProperty{1760.0}};
  SXDoubleProperty ReverbTime[CombCount] = {SXDoubleProperty{1.0}, SXDoubleProperty{2.0},
                                            SXDoubleProperty{3.0}, SXDoubleProperty{4.0},
                                            SXDoubleProperty{5.0}};
  SXDoubleProperty Gain[CombCount] = {SXDoubleProperty{1.0}, SXDoubleProperty{0.5}, SXDoubleProperty{0.25},
                                      SXDoubleProperty{0.125}, SXDoubleProperty{0.0625}};
  SXStaticPropertyTable Table;

private:
  SXSignal prepared;
  SXSignal firstComb;
  SXComb combs[CombCount] = {SXComb{0.06}, SXComb{0.06}, SXComb{0.06}, SXComb{0.06}, SXComb{0.06}};
  SXDCBlocker dcBlocker;
  SXNoiseSource noise = SXTinyNoise();

  static SXStaticPropertyTable::ClassInfo Info;
};
