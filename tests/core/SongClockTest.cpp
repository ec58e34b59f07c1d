// The walk of a block's clock ticks: where each tick falls, the stretches
// rendered between them, the cap on ticks per block, and broken clocks.
#include "core/SongClock.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace {

// One walk's record: each stretch handed to the render callback, each tick in order, and beside
// each tick the sample it was acted on.
struct Walked {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stretches;
  std::vector<std::int64_t> ticks;
  std::vector<std::uint32_t> at; // the sample each tick was acted on
};

// Runs SXWalkClockTicks over a single block and collects what it reports. pos holds the end of the
// latest stretch, so a tick reported before any stretch is recorded at sample 0.
Walked Walk(double position, double samplesPerTick) {
  Walked w;
  std::uint32_t pos = 0;
  SXWalkClockTicks(
      SXClockState{position, samplesPerTick, true},
      [&](std::uint32_t from, std::uint32_t to) {
        w.stretches.emplace_back(from, to);
        pos = to;
      },
      [&](std::int64_t tick) {
        w.ticks.push_back(tick);
        w.at.push_back(pos);
      });
  return w;
}

TEST(SongClock, TicksFallAtTheirSampleAndTheStretchesCoverTheBlock) {
  const double spt120 = 918.75; // 120 bpm
  // Rows -0.5 and 10.0 together bound the block size: a tick at sample 250 falls inside the block
  // and one at 256 does not. At -0.5 with 100 samples per tick, tick 0 lies half a tick ahead at
  // 50, and each later tick comes 100 samples on.
  const struct {
    double position, spt;
    std::vector<std::int64_t> ticks;
    std::vector<std::uint32_t> at;
  } rows[] = {
      {0.0, spt120, {0}, {0}},  // a whole position acts at sample 0
      {0.9, spt120, {1}, {91}}, // (1 - 0.9) * 918.75 = 91.875
      {1.2, spt120, {}, {}},    // the next tick is past the block
      {-0.5, 100.0, {0, 1, 2}, {50, 150, 250}},
      {10.0, 64.0, {10, 11, 12, 13}, {0, 64, 128, 192}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.position);
    const Walked w = Walk(row.position, row.spt);
    EXPECT_EQ(w.ticks, row.ticks);
    EXPECT_EQ(w.at, row.at);
    // Checked first because front() and back() must not be called on an empty vector.
    ASSERT_FALSE(w.stretches.empty());
    EXPECT_EQ(w.stretches.front().first, 0u);
    EXPECT_EQ(w.stretches.back().second, SXBlockSize);
    // Consecutive stretches meet exactly, so the block is rendered with no gap and no overlap.
    for (std::size_t i = 1; i < w.stretches.size(); ++i)
      EXPECT_EQ(w.stretches[i].first, w.stretches[i - 1].second);
  }
}

// Tick lengths of a sample or less would put several ticks on each sample. The walk stops at
// SXMaxTicksPerBlock and still renders to the end of the block.
TEST(SongClock, AnyTempoActsOnAtMostOneTickPerSample) {
  for (double spt : {0.5, 1e-3, 1e-300}) {
    const Walked w = Walk(0.0, spt);
    EXPECT_EQ(w.ticks.size(), std::size_t(SXMaxTicksPerBlock)) << spt;
    EXPECT_EQ(w.stretches.back().second, SXBlockSize);
  }
}

// Non-finite or huge positions, and zero, negative, NaN or infinite tick lengths, all give one
// stretch over the whole block and no ticks.
TEST(SongClock, ABrokenClockRendersTheWholeBlockWithoutTicks) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<double, double> clocks[] = {{nan, 918.75}, {inf, 918.75},  {-inf, 918.75}, {1e300, 918.75},
                                              {0.0, 0.0},    {0.0, -918.75}, {0.0, nan},     {0.0, inf}};
  for (const auto& [position, spt] : clocks) {
    const Walked w = Walk(position, spt);
    EXPECT_TRUE(w.ticks.empty()) << position << " " << spt;
    ASSERT_EQ(w.stretches.size(), 1u);
    EXPECT_EQ(w.stretches[0], std::make_pair(0u, SXBlockSize));
  }
}

TEST(SongClock, PatternPlacesCountFromPositionZeroAlsoBeforeIt) {
  EXPECT_EQ(SXTickInPattern(0, 192), 0);
  EXPECT_EQ(SXTickInPattern(193, 192), 1);
  EXPECT_EQ(SXTickInPattern(-1, 192), 191);
  EXPECT_EQ(SXTickInPattern(-192, 192), 0);
  // Places wrap into the range from 0 to the pattern length by floor modulo, so negative ticks
  // count back from the pattern's end. For the lowest int64 value, 2^63 leaves 32 modulo 96, so
  // the place is 96 - 32 = 64.
  EXPECT_EQ(SXTickInPattern(std::numeric_limits<std::int64_t>::min(), 96), 64);
}

} // namespace
