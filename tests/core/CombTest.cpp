/*
 * Tests the comb and allpass delay loops, which run a block at a time through a delay ramp and a
 * gain ramp, reading the buffer with linear interpolation. ImpulseResponse and RunFilter drive a
 * filter through each entry point: Process, ProcessAdd, ProcessBlockDelay (which takes the delay
 * ramp in one step at the block start) and Process run in place. The buffer's length is a whole
 * number of blocks. It holds one extra entry that repeats sample 0, so a read at the last sample
 * can interpolate without wrapping. ReferenceFilter restates both loops sample by sample, and the
 * filters must match it bit for bit.
 */
#include "core/Comb.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {
// Runs `blocks` blocks with a unit impulse at sample 0 through `process` and
// returns the whole output.
template <class F> std::vector<float> ImpulseResponse(int blocks, F process) {
  std::vector<float> result;
  SXSignal in, out;
  for (int b = 0; b < blocks; ++b) {
    in.Fill(0.0f);
    if (b == 0) in[0] = 1.0f;
    // Zeroed before each call, so ProcessAdd adds to silence and, at wet 1, gives the same samples
    // as Process.
    out.Fill(0.0f);
    process(in, out);
    result.insert(result.end(), out.data(), out.data() + SXBlockSize);
  }
  return result;
}

enum class Variant { Process, ProcessAdd, BlockDelay, InPlace };

// ProcessAdd of a comb adds `wet` times the comb's output.
template <class Filter>
void RunFilter(Filter& f, Variant v, const SXSignal& in, SXSignal& out, float wet = 1.0f) {
  switch (v) {
  case Variant::Process:
    f.Process(in, out);
    break;
  case Variant::ProcessAdd:
    // Only the comb's ProcessAdd takes a wet level; the allpass adds its output as it is.
    if constexpr (std::is_same_v<Filter, SXComb>)
      f.ProcessAdd(in, out, wet);
    else
      f.ProcessAdd(in, out);
    break;
  case Variant::BlockDelay:
    f.ProcessBlockDelay(in, out);
    break;
  case Variant::InPlace:
    // Copies the input into out first, so the filter reads and writes the same signal.
    out.Assign(in);
    f.Process(out, out);
    break;
  }
}
} // namespace

// Lengths are the delay in samples at 44100 Hz, rounded up to whole blocks of 256. 0.1 s is 4410
// samples, about 17.2 blocks, so 18 blocks or 4608. Zero, negative and NaN still get one block,
// and infinity is capped at the length for 600 s.
TEST(Comb, LengthRule) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    std::uint32_t length;
  } cases[] = {{0.1297, 5888},
               {1.0, 44288},
               {0.0, 256},
               {0.1, 4608},
               // corrupt maxima: no huge or undefined allocation
               {-1.0, 256},
               {std::nan(""), 256},
               {inf, SXCombLength(600.0)}};
  for (const auto& c : cases) {
    EXPECT_EQ(SXCombLength(c.seconds), c.length) << c.seconds;
    EXPECT_EQ(SXComb(c.seconds).Length(), c.length) << c.seconds;
  }
}

TEST(Comb, ImpulseRecirculatesEveryDelayInEachVariant) {
  for (auto v : {Variant::Process, Variant::ProcessAdd, Variant::BlockDelay, Variant::InPlace}) {
    for (double g : {0.0, 0.5}) {
      SXComb comb(0.1);
      comb.delay.SetTarget(100.0);
      comb.gain.SetTarget(g);
      const auto out =
          ImpulseResponse(3, [&](const SXSignal& in, SXSignal& o) { RunFilter(comb, v, in, o); });
      for (std::size_t n = 0; n < out.size(); ++n) {
        // The output is only what the loop reads, never the dry input. Echo k at n = 100k has
        // amplitude g^(k-1), so with g 0 only n 100 sounds (0^0 = 1), and with 0.5 the echo at n
        // 700 is 0.5^6.
        const float expected = (n > 0 && n % 100 == 0) ? float(std::pow(g, double(n / 100 - 1))) : 0.0f;
        ASSERT_NEAR(out[n], expected, 1e-7) << "variant " << int(v) << " g " << g << " n " << n;
      }
    }
  }
}

