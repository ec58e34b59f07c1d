// The clamp every processor puts a stored value through before using it:
// documents, presets and controllers may hold anything, NaN included.
#pragma once

// v within [lo, hi]; NaN gives lo.
inline double SXWithin(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}
