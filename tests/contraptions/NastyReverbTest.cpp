// "NastyReverb": its impulse response (first arrival, decay for the reverb
// time, two different sides), the wet/dry constants and the noise floor.
#include <gtest/gtest.h>

#include <cmath>

#include "LibraryTestKit.h"
#include "contraptions/CmixReverb.h"

namespace {

using namespace librarykit;

struct Reverb : Made<PFCmixReverb> {
  Reverb() : Made("NastyReverb") {}
  PFCmixReverb& p() { return *processor; }

  // Left and right answers to a unit impulse, `blocks` blocks long.
  void Impulse(int blocks, std::vector<float>& left, std::vector<float>& right) {
    SXSignal in(0.0f);
    in[0] = 1.0f;
    Feed(0, in);
    for (int b = 0; b < blocks; ++b) {
      p().Process();
      left.insert(left.end(), Out(0).data(), Out(0).data() + SXBlockSize);
      right.insert(right.end(), Out(1).data(), Out(1).data() + SXBlockSize);
      in[0] = 0.0f;
    }
  }
};

std::size_t FirstAbove(const std::vector<float>& s, float level) {
  std::size_t i = 0;
  while (i < s.size() && std::fabs(s[i]) <= level) ++i;
  return i;
}

// The tail falls 60 dB in the reverb time: 30 dB over half of it. The combs'
// interpolated reads damp the highs a little on every pass, so the fall is a
// few decibels steeper than that, more so for long times.
TEST(NastyReverb, TheImpulseResponseArrivesWithTheShortestCombAndFallsByTheReverbTime) {
  for (double seconds : {0.5, 1.0, 2.0}) {
    Reverb rv;
    rv.p().ReverbTime.SetValue(seconds);
    rv.p().WetDryMix.SetValue(1.0);
    std::vector<float> left, right;
    const auto window = std::size_t(0.05 * SXSampleRate);
    const auto early = std::size_t(0.2 * SXSampleRate);
    const auto late = early + std::size_t(seconds / 2 * SXSampleRate);
    rv.Impulse(int((late + window) / SXBlockSize) + 1, left, right);

    // Nothing until the shortest comb's loop of 0.0297 s (1309.77 samples).
    for (const auto* side : {&left, &right}) {
      const std::size_t first = FirstAbove(*side, 1e-3f);
      EXPECT_GE(first, 1309u) << seconds;
      EXPECT_LE(first, 1311u) << seconds;
    }
    for (const auto* side : {&left, &right}) {
      const double fall = Decibels(Rms(*side, late, window) / Rms(*side, early, window));
      EXPECT_LT(fall, -28.0) << seconds << " s";
      EXPECT_GT(fall, -35.0) << seconds << " s";
    }
    // The right side's longer allpass sets the two sides apart.
    double difference = 0.0;
    for (std::size_t i = 0; i < left.size(); ++i)
      difference = std::max(difference, double(std::fabs(left[i] - right[i])));
    EXPECT_GT(difference, 1e-3) << seconds;
  }
}

// Before the first echo the output is the dry input times the mix's dry
// weight, worked out with the constants 1.5708, 0.785398 and 0.707.
TEST(NastyReverb, TheMixWeighsTheDryInputWithTheLibrarysConstants) {
  struct Case {
    double mix, dry;
  };
  for (const Case& c : {Case{0.0, 0.999849}, Case{0.5, 0.7069986}, Case{1.0, -3.84e-6}}) {
    Reverb rv;
    rv.p().WetDryMix.SetValue(c.mix);
    std::vector<float> left, right;
    rv.Impulse(1, left, right);
    EXPECT_NEAR(left[0], c.dry, 2e-7) << c.mix;
    EXPECT_NEAR(right[0], c.dry, 2e-7) << c.mix;
  }
}

// Unconnected, it reverberates its own anti-denormal noise: tiny, never zero.
TEST(NastyReverb, WithoutInputOnlyTheNoiseFloorIsHeard) {
  Reverb rv;
  const std::vector<float> out = rv.Run(100, 1);
  int zeros = 0;
  for (std::size_t i = 50 * SXBlockSize; i < out.size(); ++i) {
    ASSERT_LT(std::fabs(out[i]), 1e-6f);
    zeros += out[i] == 0.0f;
  }
  EXPECT_EQ(zeros, 0);
  EXPECT_GT(Rms(out, 50 * SXBlockSize, 50 * SXBlockSize), 1e-9);
}

} // namespace
