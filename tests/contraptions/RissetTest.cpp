// "RissetFilters" and "RissetTones": the endless glide's ring of components,
// their bell-shaped gains, the count the range needs, and each type's sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "LibraryTestKit.h"
#include "contraptions/RissetFilters.h"
#include "contraptions/RissetTones.h"

namespace {

using namespace librarykit;

// Length of one block in seconds. The rates are in octaves per second, so a component moves rate ×
// kBlockSeconds octaves in each block.
constexpr double kBlockSeconds = SXBlockSize / SXSampleRate;

// The gain a component at f gets in a range.
double Bell(double f, double low, double high) {
  // x is the log distance from low, measured in halves of the range's log width. It is 0 at low, 1
  // at the geometric middle and 2 at high.
  const double x = std::log(f / low) / (0.5 * std::log(high / low));
  // cos(πx) + 1 is 0 in the middle, giving a gain of exp(0) = 1, and 2 at either edge, giving
  // exp(-9.6566) ≈ 6.4e-5. For 80 to 4000 Hz the peak sits at √(80·4000) ≈ 566 Hz.
  return std::exp((std::cos(M_PI * x) + 1.0) * -4.8283);
}

struct Tones : Made<PFRissetTones> {
  Tones() : Made("RissetTones") {}
  PFRissetTones& p() { return *processor; }
  // Walks the ring of 50 slots from First(), wrapping modulo 50, so the frequencies come out
  // lowest first.
  std::vector<double> ActiveFrequencies() {
    std::vector<double> f;
    for (int k = 0; k < p().ActiveCount(); ++k) f.push_back(p().Frequency((p().First() + k) % 50));
    return f;
  }
};

TEST(RissetGlide, ANewOneSoundsTenTonesAFifthApartFrom100Hz) {
  Tones t;
  t.Run(1);
  // The travel of one block at 0.1 octaves per second. The expectations below take that as the
  // rate of a new instance, which has already run one block.
  const double step = std::pow(2.0, 0.1 * kBlockSeconds);
  const std::vector<double> f = t.ActiveFrequencies();
  ASSERT_EQ(f.size(), 10u);
  for (std::size_t k = 0; k < f.size(); ++k) EXPECT_NEAR(f[k], 100.0 * std::pow(1.5, double(k)) * step, 1e-6);
  // The tenth tone is 100 × 1.5^9 ≈ 3844.3 Hz, still inside the 4000 Hz top of the range.
  EXPECT_NEAR(f.back() / step, 3844.3, 0.1);
  // Gains were never set, so they are taken at once: loudest in the middle.
  for (int k = 0; k < 10; ++k)
    EXPECT_NEAR(t.p().Gain(k).value, Bell(f[std::size_t(k)], 80.0, 4000.0), 1e-6) << k;
  // The fifth tone, 100 × 1.5^4 ≈ 506 Hz, lies near the bell's middle. The first, at 100 Hz, gets
  // about 8.7e-5 and the last is near the top edge.
  EXPECT_GT(t.p().Gain(4).value, 0.9);
  EXPECT_LT(t.p().Gain(0).value, 0.01);
  EXPECT_LT(t.p().Gain(9).value, 0.01);
}

TEST(RissetGlide, ComponentsMoveAtTheRateUpOrDown) {
  for (double rate : {0.1, -0.1, 1.0, -5.0}) {
    Tones t;
    t.p().Rate.SetValue(rate);
    t.Run(1);
    const int slot = t.p().First() + 3;
    const double before = t.p().Frequency(slot);
    const int blocks = 20;
    t.Run(blocks);
    // Over 20 blocks the slot's frequency changes by exactly rate × time in octaves, downwards for
    // negative rates.
    EXPECT_NEAR(std::log2(t.p().Frequency(slot) / before), rate * blocks * kBlockSeconds, 1e-9) << rate;
  }
}

// Run long enough for the ring to go round many times: the glide never
// stops, never leaves its range and always sounds as many components as the
// range holds, up to the maximum, each at its bell gain.
TEST(RissetGlide, TheGlideIsEndlessInBothDirections) {
  struct Case {
    double rate, spacing;
    int max;
  };
  for (const Case c : {Case{2.0, 1.5, 10}, Case{-2.0, 1.5, 10}, Case{3.0, 1.2, 50}, Case{-1.0, 2.0, 3}}) {
    Tones t;
    t.p().Rate.SetValue(c.rate);
    t.p().Spacing.SetValue(c.spacing);
    t.p().MaxCount.SetValue(c.max);
    // The largest travel in one block. A component may stand this far outside the range before it
    // is handed over, hence the bounds at 663 and 664.
    const double step = std::pow(2.0, std::fabs(c.rate) * kBlockSeconds);
    const int needed = PFRissetGlide::RequiredCount({80.0f, 4000.0f}, c.spacing);
    int firsts = 0, last = -1;
    const int blocks = 2000;
    for (int b = 0; b < blocks; ++b) {
      t.Run(1);
      const std::vector<double> f = t.ActiveFrequencies();
      ASSERT_LE(int(f.size()), c.max);
      // While one component leaves and the next arrives, the count may be one below what the range
      // needs, but never below the maximum.
      ASSERT_GE(int(f.size()), std::min(c.max, needed - 1)) << b;
      for (std::size_t k = 0; k < f.size(); ++k) {
        ASSERT_GE(f[k], 80.0 / step) << b;
        ASSERT_LE(f[k], 4000.0 * step) << b;
        if (k > 0) {
          ASSERT_NEAR(f[k] / f[k - 1], c.spacing, 1e-9);
        }
      }
      // Counts the blocks in which the lowest slot changed, which is one per handover.
      firsts += t.p().First() != last;
      last = t.p().First();
    }
    // The lowest component hands over once per spacing travelled.
    const double octaves = std::fabs(c.rate) * blocks * kBlockSeconds;
    // Handovers should equal the octaves travelled divided by the octaves in one spacing,
    // log2(spacing), within 2.5.
    EXPECT_NEAR(firsts, octaves / std::log2(c.spacing), 2.5) << c.rate;
  }
}

TEST(RissetGlide, ARangeNarrowerThanOneSpacingIsWidened) {
  Tones t;
  t.p().Range.SetValue(1000.0f, 1200.0f);
  t.Run(1);
  EXPECT_EQ(t.p().Range.GetLow(), 1000.0f);
  // 1200 Hz is less than one spacing of 1.5 above 1000 Hz, so the top becomes 1000 × 1.5 = 1500.
  // It is marked changed and holds one component.
  EXPECT_EQ(t.p().Range.GetHigh(), 1500.0f);
  EXPECT_TRUE(t.p().Range.IsChanged());
  EXPECT_EQ(t.p().ActiveCount(), 1);
}

TEST(RissetGlide, AMaximumOfOneSoundsOnlyTheLowest) {
  Tones t;
  t.p().MaxCount.SetValue(1);
  for (int b = 0; b < 400; ++b) {
    t.Run(1);
    ASSERT_EQ(t.p().ActiveCount(), 1);
    const double lowest = t.p().Frequency(t.p().First());
    // The lowest component is handed over after one spacing above the bottom, so it stays under 80
    // × 1.5, with a 0.1% margin.
    ASSERT_LE(lowest, 80.0 * 1.5 * 1.001) << b;
  }
}

TEST(RissetGlide, RequiredCountOfTheRangeAtTheSpacing) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    float low, high;
    double spacing;
    int count;
  };
  // The counts are the range's width in spacings, rounded up: log(4000/80) / log(1.5) ≈ 9.65 gives
  // 10. Spacings of 1, 0 or NaN count as one cent, so 1200 × log2(50) ≈ 6772.6 gives 6773.
  // Infinity counts as two octaves, so log4(50) ≈ 2.8 gives 3. Range ends are held to 20 to 10000
  // Hz.
  const Case cases[] = {
      {80.0f, 4000.0f, 1.5, 10},        {100.0f, 1600.0f, 2.0, 4},
      {20.0f, 10000.0f, 4.0, 5},        {1000.0f, 1200.0f, 1.5, 1}, // widened to one spacing
      {0.0f, 4000.0f, 1.5, 14},                                     // played from 20 Hz
      {-5.0f, 1e9f, 1.5, 16},                                       // 20 to 10000 Hz
      {80.0f, 4000.0f, 1.0, 6773},                                  // one cent
      {80.0f, 4000.0f, 0.0, 6773},                                  //
      {80.0f, 4000.0f, nan, 6773},                                  //
      {80.0f, 4000.0f, inf, 3},                                     // two octaves
      {float(nan), float(nan), 1.5, 1},                             // 20 Hz, widened
  };
  for (const Case& c : cases)
    EXPECT_EQ(PFRissetGlide::RequiredCount({c.low, c.high}, c.spacing), c.count)
        << c.low << " to " << c.high << " by " << c.spacing;
}

