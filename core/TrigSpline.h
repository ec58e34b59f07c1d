// A smooth closed curve through a few 2-D control points, blended with
// trigonometric weights, then rotated, scaled and moved when evaluated.
#pragma once

#include <cstdint>
#include <string_view>

class SXTrigSplinePath {
public:
  static constexpr std::int32_t MaxPoints = 100;

  // Any thread but the audio thread (allocates). A new path is one point at the origin.
  explicit SXTrigSplinePath(std::int32_t resolution);
  ~SXTrigSplinePath();
  SXTrigSplinePath(const SXTrigSplinePath&) = delete;
  SXTrigSplinePath& operator=(const SXTrigSplinePath&) = delete;

  // Whichever thread owns the path; no allocation. The text is "x, y, x, y, ..." with
  // "." decimals; a field that is not a number reads as 0, a lone trailing x is ignored,
  // and only the first MaxPoints pairs are used. A text without a complete pair makes
  // the path a single point at the origin.
  void SetPoints(std::string_view text);
  std::int32_t PointCount() const { return pointCount; }
  void SetCentre(float x, float y) {
    centreX = x;
    centreY = y;
  }
  void SetRotation(double radians) { rotation = radians; }
  void SetScale(double factor) { scale = factor; }
  float CentreX() const { return centreX; }
  float CentreY() const { return centreY; }
  double Rotation() const { return rotation; }
  double Scale() const { return scale; }
  // Positions run 0 .. PointCount(), one unit per control point, and wrap outside.
  void Evaluate(float position, float& x, float& y) const;

  std::int32_t Resolution() const { return resolution; }
  std::int32_t UsedSamples() const { return usedSamples; }
  const float* XCurve() const { return xCurve; }
  const float* YCurve() const { return yCurve; }

private:
  std::int32_t resolution;
  std::int32_t usedSamples;
  std::int32_t pointCount = 1;
  float* xCurve; // usedSamples entries plus a guard repeating entry 0
  float* yCurve;
  float centreX = 0.0f;
  float centreY = 0.0f;
  double rotation = 0.0;
  double scale = 1.0;
  float basis[4097]; // four quarter-shifted weight functions of 1024 entries, and a 0 guard
};
