// "10Harmonics": an additive oscillator of ten sines at 1 to 10 times a
// smoothed fundamental, each with its own amplitude, summed behind a gain.
#pragma once

#include "core/Noise.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Smoothing.h"

class PFAdditive10 final : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "10Harmonics";
  static constexpr const char* Category = "Signal Generators";
  static constexpr int HelpContext = 1005;

  static constexpr int HarmonicCount = 10;
  static constexpr double MinFrequency = 20.0;
  static constexpr double MaxFrequency = 2000.0;

  // Any thread; with a context, its graph lock held.
  explicit PFAdditive10(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;
  // Forgets all it played, as a new one with these values. Editing thread,
  // graph lock held, no block running.
  void Clear() override;

  // The rotation of harmonic k + 1 and the glided fundamental, for tests.
  const SXRecursiveSine& Harmonic(int k) const { return sines[k]; }
  float Fundamental() const { return frequency.current; }

  SXDoubleProperty Frequency{100.0};
  SXDoubleProperty Gain{0.0};
  SXDoubleProperty Amp[HarmonicCount];
  SXStaticPropertyTable Table;

private:
  SXRecursiveSine sines[HarmonicCount];
  // Stepped once per block.
  SXSmoother frequency{static_cast<float>(SXSampleRate / SXBlockSize), 100.0f};

  static SXStaticPropertyTable::ClassInfo Info;
};
