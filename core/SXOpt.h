// The two numeric helpers of every per-sample loop that reads a table.
#pragma once

#include <cmath>
#include <cstdint>

// Linear interpolation in a table of n + 1 floats (entry n is the guard entry,
// normally a copy of entry 0). Callers pass 0 <= position < n; for anything
// else, including the guard position itself and non-finite input, the result is
// clamped to the nearest end so a corrupt value can never read outside the table.
inline float _SXInterpLookup(const float* table, float position, std::uint32_t n) {
  if (!(position > 0.0f)) return table[0]; // also catches NaN
  if (position >= static_cast<float>(n)) return table[n];
  const auto i = static_cast<std::uint32_t>(position);
  const float f = position - static_cast<float>(i);
  return table[i] + f * (table[i + 1] - table[i]);
}

// Truncation toward zero as a 32-bit integer; out-of-range and NaN give 0 or the
// nearest representable end instead of undefined behaviour.
inline std::int32_t _SXTruncate(float x) {
  if (!(x == x)) return 0;
  if (x >= 2147483520.0f) return INT32_MAX;
  if (x <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(x);
}

// The same for a double, without rounding it to float first: exact for every
// whole number a 32-bit integer holds.
inline std::int32_t SXTruncateDouble(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(x);
}
