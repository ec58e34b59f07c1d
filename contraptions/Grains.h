// Grain scheduling shared by the three granulators ("DLGranulator",
// "Nebuliser", "BubbleBlower"): the random parameter generators, the
// equal-power pan table, the envelope's segment lengths, the amplitude factor
// that keeps overlapping grains at a steady level, onsets counted down in
// samples and pulled towards a grid of clock ticks, and the pool of 20 grains
// walked block by block.
#pragma once

#include <cstdint>

#include "core/DelayLine.h"
#include "core/Noise.h"
#include "core/Property.h"
#include "core/Signal.h"

class SXDynSigContext;

inline constexpr std::int32_t PFGrainPoolSize = 20;

// The values of the editors' quantise box, in clock ticks (24 a quarter
// note): "[none]", "1", "1/2", "1/2t", "1/4", "1/4t", ... "1/32t".
inline constexpr int PFQuantizeClockValues[] = {0, 96, 48, 32, 24, 16, 12, 8, 6, 4, 3, 2};

// One draw of a parameter generator: offset + u * amplitude with u in
// [0, 1) from bits 16..30 of the seed before it steps.
inline double PFGrainDraw(SXNoiseSource& g) {
  const auto v = static_cast<std::uint32_t>(g.seed);
  g.seed = static_cast<std::int32_t>(v * 1103515245u + 12345u);
  return g.offset + ((v >> 16) & 0x7fffu) / 32768.0 * g.amplitude;
}

// A generator drawing from a range property's two ends, each first held
// within the property's limits (stored text may hold anything).
void PFSetGrainGenerator(SXNoiseSource& g, const SXRangeProperty& range, double lo, double hi,
                         double scale = 1.0);

// The equal-power pan law T(p) over 0..1: 1 at 0, about 1.207 at 0.25, 1 at
// 0.5, 0 at 1. Any thread.
float PFGrainPan(double p);

// Segment lengths in samples of a grain of `samples` samples: the sustain is
// the given fraction of it, the attack the skew's share of the rest, the
// decay what remains. `rampsAtLeastOne` makes attack and decay a sample at
// least (the attack before the decay is worked out).
struct PFGrainSegments {
  std::uint32_t attack, sustain, decay;
};
PFGrainSegments PFGrainEnvelope(double samples, double sustainFraction, double skew,
                                bool rampsAtLeastOne = false);

// (2 - mean sustain fraction), lowered by 1 / sqrt(overlap) when grains of
// the mean duration (samples) overlap at the mean inter-onset time.
double PFGrainAmplitudeFactor(double meanSustainFraction, double meanDuration, double meanInteronset);

// The grid of clock ticks onsets are pulled towards, from the clock facts
// at the block's start. Off while the clock stops, with a quantise amount of
// 0 or a tick count of 0 or less.
struct PFGrainGrid {
  bool on = false;
  double amount = 0.0; // 0..1
  double first = 0.0;  // samples from the block's start to the first grid tick
  double step = 0.0;   // samples between grid ticks

  // The onset moved towards the first grid tick at or after it.
  std::uint32_t Pull(std::uint32_t onset) const;
};
PFGrainGrid PFQuantizeGrid(const SXDynSigContext* graph, double amount, std::int32_t clocks);

// A double as a count of samples: truncated, negative and NaN as 0, huge
// values held at the largest count.
std::uint32_t PFSampleCount(double samples);

// What every granulator draws its grains from: the ranges of amplitude, pan,
// transposition, duration, sustain and skew, each with its generator, the
// pull towards the clock's grid and the most grains at once. Stored values
// are held within the limits below where they are used.
class PFGrainParameters {
public:
  static constexpr double MinPitch = 0.25, MaxPitch = 4.0;
  static constexpr double MinDurationMs = 5.0, MaxDurationMs = 500.0;
  static constexpr double MaxSustain = 0.9;
  static constexpr double MinSkew = 0.05, MaxSkew = 0.95;

  SXRangeProperty Amplitude{1.0f, 1.0f};
  SXRangeProperty Panning{0.0f, 1.0f};
  SXRangeProperty PitchScaler{1.0f, 1.0f};
  SXDoubleProperty QuantizeAmount{0.0};
  SXIntProperty QuantizeClocks{24};
  SXRangeProperty GrainDuration{30.0f, 40.0f}; // milliseconds
  SXRangeProperty AttDecRatio{0.5f, 0.5f};
  SXRangeProperty GrainSkew{0.5f, 0.5f};
  SXIntProperty MaxGrains{PFGrainPoolSize};

protected:
  // Seeds the generators and fills the pan table, on the editing thread.
  PFGrainParameters();

  // Each range that changed to its generator (test and clear); true when
  // the duration did. Audio thread.
  bool UpdateGenerators();
  // Every generator back at its first draw, as when new.
  void RestartGenerators();
  // The factor every grain's amplitude takes, for grains of the mean
  // duration at the mean inter-onset time (samples).
  double AmplitudeFactor(double meanInteronset) const;
  PFGrainGrid Grid(const SXDynSigContext* graph) const;
  std::int32_t GrainLimit() const;

  SXNoiseSource amplitudeGen, panGen, pitchGen, durationGen, sustainGen, skewGen;
};

// Renders every active grain of the pool into the two signals and releases
// those that finish; `sounding` sees each grain that sounds on.
template <class Grain, class Sounding>
void PFRenderGrains(SXVoiceAllocator<Grain>& pool, SXSignal& left, SXSignal& right, Sounding sounding) {
  for (Grain* g = pool.First(); g; g = pool.Next()) {
    if (g->Render(left, right))
      sounding(*g);
    else
      pool.ReleaseCurrent();
  }
}

// The onsets that fall in this block: for each, while the pool and
// `maxGrains` allow, a grain made by `make(grain, wait)` and rendered at
// once; then the countdown moves on by `next()` samples. Ends with the
// countdown counted into the next block.
template <class Grain, class Make, class Next, class Sounding>
void PFScheduleGrains(std::uint32_t& countdown, SXVoiceAllocator<Grain>& pool, std::int32_t maxGrains,
                      const PFGrainGrid& grid, SXSignal& left, SXSignal& right, Make make, Next next,
                      Sounding sounding) {
  while (countdown < SXBlockSize) {
    if (pool.ActiveCount() < maxGrains) {
      if (Grain* g = pool.Allocate()) {
        make(*g, grid.on ? grid.Pull(countdown) : countdown);
        if (g->Render(left, right))
          sounding(*g);
        else
          pool.ReleaseCurrent();
      }
    }
    // The chain follows the onsets as drawn; the grid moves only the grains.
    countdown = PFSampleCount(countdown + next());
  }
  countdown -= SXBlockSize;
}
