// Grain scheduling and the two delay-line granulators, "DLGranulator" and
// "Nebuliser": envelope and onset figures, the pull towards the clock's grid,
// the pool, what the grains read from the line, freezing, the feedback gain
// and the band-pass of every grain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "LibraryTestKit.h"
#include "contraptions/DLGranulator.h"
#include "contraptions/Grains.h"
#include "contraptions/Nebuliser.h"
#include "core/SigGraph.h"

namespace {

using namespace librarykit;

constexpr double kSpt120 = SXSampleRate / 48.0; // 918.75 samples a tick at 120 bpm

TEST(Grains, EnvelopeSegmentsAndPanLaw) {
  struct Case {
    double samples, sustain, skew;
    bool atLeastOne;
    std::uint32_t attack, hold, decay;
  };
  const Case cases[] = {
      {2205.0, 0.5, 0.5, false, 551, 1102, 552}, // 50 ms
      {2205.0, 0.0, 0.05, false, 110, 0, 2095},
      {220.5, 0.9, 0.05, true, 1, 198, 21},
      {5.0, 0.9, 0.05, false, 0, 4, 1},
      {5.0, 0.9, 0.05, true, 1, 4, 1}, // the bubble blower's ramps never vanish
      {5.0, 0.9, 0.95, true, 1, 4, 1},
  };
  for (const Case& c : cases) {
    const PFGrainSegments s = PFGrainEnvelope(c.samples, c.sustain, c.skew, c.atLeastOne);
    EXPECT_EQ(s.attack, c.attack) << c.samples << " " << c.sustain << " " << c.skew;
    EXPECT_EQ(s.sustain, c.hold) << c.samples << " " << c.sustain << " " << c.skew;
    EXPECT_EQ(s.decay, c.decay) << c.samples << " " << c.sustain << " " << c.skew;
  }
  EXPECT_NEAR(PFGrainPan(0.0), 1.0, 1e-6);
  EXPECT_NEAR(PFGrainPan(0.25), 0.5 + std::sqrt(2.0) / 2.0, 1e-4);
  EXPECT_NEAR(PFGrainPan(0.5), 1.0, 1e-6);
  EXPECT_NEAR(PFGrainPan(1.0), 0.0, 1e-6);
  EXPECT_NEAR(PFGrainPan(-3.0), 1.0, 1e-6);
  // Default delay-line granulator: mean inter-onset 22.5 ms, duration 35 ms.
  EXPECT_NEAR(PFGrainAmplitudeFactor(0.5, 35.0 * 44.1, 22.5 * 44.1), 1.5 * std::sqrt(22.5 / 35.0), 1e-12);
  EXPECT_DOUBLE_EQ(PFGrainAmplitudeFactor(0.5, 100.0, 200.0), 1.5);
}

// The grid's first tick and how far an onset moves towards it.
TEST(Grains, OnsetsArePulledTowardsTheClocksGrid) {
  struct Case {
    bool running;
    double position, amount;
    int clocks;
    std::uint32_t onset, pulled;
  };
  const Case cases[] = {
      {true, 0.0, 1.0, 96, 10, 88200},   // on a bar line: the next bar, not this one
      {true, 0.0, 0.5, 96, 10, 44105},   // half way
      {true, 10.2, 1.0, 96, 0, 78828},   // 85 ticks and 0.8 of one to go
      {true, 10.2, 1.0, 24, 300, 12678}, // the beat after tick 11 lies 13.8 ticks ahead
      {true, -5.0, 1.0, 24, 0, 4593},    // before the start: the grid goes on below 0
      {true, 0.0, 1.0, 6, 5000, 5512},   // the first grid tick past the onset
      {true, 0.0, 7.0, 6, 5000, 5512},   // amounts above 1 act as 1
      {true, 0.0, -2.0, 6, 5000, 5000},  // below 0 as 0
      {true, 0.0, 1.0, 0, 5000, 5000},   // "[none]"
      {true, 0.0, 1.0, -24, 5000, 5000}, // a stored negative count: off
      {false, 0.0, 1.0, 96, 10, 10},     // the clock stands still
      {true, 0.0, std::nan(""), 96, 10, 10},
  };
  SXDynSigContext graph;
  graph.samplesPerTick.store(kSpt120);
  for (const Case& c : cases) {
    graph.clockRunning.store(c.running);
    graph.position.store(c.position);
    const PFGrainGrid grid = PFQuantizeGrid(&graph, c.amount, c.clocks);
    EXPECT_EQ(grid.on ? grid.Pull(c.onset) : c.onset, c.pulled)
        << c.position << " " << c.amount << " " << c.clocks << " " << c.onset;
  }
}

// A grain that sounds for a fixed number of blocks and notes its onsets.
struct CountedGrain {
  bool Render(SXSignal&, SXSignal&) { return --blocks > 0; }
  int blocks = 0;
};

// The countdown in the last sample of a block makes a grain there; onsets
// while the pool allows none are skipped, not queued; the chain moves on by
// every inter-onset time, and same-sample onsets each make a grain.
TEST(Grains, OnsetsCountDownAcrossBlocks) {
  CountedGrain grains[PFGrainPoolSize];
  SXVoiceAllocator<CountedGrain> pool(grains, PFGrainPoolSize);
  SXSignal l(0.0f), r(0.0f);
  std::vector<std::uint32_t> waits;
  auto make = [&](CountedGrain& g, std::uint32_t wait) {
    waits.push_back(wait);
    g.blocks = 3;
  };
  auto none = [](CountedGrain&) {};
  const PFGrainGrid off;

  std::uint32_t countdown = 255;
  PFScheduleGrains(
      countdown, pool, 20, off, l, r, make, [] { return 300.4; }, none);
  EXPECT_EQ(waits, std::vector<std::uint32_t>{255});
  EXPECT_EQ(countdown, 299u); // 255 + 300.4, truncated, less the block
  EXPECT_EQ(pool.ActiveCount(), 1);

  // One grain at most: the onsets at 0 and 100 find it sounding.
  waits.clear();
  countdown = 0;
  PFScheduleGrains(
      countdown, pool, 1, off, l, r, make, [] { return 100.0; }, none);
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(countdown, 44u);

  // Times that truncate to nothing make grains on one sample.
  waits.clear();
  pool.ReleaseAll();
  countdown = 250;
  double times[] = {0.3, 0.3, 10.0};
  int n = 0;
  PFScheduleGrains(
      countdown, pool, 20, off, l, r, make, [&] { return times[n++ % 3]; }, none);
  EXPECT_EQ(waits, (std::vector<std::uint32_t>{250, 250, 250}));
  EXPECT_EQ(countdown, 4u);
}

struct Granulator : InDocument<PFDLGranulator> {
  Granulator() : InDocument("DLGranulator") {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) in[i] = 0.0f;
    Feed(0, in);
  }
  // White noise on the inlet, new every block.
  std::vector<float> RunNoise(int blocks, std::vector<float>* input = nullptr, int outlet = 0) {
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
      noise.Fill(in);
      if (input) input->insert(input->end(), in.data(), in.data() + SXBlockSize);
      Step();
      const SXSignal& o = processor->OutletSignal(outlet);
      out.insert(out.end(), o.data(), o.data() + SXBlockSize);
    }
    return out;
  }
  PFDLGranulator& p() { return *processor; }

  FixedSeed seed;
  SXSignal in;
  SXNoiseSource noise{0x2468ace, -0.5, 1.0};
};

