#include "core/Limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/Noise.h"
#include "core/Smoothing.h"

namespace {

SXLimiter OutletSettings() { return SXLimiter(1.0f, 2.0f, 0.05, 0.0, 0.05); }

// Runs `n` samples of constant `x` and returns the outputs.
std::vector<float> RunConstant(SXLimiter& lim, float x, std::size_t n) {
  std::vector<float> out;
  SXSignal in(x), y;
  while (out.size() < n) {
    lim.Process(in, y);
    out.insert(out.end(), y.data(), y.data() + SXBlockSize);
  }
  out.resize(n);
  return out;
}

TEST(SXLimiterTest, TimesBecomeTruncatedSampleCounts) {
  struct Case {
    double seconds;
    std::int32_t samples;
  } cases[] = {{0.05, 2205}, {0.0, 0}, {0.001, 44}, {1.0, 44100}, {-1.0, 0}, {1e9, INT32_MAX}};
  for (const Case& c : cases) {
    SXLimiter lim(1.0f, 2.0f, c.seconds, c.seconds, c.seconds);
    EXPECT_EQ(lim.attackLength, c.samples) << c.seconds;
    EXPECT_EQ(lim.holdLength, c.samples) << c.seconds;
    EXPECT_EQ(lim.releaseLength, c.samples) << c.seconds;
  }
  SXLimiter fresh = OutletSettings();
  EXPECT_EQ(fresh.state, SXLimiter::Idle);
  EXPECT_EQ(fresh.gain, 1.0f);
  EXPECT_EQ(fresh.step, 0.0f);
  EXPECT_EQ(fresh.countdown, 0);
}

TEST(SXLimiterTest, SignalWithinThresholdPassesExactly) {
  SXLimiter lim = OutletSettings();
  SXSignal in, out;
  for (int block = 0; block < 40; ++block) {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i)
      in[i] = static_cast<float>(std::sin((block * SXBlockSize + i) * 0.05));
    in[block % SXBlockSize] = (block % 2) ? 1.0f : -1.0f; // exactly at the threshold
    lim.Process(in, out);
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) ASSERT_EQ(out[i], in[i]);
  }
  EXPECT_EQ(lim.state, SXLimiter::Idle);
  EXPECT_EQ(lim.gain, 1.0f);
}

TEST(SXLimiterTest, ZeroInputStaysZeroAndIdle) {
  SXLimiter lim = OutletSettings();
  for (float y : RunConstant(lim, 0.0f, 50 * SXBlockSize)) ASSERT_EQ(y, 0.0f);
  EXPECT_EQ(lim.state, SXLimiter::Idle);
  EXPECT_EQ(lim.gain, 1.0f);
}

// A sustained 4.0 (or -4.0): clipped at first, the gain falls linearly to a
// quarter over the attack, stays there while the input does, and comes back
// over the release once the input drops to 0.5.
TEST(SXLimiterTest, SustainedOverloadRampsDownHoldsAndReleases) {
  for (float sign : {1.0f, -1.0f}) {
    SCOPED_TRACE(sign);
    SXLimiter lim = OutletSettings();
    const std::vector<float> loud = RunConstant(lim, 4.0f * sign, 20000);
    EXPECT_EQ(loud[0], 2.0f * sign);
    for (std::size_t i = 0; i < 2205; i += 49) {
      const double ramp = 1.0 - 0.75 * i / 2205.0;
      EXPECT_NEAR(loud[i], sign * std::min(2.0, 4.0 * ramp), 2e-3) << i;
    }
    for (std::size_t i = 2300; i < loud.size(); ++i) ASSERT_NEAR(loud[i], sign * 1.0f, 2e-3) << i;
    EXPECT_NEAR(lim.gain, 0.25f, 1e-3);

    // With 0.5 in, output / 0.5 is the gain itself.
    const std::vector<float> soft = RunConstant(lim, 0.5f * sign, 3 * 2205);
    std::size_t rise = 0; // the last sample still at a quarter
    while (rise + 1 < soft.size() && std::abs(soft[rise + 1] * 2.0f) < 0.2502f) ++rise;
    ASSERT_LE(rise, 2205u + 2); // leftover attack countdown, one hold sample
    for (std::size_t k = 0; k <= 2205; k += 441)
      EXPECT_NEAR(std::abs(soft[rise + k] * 2.0f), 0.25 + 0.75 * k / 2205.0, 2e-3) << k;
    EXPECT_NEAR(std::abs(soft.back() * 2.0f), 1.0f, 1e-3);
    EXPECT_EQ(lim.state, SXLimiter::Idle);
    EXPECT_EQ(lim.step, 0.0f);
  }
}