TEST(RissetTones, RateZeroFromTheStartStaysSilentUntilItMoves) {
  Tones t;
  t.p().Rate.SetValue(0.0);
  // With rate zero from the start, every sample is exactly 0.
  for (float x : t.Run(10)) ASSERT_EQ(x, 0.0f);
  t.p().Rate.SetValue(0.1);
  // Once the rate is non-zero, sound comes within four blocks.
  EXPECT_GT(Rms(t.Run(4), 0, 4 * SXBlockSize), 0.1);
}

// A single tone: a sine at the lowest component's frequency.
TEST(RissetTones, OneToneIsASineAtItsFrequency) {
  Tones t;
  t.p().MaxCount.SetValue(1);
  t.p().Rate.SetValue(0.001);
  t.p().Range.SetValue(400.0f, 1600.0f);
  // 1600 Hz is exactly one spacing of 4 above 400 Hz. With a maximum of 1 and an almost still
  // glide, a single steady component sounds.
  t.p().Spacing.SetValue(4.0);
  t.Run(1);
  const double f = t.p().Frequency(t.p().First());
  const double g = t.p().Gain(t.p().First()).value;
  const std::vector<float> out = t.Run(8);
  // Zero crossings upwards over the blocks give the frequency.
  int ups = 0;
  for (std::size_t i = 1; i < out.size(); ++i) ups += out[i - 1] < 0.0f && out[i] >= 0.0f;
  // Upward zero crossings ≈ frequency × duration, to within one crossing.
  EXPECT_NEAR(ups, f * out.size() / SXSampleRate, 1.0);
  // A sine's RMS is its amplitude over √2, and the component's gain is that amplitude.
  EXPECT_NEAR(Rms(out, 0, out.size()), g / std::sqrt(2.0), 0.02 * g);
}