// One long grain at a time, centred, without delay or transposition: the
// output is the input one block late.
TEST(DLGranulator, AGrainReadsTheInputOneBlockLate) {
  Granulator g;
  g.p().Panning.SetValue(0.5f, 0.5f);
  g.p().InteronsetTime.SetValue(2000.0f, 2000.0f);
  g.p().GrainDuration.SetValue(500.0f, 500.0f);
  g.p().AttDecRatio.SetValue(0.9f, 0.9f);
  std::vector<float> input;
  const std::vector<float> out = g.RunNoise(60, &input);
  // Inside the sustain, the lag of the best match.
  const std::size_t from = 2000, count = 8000;
  int best = 0;
  double bestScore = 0.0;
  for (int lag = 0; lag < 600; ++lag) {
    double score = 0.0;
    for (std::size_t i = from; i < from + count; ++i) score += double(out[i]) * input[i - lag];
    if (score > bestScore) bestScore = score, best = lag;
  }
  EXPECT_EQ(best, 256);
  // Level: the grain's amplitude factor, 2 - 0.9 without overlap, and what
  // the line's 16 kHz low-pass leaves of white noise.
  const SXOnePoleCoefficients lowpass = SXOnePoleRule(16000.0, SXSampleRate);
  const double kept = lowpass.gain / std::sqrt(1.0 - double(lowpass.pole) * lowpass.pole);
  EXPECT_NEAR(Rms(out, from, count) / Rms(input, from - 256, count), 1.1 * kept, 0.03);
}

