// "SSpat": the source's travel along its path, the distance that delays and
// attenuates it, the pan law, the reverb send, and places without a finite
// distance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "LibraryTestKit.h"
#include "contraptions/SSpat.h"

namespace {

using namespace librarykit;

struct Spat : Made<PFSSpat> {
  Spat() : Made("SSpat") { Feed(0, in); }
  PFSSpat& p() { return *processor; }
  // A source standing at (x, y): a path whose three points coincide.
  void StandAt(float x, float y) {
    const std::string point = std::to_string(x) + "," + std::to_string(y);
    p().PathSegments.SetValue(point + ", " + point + ", " + point);
    p().Velocity.SetValue(0.0);
  }
  SXSignal in{0.0f};
};

TEST(SSpat, TheSourceGoesRoundItsPathAtTheVelocity) {
  struct Case {
    double velocity;
    const char* path;
    int points;
  };
  const Case cases[] = {{0.5, PFSSpat::DefaultPath, 3},
                        {-0.5, PFSSpat::DefaultPath, 3},
                        {3.0, "0,0, 1,0, 1,1, 0,1", 4},
                        {-3.0, "0,0.5, -0.5,-0.2, 0.5,-0.2, 0.2,0.2, 0,0", 5}};
  for (const Case& c : cases) {
    Spat s;
    s.p().PathSegments.SetValue(c.path);
    s.p().Velocity.SetValue(c.velocity);
    s.Run(1);
    ASSERT_EQ(s.p().Path().PointCount(), c.points);
    const double perBlock = c.velocity / c.points / PFSSpat::BlockRate;
    EXPECT_FLOAT_EQ(s.p().PhaseIncrement(), float(perBlock)) << c.velocity;
    // However long it runs, the phase stays within one lap and keeps moving.
    double travelled = 0.0;
    float last = s.p().Phase();
    for (int b = 0; b < 5000; ++b) {
      s.p().Process();
      const float now = s.p().Phase();
      ASSERT_GE(now, 0.0f);
      ASSERT_LE(now, 1.0f);
      float step = now - last;
      if (step > 0.5f) step -= 1.0f;
      if (step < -0.5f) step += 1.0f;
      travelled += step;
      last = now;
    }
    EXPECT_NEAR(travelled, 5000 * perBlock, 1e-3 * std::fabs(5000 * perBlock)) << c.velocity;
  }
}

TEST(SSpat, VelocityZeroStopsTheSourceAndHoldsItsDistance) {
  Spat s;
  s.Run(300);
  s.p().Velocity.SetValue(0.0);
  s.Run(1);
  const float phase = s.p().Phase(), distance = s.p().Distance().current;
  EXPECT_EQ(s.p().Distance().a, 0.0f);
  EXPECT_EQ(s.p().Distance().b, 1.0f);
  s.Run(200);
  EXPECT_EQ(s.p().Phase(), phase);
  EXPECT_EQ(s.p().Distance().current, distance);
  EXPECT_TRUE(std::isfinite(distance));
}

// The send is the undelayed input, more of it the farther the source.
TEST(SSpat, TheSendGrowsWithDepth) {
  struct Case {
    float x, y;
    double reverbScaling, level;
  };
  const Case cases[] = {{0.0f, 1.0f, 1.0, 0.8},
                        {0.0f, -1.0f, 1.0, 1.0 / (2.5 * 2.5 + 1.0)},
                        {0.5f, 0.0f, 2.0, 1.0 / (3.0 * 3.0 + 1.0)},
                        {0.0f, 1.0f, 0.5, 1.0 / (0.25 * 0.25 + 1.0)}};
  for (const Case& c : cases) {
    Spat s;
    s.StandAt(c.x, c.y);
    s.p().ReverbScaling.SetValue(c.reverbScaling);
    for (int b = 0; b < 4; ++b) {
      for (std::uint32_t i = 0; i < SXBlockSize; ++i) s.in[i] = std::sin(0.01f * float(b * 256 + i));
      s.p().Process();
      // Read back from the delay line at a position rounded to float.
      for (std::uint32_t i = 0; i < SXBlockSize; ++i)
        ASSERT_NEAR(s.Out(2)[i], s.in[i] * c.level, 1e-3) << c.x << "," << c.y << " sample " << i;
    }
  }
}

// Once the distance has settled: the pan law between the outlets, the gain
// of the distance, and no delay without Doppler.
TEST(SSpat, ASettledSourceIsPannedAndAttenuatedByItsPlace) {
  struct Case {
    float x, y;
    double left, right; // pan law times the distance gain
  };
  const double atTop = 1.0 / (4.0 * 4.0 + 1.0); // distance 2, amplitude amount 1
  const Case cases[] = {
      {0.0f, 1.0f, atTop, atTop}, {-1.0f, -1.0f, 1.0, 0.0}, // at the listener's left, no distance
  };
  for (const Case& c : cases) {
    Spat s;
    s.StandAt(c.x, c.y);
    s.p().Velocity.SetValue(0.5); // the distance follows, then stands
    s.p().DopplerAmount.SetValue(0.0);
    s.Run(400);
    s.p().Velocity.SetValue(0.0);
    s.Run(4);
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) s.in[i] = 0.5f * std::sin(0.05f * float(i));
    s.p().Process();
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
      ASSERT_NEAR(s.Out(0)[i], s.in[i] * c.left, 1e-4) << c.x << "," << c.y;
      ASSERT_NEAR(s.Out(1)[i], s.in[i] * c.right, 1e-4) << c.x << "," << c.y;
    }
  }
}