// A cleared loop is silent and keeps its tuning.
TEST(Comb, ClearSilencesTheLoopAndKeepsItsTuning) {
  SXComb comb(0.1);
  comb.SetFrequency(441.0);
  comb.gain.SetTarget(0.9);
  ImpulseResponse(1, [&](const SXSignal& in, SXSignal& o) { comb.Process(in, o); });
  // Clear empties the buffer but leaves the ramps: the delay stays 100 samples from 441 Hz, and
  // the gain stays 0.9.
  comb.Clear();
  EXPECT_DOUBLE_EQ(comb.delay.value, 100.0);
  EXPECT_DOUBLE_EQ(comb.gain.value, 0.9);
  SXSignal silence(0.0f), out;
  for (int b = 0; b < 3; ++b) {
    comb.Process(silence, out);
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) ASSERT_EQ(out[i], 0.0f);
  }
}

TEST(Comb, FractionalDelaySplitsTheImpulse) {
  SXComb comb(0.1);
  // 100.25 reads between two stored samples: c = 101 and f = 0.75, so the impulse comes out as
  // 0.75 at n 100 and 0.25 at n 101.
  comb.delay.SetTarget(100.25);
  comb.gain.SetTarget(0.0);
  const auto out = ImpulseResponse(1, [&](const SXSignal& in, SXSignal& o) { comb.Process(in, o); });
  EXPECT_FLOAT_EQ(out[100], 0.75f);
  EXPECT_FLOAT_EQ(out[101], 0.25f);
  EXPECT_EQ(out[99], 0.0f);
  EXPECT_EQ(out[102], 0.0f);
}

TEST(Comb, FirstImpulseIsReadThroughTheGuardEntry) {
  SXComb comb(0.006); // 264 samples: two blocks
  ASSERT_EQ(comb.Length(), 512u);
  // At n 300, delay 300.5 gives c = 301 and r = -1, wrapped to 511. It interpolates buf[511] with
  // the guard buf[512], which holds the impulse written at n 0: 0 + (1 - 0) * 0.5.
  comb.delay.SetTarget(300.5);
  comb.gain.SetTarget(0.0);
  const auto out = ImpulseResponse(2, [&](const SXSignal& in, SXSignal& o) { comb.Process(in, o); });
  EXPECT_EQ(comb.Buffer()[512], 1.0f);
  EXPECT_FLOAT_EQ(out[300], 0.5f);
  EXPECT_FLOAT_EQ(out[301], 0.5f);
}

TEST(Comb, WriteIndexWrapsAtABlockStartAndRefreshesTheGuard) {
  // A zero-second comb is one block long, so the write index wraps at every block start.
  SXComb comb(0.0);
  comb.delay.SetTarget(10.0);
  comb.gain.SetTarget(0.0);
  SXSignal in, out;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) in[i] = float(i + 1);
  comb.Process(in, out);
  // After one block the index is 256, equal to the length; it goes back to 0 only when the next
  // block starts.
  EXPECT_EQ(comb.WriteIndex(), 256);
  EXPECT_EQ(comb.Buffer()[256], 1.0f);
  in.Scale(-1.0f);
  comb.Process(in, out);
  EXPECT_EQ(comb.Buffer()[0], -1.0f);
  EXPECT_EQ(comb.Buffer()[256], -1.0f);
  EXPECT_EQ(comb.Buffer()[1], -2.0f);
  // Delay 10 gives c = 11 and f = 1, so sample i reads buf[i - 10]. At i 5 that is buf[251],
  // written as 252 in the first block. At i 10 it is buf[256], the guard, already refreshed to -1
  // by this block's first write.
  EXPECT_EQ(out[5], 252.0f); // reads back across the wrap
  EXPECT_EQ(out[10], -1.0f);
}

TEST(Comb, BlockDelayTakesTheWholeRampAtTheBlockStart) {
  SXComb comb(0.1);
  comb.delay.SetTarget(100.0);
  // The second target glides from 100 to 200 over a block; ProcessBlockDelay applies all of it
  // before the first sample, so the impulse comes out at 200 alone.
  comb.delay.SetTarget(200.0);
  comb.gain.SetTarget(0.0);
  const auto out =
      ImpulseResponse(1, [&](const SXSignal& in, SXSignal& o) { comb.ProcessBlockDelay(in, o); });
  EXPECT_EQ(out[200], 1.0f);
  EXPECT_EQ(out[100], 0.0f);
}