// Transposed up, a grain starts far enough back never to overtake the line
// being written; while frozen it keeps reading what the line held.
TEST(DLGranulator, TransposedGrainsStayBehindTheWriting) {
  for (bool frozen : {false, true}) {
    Granulator g;
    g.p().PitchScaler.SetValue(2.0f, 2.0f);
    g.p().GrainDuration.SetValue(5.0f, 500.0f);
    g.p().Freeze.SetValue(frozen);
    for (int b = 0; b < 300; ++b) {
      g.RunNoise(1);
      for (const PFDLGrain* grain = g.p().Pool().First(); grain; grain = g.p().Pool().Next()) {
        if (grain->state == PFDLGrain::Waiting) continue;
        // The samples it still plays in the next block, at twice the speed,
        // all lie before the newest sample written.
        const std::uint32_t left = grain->attack + grain->sustain + grain->decay;
        const double span = grain->rate * (std::min(left, SXBlockSize) - 1);
        ASSERT_GE(grain->delay * SXSampleRate, span + 1.0 - 1e-6) << "block " << b << " frozen " << frozen;
      }
    }
  }
}

TEST(DLGranulator, FreezeHoldsTheLineAndIsNeverStored) {
  Granulator g;
  g.p().DelayTime.SetValue(100.0f, 100.0f);
  g.RunNoise(40);
  g.p().Freeze.SetValue(true);
  const std::uint32_t fading = g.p().Line().WriteIndex();
  g.RunNoise(1); // the block that fades out is still written
  const std::uint32_t held = g.p().Line().WriteIndex();
  EXPECT_NE(held, fading);
  // Silence comes in; the grains go on with what the line holds.
  g.in.Fill(0.0f);
  const std::vector<float> frozen = g.Run(200);
  EXPECT_EQ(g.p().Line().WriteIndex(), held);
  EXPECT_GT(Rms(frozen, frozen.size() - 8820, 8820), 0.05);
  std::ostringstream text;
  text << g.p();
  EXPECT_EQ(text.str(), "{ 1, 1 1, 0 1, 100 100, 0, 1, 1 1, 20 25, 0, 24, 30 40, 0.5 0.5, 0.5 0.5, 20 }");

  // Thawed, the line moves on and the silence reaches the grains.
  g.p().Freeze.SetValue(false);
  const std::vector<float> thawed = g.Run(200);
  EXPECT_NE(g.p().Line().WriteIndex(), held);
  EXPECT_LT(Rms(thawed, thawed.size() - 8820, 8820), 1e-4);
}

// The share of the grains fed back grows with the transposition's spread.
TEST(DLGranulator, FeedbackGainFollowsTheTranspositions) {
  struct Case {
    float low, high;
    double shaping;
  };
  const double lowest = std::pow(4.0, -1.0 / 3.0); // b = 1/3 at both ends
  const Case cases[] = {{1.0f, 1.0f, 0.978},
                        {0.25f, 4.0f, 0.9995},
                        {float(lowest), float(lowest), 0.05},
                        // The ends are held within 0.25 to 4 before their logarithm.
                        {0.0f, -1.0f, (1.0 - std::exp(-15.0 * 0.5)) / (1.0 - std::exp(-15.0)) * 0.95 + 0.05}};
  for (const Case& c : cases) {
    Granulator g;
    g.p().Feedback.SetValue(0.9);
    g.p().Amplitude.SetValue(0.5f, 0.5f);
    g.p().PitchScaler.SetValue(c.low, c.high);
    g.Run(1);
    EXPECT_NEAR(g.p().FeedbackGain(), 1.0 / (0.5 * 0.9 + 0.1) * 0.95 * 0.9 * c.shaping, 1e-3) << c.low;
  }
}

TEST(DLGranulator, WithoutWetTheInputPasses) {
  Granulator g;
  g.p().WetDryMix.SetValue(0.0);
  std::vector<float> input;
  const std::vector<float> out = g.RunNoise(20, &input, 1);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], input[i] * 0.99985, 1e-4) << i;
}