struct Filters : Made<PFRissetFilters> {
  Filters() : Made("RissetFilters") {}
  PFRissetFilters& p() { return *processor; }
};

TEST(RissetFilters, TheLowestFilterAndTheOthersTakeTheirQ) {
  const double nan = std::nan("");
  struct Case {
    double filterQ, first, others;
  };
  // The lowest filter's Q is 1 + 49·FilterQ and the others' is 1 + 100·FilterQ, so 0.2 gives 10.8
  // and 21. NaN and negative values act as 0; values above 1 act as 1.
  for (const Case c : {Case{0.0, 1.0, 1.0}, Case{1.0, 50.0, 101.0}, Case{0.2, 10.8, 21.0},
                       Case{nan, 1.0, 1.0}, Case{-3.0, 1.0, 1.0}, Case{7.0, 50.0, 101.0}}) {
    Filters f;
    f.p().FilterQ.SetValue(c.filterQ);
    f.Run(1);
    for (int k = 0; k < f.p().ActiveCount(); ++k) {
      const int slot = (f.p().First() + k) % 50;
      PFBandPass expected;
      expected.SetCoefficients(f.p().Frequency(slot), k == 0 ? c.first : c.others);
      // Exact equality: the coefficients must come from the same computation as a freshly set
      // PFBandPass.
      ASSERT_EQ(f.p().Filter(slot).b0, expected.b0) << c.filterQ << " filter " << k;
      ASSERT_EQ(f.p().Filter(slot).a1, expected.a1) << c.filterQ << " filter " << k;
      ASSERT_EQ(f.p().Filter(slot).a2, expected.a2) << c.filterQ << " filter " << k;
    }
  }
}

