/*
 * Checks a wavetable of N entries plus a guard entry at index N: sine and fixed-curve fills,
 * normalising, clamped interpolated lookup, oscillators that step a phase through the table and
 * interpolate linearly, and loading one channel of raw 16-bit samples from a file. AddSine and
 * Normalise end with the guard equal to entry 0, so a read between entry N − 1 and N reaches the
 * cycle's start. Loading writes only the N entries and leaves the guard to the caller.
 */
#include "core/FunctionTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

TEST(FunctionTable, NewTableIsZeroAndSineHasItsPeakAtAQuarter) {
  SXFunctionTable t(1024);
  for (std::uint32_t i = 0; i <= 1024; ++i) ASSERT_EQ(t.data[i], 0.0f) << i;
  // Partial 1 at amplitude 1 with no phase or offset is one cycle over the table, peaking at a
  // quarter with the trough at three quarters.
  t.AddSine(1, 1, 0, 0);
  EXPECT_NEAR(t.data[256], 1.0f, 1e-6);
  EXPECT_NEAR(t.data[768], -1.0f, 1e-6);
  EXPECT_EQ(t.data[0], 0.0f);
  EXPECT_EQ(t.data[1024], t.data[0]);

  SXFunctionTable u(1024); // unipolar sine, 0 .. 1, with a phase offset of 90 degrees
  // Amplitude 0.5 on an offset of 0.5 spans 0..1; the 90 degree shift moves the peak to entry 0
  // and the trough to 512.
  u.AddSine(1, 0.5f, 90, 0.5f);
  EXPECT_NEAR(u.data[0], 1.0f, 1e-6);
  EXPECT_NEAR(u.data[512], 0.0f, 1e-6);
  EXPECT_EQ(u.data[1024], u.data[0]);
}

TEST(FunctionTable, NormaliseScalesByLargestMagnitudeAndMakesCyclic) {
  SXFunctionTable t(4);
  const float in[] = {0.5f, -2.0f, 1.0f, 0.25f};
  for (int i = 0; i < 4; ++i) t.data[i] = in[i];
  t.data[4] = 9.0f; // the guard takes no part in the peak
  // The peak comes from the four entries only: |−2| scales everything by 0.55 / 2 = 0.275, and the
  // guard then becomes entry 0.
  t.Normalise(0.55f);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(t.data[i], in[i] * 0.275f, 1e-7) << i;
  EXPECT_EQ(t.data[4], t.data[0]);

  SXFunctionTable silent(8);
  // An all-zero table has no peak to divide by and stays zero.
  silent.Normalise(1.0f);
  for (std::uint32_t i = 0; i <= 8; ++i) EXPECT_EQ(silent.data[i], 0.0f);
}

TEST(FunctionTable, SquareFromOddPartials) {
  SXFunctionTable t(4096);
  // Odd partials at amplitude 1/k sum to a square wave; normalising sets the overshoot at its
  // edges to 0.55, so the flat middle sits lower.
  for (int k = 1; k <= 339; k += 2) t.AddSine(float(k), 1.0f / k, 0, 0);
  t.Normalise(0.55f);
  float peak = 0.0f;
  for (std::uint32_t i = 0; i < 4096; ++i) peak = std::max(peak, std::fabs(t.data[i]));
  EXPECT_FLOAT_EQ(peak, 0.55f);
  // Flat top and bottom away from the edges: the ripple is small.
  EXPECT_NEAR(t.data[1024], 0.55f * 0.9f, 0.06f);
  // The square is antisymmetric over half a cycle.
  EXPECT_NEAR(t.data[3072], -t.data[1024], 1e-5);
}

TEST(FunctionTable, EqualPowerAndSquareRootCurvesIncludeTheGuard) {
  SXFunctionTable pan(1024);
  pan.FillEqualPower();
  EXPECT_NEAR(pan.data[0], 1.0f, 1e-6);
  EXPECT_NEAR(pan.data[256], 1.2071068f, 1e-6);
  EXPECT_NEAR(pan.data[512], 1.0f, 1e-6);
  EXPECT_NEAR(pan.data[768], 0.5f, 1e-6);
  // The guard is the curve's own end, near zero, not a copy of entry 0.
  EXPECT_NEAR(pan.data[1024], 2.68e-08f, 1e-8);

  SXFunctionTable root(4);
  root.FillSquareRoot();
  const float expected[] = {0.0f, 0.5f, 0.70710678f, 0.8660254f, 1.0f};
  // Entry i holds sqrt(i / 4), so the guard at i = 4 is 1.
  for (int i = 0; i <= 4; ++i) EXPECT_FLOAT_EQ(root.data[i], expected[i]) << i;
}

