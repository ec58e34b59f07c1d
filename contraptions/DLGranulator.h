// "DLGranulator": a granular effect. The input and a filtered, limited
// feedback of its own grains are written into an 11-second delay line; grains
// read the line at random delays and transpositions under a trapezoid
// envelope, are panned, summed into two outlets and mixed with the dry input.
// "Freeze" stops the line so the grains keep scanning what it holds.
// "Nebuliser" is the same granulator with a band-pass on every grain, so the
// two share PFDelayLineGranulator.
#pragma once

#include "contraptions/Grains.h"
#include "core/DelayLine.h"
#include "core/Limiter.h"
#include "core/Noise.h"
#include "core/Processor.h"
#include "core/Property.h"
#include "core/PropertyTable.h"
#include "core/Signal.h"
#include "core/Smoothing.h"

// One grain reading the delay line.
struct PFDLGrain {
  enum State : std::uint8_t { Waiting = 0, Attack = 1, Sustain = 2, Decay = 3, Done = 4 };

  // One block: counts a wait that outlasts it down, else reads the line and
  // adds the grain's part of the block to the outlets. False once it ended.
  bool Render(SXSignal& left, SXSignal& right);

  // Reads the block the grain plays from into its buffer.
  void Read();
  // Adds the buffer under the envelope into the outlets. False once it ended.
  bool Envelope(SXSignal& left, SXSignal& right);

  // Renders the pool's grains one after the other (PFRenderGrains).
  template <class Sounding>
  static void RenderPool(SXVoiceAllocator<PFDLGrain>& pool, SXSignal& left, SXSignal& right,
                         Sounding sounding) {
    PFRenderGrains(pool, left, right, sounding);
  }

  const SXDelayLine* line = nullptr;
  SXSignal* buffer = nullptr; // the processor's, shared by its grains one at a time, unless the grain has one
  double delay = 0.0;         // seconds behind the line's write position at the next block
  float rate = 1.0f;          // line samples per output sample
  std::uint32_t wait = 0;     // output samples before the grain starts
  std::uint32_t attack = 0, sustain = 0, decay = 0; // samples left of each segment
  float step = 0.0f;                                // envelope change per sample of the current ramp
  float gain = 0.0f;                                // envelope value times the left pan gain
  float leftGain = 0.0f;                            // T(pan)
  float rightRatio = 0.0f;                          // T(1 - pan) / T(pan)
  std::uint8_t state = Done;
};

// The draws of one new grain, as the granulator hands them to its type.
struct PFDLGrainDraws {
  double amplitude, pan, rate, delayMs, sustainFraction, skew;
  float duration; // seconds
};

template <class Grain> class PFDelayLineGranulator : public SXSignalProcessor, public PFGrainParameters {
public:
  static constexpr double LineSeconds = 11.0;

  // Any thread; with a context, its graph lock held.
  explicit PFDelayLineGranulator(SXDynSigContext* context);

  // Audio thread, graph lock held.
  void Process() override;
  // Every grain ends and the next onset falls on the next block's first
  // sample; the line keeps what it holds. Editing thread, graph lock held.
  void Reset() override;
  // As Reset, and the line, its feed and the generators as when new.
  // Editing thread, graph lock held.
  void Clear() override;

  // For inspection.
  SXVoiceAllocator<Grain>& Pool() { return pool; }
  std::uint32_t Countdown() const { return countdown; }
  const SXDelayLine& Line() const { return line; }
  // The gain of the grains fed back into the line.
  float FeedbackGain() const { return feedbackGain; }
  const SXOnePoleHighpass& Highpass() const { return highpass; }

  // Besides the grain parameters:
  SXDoubleProperty InputGain{1.0};
  SXRangeProperty DelayTime{0.0f, 0.0f}; // milliseconds
  SXDoubleProperty Feedback{0.0};
  SXDoubleProperty WetDryMix{1.0};
  SXRangeProperty InteronsetTime{20.0f, 25.0f}; // milliseconds
  SXBoolProperty Freeze{false};
  SXStaticPropertyTable Table;

protected:
  // The fifteen properties both types share, in their order.
  void AddGranulatorProperties(SXStaticPropertyTable::ClassInfo& info);
  // The type's own generator updates, after the shared ones.
  virtual void UpdateOwnGenerators() {}
  // The type's own set-up of a new grain, before the shared one.
  virtual void SetUpOwn(Grain&) {}

private:
  void UpdateLineGenerators();
  void MakeGrain(Grain& g, std::uint32_t wait, double amplitudeFactor, bool frozen);
  void FeedTheLine(const SXSignal& in);

  SXNoiseSource delayGen, interonsetGen;
  SXSignal lineInput;
  SXDelayLine line{LineSeconds};
  std::uint32_t countdown = 0;
  Grain grains[PFGrainPoolSize];
  SXVoiceAllocator<Grain> pool{grains, PFGrainPoolSize};
  float mix[2] = {1.0f, 0.0f};
  SXDCBlocker dcBlocker;
  SXOnePoleHighpass highpass;
  SXOnePoleLowpass lowpass;
  SXNoiseSource noise;
  float feedbackGain = 0.0f;
  SXLimiter limiter{0.95f, 1.5f, 0.05, 0.0, 0.05};
  SXSignal grainBuffer;
};

class PFDLGranulator final : public PFDelayLineGranulator<PFDLGrain> {
public:
  static constexpr const char* TypeName = "DLGranulator";
  static constexpr const char* Category = "Effects";
  static constexpr int HelpContext = 1011;

  // Any thread; with a context, its graph lock held.
  explicit PFDLGranulator(SXDynSigContext* context) : PFDelayLineGranulator(context) {}

  // GUI thread.
  SXPropertyTable* GetPropertyTable() override;

private:
  static SXStaticPropertyTable::ClassInfo Info;
};

extern template class PFDelayLineGranulator<PFDLGrain>;
