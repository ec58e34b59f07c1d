#include "core/TrigSpline.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Reads a leading number as the C library's string-to-double would (leading blanks,
// an optional sign, stop at the first character that cannot continue it), but always
// with "." decimals whatever the locale. Anything else, and any value a float cannot
// hold, reads as 0.
float ReadField(std::string_view field) {
  std::size_t k = 0;
  while (k < field.size() && (field[k] == ' ' || (field[k] >= '\t' && field[k] <= '\r'))) ++k;
  bool negative = false;
  if (k < field.size() && (field[k] == '+' || field[k] == '-')) {
    negative = field[k] == '-';
    ++k;
  }
  if (k < field.size() && (field[k] == '+' || field[k] == '-')) return 0.0f;
  double v = 0.0;
  const auto r =
      std::from_chars(field.data() + k, field.data() + field.size(), v, std::chars_format::general);
  if (r.ec != std::errc()) return 0.0f;
  const float f = static_cast<float>(negative ? -v : v);
  return std::isfinite(f) ? f : 0.0f;
}

} // namespace

SXTrigSplinePath::SXTrigSplinePath(std::int32_t n)
    : resolution(std::max<std::int32_t>(n, 1)), usedSamples(resolution),
      xCurve(new float[std::size_t(resolution) + 1]()), yCurve(new float[std::size_t(resolution) + 1]()) {
  for (int i = 0; i < 1024; ++i) {
    const double x = static_cast<float>(i * 0.0009765625) * 1.5707963;
    const float s = static_cast<float>(std::sin(x));
    const float c = static_cast<float>(std::cos(x));
    basis[i] = 0.5f * c * (c - 1.0f);
    basis[1024 + i] = 0.5f * s * (s + 1.0f);
    basis[2048 + i] = 0.5f * c * (c + 1.0f);
    basis[3072 + i] = 0.5f * s * (s - 1.0f);
  }
  basis[4096] = 0.0f;
}

SXTrigSplinePath::~SXTrigSplinePath() {
  delete[] xCurve;
  delete[] yCurve;
}

void SXTrigSplinePath::SetPoints(std::string_view text) {
  float px[MaxPoints];
  float py[MaxPoints];
  std::int32_t p = 0;
  // Pairs "x,y" separated by commas; a pair needs the comma after its x.
  std::size_t pos = 0;
  while (p < MaxPoints && pos < text.size()) {
    const std::size_t xEnd = text.find(',', pos);
    if (xEnd == std::string_view::npos) break;
    const std::size_t yStart = xEnd + 1;
    const std::size_t yEnd = std::min(text.find(',', yStart), text.size());
    px[p] = ReadField(text.substr(pos, xEnd - pos));
    py[p] = ReadField(text.substr(yStart, yEnd - yStart));
    ++p;
    pos = yEnd + 1;
  }
  if (p == 0) {
    px[0] = py[0] = 0.0f;
    p = 1;
  }
  // Each segment needs at least one sample.
  p = std::min(p, resolution);

  pointCount = p;
  const std::int32_t s = resolution / p;
  usedSamples = p * s;
  std::int32_t out = 0;
  for (std::int32_t k = 0; k < p; ++k) {
    const std::int32_t a = (k + 3 * p - 3) % p;
    const std::int32_t b = (k + 3 * p - 2) % p;
    const std::int32_t c = (k + 3 * p - 1) % p;
    for (std::int32_t l = 0; l < s; ++l) {
      const auto index = static_cast<std::int32_t>(1024.0 - (double(l) / s) * 1024.0);
      const float w0 = basis[index], w1 = basis[1024 + index], w2 = basis[2048 + index],
                  w3 = basis[3072 + index];
      xCurve[out] = static_cast<float>(double(px[a]) * w0 + double(px[b]) * w1 + double(px[c]) * w2 +
                                       double(px[k]) * w3);
      yCurve[out] = static_cast<float>(double(py[a]) * w0 + double(py[b]) * w1 + double(py[c]) * w2 +
                                       double(py[k]) * w3);
      ++out;
    }
  }
  xCurve[usedSamples] = xCurve[0];
  yCurve[usedSamples] = yCurve[0];
}

void SXTrigSplinePath::Evaluate(float position, float& x, float& y) const {
  const float p = static_cast<float>(pointCount);
  // Wrap in bounded time; a position that cannot be placed starts the path.
  if (!std::isfinite(position)) position = 0.0f;
  if (position >= p || position < 0.0f) {
    position = std::fmod(position, p);
    if (position < 0.0f) position += p;
    if (position >= p) position = 0.0f;
  }
  const float q = static_cast<float>(position / p * usedSamples);
  auto i = static_cast<std::int32_t>(q);
  float f = q - static_cast<float>(i);
  if (i >= usedSamples) { // rounding at the very end: the guard
    i = usedSamples - 1;
    f = 1.0f;
  }
  float cx = xCurve[i] + (xCurve[i + 1] - xCurve[i]) * f;
  float cy = yCurve[i] + (yCurve[i + 1] - yCurve[i]) * f;
  if (cx > -0.001f && cx < 0.001f) cx = 0.0f;
  if (cy > -0.001f && cy < 0.001f) cy = 0.0f;

  // Through polar form; the signed radius puts the point back on its side.
  double angle;
  if (cx != 0.0f)
    angle = std::atan(double(cy) / cx);
  else
    angle = cy > 0.0f ? 1.5 * 3.1415926 : 0.5 * 3.1415926;
  double radius = std::sqrt(double(cx) * cx + double(cy) * cy);
  if (!(cx > 0.0f)) radius = -radius;
  const float a = static_cast<float>(static_cast<float>(angle) + rotation);
  const float r = static_cast<float>(static_cast<float>(radius) * scale);

  float ox = static_cast<float>(std::cos(double(a)) * r + centreX);
  float oy = static_cast<float>(std::sin(double(a)) * r + centreY);
  if (ox > -1e-6f && ox < 1e-6f) ox = 0.0f;
  if (oy > -1e-6f && oy < 1e-6f) oy = 0.0f;
  x = ox;
  y = oy;
}
