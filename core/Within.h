// The clamp every processor puts a stored value through before using it:
// documents, presets and controllers may hold anything, NaN included.
#pragma once

#include <cmath>

// v within [lo, hi]; NaN gives lo.
inline double SXWithin(double v, double lo, double hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

// Whether every value is a finite number. Recursive state that has taken in a
// NaN or an infinity from upstream would keep it for good, so processors test
// theirs and start it afresh.
template <class... T> bool SXAllFinite(T... values) { return (std::isfinite(values) && ...); }