TEST(SXLimiterTest, ClipBoundsBothSides) {
  SXLimiter lim(0.95f, 1.5f, 0.01, 0.0, 0.01);
  SXSignal in, out;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) in[i] = (i % 2) ? 100.0f : -100.0f;
  lim.Process(in, out);
  EXPECT_EQ(out[0], -1.5f);
  EXPECT_EQ(out[1], 1.5f);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) ASSERT_LE(std::abs(out[i]), 1.5f);
}

// Idle and hold count down for as long as nothing happens; hours of silence
// must not wrap the counter around.
TEST(SXLimiterTest, CountdownSaturatesInsteadOfWrapping) {
  SXLimiter lim = OutletSettings();
  lim.countdown = std::numeric_limits<std::int32_t>::min() + 10;
  const std::vector<float> out = RunConstant(lim, 0.5f, SXBlockSize);
  EXPECT_EQ(lim.countdown, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(lim.state, SXLimiter::Idle);
  for (float y : out) ASSERT_EQ(y, 0.5f);
  // And it still reacts to the next overload.
  RunConstant(lim, 4.0f, 1);
  EXPECT_EQ(lim.state, SXLimiter::Attack);
  EXPECT_NEAR(lim.gain, 1.0 - 0.75 * SXBlockSize / 2205.0, 1e-3);
}

TEST(SXLimiterTest, ZeroLengthRampsStayFinite) {
  SXLimiter lim(1.0f, 2.0f, 0.0, 0.0, 0.0);
  for (float y : RunConstant(lim, 4.0f, 4 * SXBlockSize)) ASSERT_TRUE(std::isfinite(y));
  for (float y : RunConstant(lim, 0.5f, 4 * SXBlockSize)) ASSERT_TRUE(std::isfinite(y));
  EXPECT_NEAR(lim.gain, 1.0f, 1e-6);
}

class OutletLimiterTest : public ::testing::Test {
protected:
  struct Source : SXDynSigPipe {
    explicit Source(SXDynSigContext* c) : SXDynSigPipe(c, 0, 1) {}
    void Process() override {}
  };
  void TearDown() override { SXSetClockSeedForTesting(std::nullopt); }
  SXDynSigContext ctx;
};

TEST_F(OutletLimiterTest, StartsFromTheClockSeedWithOutletSettings) {
  SXSetClockSeedForTesting(0x12340000u);
  auto* src = new Source(&ctx);
  SXDynSigContext::OutletLimiter ol(src, 0);
  EXPECT_EQ(ol.noise.seed, 0x12340000);
  EXPECT_EQ(ol.noise.offset, -3.0517578125e-08);
  EXPECT_EQ(ol.noise.amplitude, 6.103515625e-08);
  EXPECT_EQ(ol.dcBlocker.x1, 0.0f);
  EXPECT_EQ(ol.dcBlocker.y1, 0.0f);
  EXPECT_EQ(ol.limiter.attackLength, 2205);
  EXPECT_EQ(ol.limiter.holdLength, 0);
  EXPECT_EQ(ol.limiter.releaseLength, 2205);
  EXPECT_EQ(ol.limiter.threshold, 1.0f);
  EXPECT_EQ(ol.limiter.clipLevel, 2.0f);
  EXPECT_EQ(ol.signal, &src->OutletSignal(0));
}

// Noise first, then DC blocking, then the limiter, in place on the outlet.
TEST_F(OutletLimiterTest, AddsNoiseBlocksDcThenLimitsInPlace) {
  SXSetClockSeedForTesting(0x7fff0000u);
  auto* src = new Source(&ctx);
  SXDynSigContext::OutletLimiter ol(src, 0);
  SXNoiseSource noise;
  noise.seed = 0x7fff0000;
  noise.offset = SXTinyNoiseOffset;
  noise.amplitude = SXTinyNoiseAmplitude;
  SXDCBlocker dc;
  SXLimiter lim = OutletSettings();

  SXSignal& s = src->OutletSignal(0);
  SXSignal expect;
  for (int block = 0; block < 30; ++block) {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i)
      s[i] = 3.0f * static_cast<float>(std::sin((block * SXBlockSize + i) * 0.01)) + 0.5f;
    expect.Assign(s);
    noise.AddTo(expect);
    dc.Process(expect, expect);
    lim.Process(expect, expect);
    ol.Process();
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) ASSERT_EQ(s[i], expect[i]) << block << ":" << i;
  }
}

TEST_F(OutletLimiterTest, SilentLoopCarriesOnlyTinyNoise) {
  auto* src = new Source(&ctx);
  SXDynSigContext::OutletLimiter ol(src, 0);
  SXSignal& s = src->OutletSignal(0);
  for (int block = 0; block < 100; ++block) {
    s.Fill(0.0f);
    ol.Process();
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) ASSERT_LT(std::abs(s[i]), 1e-7f);
  }
  EXPECT_EQ(ol.limiter.state, SXLimiter::Idle);
}

} // namespace
