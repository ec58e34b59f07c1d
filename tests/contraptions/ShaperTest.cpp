// "Shaper": the transfer table from the weights, the normalisation that
// follows the input gain, the flat ends, the crossfade to new tables, and
// stored values outside their ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "LibraryTestKit.h"
#include "contraptions/Shaper.h"

namespace {

using namespace librarykit;

struct Shaper : Made<PFShaper> {
  Shaper() : Made("Shaper") {}
  PFShaper& p() { return *processor; }
  // Only weight n set, to 1.
  void Only(int n) {
    for (int k = 0; k < PFShaper::WeightCount; ++k) p().Weight[k].SetValue(k == n ? 1.0 : 0.0);
  }
};

TEST(Shaper, ANewShaperIsSilent) {
  Shaper s;
  SXSignal in(0.5f);
  s.Feed(0, in);
  for (float x : s.Run(10)) ASSERT_EQ(x, 0.0f);
}

// Entry e of the transfer table holds f((e - 1024) / 1024), f being the
// weighted polynomials: P1 = x, P2 = 2x^2, P3 = 4x^3 - x, P4 = 8x^4 - 4x^2.
TEST(Shaper, TheTransferTableHoldsTheWeightedPolynomials) {
  struct Case {
    int weight;
    double x, f;
  };
  const Case cases[] = {
      {0, -0.25, -0.25},   {0, 0.5, 0.5},  {1, 0.5, 0.5},  {1, -0.5, 0.5}, {2, 0.5, 0.0},
      {2, -0.75, -0.9375}, {3, 0.5, -0.5}, {3, -1.0, 4.0}, {27, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    Shaper s;
    s.Only(c.weight);
    s.p().Process();
    const auto entry = std::size_t(std::lround((c.x + 1.0) * 1024.0));
    EXPECT_NEAR(s.p().Transfer().data[entry], c.f, 1e-5) << "W_" << c.weight << " at " << c.x;
    EXPECT_EQ(s.p().Transfer().data[2048], s.p().Transfer().data[2047]) << "the guard holds the last value";
  }
  // The highest weight: P28 at 1 is 28 (P_k(1) = k).
  double w[PFShaper::WeightCount] = {};
  w[27] = 1.0;
  EXPECT_NEAR(PFShaper::Shape(1.0f, w), 28.0, 1e-3);
  EXPECT_NEAR(PFShaper::Shape(-1.0f, w), 28.0, 1e-3);
}

// With W_0 alone the shaper passes its input; the normalisation keeps the
// output where the output gain puts it.
TEST(Shaper, TheIdentityPassesTheInputOnceTheGainsHaveSettled) {
  Shaper s;
  s.p().InputGain.SetValue(1.0);
  s.p().OutputGain.SetValue(1.0);
  SXSignal in;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) in[i] = 0.9f * std::sin(i * 0.05f);
  s.Feed(0, in);
  s.Run(20);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) ASSERT_NEAR(s.Out()[i], in[i], 1e-5) << i;
}

// With W_1 alone (2x^2) and an input gain of 0.5 the output gain is the
// reciprocal of the peak of f up to 0.5: about 1.99 times the output gain.
TEST(Shaper, TheOutputGainFollowsThePeakUpToTheInputLevel) {
  Shaper s;
  s.Only(1);
  s.p().InputGain.SetValue(0.5);
  s.p().OutputGain.SetValue(0.8);
  SXSignal in;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) in[i] = std::sin(i * 0.05f);
  s.Feed(0, in);
  const std::vector<float> out = s.Run(20);
  EXPECT_NEAR(s.p().OutputSmoother().target, 0.8 / (2.0 * (513.0 / 1024) * (513.0 / 1024)), 1e-5);
  EXPECT_GE(*std::min_element(out.begin(), out.end()), 0.0f) << "an even function is never negative";
  EXPECT_NEAR(*std::max_element(out.end() - SXBlockSize, out.end()), 0.8, 0.01);
}

// Beyond -1 and 1 the function is held at its end values.
TEST(Shaper, InputsBeyondTheRangeReadTheEnds) {
  for (float x : {1.5f, 7.0f, -1.5f, -7.0f}) {
    Shaper s;
    s.p().InputGain.SetValue(1.0);
    s.p().OutputGain.SetValue(1.0);
    SXSignal in(x);
    s.Feed(0, in);
    s.Run(20);
    EXPECT_NEAR(s.Out()[255], x > 0 ? 1023.0 / 1024 : -1.0, 1e-5) << x;
  }
}

// A weight change fades from the old table to the new over one block while
// the output gain glides to its new target.
TEST(Shaper, NewWeightsFadeInOverOneBlock) {
  Shaper s;
  s.p().InputGain.SetValue(1.0);
  s.p().OutputGain.SetValue(1.0);
  SXSignal in(0.5f);
  s.Feed(0, in);
  s.Run(40);
  ASSERT_NEAR(s.Out()[255], 0.5, 1e-5);

  float gain = s.p().OutputSmoother().current;
  s.p().Weight[0].SetValue(0.5); // f = x / 2, so the output gain goes to 2
  s.p().Process();
  const SXOnePoleCoefficients k = SXOnePoleRule(SXSampleRate / SXBlockSize, 44100.0);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    gain = static_cast<float>(double(k.gain) * 2.0 + double(k.pole) * gain);
    const double c = i / 256.0;
    ASSERT_NEAR(s.Out()[i], 0.5 * (1.0 - 0.5 * c) * gain, 2e-6) << i;
  }
}

} // namespace
