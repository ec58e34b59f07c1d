/*
 * Checks a circular delay line that holds whole blocks plus one guard entry mirroring entry 0,
 * read with linear interpolation at fixed delays, per sample, or at a rate that moves the delay
 * between blocks, with corrupt delays and rates clamped. It also checks a voice allocator that
 * hands out pool voices from a free stack and lets a walk over the active voices release the
 * current one. Each written sample holds its own running count, so any value read back names the
 * position it came from.
 */
#include "core/DelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();

// Writes `blocks` blocks whose samples carry their absolute sample number.
void WriteCounting(SXDelayLine& line, std::uint32_t& n, int blocks) {
  SXSignal s;
  for (int b = 0; b < blocks; ++b) {
    // n carries on across calls, so a later block continues the count.
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) s[i] = float(n++);
    line.WriteBlock(s);
  }
}

// Converts a sample count to seconds, the unit the delays are passed in.
double Samples(double n) { return n / SXSampleRate; }
} // namespace

TEST(DelayLine, LengthRule) {
  struct Case {
    double seconds;
    std::uint32_t length;
  } cases[] = {{11.0, 485376}, {2.1, 92928}, {1.0, 44544}, {0.0, 512}, {-1.0, 512}, {std::nan(""), 512}};
  // The expected lengths are whole 256-sample blocks, two more than the delay's whole blocks: 1 s
  // at 44100 is 172.3 blocks, floored to 172, plus 2 gives 174 × 256 = 44544; zero, negative and
  // NaN all give the two-block minimum of 512.
  for (const auto& c : cases) EXPECT_EQ(SXDelayLineLength(c.seconds), c.length) << c.seconds;
  // Infinity is capped to the same length as 600 seconds.
  EXPECT_EQ(SXDelayLineLength(kInf), SXDelayLineLength(600.0));
}

TEST(DelayLine, WriteIndexWrapsAfterWholeCircle) {
  SXDelayLine line(1.0);
  ASSERT_EQ(line.Length(), 44544u);
  std::uint32_t n = 0;
  // 173 blocks fill entries 0..44287, one block short of the length, so the index has not wrapped
  // yet.
  WriteCounting(line, n, 173);
  EXPECT_EQ(line.WriteIndex(), 173u * 256u);
  WriteCounting(line, n, 1);
  EXPECT_EQ(line.WriteIndex(), 0u);
  WriteCounting(line, n, 1);
  // The 175th block rewrites entry 0 with 174 × 256 = 44544, and the guard at index Length must
  // copy it so interpolation past the last entry reads the wrapped start.
  EXPECT_EQ(line.Buffer()[44544], line.Buffer()[0]);
  EXPECT_EQ(line.Buffer()[0], float(174 * 256));
}

TEST(DelayLine, ReadBlockAtWholeAndHalfSampleDelays) {
  SXDelayLine line(1.0);
  std::uint32_t n = 0;
  WriteCounting(line, n, 1);
  SXSignal out;
  // With the write index at 256, a delay of 256 samples starts reading at entry 0, so out[i] is i.
  line.ReadBlock(out, Samples(256.0));
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) EXPECT_NEAR(out[i], float(i), 1e-6) << i;
  // A delay of 255.5 samples starts at position 0.5, so each output averages two neighbouring
  // entries.
  line.ReadBlock(out, Samples(255.5));
  for (std::uint32_t i = 0; i < 255; ++i) EXPECT_NEAR(out[i], i + 0.5f, 1e-6) << i;
  EXPECT_NEAR(out[255], 127.5f, 1e-4); // halfway to the entry not yet written
}

