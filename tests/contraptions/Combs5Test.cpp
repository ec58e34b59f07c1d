// "5Combs": each comb's delay and feedback from its frequency and decay time,
// the echoes of each comb at its own gain, a resonance in the thousands that
// stays finite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "LibraryTestKit.h"
#include "contraptions/Combs5.h"

namespace {

using namespace librarykit;

struct Combs : Made<PF5Combs> {
  Combs() : Made("5Combs") {}
  PF5Combs& p() { return *processor; }
};

TEST(Combs5, EachCombTakesItsDelayAndFeedbackFromItsFrequencyAndTime) {
  struct Case {
    double hz, seconds, delay, feedback;
  };
  // delay = 44100 / f samples; feedback = 0.001^(1 / (f T)).
  const Case cases[] = {
      {16.0, 1.0, 2756.25, 0.649382}, // the longest delay, inside the 2816-sample buffer
      {110.0, 1.0, 400.909091, 0.939133}, {441.0, 0.5, 100.0, 0.969158},
      {2000.0, 10.0, 22.05, 0.999655},    {2000.0, 0.02, 22.05, 0.841395},
  };
  for (const Case& c : cases) {
    Combs combs;
    for (int k = 0; k < PF5Combs::CombCount; ++k) {
      combs.p().Frequency[k].SetValue(c.hz);
      combs.p().ReverbTime[k].SetValue(c.seconds);
    }
    combs.p().Process();
    for (int k = 0; k < PF5Combs::CombCount; ++k) {
      EXPECT_NEAR(combs.p().Comb(k).delay.value, c.delay, 1e-6) << c.hz << " Hz, comb " << k;
      EXPECT_NEAR(combs.p().Comb(k).gain.value, c.feedback, 1e-6) << c.hz << " Hz, " << c.seconds << " s";
    }
  }
  EXPECT_EQ(Combs().p().Comb(0).Length(), 2816u);
}

// The feedback follows the frequency stored when the time was set, so a new
// frequency alone stretches the decay; both in one block use the new one.
TEST(Combs5, ANewFrequencyKeepsTheFeedbackUntilTheTimeIsSetAgain) {
  Combs combs;
  combs.p().Process();
  const double atFirst = combs.p().Comb(0).gain.value; // 110 Hz, 1 s
  combs.p().Frequency[0].SetValue(220.0);
  combs.Run(2);
  EXPECT_DOUBLE_EQ(combs.p().Comb(0).gain.value, atFirst);
  EXPECT_NEAR(combs.p().Comb(0).delay.value, 44100.0 / 220.0, 1e-9) << "reached over one block";

  combs.p().Frequency[0].SetValue(440.0);
  combs.p().ReverbTime[0].SetValue(1.0);
  combs.Run(2);
  EXPECT_NEAR(combs.p().Comb(0).gain.value, std::pow(0.001, 1.0 / 440.0), 1e-12);
}

// Five combs a whole number of samples long, fed an impulse: the output is
// the DC blocker's answer to it (g at once, then a small negative tail)
// echoed by each comb at its delay, at its gain times the input gain, and
// again a delay later times its feedback.
TEST(Combs5, EachCombEchoesTheInputAtItsDelayAndGain) {
  const double hz[] = {441.0, 315.0, 245.0, 210.0, 180.0}; // 100, 140, 180, 210, 245 samples
  const double gain[] = {1.0, 0.5, 1.5, 0.25, 0.75};
  const double g = SXDCBlocker::g, r = SXDCBlocker::R;
  auto blocker = [&](long n) { return n == 0 ? g : -g * (1.0 - r) * std::pow(r, double(n - 1)); };
  for (double inputGain : {1.0, 0.5}) {
    Combs combs;
    combs.p().InputGain.SetValue(inputGain);
    for (int k = 0; k < PF5Combs::CombCount; ++k) {
      combs.p().Frequency[k].SetValue(hz[k]);
      combs.p().ReverbTime[k].SetValue(0.5);
      combs.p().Gain[k].SetValue(gain[k]);
    }
    SXSignal in(0.0f);
    in[0] = 1.0f;
    combs.Feed(0, in);
    std::vector<float> out = combs.Run(1);
    in[0] = 0.0f;
    const std::vector<float> rest = combs.Run(1);
    out.insert(out.end(), rest.begin(), rest.end());

    for (long t = 0; t < long(out.size()); ++t) {
      double expected = 0.0;
      for (int k = 0; k < PF5Combs::CombCount; ++k) {
        const long delay = std::lround(SXSampleRate / hz[k]);
        const double feedback = std::pow(0.001, 1.0 / (hz[k] * 0.5));
        for (long m = 1; m * delay <= t; ++m)
          expected += inputGain * gain[k] * std::pow(feedback, double(m - 1)) * blocker(t - m * delay);
      }
      ASSERT_NEAR(out[std::size_t(t)], expected, 1e-5) << "sample " << t << ", input gain " << inputGain;
    }
  }
}

// The longest times at the highest pitch ring up a tone on its resonance by
// thousands: loud, as intended, and never infinite.
TEST(Combs5, AResonanceInTheThousandsStaysFinite) {
  Combs combs;
  combs.p().InputGain.SetValue(1.0);
  for (int k = 0; k < PF5Combs::CombCount; ++k) {
    combs.p().Frequency[k].SetValue(2000.0);
    combs.p().ReverbTime[k].SetValue(10.0);
    combs.p().Gain[k].SetValue(1.5);
  }
  SXSignal in;
  combs.Feed(0, in);
  double peak = 0.0;
  long n = 0;
  for (int b = 0; b < int(15.0 * SXSampleRate / SXBlockSize); ++b) {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i, ++n)
      in[i] = float(std::sin(2.0 * M_PI * 2000.0 * n / SXSampleRate));
    combs.p().Process();
    ASSERT_TRUE(combs.Out().IsFinite()) << "block " << b;
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) peak = std::max(peak, double(std::fabs(combs.Out()[i])));
  }
  EXPECT_GT(peak, 1000.0);
}

} // namespace