// Below the field, on the line y = -1 - separation / 2, the apparent place
// has no finite value: the distance and the gains stay where they were.
TEST(SSpat, APlaceWithoutAFiniteDistanceKeepsTheLastOne) {
  Spat s;
  s.Run(50);
  const float distance = s.p().Distance().current;
  const double left = s.p().LeftGain(), right = s.p().RightGain();
  s.StandAt(0.0f, -1.5f);
  for (int b = 0; b < 50; ++b) {
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) s.in[i] = 0.3f;
    s.p().Process();
    for (int o = 0; o < 3; ++o)
      for (std::uint32_t i = 0; i < SXBlockSize; ++i) ASSERT_TRUE(std::isfinite(s.Out(o)[i]));
  }
  EXPECT_EQ(s.p().Distance().current, distance);
  EXPECT_NEAR(s.p().LeftGain(), left, 1e-12);
  EXPECT_NEAR(s.p().RightGain(), right, 1e-12);
}

// Stored values no control gives (the path's own values have no control at
// all): nothing hangs, nothing turns NaN, every outlet stays bounded.
TEST(SSpat, StoredValuesOutsideTheirRangesPlaySafely) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* property;
    double value;
    const char* path;
  };
  const Case cases[] = {
      {"Velocity", nan, nullptr},
      {"Velocity", 1e9, nullptr},
      {"Velocity", -inf, nullptr},
      {"Scale", 0.0, nullptr},
      {"Scale", nan, nullptr},
      {"Scale", 1e12, nullptr},
      {"DopplerAmount", 1e9, nullptr},
      {"DopplerAmount", nan, nullptr},
      {"AmplitudeAmount", -5.0, nullptr},
      {"Separation", 0.0, nullptr},
      {"Separation", nan, nullptr},
      {"ReverbScaling", nan, nullptr},
      {"ReverbScaling", 0.0, nullptr},
      {"PathScale", 1e30, nullptr},
      {"PathScale", nan, nullptr},
      {"PathScale", 0.0, nullptr},
      {"PathOriginX", 1e9, nullptr},
      {"PathOriginY", nan, nullptr},
      {"PathRotation", inf, nullptr},
      {"PathRotation", nan, nullptr},
      {"PathRotation", 1e308, nullptr}, // beyond a float: no angle at all
      {"PathRotation", -1e30, nullptr},
      {nullptr, 0.0, ""},
      {nullptr, 0.0, "nonsense"},
      {nullptr, 0.0, "1e30,1e30, -1e30,0, 0,3e38"},
      {nullptr, 0.0, "0,-1.5, 0,-1.5"},
  };
  for (const Case& c : cases) {
    Spat s;
    for (std::uint32_t i = 0; i < SXBlockSize; ++i) s.in[i] = 0.5f * std::sin(0.3f * float(i));
    if (c.property)
      static_cast<SXDoubleProperty&>(s.p().GetPropertyTable()->FindProperty(c.property)).SetValue(c.value);
    if (c.path) s.p().PathSegments.SetValue(c.path);
    for (int o = 0; o < 3; ++o) {
      const std::vector<float> out = s.Run(o == 0 ? 300 : 1, o);
      for (float x : out)
        ASSERT_TRUE(std::isfinite(x)) << (c.property ? c.property : c.path) << " " << c.value;
      for (float x : out)
        ASSERT_LT(std::fabs(x), 10.0f) << (c.property ? c.property : c.path) << " " << c.value;
    }
    EXPECT_TRUE(std::isfinite(s.p().Distance().current));
    EXPECT_LE(std::fabs(s.p().PhaseIncrement()), 0.99f);
  }
}

} // namespace
