// "Crossfader": the two levels along the fader, sources with one side
// connected, and the smoothers that fade a new crossfader in.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "LibraryTestKit.h"
#include "contraptions/Crossfader.h"

namespace {

using namespace librarykit;

struct Crossfader : Made<PFCrossfader> {
  Crossfader() : Made("Crossfader") {}
  PFCrossfader& p() { return *processor; }
  // Long enough for the smoothers to settle, within the 4e-5 at which their
  // single-precision steps stall below a target (relative to it).
  void Settle() {
    for (int b = 0; b < 60; ++b) p().Process();
  }
};

TEST(Crossfader, TheFaderWeighsTheTwoSources) {
  struct Case {
    double fade, trimA, trimB, master;
    double a, b; // settled factors
  };
  const Case cases[] = {
      {0.0, 1.0, 1.0, 1.0, 1.0, 0.0},  {1.0, 1.0, 1.0, 1.0, 0.0, 1.0},  {0.5, 1.0, 1.0, 1.0, 1.0, 1.0},
      {0.25, 1.0, 1.0, 1.0, 1.0, 0.5}, {0.75, 1.0, 1.0, 1.0, 0.5, 1.0}, {0.0, 1.5, 1.0, 1.5, 2.25, 0.0},
      {0.5, 0.5, 1.5, 0.8, 0.4, 1.2},
  };
  const Tones tones(4);
  for (const Case& c : cases) {
    Crossfader x;
    for (int i = 0; i < 4; ++i) x.Feed(i, tones[i]);
    x.p().Fade.SetValue(c.fade);
    x.p().TrimA.SetValue(c.trimA);
    x.p().TrimB.SetValue(c.trimB);
    x.p().MasterGain.SetValue(c.master);
    x.Settle();
    for (int side = 0; side < 2; ++side)
      for (std::uint32_t j = 0; j < SXBlockSize; ++j)
        ASSERT_NEAR(x.Out(side)[j], c.a * tones[side][j] + c.b * tones[2 + side][j], 1e-4 * (c.a + c.b))
            << "fade " << c.fade << " side " << side;
  }
}

TEST(Crossfader, ASourceWithOneSideConnectedIsHeardOnBoth) {
  struct Case {
    int inlet;
    double fade;
    bool heard;
  };
  const Case cases[] = {{0, 0.0, true}, {1, 0.0, true},  {2, 1.0, true},
                        {3, 1.0, true}, {0, 1.0, false}, {3, 0.0, false}};
  const Tones tones(4);
  for (const Case& c : cases) {
    Crossfader x;
    x.Feed(c.inlet, tones[c.inlet]);
    x.p().Fade.SetValue(c.fade);
    x.Settle();
    for (int side = 0; side < 2; ++side)
      for (std::uint32_t j = 0; j < SXBlockSize; ++j)
        ASSERT_NEAR(x.Out(side)[j], c.heard ? tones[c.inlet][j] : 0.0f, 1e-4)
            << "inlet " << c.inlet << " side " << side;
  }
}

// A new crossfader starts silent and fades A in; the right side's factor runs
// 256 steps ahead of the left's, for one smoother serves both in turn.
TEST(Crossfader, ANewCrossfaderFadesInThroughItsSmoothers) {
  Crossfader x;
  const SXSignal one(1.0f);
  x.Feed(0, one);
  x.Feed(1, one);
  x.p().Process();
  EXPECT_NEAR(x.p().SmootherA().b, 0.99928790, 1e-8);
  EXPECT_NEAR(x.p().SmootherA().a, 0.00071210, 1e-8);
  const double b = x.p().SmootherA().b;
  EXPECT_NEAR(x.Out(0)[255], 1.0 - std::pow(b, 256), 1e-5);
  EXPECT_NEAR(x.Out(1)[255], 1.0 - std::pow(b, 512), 1e-5);
  EXPECT_NEAR(x.Out(0)[255], 0.167, 1e-3);
  EXPECT_NEAR(x.Out(1)[255], 0.306, 1e-3);
  x.Settle();
  EXPECT_NEAR(x.Out(0)[255], 1.0, 5e-5);

  // B's side fades down to an exact silence once nothing feeds B.
  x.p().Fade.SetValue(1.0);
  x.Settle();
  for (int b2 = 0; b2 < 200; ++b2) x.p().Process();
  EXPECT_EQ(x.p().SmootherA().current, 0.0f);
  EXPECT_EQ(x.Out(0)[0], 0.0f);
}

} // namespace
