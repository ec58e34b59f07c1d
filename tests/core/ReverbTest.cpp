/*
 * Checks the stereo reverb, which is built from four combs and three allpasses, against fixed
 * expected numbers. It covers the delay-line lengths and delays at construction, the comb gains
 * for given reverb times, the one-block glide to a new time, when an impulse first arrives,
 * processing in place, the decay of constant input, and reverb times of zero, negative or NaN.
 * Each test builds its own reverb, so no state carries between tests, and Process is always fed
 * whole blocks of SXBlockSize samples.
 */
#include "core/Reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
struct Stereo {
  std::vector<float> left, right;
};

// Runs `blocks` blocks with a unit impulse at the first input sample.
Stereo Impulse(SXCmixReverb& reverb, int blocks) {
  Stereo out;
  SXSignal in, l, r;
  for (int b = 0; b < blocks; ++b) {
    // Zeroing the input every block clears the impulse written in block 0, so later blocks feed
    // only silence and the tail can be read.
    in.Fill(0.0f);
    if (b == 0) in[0] = 1.0f;
    reverb.Process(in, l, r);
    // Appending every block means out.left and out.right each hold blocks * SXBlockSize samples.
    out.left.insert(out.left.end(), l.data(), l.data() + SXBlockSize);
    out.right.insert(out.right.end(), r.data(), r.data() + SXBlockSize);
  }
  return out;
}
} // namespace

TEST(CmixReverb, BuiltFromTheLoopTable) {
  SXCmixReverb reverb;
  // Lengths must match exactly, while the fractional delays only need to be within 0.01 samples.
  const std::uint32_t lengths[] = {5888, 6144, 6400, 6400};
  const double delays[] = {1309.77, 1636.11, 1812.51, 1927.17};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(reverb.CombAt(i).Length(), lengths[i]) << i;
    EXPECT_NEAR(reverb.CombAt(i).delay.value, delays[i], 0.01) << i;
  }
  // Case holds a reference to each allpass, so the array must not outlive reverb; both live in
  // this scope.
  struct Case {
    const SXAllpass& ap;
    std::uint32_t length;
    double delay, gain;
  } allpasses[] = {{reverb.FirstAllpass(), 4864, 220.5, 0.700},
                   {reverb.LeftAllpass(), 4608, 74.97, 0.700},
                   {reverb.RightAllpass(), 4608, 75.72, 0.6975}};
  for (const auto& c : allpasses) {
    EXPECT_EQ(c.ap.Length(), c.length);
    EXPECT_NEAR(c.ap.delay.value, c.delay, 0.01);
    // The looser 5e-4 gain tolerance takes in the right allpass's 0.6975 as well as the 0.700 of
    // the other two.
    EXPECT_NEAR(c.ap.gain.value, c.gain, 5e-4);
  }
}

// Gains rise with reverb time and fall from comb 0 to comb 3. Comb 0 follows pow(0.001, 0.0297f /
// time), as the next test asserts, which gives 0.8145 at time 1.0.
TEST(CmixReverb, CombGainsForReverbTimes) {
  struct Case {
    double time;
    double gains[4];
  } cases[] = {{0.1, {0.128529, 0.077090, 0.058479, 0.048865}},
               {1.0, {0.814517, 0.773927, 0.752835, 0.739435}},
               {10.0, {0.979693, 0.974698, 0.972008, 0.970264}}};
  for (const auto& c : cases) {
    SXCmixReverb reverb;
    reverb.SetReverbTime(c.time);
    SXSignal s(0.0f);
    // One zero signal serves as input and both outputs, which works because Process allows in
    // place (InputMayBeAnOutput), and one block is enough for the glide to finish.
    reverb.Process(s, s, s); // let the glide finish
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(reverb.CombAt(i).gain.value, c.gains[i], 2e-6) << c.time << " " << i;
  }
}

