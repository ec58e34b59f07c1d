// "TestGen": a test tone, sine or white noise, behind a smoothed volume.
#pragma once

#include "core/Noise.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Smoothing.h"

class PFTestSignalGenerator final : public SXSignalProcessor {
public:
  static constexpr const char* TypeName = "TestGen";
  static constexpr const char* Category = "Signal Generators";
  static constexpr int HelpContext = 1002;

  static constexpr int SineWaveform = 1;
  static constexpr int NoiseWaveform = 0;

  // Any thread; with a context, its graph lock held.
  explicit PFTestSignalGenerator(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Audio thread, graph lock held.
  void Process() override;
  // Sine back to its start phase and volume back to silence, as when first made; the
  // noise carries on from where it is. Audio or editing thread, graph lock held.
  void Reset() override;
  // Reset, and the noise from its first value again.
  void Clear() override;

  // The rotating phasor, for whoever needs to see its phase or magnitude.
  const SXRecursiveSine& Phasor() const { return sine; }

  SXDoubleProperty Amplitude{0.0};
  SXDoubleProperty Frequency{440.0};
  SXIntProperty Waveform{SineWaveform};
  SXStaticPropertyTable Table;

private:
  void PlaySine(SXSignal& out);

  SXRecursiveSine sine;
  SXNoiseSource noise;
  SXSmoother volume{44100.0f, 0.0f};

  static SXStaticPropertyTable::ClassInfo Info;
};
