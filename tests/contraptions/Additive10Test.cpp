// "10Harmonics": silent until its gain is raised, each harmonic at its
// multiple of the fundamental, glides without clicks, and a level that holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "LibraryTestKit.h"
#include "contraptions/Additive10.h"

namespace {

using namespace librarykit;

struct Harmonics : Made<PFAdditive10> {
  Harmonics() : Made("10Harmonics") {}
  PFAdditive10& p() { return *processor; }
};

double Crossings(const std::vector<float>& s, std::size_t from) {
  int n = 0;
  for (std::size_t i = from + 1; i < s.size(); ++i) n += s[i - 1] < 0.0f && s[i] >= 0.0f;
  return n / (double(s.size() - from) / SXSampleRate);
}

TEST(Additive10, SilentUntilItsGainIsRaisedThenAHundredHertzSineAtHalfTheGain) {
  Harmonics h;
  for (float x : h.Run(10)) ASSERT_EQ(x, 0.0f);
  h.p().Gain.SetValue(0.8);
  const std::vector<float> s = h.Run(172);
  EXPECT_NEAR(Crossings(s, 0), 100.0, 1.5);
  EXPECT_NEAR(*std::max_element(s.begin(), s.end()), 0.4, 1e-3);
}

TEST(Additive10, EachHarmonicSoundsAtItsMultiple) {
  for (int k : {1, 4, 9}) {
    Harmonics h;
    h.p().Gain.SetValue(1.0);
    h.p().Amp[0].SetValue(0.0);
    h.p().Amp[k].SetValue(1.0);
    h.p().Frequency.SetValue(150.0);
    h.Run(200); // the glide from 100 Hz settles
    EXPECT_NEAR(Crossings(h.Run(172), 0), 150.0 * (k + 1), 2.0) << "harmonic " << k + 1;
  }
}

// The fundamental moves a little each block and every rotation keeps its
// phase, so no sample jumps.
TEST(Additive10, AFrequencyStepGlidesWithoutAClick) {
  Harmonics h;
  h.p().Gain.SetValue(1.0);
  h.Run(20);
  h.p().Frequency.SetValue(1000.0);
  const std::vector<float> s = h.Run(200);
  EXPECT_GT(h.p().Fundamental(), 990.0f);
  float jump = 0.0f;
  for (std::size_t i = 1; i < s.size(); ++i) jump = std::max(jump, std::fabs(s[i] - s[i - 1]));
  EXPECT_LT(jump, 2 * 3.1416 * 1000 / SXSampleRate * 0.5 * 1.01) << "no step beyond the sine's own slope";
  Harmonics one;
  one.p().Frequency.SetValue(1000.0);
  one.Run(1);
  // A 5 Hz one-pole stepped at the block rate goes a sixth of the way a block.
  EXPECT_NEAR(one.p().Fundamental(), 100.0 + 900.0 * 0.166, 2.0);
}

// Rotating in float drifts by percents a minute; renormalised each block,
// every harmonic holds its level.
TEST(Additive10, TheLevelHoldsForMinutes) {
  Harmonics h;
  h.p().Gain.SetValue(1.0);
  h.p().Frequency.SetValue(440.0);
  for (int k = 0; k < PFAdditive10::HarmonicCount; ++k) h.p().Amp[k].SetValue(0.1);
  for (long b = 0; b < long(300 * SXSampleRate / SXBlockSize); ++b) h.p().Process();
  for (int k = 0; k < PFAdditive10::HarmonicCount; ++k)
    EXPECT_NEAR(std::hypot(double(h.p().Harmonic(k).x), double(h.p().Harmonic(k).y)), 1.0, 1e-6) << k;
}

} // namespace
