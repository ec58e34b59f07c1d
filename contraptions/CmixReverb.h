// "NastyReverb": the stereo reverberator of the signal library behind a
// reverb-time control and an equal-power wet/dry mix. One input, left and
// right outputs.
#pragma once

#include "core/Noise.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Reverb.h"

class PFCmixReverb final : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "NastyReverb";
  static constexpr const char* Category = "Effects";
  static constexpr int HelpContext = 1009;

  // Any thread; with a context, its graph lock held.
  explicit PFCmixReverb(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;
  // Forgets all it played, as a new one with these values. Editing thread,
  // graph lock held, no block running.
  void Clear() override;

  SXDoubleProperty ReverbTime{1.0};
  SXDoubleProperty WetDryMix{0.5};
  SXStaticPropertyTable Table;

private:
  SXCmixReverb reverb;
  float mix[2] = {1.0f, 0.0f};
  SXNoiseSource noise = SXTinyNoise();

  static SXStaticPropertyTable::ClassInfo Info;
};
