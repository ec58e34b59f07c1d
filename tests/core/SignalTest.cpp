/*
 * Tests SXSignal, a fixed block of SXBlockSize floats with element-wise arithmetic done in place,
 * along with the float helpers of SXOpt. Those helpers are an interpolated table lookup with
 * clamping, truncation to int32 that saturates at the limits and maps NaN to zero, and a
 * finiteness scan over a block.
 */
#include "core/Signal.h"
#include "core/SXOpt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Signal, ValueConstructorAndSilentSignalReadAsZeros) {
  SXSignal s(0.0f);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    EXPECT_EQ(s[i], 0.0f);
    EXPECT_EQ(SXSilentSignal[i], 0.0f);
  }
}

// The copy gets its own storage, so filling it leaves the original untouched.
TEST(Signal, CopyIsIndependent) {
  SXSignal a(1.0f);
  SXSignal b(a);
  b.Fill(2.0f);
  EXPECT_NE(a.data(), b.data());
  EXPECT_EQ(a[7], 1.0f);
  EXPECT_EQ(b[7], 2.0f);
}

TEST(Signal, ArithmeticOnItselfAndChaining) {
  SXSignal s;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) s[i] = float(i) - 100.0f;
  SXSignal twice(s);
  // The operand may be the target itself: Add doubles the signal and Multiply squares it.
  twice.Add(twice);
  SXSignal squared(s);
  squared.Multiply(squared);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    EXPECT_EQ(twice[i], 2.0f * s[i]);
    EXPECT_EQ(squared[i], s[i] * s[i]);
  }
  SXSignal c(1.0f);
  // Each call returns the signal itself, so they chain: (1 + 2) * 3 - 1 = 8, and 8 / 4 = 2.
  c.AddConstant(2.0f).Scale(3.0f).SubtractConstant(1.0f).DivideConstant(4.0f);
  EXPECT_FLOAT_EQ(c[0], 2.0f);
}

// AddScaled and SetScaled take the signal and the factor in either order, with bit-identical
// results.
TEST(Signal, ScaledFormsAgreeInBothArgumentOrders) {
  SXSignal src;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) src[i] = std::sin(float(i));
  SXSignal a(0.25f), b(0.25f), c(0.0f), d(0.0f);
  a.AddScaled(src, 0.5f);
  b.AddScaled(0.5f, src);
  c.SetScaled(src, -3.0f);
  d.SetScaled(-3.0f, src);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    EXPECT_EQ(a[i], b[i]);
    EXPECT_EQ(c[i], d[i]);
  }
}

// Rounding the product to float first would lose the 3 * 2^-46 that tips the
// sum up to the next float.
TEST(Signal, ScaledAndProductSumsRoundOnce) {
  // The exact product a*b is 1 + 2^-21 + 3*2^-46. Subtracting 1 leaves 2^-21 + 0.75*2^-44, which
  // rounds to once because floats near 2^-21 are spaced 2^-44 apart.
  const float a = 1.0f + std::ldexp(1.0f, -23), b = 1.0f + 3.0f * std::ldexp(1.0f, -23);
  const float once = std::ldexp(1.0f, -21) + std::ldexp(1.0f, -44);
  SXSignal fa(a), fb(b), s1(-1.0f), s2(-1.0f), s3(-1.0f);
  s1.AddScaled(fa, b);
  s2.AddScaled(b, fa);
  s3.AddProduct(fa, fb);
  for (const SXSignal* s : {&s1, &s2, &s3})
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) ASSERT_EQ((*s)[i], once) << i;
}

// Division is done per sample with no guard, so one zero denominator makes only that sample
// infinite.
TEST(Signal, DivideByZeroYieldsNonFiniteOnlyThere) {
  SXSignal num(1.0f), den(2.0f);
  den[10] = 0.0f;
  num.Divide(den);
  EXPECT_TRUE(std::isinf(num[10]));
  EXPECT_EQ(num[9], 0.5f);
  EXPECT_EQ(num[11], 0.5f);
}

// AddProduct accumulates 1 + 3*4 = 13, while SetProduct overwrites with 12.
TEST(Signal, ProductForms) {
  SXSignal a(3.0f), b(4.0f), acc(1.0f), set(9.0f);
  acc.AddProduct(a, b);
  set.SetProduct(a, b);
  EXPECT_EQ(acc[5], 13.0f);
  EXPECT_EQ(set[5], 12.0f);
}

// Positions interpolate linearly, so 2.25 gives 20 + 0.25*10 = 22.5, and 3.5 lies halfway between
// 30 and the guard 0. Out-of-range positions, NaN and infinities read an end value, and both ends
// hold 0 in this table.
TEST(InterpLookup, InterpolatesAndClampsEveryOutOfRangePosition) {
  const float table[5] = {0.0f, 10.0f, 20.0f, 30.0f, 0.0f}; // n = 4, guard = entry 0
  struct Case {
    float pos;
    float want;
  } cases[] = {
      {0.0f, 0.0f},
      {0.5f, 5.0f},
      {2.25f, 22.5f},
      {3.5f, 15.0f},
      {4.0f, 0.0f}, // guard position: the guard entry, nothing beyond it
      {-1.0f, 0.0f},
      {1e30f, 0.0f},
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
      {std::numeric_limits<float>::infinity(), 0.0f},
      {-std::numeric_limits<float>::infinity(), 0.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(_SXInterpLookup(table, c.pos, 4), c.want) << c.pos;
}

// _SXTruncate rounds toward zero and saturates to INT32_MAX or INT32_MIN, and NaN gives 0.
TEST(Truncate, TowardZeroAndSafeForAnyFloat) {
  EXPECT_EQ(_SXTruncate(2.9f), 2);
  EXPECT_EQ(_SXTruncate(-2.9f), -2);
  EXPECT_EQ(_SXTruncate(0.0f), 0);
  EXPECT_EQ(_SXTruncate(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(_SXTruncate(1e20f), INT32_MAX);
  EXPECT_EQ(_SXTruncate(-1e20f), INT32_MIN);
}

// The double form must keep 374.99999999 at 374 and 16777217.5 at 16777217, a value float cannot
// hold; infinity saturates.
TEST(Truncate, DoublesTowardZeroExactlyAndSafely) {
  struct Case {
    double x;
    std::int32_t want;
  } cases[] = {{374.99999999, 374},
               {-2.9, -2},
               {16777217.5, 16777217},
               {2147483646.9, 2147483646},
               {1e300, INT32_MAX},
               {-1e300, INT32_MIN},
               {std::numeric_limits<double>::quiet_NaN(), 0},
               {std::numeric_limits<double>::infinity(), INT32_MAX}};
  for (const Case& c : cases) EXPECT_EQ(SXTruncateDouble(c.x), c.want) << c.x;
}

// Huge and denormal values count as finite, but a single NaN or infinity fails the check whether
// it sits first, in the middle or last.
TEST(Signal, IsFiniteFindsOneBrokenSampleAnywhere) {
  SXSignal s(1e38f);
  s[7] = std::numeric_limits<float>::denorm_min();
  EXPECT_TRUE(s.IsFinite());
  for (float broken : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()})
    for (std::uint32_t at : {0u, 131u, SXBlockSize - 1}) {
      SXSignal t(0.5f);
      t[at] = broken;
      EXPECT_FALSE(t.IsFinite()) << broken << " at " << at;
    }
}