TEST(DelayLine, ReadsAcrossTheEndUseTheGuard) {
  SXDelayLine line(0.0);
  ASSERT_EQ(line.Length(), 512u);
  std::uint32_t n = 1;
  WriteCounting(line, n, 2); // entries 0..511 hold 1..512; write index back at 0
  // From write index 0, half a sample back is position 511.5, between entry 511 (512) and the
  // guard, which mirrors entry 0 (1).
  EXPECT_FLOAT_EQ(line.ReadSample(Samples(0.5)), (512.0f + 1.0f) / 2.0f);
  EXPECT_FLOAT_EQ(line.ReadSample(Samples(1.0)), 512.0f);

  // A block read whose span crosses the end wraps within the block.
  SXSignal out;
  line.ReadBlock(out, Samples(100.0));
  // A 100-sample delay starts at entry 412 (413); output 100 reaches position 512, which wraps to
  // entry 0 (1).
  EXPECT_FLOAT_EQ(out[0], 413.0f);
  EXPECT_FLOAT_EQ(out[99], 512.0f);
  EXPECT_FLOAT_EQ(out[100], 1.0f);
}

TEST(DelayLine, ReadAtRateContinuesWhereTheLastBlockEnded) {
  struct Case {
    double rate, step;
  } cases[] = {{1.0, 1.0}, {2.0, 2.0}, {0.5, 0.5}};
  for (const auto& c : cases) {
    SXDelayLine line(1.0);
    std::uint32_t n = 0;
    WriteCounting(line, n, 20);
    double delay = Samples(3000.0);
    SXSignal out;
    // After 20 written blocks, the read starts 3000 samples behind the next write.
    double expected = double(n) - 3000.0; // value at the read position
    for (int block = 0; block < 4; ++block) {
      const double before = delay;
      line.ReadAtRate(out, delay, c.rate);
      // Each block moves the delay by (1 − rate) × 256 samples, so the read advances rate × 256
      // while writes advance 256: rate 2 shortens the delay by 256 samples per block, rate 0.5
      // lengthens it by 128.
      EXPECT_NEAR(delay, before - (c.rate - 1.0) * 256.0 / SXSampleRate, 1e-12);
      for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
        ASSERT_NEAR(out[i], expected, 0.02) << "rate " << c.rate << " block " << block << " i " << i;
        expected += c.step;
      }
      // Writing after each read keeps the delay measured from an advancing write index, as in a
      // running loop.
      WriteCounting(line, n, 1);
    }
  }
}

TEST(DelayLine, ClearKeepsWriteIndex) {
  SXDelayLine line(0.0);
  std::uint32_t n = 1;
  WriteCounting(line, n, 1);
  line.Clear();
  EXPECT_EQ(line.WriteIndex(), 256u);
  // Clear zeroes Length + 1 entries, the guard included.
  for (std::uint32_t i = 0; i <= line.Length(); ++i) ASSERT_EQ(line.Buffer()[i], 0.0f);
}

// Corrupt delays and rates neither read outside the buffer nor loop without bound.
TEST(DelayLine, OutOfRangeDelaysAndRatesAreClamped) {
  SXDelayLine line(0.0);
  std::uint32_t n = 1;
  // Three blocks into 512 entries leave only values 257..768, all inside the 1..768 bound checked
  // below.
  WriteCounting(line, n, 3);
  const double full = Samples(512.0);
  struct Case {
    double delay, equivalent;
  } cases[] = {{-1.0, 0.0}, {std::nan(""), 0.0}, {-kInf, 0.0}, {kInf, full}, {1e300, full}, {3 * full, full}};
  SXSignal a, b;
  for (const auto& c : cases) {
    line.ReadBlock(a, c.delay);
    line.ReadBlock(b, c.equivalent);
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) ASSERT_EQ(a[i], b[i]) << c.delay;
    EXPECT_EQ(line.ReadSample(c.delay), line.ReadSample(c.equivalent)) << c.delay;
    double d1 = c.delay, d2 = c.equivalent;
    line.ReadAtRate(a, d1, 1.5);
    line.ReadAtRate(b, d2, 1.5);
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) ASSERT_EQ(a[i], b[i]) << c.delay;
    // ReadAtRate updates the clamped delay, so both variables come out equal.
    EXPECT_EQ(d1, d2);
  }
  for (double rate : {std::nan(""), kInf, -kInf, -3.0, 1e12}) {
    double d = Samples(100.0);
    line.ReadAtRate(a, d, rate);
    EXPECT_TRUE(std::isfinite(d)) << rate;
    // Whatever the rate, every output must be a value that was written.
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) ASSERT_TRUE(a[i] >= 1.0f && a[i] <= 768.0f) << rate;
  }
}

