// "BubbleBlower": a granular generator. It holds up to 15.5 seconds of a
// wave file in memory and emits grains cut from it at random start points,
// transpositions and pan positions, "Density" grains a second on average at
// random intervals, each under a raised-cosine envelope.
#pragma once

#include "contraptions/Grains.h"
#include "core/DelayLine.h"
#include "core/Noise.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Signal.h"
#include "engine/SampleFile.h"

// One grain reading the sample data.
struct PFBubbleGrain {
  enum State : std::uint8_t { Attack = 0, Sustain = 1, Decay = 2, Done = 3 };

  // One block: counts a wait that outlasts it down, else adds the grain's
  // part of the block to the outlets. False once it ended.
  bool Render(SXSignal& left, SXSignal& right);
  // The phasor at the start of a ramp of `length` samples from 1 + `from`.
  void StartRamp(std::uint32_t length, float from);

  const PFSampleData* data = nullptr; // the processor's, which outlives every grain reading it
  double step = 1.0;                  // file frames per output sample
  double position = 0.0;              // file frames
  std::uint32_t wait = 0;
  std::uint32_t attack = 0, sustain = 0, decay = 0;
  float leftGain = 0.0f, rightGain = 0.0f;
  std::uint8_t state = Done;
  // The envelope is 1 + x of a phasor turning by half a circle over a ramp.
  float sine = 0.0f, cosine = 1.0f, y = 0.0f, x = -1.0f;
};

class PFBubbleBlower final : public SXSignalProcessor, public PFGrainParameters {
public:
  static constexpr const char* TypeName = "BubbleBlower";
  static constexpr const char* Category = "Signal Generators";
  static constexpr int HelpContext = 1021;
  // The most of a file it holds, in seconds at the file's own rate.
  static constexpr double MaxSeconds = 15.5;

  // Any thread; with a context, its graph lock held.
  explicit PFBubbleBlower(SXDynSigContext* context);

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;
  // Asks for the file a read, a recall or a paste named. Editing thread,
  // graph lock held.
  void PropertiesChanged() override { sample.RequestIfChanged(); }
  // Audio thread, graph lock held.
  void Process() override;
  // Every grain ends; the next onset falls on the next block's first sample.
  // The sample data stays. Editing thread, graph lock held.
  void Reset() override;
  // As Reset, with the generators as when new. Editing thread, graph lock held.
  void Clear() override;

  PFSampleSlot& Sample() { return sample; }
  SXVoiceAllocator<PFBubbleGrain>& Pool() { return pool; }
  std::uint32_t Countdown() const { return countdown; }

  // Besides the grain parameters:
  SXCStringProperty File;
  SXRangeProperty Inskip{0.0f, 0.0f}; // milliseconds into the file
  SXDoubleProperty Density{10.0};     // grains a second
  SXStaticPropertyTable Table;

private:
  void MakeGrain(PFBubbleGrain& g, std::uint32_t wait, double amplitudeFactor);

  SXNoiseSource inskipGen, unitGen;
  std::uint32_t countdown = 0;
  PFBubbleGrain grains[PFGrainPoolSize];
  SXVoiceAllocator<PFBubbleGrain> pool{grains, PFGrainPoolSize};
  PFSampleSlot sample{File, PFSampleLayout::Interleaved16, MaxSeconds};

  static SXStaticPropertyTable::ClassInfo Info;
};