TEST(Comb, DecayTimeSetsLoopGain) {
  SXComb comb(0.1);
  comb.SetFrequency(100.0);
  // 100 Hz at 44100 Hz is 441 samples, 0.01 s per loop.
  EXPECT_DOUBLE_EQ(comb.delay.value, 441.0);
  comb.SetDecayTime(2.0);
  // The gain makes the loop fall to 0.001, or 60 dB, in T seconds. A 0.01 s loop repeats 200 times
  // in 2 s, and (0.001^(0.01/2))^200 = 0.001.
  EXPECT_DOUBLE_EQ(comb.gain.value, std::pow(0.001, 0.01 / 2.0));
  // Later settings glide over one block.
  comb.SetFrequency(200.0);
  EXPECT_DOUBLE_EQ(comb.delay.value, 441.0);
  EXPECT_EQ(comb.delay.steps, 256);
  // A time of zero or below would make the loop gain 1 or more: silence the tail.
  for (double T : {0.0, -1.0, std::nan("")}) {
    SXComb c(0.1);
    c.SetFrequency(100.0);
    c.SetDecayTime(T);
    EXPECT_EQ(c.gain.value, 0.0) << T;
  }
}

// Hand-edited or corrupt delays must stay inside the buffer and in bounded time.
TEST(Comb, OutOfRangeDelaysAreClamped) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double delay, equivalent;
  } cases[] = {{-5.0, 0.0},   {std::nan(""), 0.0}, {-inf, 0.0},
               {inf, 4607.0}, {1e12, 4607.0},      {4700.0, 4607.0}};
  SXSignal in;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) in[i] = std::sin(0.1f * float(i)) + 0.01f * float(i % 7);
  for (auto v : {Variant::Process, Variant::BlockDelay}) {
    for (const auto& c : cases) {
      SXComb bad(0.1), good(0.1);
      // 4608 samples allow delays from 0 to 4607. Negative, NaN and -inf act as 0, and anything
      // above acts as 4607.
      ASSERT_EQ(bad.Length(), 4608u);
      bad.delay.SetTarget(c.delay);
      good.delay.SetTarget(c.equivalent);
      bad.gain.SetTarget(0.5);
      good.gain.SetTarget(0.5);
      SXSignal a, b;
      for (int block = 0; block < 40; ++block) {
        RunFilter(bad, v, in, a);
        RunFilter(good, v, in, b);
        for (std::uint32_t i = 0; i < SXBlockSize; ++i)
          ASSERT_EQ(a[i], b[i]) << c.delay << " block " << block;
      }
    }
  }
}

TEST(Allpass, ImpulseResponse) {
  for (bool blockDelay : {false, true}) {
    SXAllpass ap(0.1);
    ap.delay.SetTarget(10.0);
    ap.gain.SetTarget(0.7);
    const auto out = ImpulseResponse(1, [&](const SXSignal& in, SXSignal& o) {
      blockDelay ? ap.ProcessBlockDelay(in, o) : ap.Process(in, o);
    });
    // The allpass rounds its gain to float before use, so the expected values do too.
    const double g = double(0.7f);
    // out[0] is -x, with nothing read yet. Each later echo at n = 10k is (1 - g^2) g^(k-1), since
    // y g + x is what is stored.
    EXPECT_FLOAT_EQ(out[0], -1.0f);
    for (std::uint32_t n = 1; n < SXBlockSize; ++n) {
      const double expected = n % 10 == 0 ? (1.0 - g * g) * std::pow(g, double(n / 10 - 1)) : 0.0;
      ASSERT_NEAR(out[n], expected, 1e-6) << n;
    }
  }
}