TEST(FunctionTable, GuardSettersAndClampedLookup) {
  SXFunctionTable t(4);
  for (int i = 0; i < 4; ++i) t.data[i] = float(i + 1);
  t.SetGuardToLast();
  EXPECT_EQ(t.data[4], 4.0f);
  t.SetGuardToFirst();
  EXPECT_EQ(t.data[4], 1.0f);
  // Lookup interpolates: position 2.5 lies halfway between 3 and 4.
  EXPECT_FLOAT_EQ(t.Lookup(2.5f), 3.5f);
  EXPECT_FLOAT_EQ(t.Lookup(3.5f), 2.5f); // towards the guard
  EXPECT_EQ(t.Lookup(4.0f), 1.0f);       // the guard itself
  const float outside[] = {-1.0f,
                           4.5f,
                           1e30f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
  // Positions outside 0..N, infinities and NaN each yield an end entry rather than a read past the
  // table.
  for (float p : outside) {
    const float v = t.Lookup(p);
    EXPECT_TRUE(v == 1.0f || v == t.data[4]) << p;
  }
  t.Clear();
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(t.data[i], 0.0f);
}

TEST(Oscillator, WholeAndHalfIncrements) {
  SXFunctionTable t(1024);
  // An irregular pattern, so a read from the wrong entry shows.
  for (std::uint32_t i = 0; i < 1024; ++i) t.data[i] = float(i % 7) - float(i % 3);
  t.SetGuardToFirst();
  SXOscillator whole(&t);
  // An increment of N brings the phase back to 0 on each tick.
  whole.increment = 1024.0;
  for (int k = 0; k < 10; ++k) ASSERT_EQ(whole.Tick(), t.data[0]);

  SXOscillator half(&t);
  half.increment = 0.5;
  // Odd ticks fall halfway between neighbours; running past two cycles takes the read from entry
  // 1023 through the guard and back to the start.
  for (std::uint32_t k = 0; k < 2048 + 4; ++k) {
    const std::uint32_t i = (k / 2) % 1024;
    const float expected = k % 2 ? (t.data[i] + t.data[i + 1]) / 2 : t.data[i];
    ASSERT_FLOAT_EQ(half.Tick(), expected) << k;
  }
}

TEST(Oscillator, SetPhaseAndWrapExactlyAtN) {
  SXFunctionTable t(1024);
  for (std::uint32_t i = 0; i < 1024; ++i) t.data[i] = float(i);
  t.data[1024] = -1.0f; // a guard unlike entry 0 shows which one was read
  SXOscillator osc(&t);
  // SetPhase takes a fraction of a cycle and drops whole cycles: 2.25 keeps 0.25, times 1024 gives
  // 256, while exactly 1.0 gives N, not 0.
  osc.SetPhase(2.25);
  EXPECT_DOUBLE_EQ(osc.phase, 256.0);
  osc.SetPhase(1.0);
  EXPECT_DOUBLE_EQ(osc.phase, 1024.0);
  osc.increment = 1.0;
  EXPECT_EQ(osc.Tick(), -1.0f); // phase N reads the guard, then wraps
  // After the guard is read, phase 1025 wraps to 1.
  EXPECT_EQ(osc.Tick(), 1.0f);

  // A phase that lands exactly on N wraps to 0 at once.
  osc.phase = 1023.0;
  EXPECT_EQ(osc.Tick(), 1023.0f);
  EXPECT_EQ(osc.phase, 0.0);
  EXPECT_EQ(osc.Tick(), 0.0f);
}

TEST(Oscillator, AnyPhaseOrIncrementStaysInsideTheTable) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double phase, increment;
  };
  // Huge, infinite and NaN phases and increments, and tiny or fractional negative phases, each run
  // on both oscillator kinds.
  const Case cases[] = {{0, 1e15}, {0, -1e15}, {1e300, 1}, {-1e300, 1},  {0, inf},    {0, -inf},
                        {0, nan},  {nan, 1},   {inf, 0},   {-1e-300, 0}, {5000.5, 0}, {-0.25, 0}};
  SXFunctionTable t(1024);
  for (std::uint32_t i = 0; i <= 1024; ++i) t.data[i] = float(i);
  for (const Case& c : cases) {
    for (int fm = 0; fm < 2; ++fm) {
      SXFMOscillator f(&t);
      SXOscillator o(&t);
      SXOscillator& osc = fm ? f : o;
      osc.phase = c.phase;
      osc.increment = c.increment;
      for (int k = 0; k < 3; ++k) {
        const float v = fm ? f.Tick() : o.Tick();
        // The table holds 0..1024, so any read within it stays in that range.
        ASSERT_TRUE(v >= 0.0f && v <= 1024.0f) << c.phase << " " << c.increment;
        ASSERT_TRUE(osc.phase >= 0.0 && osc.phase < 1024.0) << c.phase << " " << c.increment;
      }
    }
  }
  SXOscillator osc(&t);
  // A NaN phase becomes 0 and a negative fraction wraps upward: −0.25 gives 0.75 × 1024 = 768.
  osc.SetPhase(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(osc.phase, 0.0);
  osc.SetPhase(-0.25);
  EXPECT_DOUBLE_EQ(osc.phase, 768.0);
}