namespace {
struct Voice {
  int id = 0;
};

struct Pool {
  // The allocator gets a pointer into voices, so voices must be declared, and so built, before
  // alloc.
  explicit Pool(int n) : voices(n), alloc(voices.data(), n) {
    for (int i = 0; i < n; ++i) voices[i].id = i;
  }
  std::vector<Voice> voices;
  SXVoiceAllocator<Voice> alloc;
};
} // namespace

TEST(VoiceAllocator, HandsOutFromTheTopAndReusesReleasedVoices) {
  Pool p(20);
  EXPECT_EQ(p.alloc.First(), nullptr);
  // Allocation pops the top of the free stack, the highest index first.
  for (int expected = 19; expected >= 15; --expected) EXPECT_EQ(p.alloc.Allocate()->id, expected);
  // ReleaseCurrent pushes back the voice the last Allocate returned, so the next Allocate hands
  // out 15 again.
  p.alloc.ReleaseCurrent(); // the voice just allocated
  EXPECT_EQ(p.alloc.ActiveCount(), 4);
  EXPECT_EQ(p.alloc.Allocate()->id, 15);
  // Every voice is either active or on the free stack, whose top index FreeTop is one less than
  // its size.
  EXPECT_EQ(p.alloc.ActiveCount() + p.alloc.FreeTop() + 1, 20);
}

TEST(VoiceAllocator, FullPoolGivesNoVoice) {
  Pool p(3);
  for (int i = 0; i < 3; ++i) ASSERT_NE(p.alloc.Allocate(), nullptr);
  EXPECT_EQ(p.alloc.Allocate(), nullptr);
  EXPECT_EQ(p.alloc.ActiveCount(), 3);
  // An empty free stack reports a top of −1.
  EXPECT_EQ(p.alloc.FreeTop(), -1);

  Pool none(0);
  EXPECT_EQ(none.alloc.Allocate(), nullptr);
  EXPECT_EQ(none.alloc.First(), nullptr);
}

TEST(VoiceAllocator, ReleasingDuringTheWalkVisitsEveryVoiceOnce) {
  Pool p(10);
  for (int i = 0; i < 7; ++i) p.alloc.Allocate();
  std::multiset<int> visited;
  // Voices 9 down to 3 are active; releasing the current voice between First and Next must neither
  // skip nor repeat any.
  for (Voice* v = p.alloc.First(); v; v = p.alloc.Next()) {
    visited.insert(v->id);
    if (v->id % 2 == 1 || v->id == 9) p.alloc.ReleaseCurrent();
  }
  EXPECT_EQ(visited, (std::multiset<int>{3, 4, 5, 6, 7, 8, 9}));
  std::set<int> remaining;
  for (Voice* v = p.alloc.First(); v; v = p.alloc.Next()) remaining.insert(v->id);
  EXPECT_EQ(remaining, (std::set<int>{4, 6, 8}));
  EXPECT_EQ(p.alloc.ActiveCount() + p.alloc.FreeTop() + 1, 10);
  // The walk is over: a stray release does nothing.
  p.alloc.ReleaseCurrent();
  EXPECT_EQ(p.alloc.ActiveCount(), 3);
}

TEST(VoiceAllocator, ReleaseAllPushesLastActiveFirst) {
  Pool p(3);
  Voice* a = p.alloc.Allocate();
  Voice* b = p.alloc.Allocate();
  Voice* c = p.alloc.Allocate();
  p.alloc.ReleaseAll();
  EXPECT_EQ(p.alloc.ActiveCount(), 0);
  EXPECT_EQ(p.alloc.FreeTop(), 2);
  // The three voices go onto the stack as c, b, a, so a ends on top and is the next one handed
  // out.
  EXPECT_EQ(p.alloc.FreeEntry(0), c);
  EXPECT_EQ(p.alloc.FreeEntry(1), b);
  EXPECT_EQ(p.alloc.FreeEntry(2), a);
  EXPECT_EQ(p.alloc.Allocate(), a);
}