// With the grid a bar long, every grain waits for the next bar line; with
// the clock stopped the grid does nothing.
TEST(DLGranulator, QuantisedGrainsStartOnTheGrid) {
  for (bool running : {true, false}) {
    Granulator g;
    g.p().QuantizeAmount.SetValue(1.0);
    g.p().QuantizeClocks.SetValue(96);
    g.p().AttDecRatio.SetValue(0.9f, 0.9f);
    if (running) g.Play(0.0);
    const std::vector<float> out = g.RunNoise(360);
    const auto loud = std::find_if(out.begin(), out.end(), [](float x) { return std::fabs(x) > 1e-3f; });
    const auto first = std::size_t(loud - out.begin());
    if (running) {
      EXPECT_GE(first, 88200u); // one bar: 96 ticks of 918.75 samples
      EXPECT_LT(first, 88200u + 100u);
    } else {
      EXPECT_GE(first, 256u);
      EXPECT_LT(first, 600u);
    }
  }
}

// A pan draw of 1 is held at 0.99 in the delay-line types; one grain at
// most means one grain at most; after Reset the next onset is the next
// block's first sample.
TEST(DLGranulator, PanLimitsPoolLimitAndReset) {
  Granulator g;
  g.p().Panning.SetValue(1.0f, 1.0f);
  g.p().MaxGrains.SetValue(1);
  g.p().GrainDuration.SetValue(500.0f, 500.0f);
  auto& pool = g.p().Pool();
  for (int b = 0; b < 200 || pool.ActiveCount() == 0; ++b) {
    g.RunNoise(1);
    ASSERT_LE(pool.ActiveCount(), 1);
  }
  const PFDLGrain* grain = pool.First();
  EXPECT_NEAR(grain->leftGain, PFGrainPan(0.99), 1e-6);
  EXPECT_NEAR(grain->leftGain, 0.016, 1e-3);
  EXPECT_NEAR(grain->rightRatio * grain->leftGain, 1.015, 1e-3);

  g.p().Reset();
  EXPECT_EQ(pool.ActiveCount(), 0);
  EXPECT_EQ(g.p().Countdown(), 0u);
  g.RunNoise(1);
  EXPECT_EQ(pool.ActiveCount(), 1);
}

// Every grain a band around its own centre: 1 kHz passes at 0 dB, 4 kHz is
// cut; the default resonances lie between Q 1.98 and 5.9.
TEST(Nebuliser, EveryGrainIsABandAroundItsCentre) {
  auto level = [](double hz) {
    InDocument<PFNebuliser> n("Nebuliser");
    n.processor->FilterQ.SetValue(1.0f, 1.0f);
    n.processor->FilterFrequency.SetValue(1000.0f, 1000.0f);
    n.processor->Panning.SetValue(0.5f, 0.5f);
    n.processor->AttDecRatio.SetValue(0.9f, 0.9f);
    n.processor->GrainDuration.SetValue(500.0f, 500.0f);
    n.processor->InteronsetTime.SetValue(2000.0f, 2000.0f);
    SXSignal in;
    n.Feed(0, in);
    std::vector<float> out;
    for (int b = 0; b < 60; ++b) {
      for (std::uint32_t i = 0; i < SXBlockSize; ++i)
        in[i] = 0.5f * float(std::sin(2.0 * M_PI * hz * (b * SXBlockSize + i) / SXSampleRate));
      n.Step();
      out.insert(out.end(), n.processor->OutletSignal(0).data(), n.processor->OutletSignal(0).data() + 256);
    }
    // The sustain, once the filter has settled: against the sine's RMS and the factor 1.1.
    return Rms(out, 8000, 6000) / (0.5 / std::sqrt(2.0)) / 1.1;
  };
  EXPECT_NEAR(level(1000.0), 1.0, 0.05);
  EXPECT_LT(Decibels(level(4000.0)), -30.0);

  InDocument<PFNebuliser> n("Nebuliser");
  SXSignal silence(0.0f);
  n.Feed(0, silence);
  n.Run(200);
  auto& pool = n.processor->Pool();
  ASSERT_GT(pool.ActiveCount(), 0);
  for (const PFNebuliserGrain* g = pool.First(); g; g = pool.Next()) {
    const double cosW = -g->filter.rawA1 / 2.0;
    const double q = 1.0 / (2.0 * std::asinh(g->filter.rawB0 / std::sqrt(1.0 - cosW * cosW)));
    EXPECT_GE(q, 1.98 - 1e-3);
    EXPECT_LE(q, 5.9 + 1e-3);
  }
}

} // namespace
