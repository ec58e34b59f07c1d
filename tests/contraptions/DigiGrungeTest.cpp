// "DigiGrunge": the quantiser's steps and ends for gains and depths, silence
// at no gain, and the samples decimation takes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "LibraryTestKit.h"
#include "contraptions/DigiGrunge.h"

namespace {

using namespace librarykit;

struct Grunge : Made<PFDigiGrunge> {
  Grunge() : Made("DigiGrunge") {}
  PFDigiGrunge& p() { return *processor; }
};

TEST(DigiGrunge, QuantisesTowardZeroOnTheStepsOfItsDepthAndGain) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const double lowest = -8388607.0 / 8388608.0; // -0.99999988
  struct Case {
    double gain, bits, in, out;
  };
  const Case cases[] = {
      {1, 24, 0.5 + 1.0 / 16777216.0, 0.5}, // truncated to a multiple of 2^-23
      {1, 24, -0.3, -2516582.0 / 8388608.0},
      {1, 24, 1.0, 1.0},
      {1, 24, -1.0, lowest},     // one step short of -1
      {2, 24, 0.6, 0.5},         // the gain drives the quantiser and the output
      {2, 24, -0.6, lowest / 2}, // scale takes it back: it clips at half the level
      {2, 24, 0.25, 0.25},
      {1, 8, 0.3, 38.0 / 128.0},
      {1, 1, 0.9, 0.0}, // one bit: inputs within (-1, 1) are 0
      {1, 1, -0.9, 0.0},
      {1, 1, 1.5, 1.0},
      {1, 1, -1.5, -1.0},
      {1, 2.5, 0.9, 2.0 / std::pow(2.0, 1.5)}, // a fractional depth
      {1, 24, nan, 0.0},
      {1, 24, inf, 1.0},
      {1, 24, -inf, lowest},
      {0, 24, 0.9, 0.0}, // no gain, no signal, and no NaN
      {0, 1, -1e30, 0.0},
      {1e-310, 1, 0.9, 0.0}, // gains whose scale has no finite reciprocal: silence too
      {4.9e-324, 24, -1e30, 0.0},
  };
  for (const Case& c : cases) {
    Grunge g;
    g.p().InputGain.SetValue(c.gain);
    g.p().BitDepth.SetValue(c.bits);
    SXSignal in(float(c.in));
    g.Feed(0, in);
    g.p().Process();
    EXPECT_FLOAT_EQ(g.Out()[0], float(c.out)) << "gain " << c.gain << ", " << c.bits << " bits, in " << c.in;
    EXPECT_FLOAT_EQ(g.Out()[255], float(c.out))
        << "gain " << c.gain << ", " << c.bits << " bits, in " << c.in;
  }
}

// Which input samples are taken (counted from 1) and held until the next.
TEST(DigiGrunge, DecimationTakesEveryNthSampleAndHoldsIt) {
  struct Case {
    double decimation;
    std::vector<int> taken;
  };
  const Case cases[] = {
      {1.0, {1, 2, 3, 4, 5, 6}},
      {2.0, {2, 4, 6, 8, 10}},
      {2.5, {3, 5, 8, 10, 13, 15}},
      {100.0, {101, 201}}, // a hundred float steps of 0.01 fall just short of 1
  };
  for (const Case& c : cases) {
    Grunge g;
    g.p().Decimation.SetValue(c.decimation);
    SXSignal in;
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) in[i] = float(i + 1) / 1024.0f; // exact at 24 bits
    g.Feed(0, in);
    g.p().Process();
    std::vector<int> taken;
    float last = 0.0f;
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
      if (g.Out()[i] != last) taken.push_back(int(g.Out()[i] * 1024.0f));
      last = g.Out()[i];
    }
    taken.resize(std::min(taken.size(), c.taken.size()));
    EXPECT_EQ(taken, c.taken) << c.decimation;
  }
}

} // namespace