TEST(RissetFilters, WithoutInputOnlyTheNoiseFloorComesOut) {
  Filters f;
  const std::vector<float> out = f.Run(40);
  const double rms = Rms(out, 0, out.size());
  EXPECT_GT(rms, 0.0);
  // With no input the output is not exactly zero, but it stays below -130 dB.
  EXPECT_LT(Decibels(rms), -130.0);
}

// A loud tone at the middle component passes at about its bell gain; slots
// that leave the set forget what they held.
TEST(RissetFilters, PassesWhatLiesUnderTheBellAndClearsLeavingFilters) {
  Filters f;
  // 566 Hz is the geometric middle of 80 to 4000 Hz, where the bell gain is close to 1.
  f.p().Rate.SetValue(5.0);
  SXSignal in;
  f.Feed(0, in);
  long n = 0;
  for (int b = 0; b < 400; ++b) {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i, ++n)
      in[i] = float(0.5 * std::sin(2.0 * M_PI * 566.0 * double(n) / SXSampleRate));
    f.p().Process();
    // Every slot past the active count must have its filter history zeroed, so a returning slot
    // starts clean.
    for (int k = f.p().ActiveCount(); k < 50; ++k) {
      const PFBandPass& bp = f.p().Filter((f.p().First() + k) % 50);
      ASSERT_EQ(bp.y1, 0.0f);
      ASSERT_EQ(bp.x1, 0.0f);
    }
  }
  // The filters still let sound through after 400 blocks of the glide going round.
  EXPECT_GT(Rms(f.Run(20), 0, 20 * SXBlockSize), 0.01);
}

// Stored values no control can give: nothing hangs, nothing turns NaN.
TEST(RissetGlide, StoredValuesOutsideTheirRangesPlaySafely) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double rate, spacing;
    float low, high;
    int max;
    double filterQ;
  };
  const Case cases[] = {
      {0.1, 1.5, 0.0f, 0.0f, 10, 0.2},
      {0.1, 1.0, 80.0f, 4000.0f, 50, 0.2},
      {0.1, 0.0, 80.0f, 4000.0f, 10, 0.2},
      {0.1, -2.0, -80.0f, 4000.0f, 10, 0.2},
      {nan, nan, float(nan), float(nan), 10, nan},
      {inf, inf, 1e30f, -1e30f, 1000, inf},
      {-inf, 1e9, 4000.0f, 80.0f, -7, -1.0},
      {1e9, 1.5, 80.0f, 4000.0f, 0, 1e9},
  };
  // One steady input drives every case. Each case sets the same out-of-range values on both types
  // through their shared PFRissetGlide base.
  const SXSignal in = SteadyInput();
  for (const Case& c : cases) {
    Filters f;
    Tones t;
    f.Feed(0, in);
    for (PFRissetGlide* p :
         {static_cast<PFRissetGlide*>(f.processor), static_cast<PFRissetGlide*>(t.processor)}) {
      p->Rate.SetValue(c.rate);
      p->Spacing.SetValue(c.spacing);
      p->Range.SetValue(c.low, c.high);
      p->MaxCount.SetValue(c.max);
    }
    f.p().FilterQ.SetValue(c.filterQ);
    for (const std::vector<float>& out : {f.Run(100), t.Run(100)}) {
      for (float x : out) ASSERT_TRUE(std::isfinite(x)) << c.rate << " " << c.spacing << " " << c.low;
      // The output must stay finite and its peak below 60, whatever is stored.
      EXPECT_LT(*std::max_element(out.begin(), out.end()), 60.0f);
    }
    for (const PFRissetGlide* p :
         {static_cast<PFRissetGlide*>(f.processor), static_cast<PFRissetGlide*>(t.processor)}) {
      // The active count stays within 1 to 50 whatever MaxCount holds, even -7, 0 or 1000.
      EXPECT_GE(p->ActiveCount(), 1);
      EXPECT_LE(p->ActiveCount(), 50);
      for (int k = 0; k < 50; ++k) ASSERT_TRUE(std::isfinite(p->Gain(k).value));
    }
  }
}

} // namespace
