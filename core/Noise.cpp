/*
 * Seeds noise sources from the clock or from a value a test has fixed, fills or adds to blocks one
 * Next call per sample, and runs the rotating-vector sine. SXRecursiveSine::Process carries the
 * stored (x, y) pair through a block and writes it back at the end; Renormalise rescales that pair
 * between blocks.
 */
#include "core/Noise.h"

#include "core/Smoothing.h"

#include <atomic>
#include <cmath>
#include <ctime>

namespace {
// -1: no fixed seed, take the clock.
std::atomic<std::int64_t> gFixedSeed{-1};
} // namespace

// A negative stored value means no seed is fixed. Otherwise the low 15 bits of the time move to
// bits 16..30, the bits Next reads: a time of 0x12345 gives 0x23450000.
std::uint32_t SXClockSeed() {
  const std::int64_t fixed = gFixedSeed.load(std::memory_order_relaxed);
  if (fixed >= 0) return static_cast<std::uint32_t>(fixed);
  const auto t = static_cast<std::uint32_t>(std::time(nullptr));
  return (t & 0x7fffu) << 16;
}

void SXSetClockSeedForTesting(std::optional<std::uint32_t> seed) {
  gFixedSeed.store(seed ? std::int64_t(*seed) : -1, std::memory_order_relaxed);
}

void SXNoiseSource::Fill(SXSignal& signal) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) signal[i] = Next();
}

void SXNoiseSource::AddTo(SXSignal& signal) {
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) signal[i] = signal[i] + Next();
}

void SXRecursiveSine::SetFrequency(double f) {
  const float w = static_cast<float>(double(SXTwoPiF) * static_cast<float>(f) / 44100.0);
  sinW = static_cast<float>(std::sin(double(w)));
  cosW = static_cast<float>(std::cos(double(w)));
}

// Each step multiplies the float state in double and rounds both new coordinates to float before
// the next sample, so the block matches a sample-by-sample run.
void SXRecursiveSine::Process(SXSignal& signal) {
  const double s = sinW, c = cosW;
  float cx = x, cy = y;
  for (std::uint32_t i = 0; i < SXBlockSize; ++i) {
    const float ny = static_cast<float>(s * cx + c * cy);
    const float nx = static_cast<float>(c * cx - s * cy);
    cx = nx;
    cy = ny;
    signal[i] = ny;
  }
  x = cx;
  y = cy;
}

void SXRecursiveSine::Renormalise() {
  const double m2 = double(x) * x + double(y) * y;
  if (!(m2 > 0.0) || !std::isfinite(m2)) {
    x = 1.0f;
    y = 0.0f;
    return;
  }
  const double k = 1.0 / std::sqrt(m2);
  x = static_cast<float>(x * k);
  y = static_cast<float>(y * k);
}