TEST(Allpass, ProcessAddAndInPlace) {
  SXAllpass a(0.1), b(0.1), c(0.1);
  for (auto* ap : {&a, &b, &c}) {
    ap->SetFrequency(441.0); // 100 samples
    ap->gain.SetTarget(0.5);
  }
  // sum starts at 1, showing that ProcessAdd adds to what is already there.
  SXSignal in, plain, sum(1.0f), own;
  for (int block = 0; block < 3; ++block) {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) in[i] = float((i * 37 + block) % 11) - 5.0f;
    own.Assign(in);
    sum.Fill(1.0f);
    a.Process(in, plain);
    b.ProcessAdd(in, sum);
    c.Process(own, own);
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
      ASSERT_FLOAT_EQ(sum[i], 1.0f + plain[i]);
      ASSERT_EQ(own[i], plain[i]);
    }
  }
}

TEST(Allpass, OutOfRangeDelayStaysInside) {
  SXAllpass ap(0.0);
  SXSignal s(1.0f);
  for (double d : {std::nan(""), -1e300, 1e300}) {
    // Writes the ramp's value directly with no steps left, so both entry points meet the delay as
    // it stands.
    ap.delay.steps = 0;
    ap.delay.value = d;
    ap.gain.SetTarget(0.5);
    ap.Process(s, s);
    ap.ProcessBlockDelay(s, s);
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) ASSERT_TRUE(std::isfinite(s[i])) << d;
  }
}

namespace {
// Both filters written out sample by sample from their definition, for
// delays within 0 ... length - 1.
struct ReferenceFilter {
  // One entry more than the length, for the copy of sample 0.
  explicit ReferenceFilter(double maxDelay) : length(SXCombLength(maxDelay)), buf(length + 1, 0.0f) {}

  void Run(bool allpass, Variant v, const SXSignal& in, SXSignal& out) {
    // Wraps only at a block start. The length is a whole number of blocks, and w starts each block
    // at a multiple of 256 below it, so w + 255 stays inside the buffer.
    if (w == std::int32_t(length)) w = 0;
    const bool blockDelay = v == Variant::BlockDelay;
    if (blockDelay) delay.StepBlock();
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
      const float x = in[i];
      const float d = static_cast<float>(blockDelay ? delay.value : delay.Step());
      // For delays 0 .. length - 1, c = floor(d) + 1 lies in 1..length and f = c - d lies in (0,
      // 1]. r = w - c then wraps to at least 0, and r + 1 reaches at most length, the guard.
      const auto c = static_cast<std::int32_t>(d + 1.0f);
      const float f = float(c) - d;
      std::int32_t r = w - c;
      if (r < 0) r += std::int32_t(length);
      // Moves from buf[r] towards buf[r + 1] by f. For a whole delay f is 1, so y is buf[r + 1] =
      // buf[w - d].
      const float y = static_cast<float>(buf[r] + (double(buf[r + 1]) - buf[r]) * f);
      float stored;
      if (allpass) {
        // The allpass rounds the gain to float; the comb keeps it in double.
        const double g = static_cast<float>(gain.Step());
        // Allpass output is (1 - g^2) y - x, with y g + x fed back.
        const double o = (1.0 - g * g) * y - x;
        out[i] = static_cast<float>(v == Variant::ProcessAdd ? out[i] + o : o);
        stored = static_cast<float>(y * g + x);
      } else {
        const double g = gain.Step();
        // The comb outputs only the delayed signal, or adds Wet times it for ProcessAdd, and feeds
        // g y + x back.
        out[i] = v == Variant::ProcessAdd ? static_cast<float>(out[i] + double(Wet) * y) : y;
        stored = static_cast<float>(g * y + x);
      }
      buf[w] = stored;
      // Keeps the guard equal to sample 0, so the read at r = length - 1 interpolates into it.
      if (w == 0) buf[length] = stored;
      ++w;
    }
  }

  static constexpr float Wet = 0.375f;
  std::uint32_t length;
  std::vector<float> buf;
  std::int32_t w = 0;
  SXVInterp delay, gain;
};

