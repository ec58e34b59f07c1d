#include "core/BandPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {
// Steady-state gain at f: a sine run long enough for the filter to settle,
// then its level over the last quarter second against the input's.
double GainAt(PFBandPass& bp, double f) {
  bp.Clear();
  SXSignal s;
  const int blocks = int(3.0 * SXSampleRate / SXBlockSize);
  const int measured = int(0.25 * SXSampleRate / SXBlockSize);
  double in2 = 0.0, out2 = 0.0;
  long n = 0;
  for (int b = 0; b < blocks; ++b) {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i, ++n)
      s[i] = float(0.5 * std::sin(2.0 * M_PI * f * double(n) / SXSampleRate));
    if (b >= blocks - measured)
      for (std::uint32_t i = 0; i < SXBlockSize; ++i) in2 += double(s[i]) * s[i];
    bp.Process(s, s);
    if (b >= blocks - measured)
      for (std::uint32_t i = 0; i < SXBlockSize; ++i) out2 += double(s[i]) * s[i];
  }
  return std::sqrt(out2 / in2);
}
} // namespace

// 0 dB at the centre; half the power at the band's edges, which for this
// design lie where tan(w/2) meets tan(w0/2) over an analog Q of 1/(2 sinh(1/2Q)).
TEST(BandPass, UnityAtTheCentreAndHalfPowerAtTheEdges) {
  struct Case {
    double f, q;
  };
  const Case cases[] = {{440.0, 1.0}, {1000.0, 50.0}, {200.0, 101.0}, {8000.0, 5.0}, {100.0, 1.98}};
  for (const Case& c : cases) {
    PFBandPass bp;
    bp.SetCoefficients(c.f, c.q);
    EXPECT_NEAR(GainAt(bp, c.f), 1.0, 0.01) << c.f << " Hz, Q " << c.q;

    const double analogQ = 1.0 / (2.0 * std::sinh(1.0 / (2.0 * c.q)));
    const double t0 = std::tan(M_PI * c.f / SXSampleRate);
    const double half = t0 / (2.0 * analogQ);
    const double upper = half + std::sqrt(half * half + t0 * t0); // t1 t2 = t0^2, t2 - t1 = t0 / Q
    const double lower = upper - t0 / analogQ;
    for (double t : {lower, upper})
      EXPECT_NEAR(GainAt(bp, std::atan(t) * SXSampleRate / M_PI), std::sqrt(0.5), 0.01)
          << c.f << " Hz, Q " << c.q << " edge";
  }
}

TEST(BandPass, ConstructedAt440HzWithQ1AndSilentHistory) {
  PFBandPass made, set;
  set.SetCoefficients(440.0, 1.0);
  EXPECT_EQ(made.b0, set.b0);
  EXPECT_EQ(made.a1, set.a1);
  EXPECT_EQ(made.a2, set.a2);
  EXPECT_EQ(made.y1, 0.0f);
  EXPECT_EQ(made.x2, 0.0f);
  EXPECT_EQ(made.rawB0, -made.rawB2);
  EXPECT_NEAR(made.b0 * made.rawA0, made.rawB0, 1e-15);
}

// A block through Process is the same as sample by sample through Tick, also
// in place; Clear starts it from silence again.
TEST(BandPass, BlockAndSampleRunsAgree) {
  PFBandPass a, b;
  a.SetCoefficients(700.0, 20.0);
  b.SetCoefficients(700.0, 20.0);
  SXSignal in, out;
  for (int block = 0; block < 3; ++block) {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) in[i] = float(std::sin(0.1 * (i + block * 256.0)));
    out.Assign(in);
    a.Process(out, out);
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) ASSERT_EQ(out[i], b.Tick(in[i])) << i;
  }
  a.Clear();
  EXPECT_EQ(a.x1, 0.0f);
  EXPECT_EQ(a.y2, 0.0f);
}

// Filters run side by side give each one's own samples, whole groups of
// four and the ones left over alike.
TEST(BandPass, SideBySideRunsAgreeWithSingleOnes) {
  for (int count : {1, 4, 6, 9}) {
    const auto n = static_cast<std::size_t>(count);
    std::vector<PFBandPass> alone(n), together(n);
    std::vector<SXSignal> a(n), t(n);
    std::vector<PFBandPass*> filters;
    std::vector<SXSignal*> blocks;
    for (int k = 0; k < count; ++k) {
      alone[std::size_t(k)].SetCoefficients(200.0 + 300.0 * k, 1.0 + 7.0 * k);
      together[std::size_t(k)].SetCoefficients(200.0 + 300.0 * k, 1.0 + 7.0 * k);
      filters.push_back(&together[std::size_t(k)]);
      blocks.push_back(&t[std::size_t(k)]);
    }
    for (int block = 0; block < 3; ++block) {
      for (int k = 0; k < count; ++k)
        for (std::uint32_t i = 0; i < SXBlockSize; ++i)
          a[std::size_t(k)][i] = t[std::size_t(k)][i] = float(std::sin(0.03 * (k + 1) * (i + block * 256.0)));
      for (int k = 0; k < count; ++k) alone[std::size_t(k)].Process(a[std::size_t(k)], a[std::size_t(k)]);
      PFBandPass::ProcessInPlace(filters.data(), blocks.data(), count);
      for (int k = 0; k < count; ++k)
        for (std::uint32_t i = 0; i < SXBlockSize; ++i)
          ASSERT_EQ(t[std::size_t(k)][i], a[std::size_t(k)][i])
              << count << " filter " << k << " sample " << i;
    }
  }
}

// Centres at or past half the sample rate, Q at or below 0 and NaN would put
// a pole on or outside the unit circle or make the coefficients NaN.
TEST(BandPass, SettingsOutsideTheLimitsStayStable) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double f, q;
  };
  const Case cases[] = {{22050.0, 1.0}, {30000.0, 5.0}, {inf, 1.0},    {nan, 1.0},
                        {0.0, 1.0},     {-100.0, 1.0},  {1000.0, 0.0}, {1000.0, -3.0},
                        {1000.0, nan},  {1000.0, inf},  {1000.0, 1e-9}};
  for (const Case& c : cases) {
    PFBandPass bp;
    bp.SetCoefficients(c.f, c.q);
    for (double v : {bp.b0, bp.b2, bp.a1, bp.a2}) ASSERT_TRUE(std::isfinite(v)) << c.f << " " << c.q;
    EXPECT_LT(std::fabs(bp.a2), 1.0) << c.f << " " << c.q;
    EXPECT_LT(std::fabs(bp.a1), 1.0 + bp.a2) << c.f << " " << c.q;
    SXSignal s;
    std::uint32_t seed = 1;
    float peak = 0.0f;
    for (int block = 0; block < 200; ++block) {
      for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = float((seed >> 16) & 0x7fff) / 16384.0f - 1.0f;
      }
      bp.Process(s, s);
      for (std::uint32_t i = 0; i < SXBlockSize; ++i) peak = std::max(peak, std::fabs(s[i]));
    }
    EXPECT_TRUE(std::isfinite(peak)) << c.f << " " << c.q;
    EXPECT_LT(peak, 100.0f) << c.f << " " << c.q;
  }
}
