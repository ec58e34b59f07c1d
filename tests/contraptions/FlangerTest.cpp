// "Flanger": the delay's range and sweep, rates beyond what a per-block sweep
// can follow, the comb's echoes and the equal-power mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "LibraryTestKit.h"
#include "contraptions/Flanger.h"

namespace {

using namespace librarykit;

constexpr double kBlockRate = SXSampleRate / SXBlockSize;

struct Flanger : Made<PFFlanger> {
  Flanger() : Made("Flanger") {}
  PFFlanger& p() { return *processor; }
};

TEST(Flanger, TheDelaySpansTheRangeItIsGiven) {
  struct Case {
    float low, high;
    double longest, shortest; // samples
  };
  const Case cases[] = {
      {20.0f, 4000.0f, 2205.0, 11.025},
      {440.0f, 1600.0f, 44100.0 / 440.0, 27.5625},
      {500.0f, 500.0f, 88.2, 88.2}, // equal ends: a fixed comb
  };
  // Sixteen table entries per block, so the sweep lands on its two ends.
  const double rate = 16.0 * kBlockRate / PFFlanger::LfoEntries;
  for (const Case& c : cases) {
    Flanger fl;
    fl.p().FrequencyRange.SetValue(c.low, c.high);
    fl.p().Rate.SetValue(rate);
    double longest = 0.0, shortest = 1e9;
    for (int b = 0; b < 64; ++b) {
      fl.p().Process();
      const double d = fl.p().Comb().delay.value;
      longest = std::max(longest, d);
      shortest = std::min(shortest, d);
      ASSERT_GE(fl.p().Comb().frequency, c.low - 1e-3);
      ASSERT_LE(fl.p().Comb().frequency, c.high + 1e-3);
    }
    EXPECT_NEAR(longest, c.longest, c.longest * 1e-5) << c.low << " to " << c.high;
    EXPECT_NEAR(shortest, c.shortest, c.shortest * 1e-5) << c.low << " to " << c.high;
  }
}

// Where the comb is tuned block after block: a sine at the rate, from the
// middle of the range upwards. Rates the block steps cannot carry play at the
// fastest one that keeps the sweep's depth instead of aliasing.
TEST(Flanger, TheSweepFollowsTheRateUpToWhatTheBlocksCarry) {
  struct Case {
    double rate, heard;
  };
  const Case cases[] = {{0.001, 0.001},
                        {1.0, 1.0},
                        {25.0, 25.0},
                        {43.0, 43.0},
                        {60.0, PFFlanger::MaxEffectiveRate},
                        {100.0, PFFlanger::MaxEffectiveRate}};
  for (const Case& c : cases) {
    Flanger fl;
    fl.p().Rate.SetValue(c.rate);
    for (int b = 0; b < 400; ++b) {
      fl.p().Process();
      const double lfo = 0.5 + 0.5 * std::sin(2.0 * M_PI * c.heard * b / kBlockRate);
      ASSERT_NEAR(fl.p().Comb().frequency, 440.0 + lfo * 1160.0, 0.05) << "rate " << c.rate << " block " << b;
    }
  }
  EXPECT_NEAR(PFFlanger::MaxEffectiveRate, 43.06640625, 1e-9);
}

// A comb fixed at 100 samples: each echo is the last one times the feedback.
TEST(Flanger, EchoesDecayByTheFeedback) {
  for (double feedback : {0.0, 0.5, 0.95}) {
    Flanger fl;
    fl.p().FrequencyRange.SetValue(441.0f, 441.0f);
    fl.p().Feedback.SetValue(feedback);
    fl.p().WetDryMix.SetValue(1.0);
    SXSignal in(0.0f);
    in[0] = 1.0f;
    fl.Feed(0, in);
    std::vector<float> out = fl.Run(1);
    in[0] = 0.0f;
    const std::vector<float> rest = fl.Run(1);
    out.insert(out.end(), rest.begin(), rest.end());

    // Wet gain at full mix times what the DC blocker lets through.
    const double first = 0.999849 * 0.999827;
    for (int k = 1; k <= 5; ++k)
      EXPECT_NEAR(out[100 * k], first * std::pow(feedback, k - 1), 2e-3) << feedback << " echo " << k;
    for (int i = 1; i < 100; ++i) ASSERT_NEAR(out[i], 0.0f, 1e-3) << feedback << " sample " << i;
  }
}

// The comb runs whatever the mix, so turning the mix up plays what it holds.
TEST(Flanger, TheMixOnlyWeighsDryAgainstWet) {
  FixedSeed seed;
  Flanger dry, wet;
  dry.p().WetDryMix.SetValue(0.0);
  wet.p().WetDryMix.SetValue(1.0);
  SXSignal in;
  dry.Feed(0, in);
  wet.Feed(0, in);
  long n = 0;
  auto next = [&] {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i, ++n)
      in[i] = float(0.5 * std::sin(2.0 * M_PI * 300.0 * n / SXSampleRate));
  };
  for (int b = 0; b < 40; ++b) {
    next();
    dry.p().Process();
    wet.p().Process();
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) ASSERT_NEAR(dry.Out()[i], in[i] * 0.999849, 1e-5);
  }
  dry.p().WetDryMix.SetValue(1.0);
  next();
  dry.p().Process();
  wet.p().Process();
  double level = 0.0;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    ASSERT_NEAR(dry.Out()[i], wet.Out()[i], 1e-6);
    level = std::max(level, double(std::fabs(wet.Out()[i])));
  }
  EXPECT_GT(level, 0.1);
}

} // namespace