// The filters split a block into stretches they can run as vectors; that must
// give the bits of the plain sample-by-sample loop, whatever the delay does.
template <class Filter> void CheckAgainstReference(bool allpass) {
  // -1 is never a target in these cases, so it can mean "leave the ramp alone".
  constexpr double NoChange = -1.0;
  struct Case {
    const char* name;
    double maxDelay;              // seconds
    double (*delayAt)(int block); // target in samples, NoChange to leave it
    double (*gainAt)(int block);
  } cases[] = {
      {"long, set once", 0.1, [](int b) { return b == 0 ? 1309.77 : NoChange; }, [](int) { return 0.8; }},
      {"long, gain gliding", 0.1, [](int b) { return b == 0 ? 1309.77 : NoChange; },
       [](int b) { return b % 3 ? NoChange : 0.5 + 0.04 * (b % 7); }},
      {"shorter than a block", 0.1, [](int b) { return b == 0 ? 74.97 : NoChange; }, [](int) { return 0.7; }},
      {"near the buffer's end", 0.006, [](int b) { return b == 0 ? 510.5 : NoChange; },
       [](int) { return 0.6; }},
      {"swept", 0.1, [](int b) { return 60.0 + 40.0 * std::sin(0.3 * b); }, [](int) { return 0.9; }},
      {"swept fast", 0.1, [](int b) { return b % 2 ? 40.0 : 200.0; }, [](int) { return 0.9; }},
      {"swept, gain gliding", 0.1, [](int b) { return 27.5 + 0.25 * b; },
       [](int b) { return 0.2 + 0.02 * b; }},
      {"swept through short delays", 0.006, [](int b) { return 1.0 + 30.0 * std::fabs(std::sin(0.4 * b)); },
       [](int) { return 0.5; }},
      {"fixed, short", 0.006, [](int b) { return b == 0 ? 3.5 : NoChange; }, [](int) { return 0.5; }},
      {"retuned to the same delay", 0.1, [](int) { return 441.0; }, [](int) { return 0.7; }},
  };
  SXSignal in, expected, actual;
  for (const auto& c : cases) {
    for (auto v : {Variant::Process, Variant::ProcessAdd, Variant::BlockDelay, Variant::InPlace}) {
      SCOPED_TRACE(std::string(c.name) + ", variant " + std::to_string(int(v)));
      Filter filter(c.maxDelay);
      ReferenceFilter reference(c.maxDelay);
      std::uint32_t seed = 7;
      for (int block = 0; block < 40; ++block) {
        for (auto ramps :
             {std::pair{&filter.delay, &filter.gain}, std::pair{&reference.delay, &reference.gain}}) {
          // Both ramps get the same targets in the same order each block, so they glide alike.
          if (c.delayAt(block) != NoChange) ramps.first->SetTarget(c.delayAt(block));
          if (c.gainAt(block) != NoChange) ramps.second->SetTarget(c.gainAt(block));
        }
        for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
          seed = seed * 1664525u + 1013904223u;
          // A 24-bit value scaled to -1 .. 1.
          in[i] = float(seed >> 8) / 8388608.0f - 1.0f;
          // Prefilled with a pattern, so ProcessAdd has something to add to and Process must
          // overwrite it.
          expected[i] = actual[i] = 0.25f * float(i % 5);
        }
        // The reference reads in and writes expected separately, so the in-place run is checked
        // against plain Process.
        reference.Run(allpass, v == Variant::InPlace ? Variant::Process : v, in, expected);
        RunFilter(filter, v, in, actual, ReferenceFilter::Wet);
        // Compares bit patterns, so even the sign of a zero must match.
        for (std::uint32_t i = 0; i < SXBlockSize; ++i)
          ASSERT_EQ(std::bit_cast<std::uint32_t>(actual[i]), std::bit_cast<std::uint32_t>(expected[i]))
              << "block " << block << " sample " << i;
      }
      // The buffers, guard included, must hold the same samples too.
      for (std::uint32_t i = 0; i <= filter.Length(); ++i)
        ASSERT_EQ(filter.Buffer()[i], reference.buf[i]) << i;
    }
  }
}
} // namespace

TEST(Comb, RunsInStretchesWithTheBitsOfTheSampleLoop) { CheckAgainstReference<SXComb>(false); }

TEST(Allpass, RunsInStretchesWithTheBitsOfTheSampleLoop) { CheckAgainstReference<SXAllpass>(true); }
