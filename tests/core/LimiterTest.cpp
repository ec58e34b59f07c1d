#include "core/Limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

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

// The envelope as defined, every step in extended precision.
struct ExtendedEnvelope {
  explicit ExtendedEnvelope(const SXLimiter& l) : l(l) {}
  float Tick(float x) {
    const long double a = std::fabs(x);
    if (l.countdown > std::numeric_limits<std::int32_t>::min()) --l.countdown;
    if (a * (static_cast<long double>(l.gain) + static_cast<long double>(l.countdown) * l.step) >
        l.threshold) {
      l.step = static_cast<float>((1.0L / a - l.gain) / std::max<std::int32_t>(l.attackLength, 1));
      l.countdown = l.attackLength;
      l.state = SXLimiter::Attack;
    } else if (l.countdown <= 0) {
      if (l.state == SXLimiter::Attack) {
        l.step = 0.0f;
        l.countdown = l.holdLength;
        l.state = SXLimiter::Hold;
      } else if (l.state == SXLimiter::Hold) {
        l.step = static_cast<float>((1.0L - l.gain) / std::max<std::int32_t>(l.releaseLength, 1));
        l.countdown = l.releaseLength;
        l.state = SXLimiter::Release;
      } else if (l.state == SXLimiter::Release) {
        l.step = 0.0f;
        l.countdown = l.releaseLength;
        l.state = SXLimiter::Idle;
      }
    }
    float y = x * l.gain;
    y = y > l.clipLevel ? l.clipLevel : y < -l.clipLevel ? -l.clipLevel : y;
    // The long double sum rounded to float is the float sum; written so, the
    // compiler cannot take one form here and another in the limiter when
    // denormals are flushed.
    if (l.step != 0.0f) l.gain = l.gain + l.step;
    return y;
  }
  SXLimiter l;
};

// Flush-to-zero and denormals-are-zero, as on the audio threads, for one scope.
struct FlushDenormals {
#if defined(__x86_64__)
  explicit FlushDenormals(bool on) : saved(_mm_getcsr()) {
    if (on) _mm_setcsr(saved | 0x8040);
  }
  ~FlushDenormals() { _mm_setcsr(saved); }
  unsigned saved;
#else
  explicit FlushDenormals(bool) {}
#endif
};

// The limiter takes double and float arithmetic where it cannot change a bit;
// over loud, quiet, denormal, huge and broken input, with and without flushed
// denormals, it must give exactly what extended precision gives.
TEST(SXLimiterTest, GivesTheBitsOfTheExtendedPrecisionEnvelope) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Signal {
    const char* name;
    float (*at)(std::uint32_t n);
  } signals[] = {
      {"at the threshold", [](std::uint32_t) { return 1.0f; }},
      // Over the threshold at the gain a fresh attack toward 0.25 reaches one
      // sample before its end, under it at the end.
      {"just under four", [](std::uint32_t) { return 3.95f; }},
      {"drifting overload",
       [](std::uint32_t n) { return float(3.0 * std::sin(0.0313 * n) * std::sin(0.0001 * n)); }},
      {"bursts", [](std::uint32_t n) { return (n / 700) % 3 ? 0.3f * float(n % 17) : 0.01f; }},
      {"huge", [](std::uint32_t n) { return n % 500 < 5 ? 3e38f : float(1e30 * std::sin(0.01 * n)); }},
      {"denormal", [](std::uint32_t n) { return n % 3 ? 1e-40f * float(n % 7) : 2e-39f; }},
      {"broken",
       [](std::uint32_t n) {
         return n % 997 == 0    ? std::nanf("")
                : n % 1009 == 0 ? -std::numeric_limits<float>::infinity()
                                : 1.5f * float(n % 13) / 13.0f;
       }},
  };
  std::vector<SXLimiter> settings = {{1.0f, 2.0f, 0.05, 0.0, 0.05},
                                     {0.95f, 1.5f, 0.01, 0.02, 0.03},
                                     {1.0f, 2.0f, 0.0, 0.0, 0.0},
                                     {1e-39f, inf, 0.001, 0.0, 0.001},
                                     {1.0f, 2.0f, 1e9, 0.0, 1e9}};
  // States that reach the edges: a release ending a hair below 1, where the
  // ramp's end rounds to exactly 1 in double but not in long double, gains
  // ramping down into the denormals, and an attack just begun.
  const struct {
    float gain, step;
    std::int32_t countdown;
    std::uint8_t state;
  } edges[] = {{0x1.fffffep-1f, 0x1.15b1e6p-30f, 60, SXLimiter::Release},
               {0x1p-125f, -0x1p-131f, 100, SXLimiter::Attack},
               {0x1p-125f, -0x1.8p-126f, 100, SXLimiter::Attack},
               {1e-39f, 0.0f, 1, SXLimiter::Hold},
               {1.0f, -0.0075f, 100, SXLimiter::Attack}};
  for (const auto& e : edges) {
    SXLimiter l = settings[0];
    l.gain = e.gain;
    l.step = e.step;
    l.countdown = e.countdown;
    l.state = e.state;
    settings.push_back(l);
  }
  SXSignal in, out;
  for (bool flush : {false, true}) {
    for (const auto& sig : signals) {
      for (const auto& setting : settings) {
        SCOPED_TRACE(std::string(sig.name) + (flush ? ", flushing" : "") + ", setting " +
                     std::to_string(&setting - settings.data()));
        FlushDenormals mode(flush);
        SXLimiter lim = setting;
        ExtendedEnvelope reference(setting);
        for (std::uint32_t block = 0; block < 60; ++block) {
          for (std::uint32_t i = 0; i < SXBlockSize; ++i) in[i] = sig.at(block * SXBlockSize + i);
          lim.Process(in, out);
          for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
            const float expected = reference.Tick(in[i]);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(expected))
                << "block " << block << " sample " << i << ": " << out[i] << " for " << expected;
          }
          ASSERT_EQ(std::bit_cast<std::uint32_t>(lim.gain), std::bit_cast<std::uint32_t>(reference.l.gain));
          ASSERT_EQ(std::bit_cast<std::uint32_t>(lim.step), std::bit_cast<std::uint32_t>(reference.l.step));
          ASSERT_EQ(lim.countdown, reference.l.countdown);
          ASSERT_EQ(lim.state, reference.l.state);
        }
      }
    }
  }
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