TEST(Oscillator, FMRunsBackwardsWithANegativeIncrement) {
  SXFunctionTable t(1024);
  for (std::uint32_t i = 0; i < 1024; ++i) t.data[i] = float(i);
  t.SetGuardToFirst();
  SXFMOscillator osc(&t);
  osc.increment = -1.0;
  // With a negative increment the phase steps down from 0 and wraps to 1023.
  EXPECT_EQ(osc.Tick(), 0.0f);
  EXPECT_EQ(osc.Tick(), 1023.0f);
  EXPECT_EQ(osc.Tick(), 1022.0f);
  osc.increment = -0.5;
  EXPECT_EQ(osc.Tick(), 1021.0f);
  // From 1021 a step of −0.5 lands on 1020.5, halfway between entries 1020 and 1021.
  EXPECT_FLOAT_EQ(osc.Tick(), 1020.5f);
}

namespace {

class LoadChannelTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The directory name carries the process id and the test name, so concurrent runs and separate
    // tests never share files.
    dir = fs::temp_directory_path() / ("pf-table-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  // Removes the directory with everything written into it.
  void TearDown() override { fs::remove_all(dir); }

  // A 10-byte header, then frames of three channels: channel c of frame f is f * 100 + c,
  // with one negative and the extreme values in frame 2.
  std::string WriteFile(int frames) {
    // Ten 0xAA bytes form the header that the last LoadChannel argument skips.
    std::vector<unsigned char> bytes(10, 0xAA);
    for (int f = 0; f < frames; ++f)
      for (int c = 0; c < 3; ++c) {
        int v = f * 100 + c;
        if (f == 2) v = c == 0 ? -32768 : c == 1 ? 32767 : -1;
        // Each value is stored as a little-endian 16-bit sample, low byte first.
        bytes.push_back(static_cast<unsigned char>(v & 0xFF));
        bytes.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
      }
    const fs::path p = dir / "samples.raw";
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return p.string();
  }

  fs::path dir;
};

} // namespace

TEST_F(LoadChannelTest, ReadsOneChannelFromAStartFrameAndZeroesPastTheEnd) {
  const std::string path = WriteFile(6);
  SXFunctionTable t(6);
  for (std::uint32_t i = 0; i <= 6; ++i) t.data[i] = 7.0f;
  // Arguments as used here are path, start frame, channel, channel count and header bytes: entry 0
  // is frame 1 channel 1 (101), entry 1 is frame 2 channel 1 (32767).
  ASSERT_EQ(t.LoadChannel(path, 1, 1, 3, 10), SXLoadOk);
  // Samples are divided by 32768, so −32768 loads as exactly −1.
  EXPECT_EQ(t.data[0], 101 / 32768.0f);
  EXPECT_EQ(t.data[1], 32767 / 32768.0f);
  EXPECT_EQ(t.data[4], 501 / 32768.0f);
  // Frame 6 does not exist; entries past the end of the file are zeroed.
  EXPECT_EQ(t.data[5], 0.0f);
  EXPECT_EQ(t.data[6], 7.0f); // the guard is the caller's

  ASSERT_EQ(t.LoadChannel(path, 2, 0, 3, 10), SXLoadOk);
  EXPECT_EQ(t.data[0], -1.0f);
  ASSERT_EQ(t.LoadChannel(path, 2, 2, 3, 10), SXLoadOk);
  // Frame 2 channel 2 holds −1.
  EXPECT_EQ(t.data[0], -1 / 32768.0f);

  // A start beyond the end gives silence, not an error.
  ASSERT_EQ(t.LoadChannel(path, 1000000, 0, 3, 10), SXLoadOk);
  for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(t.data[i], 0.0f);
}

TEST_F(LoadChannelTest, FailuresAreReportedAndLeaveTheTableAlone) {
  const std::string path = WriteFile(4);
  // A named pipe, which LoadChannel must reject as it does a missing file or a directory.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::uint32_t channel, channels;
    int result;
  };
  // The channel must be below the channel count, and a count of zero or 0x80000000 is refused.
  const Case cases[] = {{(dir / "missing.raw").string(), 0, 2, SXLoadCannotOpen},
                        {dir.string(), 0, 2, SXLoadCannotOpen},
                        {(dir / "fifo").string(), 0, 2, SXLoadCannotOpen},
                        {path, 3, 3, SXLoadBadArguments},
                        {path, 0, 0, SXLoadBadArguments},
                        {path, 0, 0x80000000u, SXLoadBadArguments}};
  for (const Case& c : cases) {
    SXFunctionTable t(4);
    for (std::uint32_t i = 0; i <= 4; ++i) t.data[i] = 7.0f;
    EXPECT_EQ(t.LoadChannel(c.path, 0, c.channel, c.channels, 0), c.result) << c.path;
    // On every failure no entry, the guard included, is touched.
    for (std::uint32_t i = 0; i <= 4; ++i) EXPECT_EQ(t.data[i], 7.0f) << c.path;
  }
}
