// "TestGen": silence when new, the sine's first samples and frequency, the
// phase kept across noise, and an amplitude that holds for hours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "LibraryTestKit.h"
#include "contraptions/TestGen.h"

namespace {

using namespace librarykit;

struct TestGen : Made<PFTestSignalGenerator> {
  TestGen() : Made("TestGen") {}
  PFTestSignalGenerator& p() { return *processor; }
};

int RisingZeroCrossings(const std::vector<float>& s, std::size_t from) {
  int n = 0;
  for (std::size_t i = from + 1; i < s.size(); ++i) n += s[i - 1] < 0.0f && s[i] >= 0.0f;
  return n;
}

TEST(TestGen, ANewGeneratorIsSilent) {
  TestGen gen;
  for (float x : gen.Run(20)) ASSERT_EQ(x, 0.0f);
}

// The rotation and the 20 Hz volume smoother worked out from their formulas,
// as a new generator plays them once its volume is raised. Keeping the phasor
// on the unit circle leaves the first block as it is; the next ones part only
// by the drift that it takes away.
TEST(TestGen, TheFirstBlocksAreTheRotatedSineBehindTheSmoothedVolume) {
  TestGen gen;
  gen.p().Amplitude.SetValue(0.8);
  const std::vector<float> got = gen.Run(4);

  const float w = static_cast<float>(2764.601402282715 / 44100.0);
  const double s = static_cast<float>(std::sin(double(w))), c = static_cast<float>(std::cos(double(w)));
  const double cc = 2.0 - std::cos(125.663704 / 44100.0);
  const double b = static_cast<float>(cc - std::sqrt(cc * cc - 1.0)), a = static_cast<float>(1.0 - b);
  float x = 1.0f, y = 0.0f, volume = 0.0f;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const float ny = static_cast<float>(s * x + c * y);
    x = static_cast<float>(c * x - s * y);
    y = ny;
    volume = static_cast<float>(a * 0.8f + b * volume);
    ASSERT_NEAR(got[i], y * volume, i < SXBlockSize ? 1e-7 : 1e-5) << "sample " << i;
  }
  // Still rising: about half way to the volume after one block.
  EXPECT_LT(*std::max_element(got.begin(), got.begin() + SXBlockSize), 0.5f);
}

TEST(TestGen, PlaysTheFrequencyItIsSetTo) {
  for (double f : {10.0, 440.0, 1000.0, 15000.0}) {
    TestGen gen;
    gen.p().Amplitude.SetValue(1.0);
    gen.p().Frequency.SetValue(f);
    // Half a second to settle, then count over one second.
    const std::vector<float> s = gen.Run(86 + 172);
    const std::size_t start = 86 * SXBlockSize;
    const double seconds = double(s.size() - start) / SXSampleRate;
    EXPECT_NEAR(RisingZeroCrossings(s, start), f * seconds, 1.0) << f << " Hz";
  }
}

TEST(TestGen, NoiseFillsTheFullRangeAndTheSineKeepsItsPhaseMeanwhile) {
  FixedSeed seed;
  TestGen gen, reference;
  for (TestGen* g : {&gen, &reference}) g->p().Amplitude.SetValue(1.0);
  gen.Run(3);
  reference.Run(3);

  // Noise, and a new frequency that must wait for the sine.
  gen.p().Waveform.SetValue(PFTestSignalGenerator::NoiseWaveform);
  gen.p().Frequency.SetValue(1000.0);
  const SXRecursiveSine before = gen.p().Phasor();
  const std::vector<float> noise = gen.Run(200);
  EXPECT_EQ(gen.p().Phasor().x, before.x);
  EXPECT_EQ(gen.p().Phasor().y, before.y);
  const auto [lo, hi] = std::minmax_element(noise.begin() + 10 * SXBlockSize, noise.end());
  EXPECT_LT(*lo, -0.99f);
  EXPECT_GT(*hi, 0.99f);
  EXPECT_GE(*lo, -1.0f);
  EXPECT_LT(*hi, 1.0f);

  // Back to the sine: it goes on where it stopped, now at 1000 Hz.
  gen.p().Waveform.SetValue(PFTestSignalGenerator::SineWaveform);
  reference.p().Frequency.SetValue(1000.0);
  gen.Run(1);
  reference.Run(1);
  EXPECT_EQ(gen.p().Phasor().x, reference.p().Phasor().x);
  EXPECT_EQ(gen.p().Phasor().y, reference.p().Phasor().y);
  const std::vector<float> s = gen.Run(172);
  EXPECT_NEAR(RisingZeroCrossings(s, 0), 1000.0 * 172 * 256 / SXSampleRate, 1.0);
}

// Left to itself the rotation grows or shrinks by percents a minute (at 440 Hz
// to twice the volume within the hour, at 1000 Hz to almost nothing).
TEST(TestGen, TheVolumeHoldsForAnHour) {
  for (double f : {440.0, 1000.0}) {
    TestGen gen;
    gen.p().Amplitude.SetValue(0.5);
    gen.p().Frequency.SetValue(f);
    const long blocks = long(3600.0 * SXSampleRate / SXBlockSize);
    for (long b = 0; b < blocks; ++b) gen.p().Process();
    const SXRecursiveSine& phasor = gen.p().Phasor();
    EXPECT_NEAR(std::hypot(double(phasor.x), double(phasor.y)), 1.0, 1e-6) << f << " Hz";
    const std::vector<float> last = gen.Run(2);
    const auto [lo, hi] = std::minmax_element(last.begin(), last.end());
    EXPECT_NEAR(*hi, 0.5, 1e-4) << f << " Hz";
    EXPECT_NEAR(*lo, -0.5, 1e-4) << f << " Hz";
  }
}

} // namespace