TEST(CmixReverb, NewReverbTimeGlidesOverOneBlock) {
  SXCmixReverb reverb;
  // A fresh reverb already has the comb gain for a reverb time of 1.0.
  EXPECT_NEAR(reverb.CombAt(0).gain.value, 0.8145, 1e-4);
  reverb.SetReverbTime(2.0);
  // SetReverbTime only arms a 256-step ramp, so the gain is unchanged until Process steps it once
  // per sample of a block.
  EXPECT_NEAR(reverb.CombAt(0).gain.value, 0.8145, 1e-4);
  EXPECT_EQ(reverb.CombAt(0).gain.steps, 256);
  SXSignal s(0.0f);
  reverb.Process(s, s, s);
  // Writing double(0.0297f) reproduces the float rounding of the loop value, which the 1e-9
  // tolerance needs.
  EXPECT_NEAR(reverb.CombAt(0).gain.value, std::pow(0.001, double(0.0297f) / 2.0), 1e-9);
  EXPECT_NEAR(reverb.CombAt(0).gain.value, 0.9025, 1e-4);
}

TEST(CmixReverb, FirstArrivalThroughCombOne) {
  SXCmixReverb reverb;
  const auto out = Impulse(reverb, 8);
  // Exact zeros are required up to sample 1309, so any leak ahead of comb 0's 1309.77-sample delay
  // fails.
  for (std::size_t n = 0; n < 1309; ++n) {
    ASSERT_EQ(out.left[n], 0.0f) << n;
    ASSERT_EQ(out.right[n], 0.0f) << n;
  }
  // The fractional delay splits the impulse between samples 1309 and 1310.
  EXPECT_NEAR(out.left[1309], 0.0575, 1e-4);
  EXPECT_NEAR(out.left[1310], 0.1925, 1e-4);
  EXPECT_EQ(out.left[1309], out.right[1309]);
  EXPECT_EQ(out.left[1310], out.right[1310]);
  double difference = 0.0;
  // The difference is summed over all 8 blocks: the two channels agree at the first arrival and
  // must part later.
  for (std::size_t n = 0; n < out.left.size(); ++n) difference += std::fabs(out.left[n] - out.right[n]);
  EXPECT_GT(difference, 0.01);
}

TEST(CmixReverb, InputMayBeAnOutput) {
  SXCmixReverb separate, shared;
  SXSignal in, l1, r1, l2, r2;
  for (int b = 0; b < 12; ++b) {
    // The sine phase follows the global sample index, so the wave is continuous across block
    // boundaries.
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) in[i] = std::sin(0.05f * float(i + b * SXBlockSize));
    separate.Process(in, l1, r1);
    // l2 is refilled from in before each call because the previous call overwrote it with left
    // output.
    l2.Assign(in);
    shared.Process(l2, l2, r2);
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
      // Bit-identical results show that writing the left output over the input does not disturb
      // the reverb.
      ASSERT_EQ(l1[i], l2[i]);
      ASSERT_EQ(r1[i], r2[i]);
    }
  }
}

TEST(CmixReverb, ConstantInputLeavesNoLastingOutput) {
  SXCmixReverb reverb;
  SXSignal dc(1.0f), l, r;
  float peak = 0.0f, late = 0.0f;
  // A constant input of 1.0 is fed for 1200 blocks.
  for (int b = 0; b < 1200; ++b) { // about 7 s
    reverb.Process(dc, l, r);
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
      const float m = std::max(std::fabs(l[i]), std::fabs(r[i]));
      peak = std::max(peak, m);
      // Only the last 100 blocks count as late; their peak must be below a thousandth of the
      // overall peak.
      if (b >= 1100) late = std::max(late, m);
    }
  }
  EXPECT_GT(peak, 0.05f);
  EXPECT_LT(late, 1e-3f * peak);
}

// A reverb time outside the model must not turn the combs into oscillators.
TEST(CmixReverb, NonPositiveReverbTimeGivesNoTail) {
  // For each of 0, -1 and NaN, every comb gain must end at zero, and the output must stay finite
  // and below 1 over 60 blocks.
  for (double t : {0.0, -1.0, std::nan("")}) {
    SXCmixReverb reverb;
    reverb.SetReverbTime(t);
    const auto out = Impulse(reverb, 60);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(reverb.CombAt(i).gain.value, 0.0, 1e-12) << t;
    for (std::size_t n = 0; n < out.left.size(); ++n) {
      ASSERT_TRUE(std::isfinite(out.left[n]) && std::fabs(out.left[n]) < 1.0f) << t << " " << n;
    }
    float tail = 0.0f;
    // The tail is measured from block 45 of 60.
    for (std::size_t n = 45 * SXBlockSize; n < out.left.size(); ++n)
      tail = std::max(tail, std::fabs(out.left[n]));
    EXPECT_LT(tail, 1e-4f) << t; // only the input filter's own slow decay is left
  }
}
