// "Crossfader": two stereo sources, A (inlets 0, 1) and B (inlets 2, 3), under
// one fader: at its left end only A, in the middle both at full level, at its
// right end only B. Each source has a trim, the whole a master gain; the two
// levels follow through one-pole smoothers.
#pragma once

#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Smoothing.h"

class PFCrossfader final : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "Crossfader";
  static constexpr const char* Category = "Mixers";
  static constexpr int HelpContext = 1017;
  static constexpr double MaxGain = 1.5;
  // The smoothers' corner, in Hz.
  static constexpr double SmoothingCutoff = 5.0;

  // Any thread; with a context, its graph lock held.
  explicit PFCrossfader(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;
  // Forgets all it played, as a new one with these values. Editing thread,
  // graph lock held, no block running.
  void Clear() override;

  const SXSmoother& SmootherA() const { return smootherA; }
  const SXSmoother& SmootherB() const { return smootherB; }

  SXDoubleProperty MasterGain{1.0};
  SXDoubleProperty TrimA{1.0};
  SXDoubleProperty TrimB{1.0};
  SXDoubleProperty Fade{0.0};
  SXStaticPropertyTable Table;

private:
  SXSmoother smootherA{static_cast<float>(SXSampleRate), 0.0f};
  SXSmoother smootherB{static_cast<float>(SXSampleRate), 0.0f};

  static SXStaticPropertyTable::ClassInfo Info;
};
