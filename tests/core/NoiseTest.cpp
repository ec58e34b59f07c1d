/*
 * Tests the noise source's seeded sequence, its scaling by offset and amplitude, its Fill and
 * AddTo paths, and the recursive sine's output and phase across a frequency change. FixedSeed pins
 * the clock seed for one scope and drops it in its destructor, so code after that scope sees the
 * real clock again.
 */
#include "core/Noise.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
// Restores the clock after a test fixed the seed.
struct FixedSeed {
  explicit FixedSeed(std::uint32_t s) { SXSetClockSeedForTesting(s); }
  ~FixedSeed() { SXSetClockSeedForTesting(std::nullopt); }
};
} // namespace

TEST(NoiseSource, GeneratorFromSeedZero) {
  SXNoiseSource n;
  n.seed = 0;
  // Next returns bits of the seed held before it steps. Seed 0 gives 0, and the next seed, 12345,
  // still has nothing above bit 15, so the second output is 0 too.
  EXPECT_EQ(n.Next(), 0.0f);
  EXPECT_EQ(n.seed, 12345);
  EXPECT_EQ(n.Next(), 0.0f);
  EXPECT_EQ(static_cast<std::uint32_t>(n.seed), 3554416254u);
  // 3554416254 >> 16 = 54236; bits 16..30 give 54236 & 0x7fff = 21468.
  EXPECT_EQ(n.Next(), 21468.0f / 32768.0f);
}

TEST(NoiseSource, ClockSeedSeam) {
  {
    FixedSeed fixed(0x12340000u);
    SXNoiseSource n;
    n.SeedFromClock();
    n.offset = -1.0;
    n.amplitude = 2.0;
    EXPECT_EQ(static_cast<std::uint32_t>(n.seed), 0x12340000u);
    // The output is bits 16..30 of the seed over 32768, times amplitude, plus offset: 0x1234 is
    // 4660, so 4660/32768*2-1 is about -0.7156.
    EXPECT_EQ(n.Next(), static_cast<float>(0x1234 / 32768.0 * 2.0 - 1.0));
  }
  const std::uint32_t clock = SXClockSeed();
  EXPECT_EQ(clock & 0xffffu, 0u);
  EXPECT_LT(clock, 0x80000000u);
}

TEST(NoiseSource, RangesForEachPurpose) {
  struct Case {
    double offset, amplitude;
    float lo, hi;
  } cases[] = {{-1.0, 2.0, -1.0f, 1.0f},
               {-3.0517578125e-08, 6.103515625e-08, -3.0517578125e-08f, 3.0517578125e-08f},
               {0.0, 1.0, 0.0f, 1.0f}};
  for (const auto& c : cases) {
    SXNoiseSource n;
    n.offset = c.offset;
    n.amplitude = c.amplitude;
    // lo and hi start outside every range, so the first sample replaces both. Over 400 blocks the
    // extremes should come within 1% of each end.
    float lo = 1e9f, hi = -1e9f;
    SXSignal s;
    for (int b = 0; b < 400; ++b) {
      n.Fill(s);
      for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
        lo = std::min(lo, s[i]);
        hi = std::max(hi, s[i]);
      }
    }
    EXPECT_GE(lo, c.lo) << c.amplitude;
    // The top is exclusive because the largest raw value is 32767/32768.
    EXPECT_LT(hi, c.hi) << c.amplitude;
    EXPECT_LT(lo, c.lo + (c.hi - c.lo) * 0.01f) << c.amplitude; // the range is actually used
    EXPECT_GT(hi, c.hi - (c.hi - c.lo) * 0.01f) << c.amplitude;
  }
}

TEST(NoiseSource, AddToAddsTheSameSequenceAsFill) {
  SXNoiseSource a, b;
  a.offset = b.offset = SXTinyNoiseOffset;
  a.amplitude = b.amplitude = SXTinyNoiseAmplitude;
  SXSignal signal(0.75f), noise;
  // Both sources start from the same default seed, so AddTo must add exactly the values Fill
  // writes.
  a.AddTo(signal);
  b.Fill(noise);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) EXPECT_EQ(signal[i], 0.75f + noise[i]);
}

TEST(RecursiveSine, QuarterRateGivesOneZeroMinusOne) {
  SXRecursiveSine s;
  s.SetFrequency(11025.0);
  SXSignal out;
  s.Process(out);
  const float expected[] = {1.0f, 0.0f, -1.0f, 0.0f};
  // At 11025 Hz, a quarter of the 44100 rate used below, each step turns a quarter cycle. The
  // first sample is already one step in: sin(pi/2) = 1.
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) EXPECT_NEAR(out[i], expected[i % 4], 1e-4f) << i;
}

TEST(RecursiveSine, FollowsSinAndKeepsPhaseAcrossFrequencyChange) {
  SXRecursiveSine s;
  s.SetFrequency(1000.0);
  const double w = double(6.283185f * 1000.0f / 44100.0f);
  SXSignal out;
  s.Process(out);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) EXPECT_NEAR(out[i], std::sin((i + 1) * w), 1e-5) << i;

  // The phase comes from the oscillator's own y and x state, and the new frequency must continue
  // from it.
  const double phase = std::atan2(s.y, s.x);
  s.SetFrequency(500.0);
  // The step is rounded to float, like the first block's w. The looser 1e-4 covers error carried
  // over from that block.
  const double w2 = double(float(6.283185f * 500.0f / 44100.0f));
  s.Process(out);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i)
    EXPECT_NEAR(out[i], std::sin(phase + (i + 1) * w2), 1e-4) << i;
}
