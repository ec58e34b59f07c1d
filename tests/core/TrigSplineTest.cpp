#include "core/TrigSpline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr const char* Triangle = "0,0.5, -0.5,-0.2, 0.5,-0.2";

void ExpectPoint(const SXTrigSplinePath& path, float position, float x, float y, float tol = 1e-5f) {
  float ex = -99, ey = -99;
  path.Evaluate(position, ex, ey);
  EXPECT_NEAR(ex, x, tol) << "at " << position;
  EXPECT_NEAR(ey, y, tol) << "at " << position;
}

} // namespace

TEST(TrigSpline, SinglePointPathIsThatPointEverywhere) {
  // The four weights sum to one at every index.
  SXTrigSplinePath path(2048);
  path.SetPoints("0.3, -0.7");
  ASSERT_EQ(path.PointCount(), 1);
  for (int i = 0; i <= 2048; ++i) {
    ASSERT_NEAR(path.XCurve()[i], 0.3f, 1e-6) << i;
    ASSERT_NEAR(path.YCurve()[i], -0.7f, 1e-6) << i;
  }
}

TEST(TrigSpline, ThreePointCurveSamples) {
  SXTrigSplinePath path(2048);
  path.SetPoints(Triangle);
  EXPECT_EQ(path.PointCount(), 3);
  EXPECT_EQ(path.UsedSamples(), 2046);
  const float* x = path.XCurve();
  const float* y = path.YCurve();
  EXPECT_FLOAT_EQ(x[0], -0.5f);
  EXPECT_FLOAT_EQ(y[0], -0.2f);
  EXPECT_FLOAT_EQ(x[682], 0.5f);
  EXPECT_FLOAT_EQ(y[682], -0.2f);
  EXPECT_NEAR(x[1364], 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(y[1364], 0.5f);
  EXPECT_NEAR(x[341], 0.0f, 1e-6);
  EXPECT_NEAR(y[341], -0.34497f, 1e-5); // bows out beyond the straight edge
  EXPECT_EQ(x[2046], x[0]);
  EXPECT_EQ(y[2046], y[0]);
}

TEST(TrigSpline, EvaluateAtControlPointsAndWrapped) {
  SXTrigSplinePath path(2048);
  path.SetPoints(Triangle);
  struct Case {
    float position, x, y;
  };
  const Case cases[] = {{0, -0.5f, -0.2f}, {1, 0.5f, -0.2f}, {2, 0, 0.5f},  {3, -0.5f, -0.2f},
                        {-1, 0, 0.5f},     {7, 0.5f, -0.2f}, {-4, 0, 0.5f}, {3e9f, -0.5f, -0.2f}};
  for (const Case& c : cases) ExpectPoint(path, c.position, c.x, c.y);
  // Positions that cannot be placed start the path instead of hanging or reading outside.
  ExpectPoint(path, std::numeric_limits<float>::quiet_NaN(), -0.5f, -0.2f);
  ExpectPoint(path, std::numeric_limits<float>::infinity(), -0.5f, -0.2f);
  ExpectPoint(path, std::nextafter(3.0f, 0.0f), -0.5f, -0.2f, 1e-3f);
}

TEST(TrigSpline, RotationScaleAndCentre) {
  SXTrigSplinePath path(2048);
  path.SetPoints(Triangle);
  path.SetRotation(1.5707963);
  ExpectPoint(path, 2, -0.5f, 0);
  path.SetScale(2.0);
  path.SetCentre(1, 0);
  ExpectPoint(path, 2, 0, 0); // rotated (-1, 0) moved by (1, 0)
  path.SetRotation(0);
  ExpectPoint(path, 2, 1, 1);
  ExpectPoint(path, 1, 2, -0.4f);
}

TEST(TrigSpline, PointsOnAndNearTheVerticalAxisKeepTheirSide) {
  SXTrigSplinePath path(2048);
  path.SetPoints("0,0.5, 0.0005,-0.5,");
  ASSERT_EQ(path.PointCount(), 2);
  ExpectPoint(path, 0, 0, 0.5f);
  ExpectPoint(path, 1, 0, -0.5f); // x within 0.001 of the axis is pulled onto it
}

TEST(TrigSpline, TextParsing) {
  struct Case {
    const char* text;
    int points;
    float firstX, firstY; // curve sample 0 is point P - 2 (point 0 when P is 1)
  };
  const Case cases[] = {
      {"", 1, 0, 0},
      {"0.25", 1, 0, 0},       // no complete pair: one point at the origin
      {"1,2, 3", 1, 1, 2},     // a lone trailing x is ignored
      {"1,2,", 1, 1, 2},       // trailing comma after the last y
      {"abc,2, 3,x", 2, 0, 2}, // fields that are not numbers read as 0
      {" +1.5e-1 , -.5 ,2,3", 2, 0.15f, -0.5f},
  };
  for (const Case& c : cases) {
    SXTrigSplinePath path(64);
    path.SetPoints("9,9, 8,8, 7,7"); // previous points are forgotten
    path.SetPoints(c.text);
    EXPECT_EQ(path.PointCount(), c.points) << c.text;
    EXPECT_FLOAT_EQ(path.XCurve()[0], c.firstX) << c.text;
    EXPECT_FLOAT_EQ(path.YCurve()[0], c.firstY) << c.text;
  }
}

TEST(TrigSpline, AtMostOneHundredPointsAndNoMoreSegmentsThanSamples) {
  std::string text;
  for (int i = 0; i < 150; ++i) text += std::to_string(i) + "," + std::to_string(-i) + ",";
  SXTrigSplinePath path(2048);
  path.SetPoints(text);
  EXPECT_EQ(path.PointCount(), 100);
  EXPECT_EQ(path.UsedSamples(), 2000);
  EXPECT_FLOAT_EQ(path.XCurve()[20], 99.0f); // segment 1 starts at point 99

  SXTrigSplinePath small(10);
  small.SetPoints(text);
  EXPECT_EQ(small.PointCount(), 10);
  EXPECT_EQ(small.UsedSamples(), 10);
  float x, y;
  small.Evaluate(9.99f, x, y);
  EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
}
