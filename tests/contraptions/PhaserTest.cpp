// "Phaser": the stage coefficients for a corner, the sweep and its capped
// rate, the response of the allpass chain with its feedback against the
// formula.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "LibraryTestKit.h"
#include "contraptions/Phaser.h"

namespace {

using namespace librarykit;

constexpr double kBlockRate = SXSampleRate / SXBlockSize;

struct Phaser : Made<PFPhaser> {
  Phaser() : Made("Phaser") {}
  PFPhaser& p() { return *processor; }
};

TEST(Phaser, EachPairTakesItsCoefficientFromTheCorner) {
  struct Case {
    float corner;
    double gA, gB, gC;
  };
  // a = f / 22050; g = (1 - a) / (1 + a) for f, 1.1 f and 1.2 f.
  const Case cases[] = {
      {20.0f, 0.9981876, 0.9980065, 0.9978255},
      {440.0f, 0.9608715, 0.9570427, 0.9532288},
      {4000.0f, 0.6928983, 0.6672968, 0.6424581},
  };
  for (const Case& c : cases) {
    Phaser ph;
    ph.p().FrequencyRange.SetValue(c.corner, c.corner);
    ph.p().Process();
    EXPECT_FLOAT_EQ(ph.p().Corner(), c.corner);
    EXPECT_NEAR(ph.p().PairA().g, c.gA, 1e-6) << c.corner;
    EXPECT_NEAR(ph.p().PairB().g, c.gB, 1e-6) << c.corner;
    EXPECT_NEAR(ph.p().PairC().g, c.gC, 1e-6) << c.corner;
    for (const PFPhaser::StagePair* pair : {&ph.p().PairA(), &ph.p().PairB(), &ph.p().PairC()})
      EXPECT_EQ(pair->minusG, -pair->g);
  }
}

// The corner moves once per block along a sine from the middle of the range
// upwards. Rates the block steps cannot carry play at the fastest one that
// keeps the sweep's depth.
TEST(Phaser, TheCornerFollowsTheRateUpToWhatTheBlocksCarry) {
  struct Case {
    double rate, heard;
  };
  const Case cases[] = {{0.001, 0.001},
                        {0.55, 0.55},
                        {30.0, 30.0},
                        {60.0, PFPhaser::MaxEffectiveRate},
                        {100.0, PFPhaser::MaxEffectiveRate}};
  for (const Case& c : cases) {
    Phaser ph;
    ph.p().FrequencyRange.SetValue(100.0f, 3000.0f);
    ph.p().Rate.SetValue(c.rate);
    for (int b = 0; b < 300; ++b) {
      ph.p().Process();
      const double lfo = 0.5 + 0.5 * std::sin(2.0 * M_PI * c.heard * b / kBlockRate);
      ASSERT_NEAR(ph.p().Corner(), 100.0 + lfo * 2900.0, 0.05) << "rate " << c.rate << " block " << b;
    }
  }
}

// What the chain does to a steady sine at a fixed corner: the six allpass
// stages T, the feedback through one sample's delay and the DC blocker D, the
// dry input added, and the input DC blocker in front of it all:
// 1 + depth D T / (1 - feedback z^-1 D T).
double PredictedGain(double corner, double hz, double feedback, double depth) {
  using C = std::complex<double>;
  const C zi = std::polar(1.0, -2.0 * M_PI * hz / SXSampleRate); // z^-1
  C t = 1.0;
  for (double k : {1.0, 1.1, 1.2}) {
    const double a = float(float(corner / 22050.0) * k);
    const double g = float((1.0 - a) / (1.0 + a));
    const C stage = (-g + zi) / (1.0 - g * zi);
    t *= stage * stage;
  }
  const C d = double(SXDCBlocker::g) * (1.0 - zi) / (1.0 - double(SXDCBlocker::R) * zi);
  return std::abs(1.0 + depth * d * t / (1.0 - feedback * zi * d * t));
}

TEST(Phaser, ASteadyToneIsShapedAsTheChainAndItsFeedbackPredict) {
  struct Case {
    double hz, feedback, depth;
  };
  const Case cases[] = {
      {100.0, 0.0, 1.0},  {500.0, 0.0, 1.0},  {1000.0, 0.0, 1.0},  {700.0, 0.0, 1.0},
      {2585.0, 0.0, 1.0}, {3000.0, 0.0, 1.0}, {8000.0, 0.0, 1.0},  {1000.0, 0.7, 1.0},
      {700.0, 0.7, 1.0},  {400.0, 0.95, 1.0}, {3000.0, 0.95, 0.5}, {700.0, 0.7, 0.0},
  };
  for (const Case& c : cases) {
    Phaser ph;
    ph.p().FrequencyRange.SetValue(1000.0f, 1000.0f);
    ph.p().Feedback.SetValue(c.feedback);
    ph.p().Depth.SetValue(c.depth);
    SXSignal in;
    ph.Feed(0, in);
    std::vector<float> out, dry;
    long n = 0;
    for (int b = 0; b < 200; ++b) {
      for (std::uint32_t i = 0; i < SXBlockSize; ++i, ++n)
        in[i] = float(0.5 * std::sin(2.0 * M_PI * c.hz * n / SXSampleRate));
      ph.p().Process();
      out.insert(out.end(), ph.Out().data(), ph.Out().data() + SXBlockSize);
      dry.insert(dry.end(), in.data(), in.data() + SXBlockSize);
    }
    const std::size_t from = 100 * SXBlockSize, count = 100 * SXBlockSize;
    const double gain = Rms(out, from, count) / Rms(dry, from, count);
    EXPECT_NEAR(gain, PredictedGain(1000.0, c.hz, c.feedback, c.depth), 2e-3)
        << c.hz << " Hz, feedback " << c.feedback << ", depth " << c.depth;
  }
  // The case list holds two notches, where the chain turns the tone by an odd
  // number of half cycles.
  EXPECT_LT(PredictedGain(1000.0, 700.0, 0.0, 1.0), 0.02);
  EXPECT_LT(PredictedGain(1000.0, 2585.0, 0.0, 1.0), 0.01);
}

} // namespace
