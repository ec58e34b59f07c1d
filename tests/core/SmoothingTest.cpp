/*
 * Tests the smoothing and filter helpers: a DC blocker, the one-pole coefficient rule, the
 * exponential SXSmoother, the linear SXVInterp ramp, one-pole lowpass and highpass, gating of tiny
 * samples, and the wet/dry mix coefficients. Block methods are checked against per-sample Tick or
 * Step and for use in place.
 */
#include "core/Smoothing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
SXSignal Ramp(float start, float step) {
  SXSignal s;
  // The ramp holds start, start + step, and so on across one block.
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) s[i] = start + step * float(i);
  return s;
}
} // namespace

TEST(DCBlocker, StepResponseStartsAtGainAndDecays) {
  SXDCBlocker dc;
  // The first output for a unit step is exactly the blocker's gain. Each later output is about
  // 0.99966 of the one before, so after 30000 samples it is below 1e-4.
  EXPECT_EQ(dc.Tick(1.0f), 0.9998270273208618f);
  EXPECT_NEAR(dc.Tick(1.0f), 0.9994821, 1e-7);
  EXPECT_NEAR(dc.Tick(1.0f), 0.9991373, 1e-7);
  float y = 1.0f;
  for (int i = 0; i < 30000; ++i) y = dc.Tick(1.0f);
  EXPECT_LT(std::fabs(y), 1e-4f);
}

// Process must equal Tick sample by sample, including when input and output are the same signal.
TEST(DCBlocker, ProcessMatchesTickAndWorksInPlace) {
  SXDCBlocker a, b, c;
  SXSignal in = Ramp(-1.0f, 0.01f), out, inPlace(in);
  a.Process(in, out);
  c.Process(inPlace, inPlace);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    const float expected = b.Tick(in[i]);
    EXPECT_EQ(out[i], expected);
    EXPECT_EQ(inPlace[i], expected);
  }
}

TEST(OnePoleRule, KnownCutoffs) {
  struct Case {
    double fc, rate, pole;
  } cases[] = {
      {20, 44100, 0.99715454}, {5, SXSampleRate / SXBlockSize, 0.83371327}, {16000, 44100, 0.19584703}};
  // The cutoffs are taken at both the sample rate and the block rate, and gain is always 1 - pole,
  // so a constant input passes at unit gain.
  for (const auto& c : cases) {
    const auto r = SXOnePoleRule(c.fc, c.rate);
    EXPECT_NEAR(r.pole, c.pole, 1e-7) << c.fc;
    EXPECT_EQ(r.gain, 1.0f - r.pole) << c.fc;
  }
  EXPECT_NEAR(SXOnePoleRule(20, 44100).gain, 0.00284546, 1e-8);
}

TEST(Smoother, FlushAfterBlockIsLopsided) {
  struct Case {
    float start;
    bool flushed;
  } cases[] = {{5e-8f, true},   {-5e-8f, false}, {1e-7f, false},
               {-1e-8f, false}, {-9e-9f, true},  {0.5f, false}};
  // With the coefficients set to hold current, only the flush at the end of the block can change
  // it. 5e-8 and -9e-9 are flushed, while 1e-7, -5e-8, -1e-8 and 0.5 are kept, so the flush window
  // is wider above zero than below it.
  for (const auto& c : cases) {
    SXSmoother s(44100.0f, c.start); // a = 1, b = 0 would jump; hold the value instead
    s.a = 0.0f;
    s.b = 1.0f;
    SXSignal sig(1.0f);
    s.ScaleBlock(sig, sig);
    EXPECT_EQ(s.current, c.flushed ? 0.0f : c.start) << c.start;
  }
}

TEST(Smoother, StepNeverFlushes) {
  SXSmoother s(SXSampleRate / SXBlockSize, 1.0f);
  s.SetCutoff(5.0);
  s.SetTarget(0.0);
  // Step alone never flushes: 200 block-rate steps toward 0 at 5 Hz leave a tiny positive value.
  for (int i = 0; i < 200; ++i) s.Step();
  EXPECT_GT(s.current, 0.0f);
  EXPECT_LT(s.current, 1e-12f);
}

TEST(Smoother, GlidesExponentiallyTowardsTarget) {
  SXSmoother scale(44100.0f, 0.0f), add(44100.0f, 0.0f), inPlace(44100.0f, 0.0f);
  for (auto* s : {&scale, &add, &inPlace}) {
    s->SetCutoff(20.0);
    s->SetTarget(1.0);
  }
  SXSignal ones(1.0f), out, sum(0.5f), own(1.0f);
  // All three block forms follow the same glide. The first output is a, outputs rise every sample,
  // and ScaleAddBlock adds the same values onto 0.5.
  scale.ScaleBlock(ones, out);
  add.ScaleAddBlock(ones, sum);
  inPlace.ScaleInPlace(own);
  EXPECT_FLOAT_EQ(out[0], scale.a);
  for (std::uint32_t i = 1; i < SXBlockSize; ++i) {
    EXPECT_GT(out[i], out[i - 1]);
    EXPECT_FLOAT_EQ(sum[i], 0.5f + out[i]);
    EXPECT_EQ(own[i], out[i]);
  }
  // 1 - p^256 after one block.
  EXPECT_NEAR(scale.current, 1.0 - std::pow(0.99715454, 256), 1e-5);
}

TEST(VInterp, FirstTargetJumpsLaterOnesRampOverOneBlock) {
  SXVInterp v;
  // steps of -1 means no target has been set yet, so the first SetTarget jumps straight to it.
  EXPECT_EQ(v.steps, -1);
  v.SetTarget(0.5);
  EXPECT_EQ(v.value, 0.5);
  EXPECT_EQ(v.steps, 0);
  // Later targets ramp linearly over 256 steps. From 0.5 to 1 the increment is 0.5/256, so the
  // first output is 0.501953125, sample 127 is 0.75 and the last is exactly 1.0.
  v.SetTarget(1.0);
  SXSignal ones(1.0f), out;
  v.ScaleBlock(ones, out);
  EXPECT_FLOAT_EQ(out[0], 0.501953125f);
  EXPECT_FLOAT_EQ(out[127], 0.75f);
  EXPECT_FLOAT_EQ(out[255], 1.0f);
  EXPECT_EQ(v.Step(), 1.0);

  // A new target mid-ramp starts from where the ramp is.
  v.SetTarget(0.0);
  // The ramp from 1 to 0 is halfway after 128 steps, so the new target 1 is half a unit away.
  for (int i = 0; i < 128; ++i) v.Step();
  v.SetTarget(1.0);
  EXPECT_NEAR(v.increment, 0.5 / 256, 1e-15);

  SXSignal acc(2.0f);
  SXVInterp w;
  w.SetTarget(0.25);
  // On a fresh interp the first target jumps, so the accumulator reads 2 + 0.25.
  w.ScaleAddBlock(ones, acc);
  EXPECT_EQ(acc[0], 2.25f);
}

TEST(VInterp, StepBlock) {
  SXVInterp never;
  // StepBlock on an interp with no target changes nothing.
  never.StepBlock();
  EXPECT_EQ(never.steps, -1);
  EXPECT_EQ(never.value, 0.0);

  SXVInterp v;
  v.SetTarget(0.0);
  v.SetTarget(256.0); // increment 1
  // After 156 of the 256 steps, StepBlock finishes the remaining 100 and lands exactly on 256 with
  // steps at 0.
  for (int i = 0; i < 156; ++i) v.Step();
  v.StepBlock();
  EXPECT_EQ(v.steps, 0);
  EXPECT_DOUBLE_EQ(v.value, 256.0);

  // A full ramp run by one StepBlock reaches the target within rounding.
  v.SetTarget(0.0);
  v.StepBlock();
  EXPECT_NEAR(v.value, 0.0, 1e-12);
}

TEST(OnePole, LowpassAndHighpass) {
  SXOnePoleLowpass lp;
  SXOnePoleHighpass hp;
  lp.SetCutoff(1000.0);
  hp.SetCutoff(1000.0);
  SXSignal ones(1.0f), low, high;
  lp.Process(ones, low);
  hp.Process(ones, high);
  // The lowpass computes y = g x + p y[n-1], so a unit step gives g and then g + p g.
  EXPECT_FLOAT_EQ(low[0], lp.g);
  EXPECT_FLOAT_EQ(low[1], lp.g + lp.p * lp.g);
  EXPECT_NEAR(low[255], 1.0f, 1e-4);
  // y[n] = p (x[n] - x[n-1] + y[n-1]) for a unit step: p, p^2, p^3 ...
  EXPECT_FLOAT_EQ(high[0], hp.p);
  EXPECT_FLOAT_EQ(high[1], hp.p * hp.p);
  EXPECT_FLOAT_EQ(high[2], hp.p * hp.p * hp.p);
  EXPECT_LT(high[255], 1e-4f);

  // In place gives the same.
  SXOnePoleLowpass lp2;
  // This second lowpass starts fresh, so its in-place output can be compared with low.
  lp2.SetCutoff(1000.0);
  SXSignal same(1.0f);
  lp2.Process(same, same);
  EXPECT_EQ(same[200], low[200]);
}

TEST(GateSmallSamples, ThresholdIsExcluded) {
  SXSignal s(0.5f);
  const float values[] = {9e-7f, -9e-7f, 1e-6f, -1e-6f, 0.0f, -0.5f};
  for (std::uint32_t i = 0; i < 6; ++i) s[i] = values[i];
  // Samples strictly smaller in magnitude than the threshold are zeroed, and those equal to it are
  // kept. Only the first six samples are set, so sample 6 keeps 0.5.
  GateSmallSamples(1e-6f, s);
  const float expected[] = {0.0f, 0.0f, 1e-6f, -1e-6f, 0.0f, -0.5f};
  for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(s[i], expected[i]) << i;
  EXPECT_EQ(s[6], 0.5f);
}

TEST(MixWetDry, CoefficientsAndMix) {
  struct Case {
    double mix, c0, c1;
  } cases[] = {{0.0, 1.6337e-07, 0.99984896}, {0.5, 0.70700139, 0.70699859}, {1.0, 0.99984896, -3.836e-06}};
  // At mix 0.5 both coefficients are about 0.707, while at the ends one is close to 1 and the
  // other close to 0, but neither exactly.
  for (const auto& c : cases) {
    float k[2];
    MixWetDryCoefficients(c.mix, k);
    EXPECT_NEAR(k[0], c.c0, 1e-7) << c.mix;
    EXPECT_NEAR(k[1], c.c1, 1e-7) << c.mix;
  }
  float dryOnly[2];
  MixWetDryCoefficients(0.0, dryOnly);
  SXSignal dry = Ramp(-1.0f, 0.005f), wet(0.7f);
  // Because the mix-0 coefficients are not exactly 0 and 1, the result written into wet only comes
  // within 2e-4 of dry.
  MixWetDry(dryOnly, dry, wet);
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) EXPECT_NEAR(wet[i], dry[i], 2e-4f);
}
